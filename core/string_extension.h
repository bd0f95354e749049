#pragma once
// Formatting of one to four arguments into one shared buffer of fixed capacity, without argument
// arrays on the heap; only the result text is new. Format items: {index[,alignment][:format]},
// "{{" and "}}". Formats of numbers: zeros for the least number of integer digits ("00"), then
// "." and zeros for the exact number of decimals (".00", "0.00"), rounding halves away from zero.
// Texts and booleans ignore the format. Main thread only (one shared buffer).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

class StringExtension {
 public:
  // Bytes of the shared buffer.
  static constexpr size_t kCapacity = 4096;
  // The longest result of the unbounded formatter; alignments are below 1000000.
  static constexpr size_t kMaxResult = 16u << 20;

  struct Arg {
    enum class Kind : uint8_t { Int, UInt, Float, Double, Bool, Text };
    Kind kind;
    union {
      int64_t i;
      uint64_t u;
      float f;
      double d;
      bool b;
    };
    std::string_view text;

    Arg(bool v) : kind(Kind::Bool), b(v) {}
    template <class T>
    requires(std::is_integral_v<T>&& std::is_signed_v<T> && !std::is_same_v<T, bool>) Arg(T v)
        : kind(Kind::Int), i(v) {}
    template <class T>
    requires(std::is_integral_v<T>&& std::is_unsigned_v<T> && !std::is_same_v<T, bool>) Arg(T v)
        : kind(Kind::UInt), u(v) {}
    template <class T>
    requires std::is_enum_v<T> Arg(T v) : kind(Kind::Int), i(static_cast<int64_t>(v)) {}
    Arg(float v) : kind(Kind::Float), f(v) {}
    Arg(double v) : kind(Kind::Double), d(v) {}
    Arg(std::string_view v) : kind(Kind::Text), i(0), text(v) {}
    Arg(const std::string& v) : kind(Kind::Text), i(0), text(v) {}
    Arg(const char* v) : kind(Kind::Text), i(0), text(v ? v : "") {}
  };

  template <class... A>
  requires(sizeof...(A) >= 1 && sizeof...(A) <= 4) static std::string
      Format(std::string_view format_string, const A&... args) {
    const Arg list[] = {Arg(args)...};
    return FormatArgs(format_string, list, sizeof...(A));
  }

  // On failure (a bad format text, or a result longer than the buffer) the console gets the
  // warning "StringExtension Message[...] Stack[...]" and the result is the unbounded formatter's
  // text, or, for a bad format text or a result over kMaxResult, the format text unchanged (with a
  // second warning for the latter). The failure is never retried.
  static std::string FormatArgs(std::string_view format_string, const Arg* args, size_t count);

  // Formats into out (up to capacity bytes). False with the reason in error when the format text
  // is bad or the result does not fit; length is then what was written.
  static bool TryFormat(std::string_view format_string, const Arg* args, size_t count, char* out,
                        size_t capacity, size_t& length, std::string& error);
};
