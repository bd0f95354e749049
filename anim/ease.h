#pragma once
// Easing functions: normalised time to progress. EaseFunc holds the 45 named functions and the
// look-up by name; EaseType is a second copy that spells the sine family "Sine".
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace UAnimation {

// A light callable from float to float: a free function, or a shared callable (one bound to a
// curve, or a script's function). Copying shares the callable; calling allocates nothing. A none
// function called anyway returns its argument.
class EaseFunction {
 public:
  using Fn = float (*)(float);
  using Callable = std::function<float(float)>;

  constexpr EaseFunction() = default;
  constexpr EaseFunction(Fn fn) : fn_(fn) {}  // NOLINT: free functions convert implicitly
  explicit EaseFunction(Callable callable)
      : bound_(callable ? std::make_shared<const Callable>(std::move(callable)) : nullptr) {}

  float operator()(float t) const { return fn_ ? fn_(t) : bound_ ? (*bound_)(t) : t; }
  explicit operator bool() const { return fn_ || bound_; }
  // The free function, or none for a bound one.
  Fn target() const { return fn_; }
  // The bound callable, or none for a free function.
  const Callable* callable() const { return bound_.get(); }
  // The same free function, or the very same bound callable.
  bool operator==(const EaseFunction& o) const { return fn_ == o.fn_ && bound_ == o.bound_; }

 private:
  Fn fn_ = nullptr;
  std::shared_ptr<const Callable> bound_;
};

// The families, in table order, and the framework's own five.
#define VELQO_EASE_FAMILIES(X) \
  X(Quad) X(Cubic) X(Quart) X(Quint) X(Sin) X(Expo) X(Circ) X(Bounce) X(Back) X(Elastic)
#define VELQO_EASE_OWN(X) X(EaseLinear) X(EaseInOutLinear) X(EaseSpring) X(EasePunch) X(EaseShake)

struct EaseNameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

class EaseFunc {
 public:
  // The name table, filled on first use from the functions whose names hold "Ease".
  static std::unordered_map<std::string, EaseFunction, EaseNameHash, std::equal_to<>> AllFunctions;
  static EaseFunction linear;  // the cached EaseLinear

  // The function of that name (case-sensitive), or the linear one for an empty or unknown name.
  // The entry itself: the table never changes once filled.
  static const EaseFunction& GetFunction(std::string_view name) {
    if (AllFunctions.empty()) FillTable();
    if (name.empty()) return linear;
    auto it = AllFunctions.find(name);
    return it == AllFunctions.end() ? linear : it->second;
  }
  static const EaseFunction& Linear();

#define VELQO_DECLARE_FAMILY(F)       \
  static float EaseIn##F(float t);    \
  static float EaseOut##F(float t);   \
  static float EaseInOut##F(float t); \
  static float EaseOutIn##F(float t);
#define VELQO_DECLARE_OWN(N) static float N(float t);
  VELQO_EASE_FAMILIES(VELQO_DECLARE_FAMILY)
  VELQO_EASE_OWN(VELQO_DECLARE_OWN)

 private:
  // Enters every function whose name holds "Ease" and caches EaseLinear.
  static void FillTable();
};

// The same functions as plain statics (the sine family spelled "Sine"), reached by scripts and by
// stored three-part function texts.
class EaseType {
 public:
  EaseType() = default;
#define VELQO_EASE_TYPE_FAMILIES(X) \
  X(Quad) X(Cubic) X(Quart) X(Quint) X(Sine) X(Expo) X(Circ) X(Bounce) X(Back) X(Elastic)
  VELQO_EASE_TYPE_FAMILIES(VELQO_DECLARE_FAMILY)
  VELQO_EASE_OWN(VELQO_DECLARE_OWN)
#undef VELQO_DECLARE_FAMILY
#undef VELQO_DECLARE_OWN
};

// Every function of both classes by name, in table order, for the bindings and the type registry.
struct EaseEntry {
  const char* name;
  EaseFunction::Fn fn;
};
const EaseEntry* EaseFuncEntries(size_t& count);
const EaseEntry* EaseTypeEntries(size_t& count);

}  // namespace UAnimation
