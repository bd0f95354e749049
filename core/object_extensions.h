#pragma once
// Lenient conversions of any value to numbers and texts, and appending to a list of bounded length.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class ObjectExtensions {
 public:
  // An enumeration value gives its number; anything else is turned into text and parsed as a
  // decimal 32-bit integer (surrounding white space and a sign allowed), 0 when that fails.
  template <class T>
  static int32_t ToInt(const T& input) {
    if constexpr (std::is_enum_v<T>)
      return static_cast<int32_t>(input);
    else
      return ParseInt32(TextOf(input));
  }
  // Its text parsed as a decimal 64-bit integer, 0 when that fails.
  template <class T>
  static int64_t ToLong(const T& input) {
    return ParseInt64(TextOf(input));
  }
  // "" for a missing value or one whose text is empty, else its text.
  template <class T>
  static std::string ToNotNullString(const T& input) {
    return std::string(TextOf(input));
  }
  // The text with every "{" doubled and then every "}" doubled: a format text without placeholders.
  template <class T>
  static std::string ToFormatSafeString(const T& input) {
    return FormatSafe(TextOf(input));
  }

  static int32_t ParseInt32(std::string_view text);
  static int64_t ParseInt64(std::string_view text);
  static std::string FormatSafe(std::string_view text);

 private:
  // The text of a value: texts as they are (a null pointer or an empty optional as ""), numbers in
  // their shortest decimal form, booleans as "True"/"False", enumerations by number.
  class Text {
   public:
    explicit Text(std::string_view s) : view_(s) {}
    explicit Text(std::string s) : owned_(std::move(s)), view_(owned_) {}
    Text(const Text&) = delete;
    operator std::string_view() const { return view_; }

   private:
    std::string owned_;
    std::string_view view_;
  };

  template <class T>
  static Text TextOf(const T& v) {
    if constexpr (std::is_same_v<T, std::nullptr_t>) {
      return Text(std::string_view());
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      if constexpr (std::is_pointer_v<T>)
        if (!v) return Text(std::string_view());
      return Text(std::string_view(v));
    } else if constexpr (std::is_same_v<T, bool>) {
      return Text(std::string_view(v ? "True" : "False"));
    } else if constexpr (std::is_enum_v<T>) {
      return Number(static_cast<std::underlying_type_t<T>>(v));
    } else if constexpr (std::is_arithmetic_v<T>) {
      return Number(v);
    } else if constexpr (requires {
                           v.has_value();
                           *v;
                         }) {
      if (!v.has_value()) return Text(std::string_view());
      return Text(std::string(static_cast<std::string_view>(TextOf(*v))));
    } else {
      static_assert(sizeof(T) == 0, "no text form for this type");
    }
  }
  template <class N>
  static Text Number(N n) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    return Text(std::string(buf, r.ptr));
  }
};

class CollectionExtension {
 public:
  // Appends item; when the list already holds max or more elements, the first one is removed first
  // (one per call). A missing list is ignored.
  template <class T, class U>
  static void Add(std::vector<T>* list, U&& item, int32_t max) {
    if (!list) return;
    if (!list->empty() && static_cast<int64_t>(list->size()) >= max) list->erase(list->begin());
    list->push_back(std::forward<U>(item));
  }
};
