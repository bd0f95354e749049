#pragma once
// C++ callables as Lua functions, and Lua functions as C++ callbacks.
//
// A bound function is a C closure whose one upvalue is a userdata holding a Candidate: the
// callable, its default arguments and the code that checks, converts and calls. Names bound more
// than once become an overload set, resolved per call by argument count and types.
//
// Every trampoline runs the C++ work inside a noexcept function that catches everything and keeps
// the message in the state; only after that function returned (its C++ locals gone) does the C
// closure raise the Lua error. Inside the C++ work only Lua calls that cannot raise are used.
//
// Parameters: `lua_State*` receives the state (and allows extra arguments, which the function
// reads itself); a non-const lvalue reference to a plain type (numbers, texts, containers) is an
// out-parameter, returned after the result; everything else is read from the Lua arguments.
#include <lua.hpp>

#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "luabind/error.h"
#include "luabind/stack.h"
#include "luabind/state.h"

namespace luabind {

template <class... T>
struct TypeList {};

// ---- signatures ----

template <class F>
struct FnSig;
template <class R, class... A>
struct FnSig<R(A...)> {
  using Ret = R;
  using Params = TypeList<A...>;
  using Class = void;
};
template <class R, class... A>
struct FnSig<R(A...) noexcept> : FnSig<R(A...)> {};
template <class R, class... A>
struct FnSig<R (*)(A...)> : FnSig<R(A...)> {};
template <class R, class... A>
struct FnSig<R (*)(A...) noexcept> : FnSig<R(A...)> {};

template <class C, class R, class... A>
struct MemberSig {
  using Ret = R;
  using Params = TypeList<A...>;
  using Class = C;
};
#define LUABIND_MEMBER_SIG(QUAL, CLS)                             \
  template <class R, class C, class... A>                         \
  struct FnSig<R (C::*)(A...) QUAL> : MemberSig<CLS, R, A...> {}; \
  template <class R, class C, class... A>                         \
  struct FnSig<R (C::*)(A...) QUAL noexcept> : MemberSig<CLS, R, A...> {};
LUABIND_MEMBER_SIG(, C)
LUABIND_MEMBER_SIG(const, const C)
LUABIND_MEMBER_SIG(&, C)
LUABIND_MEMBER_SIG(const&, const C)
#undef LUABIND_MEMBER_SIG

// Functors and lambdas: the signature of operator(), as a free function.
template <class F>
requires requires { &F::operator(); }
struct FnSig<F> {
  using Inner = FnSig<decltype(&F::operator())>;
  using Ret = typename Inner::Ret;
  using Params = typename Inner::Params;
  using Class = void;
};

// Trailing default arguments: Method("Play", &Clip::Play, Defaults(1.0f, false)).
template <class... V>
struct DefaultArgs {
  std::tuple<V...> values;
};
template <class... V>
DefaultArgs<std::decay_t<V>...> Defaults(V&&... v) {
  return {{std::forward<V>(v)...}};
}

// ---- parameters ----

enum class ArgKind { Lua, Out, State };

template <class P>
constexpr ArgKind KindOf() {
  if constexpr (std::is_same_v<P, lua_State*>)
    return ArgKind::State;
  else if constexpr (std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>> &&
                     Plain<Bare<P>>)
    return ArgKind::Out;
  else
    return ArgKind::Lua;
}

template <class... P>
struct Layout {
  static constexpr size_t N = sizeof...(P);
  static constexpr std::array<ArgKind, N> kinds{KindOf<P>()...};
  // Position of each parameter among the Lua arguments (0-based), -1 for the others.
  static constexpr std::array<int, N> pos = [] {
    std::array<int, N> a{};
    int j = 0;
    for (size_t i = 0; i < N; ++i) a[i] = kinds[i] == ArgKind::Lua ? j++ : -1;
    return a;
  }();
  static constexpr int luaCount = [] {
    int n = 0;
    for (auto k : kinds) n += k == ArgKind::Lua;
    return n;
  }();
  static constexpr bool variadic = [] {
    for (auto k : kinds)
      if (k == ArgKind::State) return true;
    return false;
  }();
};

// An argument that does not fit; the message gets the script position.
struct ArgError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Inside a catch block of a trampoline: stores the message of the exception being handled.
void StoreError(lua_State* L) noexcept;

namespace detail {
[[noreturn]] void ThrowArgError(lua_State* L, int idx, int argNo, const std::string& fn,
                                const std::string& expected, bool missing);
[[noreturn]] void ThrowConvertError(int argNo, const std::string& fn, const char* detail);
[[noreturn]] void ThrowSelfError(lua_State* L, const std::string& fn, const std::string& expected);
[[noreturn]] void ThrowTooMany(const std::string& fn, int max, int got);
}  // namespace detail

// Plain values (and shared_ptr, handles, callbacks): held by value during the call.
template <class P>
struct Arg {
  using U = std::remove_cv_t<Bare<P>>;
  using Holder = U;
  static int Match(lua_State* L, int idx) { return Stack<U>::Match(L, idx); }
  static Holder Get(lua_State* L, int idx, int argNo, const std::string& fn) {
    if constexpr (requires(U & out) { Stack<U>::TryGet(L, idx, out); }) {
      U v;  // numbers: checked and read in one pass
      if (!Stack<U>::TryGet(L, idx, v)) detail::ThrowArgError(L, idx, argNo, fn, Stack<U>::Name(), false);
      return v;
    } else {
      if (Stack<U>::Match(L, idx) == kNoMatch)
        detail::ThrowArgError(L, idx, argNo, fn, Stack<U>::Name(), false);
      try {
        return Stack<U>::Get(L, idx);
      } catch (const ConvertError& e) {
        detail::ThrowConvertError(argNo, fn, e.what());
      }
    }
  }
  template <class D>
  static Holder FromDefault(const D& d) {
    return Holder(d);
  }
  static decltype(auto) Use(Holder& h) {
    if constexpr (std::is_rvalue_reference_v<P>)
      return std::move(h);
    else
      return (h);
  }
};

// Pointers to bound classes: nil and destroyed objects give null.
template <class P>
requires(std::is_pointer_v<Bare<P>>&& Bound<std::remove_cv_t<std::remove_pointer_t<Bare<P>>>>) struct Arg<P> {
  using T = std::remove_cv_t<std::remove_pointer_t<Bare<P>>>;
  using Holder = T*;
  static int Match(lua_State* L, int idx) { return Stack<T*>::Match(L, idx); }
  static Holder Get(lua_State* L, int idx, int argNo, const std::string& fn) {
    T* p;
    if (!FetchPtr<T>(L, idx, &p)) detail::ThrowArgError(L, idx, argNo, fn, Stack<T*>::Name(), false);
    return p;
  }
  template <class D>
  static Holder FromDefault(const D& d) {
    return Holder(d);
  }
  static Holder Use(Holder h) { return h; }
};

// Bound classes by reference or by value: a live instance is required.
template <class P>
requires Bound<Bare<P>>
struct Arg<P> {
  using T = Bare<P>;
  static_assert(!std::is_rvalue_reference_v<P>, "bound objects cannot be moved out of Lua");
  using Holder = T*;
  static int Match(lua_State* L, int idx) { return MatchBox<T>(L, idx, false); }
  static Holder Get(lua_State* L, int idx, int argNo, const std::string& fn) {
    Box* b = ToBox(L, idx);
    T* p = b && !b->dead() ? BoxAs<T>(b) : nullptr;
    if (!p) detail::ThrowArgError(L, idx, argNo, fn, InfoOf<T>().name, false);
    return p;
  }
  static Holder FromDefault(const T& d) { return const_cast<T*>(&d); }
  static T& Use(Holder h) { return *h; }
};

// Out-parameters: start neutral, pushed after the result.
template <class P>
struct OutArg {
  using Holder = Bare<P>;
  static Holder& Use(Holder& h) { return h; }
};
struct StateArg {
  using Holder = lua_State*;
  static lua_State* Use(lua_State* L) { return L; }
};

template <class P>
using ArgOf = std::conditional_t<KindOf<P>() == ArgKind::Lua, Arg<P>,
                                 std::conditional_t<KindOf<P>() == ArgKind::Out, OutArg<P>, StateArg>>;

// ---- results ----

template <class R>
struct ResultCount : std::integral_constant<int, 1> {};
template <>
struct ResultCount<void> : std::integral_constant<int, 0> {};
template <class... T>
struct ResultCount<std::tuple<T...>> : std::integral_constant<int, sizeof...(T)> {};

template <class T>
struct IsTuple : std::false_type {};
template <class... T>
struct IsTuple<std::tuple<T...>> : std::true_type {};

template <class R>
int PushResult(lua_State* L, R&& r) {
  using U = Bare<R>;
  if constexpr (IsTuple<U>::value) {
    return std::apply(
        [L](auto&&... e) {
          (Push(L, std::forward<decltype(e)>(e)), ...);
          return static_cast<int>(sizeof...(e));
        },
        std::forward<R>(r));
  } else {
    Push(L, std::forward<R>(r));
    return 1;
  }
}

// What a call on a destroyed object gives.
template <class R>
int PushNeutral(lua_State* L) {
  if constexpr (std::is_void_v<R>) {
    return 0;
  } else {
    using U = Bare<R>;
    if constexpr (std::is_pointer_v<U> || !std::is_default_constructible_v<U> || EngineObject<U>) {
      lua_pushnil(L);
      return 1;
    } else {
      return PushResult(L, U{});
    }
  }
}

// ---- classes a result needs bound ----

// Adds the bound classes a value of T is pushed as (none for texts, numbers and the like).
template <class T>
struct ResultClasses {
  static void Add(std::vector<const ClassInfo*>& out) {
    using U = std::remove_cv_t<Bare<T>>;
    if constexpr (std::is_pointer_v<U>) {
      using E = std::remove_cv_t<std::remove_pointer_t<U>>;
      if constexpr (Bound<E>) out.push_back(&InfoOf<E>());
    } else if constexpr (Bound<U>) {
      out.push_back(&InfoOf<U>());
    }
  }
};
template <>
struct ResultClasses<engine::Routine> {
  static void Add(std::vector<const ClassInfo*>& out) { out.push_back(&InfoOf<engine::RoutineRef>()); }
};
template <class T>
struct ResultClasses<std::shared_ptr<T>> : ResultClasses<T*> {};
template <class T>
struct ResultClasses<engine::Ref<T>> : ResultClasses<T*> {};
template <class T>
struct ResultClasses<std::optional<T>> : ResultClasses<T> {};
template <class T, class A>
struct ResultClasses<std::vector<T, A>> : ResultClasses<T> {};
template <class K, class V, class C, class A>
struct ResultClasses<std::map<K, V, C, A>> {
  static void Add(std::vector<const ClassInfo*>& out) {
    ResultClasses<K>::Add(out);
    ResultClasses<V>::Add(out);
  }
};
template <class K, class V, class H, class E, class A>
struct ResultClasses<std::unordered_map<K, V, H, E, A>> : ResultClasses<std::map<K, V>> {};
template <class... T>
struct ResultClasses<std::tuple<T...>> {
  static void Add(std::vector<const ClassInfo*>& out) { (ResultClasses<T>::Add(out), ...); }
};
template <>
struct ResultClasses<void> {
  static void Add(std::vector<const ClassInfo*>&) {}
};

// ---- candidates ----

struct Candidate {
  // Score of the arguments (nargs without self), -1 when they do not fit.
  int (*match)(lua_State* L, const Candidate* c, int nargs) = nullptr;
  // Results pushed, or -1 with the message stored (see SetError).
  int (*invoke)(lua_State* L, const Candidate* c, int nargs) noexcept = nullptr;
  // Instance members only: invoke on a box already read from index 1 (null when that is no box),
  // the Lua arguments starting at `first`; properties run this inside __index and __newindex.
  int (*access)(lua_State* L, const Candidate* c, Box* self, int first, int nargs) noexcept = nullptr;
  void (*destroy)(Candidate* c) noexcept = nullptr;
  // The bound classes its results and out-parameters are pushed as.
  void (*results)(std::vector<const ClassInfo*>& out) = nullptr;
  std::string name;          // for messages: "Class.Member"
  bool method = false;       // self at index 1
  bool variadic = false;     // extra arguments are the function's own
  bool ignoreExtra = false;  // metamethods get operands they may not use
};

// How the callable receives the instance.
struct NoSelf {};
template <class T>
struct RefSelf {};  // T& (member functions, extensions on T&): a destroyed object gives the neutral value
template <class T>
struct PtrSelf {};  // T* (extensions on T*): a destroyed object is passed as null

template <class S>
struct SelfTraits {
  using T = void;
};
template <class T_>
struct SelfTraits<RefSelf<T_>> {
  using T = T_;
};
template <class T_>
struct SelfTraits<PtrSelf<T_>> {
  using T = T_;
};

template <class Self, class F, class Defs, class R, class Params>
struct Fn;

template <class Self, class F, class... D, class R, class... P>
struct Fn<Self, F, DefaultArgs<D...>, R, TypeList<P...>> final : Candidate {
  using Lay = Layout<P...>;
  using T = typename SelfTraits<Self>::T;
  static constexpr int kDefaults = sizeof...(D);
  static constexpr int kFirstDefault = Lay::luaCount - kDefaults;
  static_assert(kDefaults <= Lay::luaCount, "more defaults than parameters");

  mutable F f;
  DefaultArgs<D...> defs;

  Fn(std::string n, F fn, DefaultArgs<D...> d) : f(std::move(fn)), defs(std::move(d)) {
    name = std::move(n);
    match = &Match;
    invoke = &Invoke;
    destroy = [](Candidate* c) noexcept { static_cast<Fn*>(c)->~Fn(); };
    results = [](std::vector<const ClassInfo*>& out) {
      ResultClasses<std::remove_cv_t<Bare<R>>>::Add(out);
      (
          [&] {
            if constexpr (KindOf<P>() == ArgKind::Out) ResultClasses<std::remove_cv_t<Bare<P>>>::Add(out);
          }(),
          ...);
    };
    method = !std::is_same_v<Self, NoSelf>;
    if constexpr (!std::is_same_v<Self, NoSelf>) access = &Access;
    variadic = Lay::variadic;
  }

  static int Match(lua_State* L, const Candidate* c, int nargs) {
    if (nargs < kFirstDefault) return -1;
    if (nargs > Lay::luaCount && !c->variadic && !c->ignoreExtra) return -1;
    int score = 0;
    if constexpr (!std::is_same_v<Self, NoSelf>) {
      int s = MatchBox<T>(L, 1, true);
      if (s == kNoMatch) return -1;
      score += s;
    }
    const int first = c->method ? 2 : 1;
    bool ok = [&]<size_t... I>(std::index_sequence<I...>) {
      return (MatchOne<I, P>(L, first, nargs, score) && ...);
    }
    (std::index_sequence_for<P...>{});
    if (!ok) return -1;
    // Among equal scores prefer the candidate that needs no defaults.
    return score * 2 + (nargs >= Lay::luaCount ? 1 : 0);
  }

  static int Invoke(lua_State* L, const Candidate* c, int nargs) noexcept {
    try {
      return Run(L, *static_cast<const Fn*>(c), nargs);
    } catch (...) {
      StoreError(L);
    }
    return -1;
  }

  static int Access(lua_State* L, const Candidate* c, Box* self, int first, int nargs) noexcept {
    try {
      return RunOn(L, *static_cast<const Fn*>(c), self, first, nargs);
    } catch (...) {
      StoreError(L);
    }
    return -1;
  }

 private:
  template <size_t I, class Q>
  static bool MatchOne(lua_State* L, int first, int nargs, int& score) {
    if constexpr (KindOf<Q>() != ArgKind::Lua) {
      return true;
    } else {
      constexpr int pos = Lay::pos[I];
      if (pos >= nargs) return pos >= kFirstDefault;
      if constexpr (pos >= kFirstDefault)
        if (lua_isnil(L, first + pos)) {
          score += kConvert;
          return true;
        }
      int s = Arg<Q>::Match(L, first + pos);
      score += s;
      return s != kNoMatch;
    }
  }

  template <size_t I, class Q>
  static typename ArgOf<Q>::Holder Take(lua_State* L, const Fn& c, int first, int nargs) {
    if constexpr (KindOf<Q>() == ArgKind::State) {
      return L;
    } else if constexpr (KindOf<Q>() == ArgKind::Out) {
      return typename ArgOf<Q>::Holder{};
    } else {
      constexpr int pos = Lay::pos[I];
      if constexpr (pos >= kFirstDefault) {
        if (pos >= nargs || lua_isnil(L, first + pos))
          return Arg<Q>::FromDefault(std::get<pos - kFirstDefault>(c.defs.values));
      }
      if (pos >= nargs) detail::ThrowArgError(L, first + pos, pos + 1, c.name, ExpectedName<Q>(), true);
      return Arg<Q>::Get(L, first + pos, pos + 1, c.name);
    }
  }

  template <class Q>
  static std::string ExpectedName() {
    using B = std::remove_cv_t<Bare<Q>>;
    if constexpr (Bound<B>)
      return InfoOf<B>().name;
    else if constexpr (std::is_pointer_v<B> && Bound<std::remove_cv_t<std::remove_pointer_t<B>>>)
      return InfoOf<std::remove_cv_t<std::remove_pointer_t<B>>>().name;
    else
      return Stack<B>::Name();
  }

  static int Run(lua_State* L, const Fn& c, int nargs) {
    if (nargs > Lay::luaCount && !c.variadic && !c.ignoreExtra)
      detail::ThrowTooMany(c.name, Lay::luaCount, nargs);
    if constexpr (std::is_same_v<Self, NoSelf>)
      return RunOn(L, c, nullptr, 1, nargs);
    else
      return RunOn(L, c, ToBox(L, 1), 2, nargs);
  }

  static int RunOn(lua_State* L, const Fn& c, Box* b, int first, int nargs) {
    if constexpr (!std::is_same_v<Self, NoSelf>) {
      const ClassInfo* target = &InfoOf<T>();
      if (!b || (b->cls != target && !IsA(b->cls, target))) detail::ThrowSelfError(L, c.name, target->name);
      T* self = BoxAs<T>(b);  // null when destroyed
      if constexpr (std::is_same_v<Self, RefSelf<T>>) {
        if (!self) return PushNeutral<R>(L) + NeutralOuts(L);
        return Call(L, c, first, nargs, [&](auto&&... a) -> decltype(auto) {
          return std::invoke(c.f, *self, std::forward<decltype(a)>(a)...);
        });
      } else {
        return Call(L, c, first, nargs, [&](auto&&... a) -> decltype(auto) {
          return std::invoke(c.f, self, std::forward<decltype(a)>(a)...);
        });
      }
    } else {
      return Call(L, c, first, nargs, [&](auto&&... a) -> decltype(auto) {
        return std::invoke(c.f, std::forward<decltype(a)>(a)...);
      });
    }
  }

  template <class G>
  static int Call(lua_State* L, const Fn& c, int first, int nargs, G&& g) {
    return [&]<size_t... I>(std::index_sequence<I...>) {
      std::tuple<typename ArgOf<P>::Holder...> h{Take<I, P>(L, c, first, nargs)...};
      int n;
      if constexpr (std::is_void_v<R>) {
        g(ArgOf<P>::Use(std::get<I>(h))...);
        n = 0;
      } else {
        decltype(auto) r = g(ArgOf<P>::Use(std::get<I>(h))...);
        n = PushResult<R>(L, static_cast<R&&>(r));
      }
      (
          [&] {
            if constexpr (KindOf<P>() == ArgKind::Out) {
              Push(L, std::get<I>(h));
              ++n;
            }
          }(),
          ...);
      return n;
    }
    (std::index_sequence_for<P...>{});
  }

  static int NeutralOuts([[maybe_unused]] lua_State* L) {
    int n = 0;
    (
        [&] {
          if constexpr (KindOf<P>() == ArgKind::Out) n += PushNeutral<Bare<P>>(L);
        }(),
        ...);
    return n;
  }
};

template <class D>
int Single(lua_State* L) {
  const D* c = static_cast<const D*>(lua_touserdata(L, lua_upvalueindex(1)));
  int nargs = lua_gettop(L) - (c->method ? 1 : 0);
  int n = D::Invoke(L, c, nargs < 0 ? 0 : nargs);
  if (n < 0) return RaiseError(L);
  return n;
}

// The overload set: upvalues are the candidates' userdata.
int Dispatch(lua_State* L);

namespace detail {
// A new candidate userdata of `size` bytes with the layer's candidate metatable.
void* NewCandidate(lua_State* L, size_t size);
bool IsCandidate(lua_State* L, int idx);
// Notes the classes the candidate's results need, for UnboundResults (registry_names.h).
void NoteResults(lua_State* L, const Candidate* c);
}  // namespace detail

// Pushes the closure of one candidate.
template <class D, class... A>
D* PushCandidate(lua_State* L, A&&... a) {
  void* mem = detail::NewCandidate(L, sizeof(D));
  D* d = new (mem) D(std::forward<A>(a)...);
  lua_pushcclosure(L, &Single<D>, 1);
  detail::NoteResults(L, d);
  return d;
}

template <class F, class Defs>
struct FreeFnOf {
  using S = FnSig<std::decay_t<F>>;
  using type = Fn<NoSelf, std::decay_t<F>, Defs, typename S::Ret, typename S::Params>;
};

// A function without self (statics, globals, constructors, metamethods).
template <class F, class Defs = DefaultArgs<>>
Candidate* PushFunction(lua_State* L, std::string name, F&& f, Defs defs = {}) {
  static_assert(std::is_void_v<typename FnSig<std::decay_t<F>>::Class>,
                "member functions need an instance: bind them as methods");
  using D = typename FreeFnOf<F, Defs>::type;
  return PushCandidate<D>(L, std::move(name), std::forward<F>(f), std::move(defs));
}

template <class Head, class List>
struct DropFirst;
template <class Head, class... Rest>
struct DropFirst<Head, TypeList<Head, Rest...>> {
  using type = TypeList<Rest...>;
};
template <class List>
struct FirstOf;
template <class Head, class... Rest>
struct FirstOf<TypeList<Head, Rest...>> {
  using type = Head;
};
template <>
struct FirstOf<TypeList<>> {
  using type = void;
};

// An instance member of T: a member function of T (or a base), or a free function whose first
// parameter is T&, const T&, T* or const T*.
template <class T, class F, class Defs = DefaultArgs<>>
Candidate* PushMethod(lua_State* L, std::string name, F&& f, Defs defs = {}) {
  using G = std::decay_t<F>;
  using S = FnSig<G>;
  if constexpr (!std::is_void_v<typename S::Class>) {
    using C = std::remove_const_t<typename S::Class>;
    static_assert(std::is_base_of_v<C, T>, "member function of another class");
    using D = Fn<RefSelf<T>, G, Defs, typename S::Ret, typename S::Params>;
    return PushCandidate<D>(L, std::move(name), std::forward<F>(f), std::move(defs));
  } else {
    using P0 = typename FirstOf<typename S::Params>::type;
    static_assert(!std::is_void_v<P0>, "an instance member takes the instance first");
    using Rest = typename DropFirst<P0, typename S::Params>::type;
    if constexpr (std::is_pointer_v<std::remove_cvref_t<P0>>) {
      using C = std::remove_cv_t<std::remove_pointer_t<std::remove_cvref_t<P0>>>;
      static_assert(std::is_base_of_v<C, T>, "the first parameter must be the instance");
      using D = Fn<PtrSelf<T>, G, Defs, typename S::Ret, Rest>;
      return PushCandidate<D>(L, std::move(name), std::forward<F>(f), std::move(defs));
    } else {
      static_assert(std::is_lvalue_reference_v<P0>, "the instance is taken by reference or pointer");
      using C = std::remove_cvref_t<P0>;
      static_assert(std::is_base_of_v<C, T>, "the first parameter must be the instance");
      using D = Fn<RefSelf<T>, G, Defs, typename S::Ret, Rest>;
      return PushCandidate<D>(L, std::move(name), std::forward<F>(f), std::move(defs));
    }
  }
}

namespace detail {
// t[name] = the closure on top (popped); a name bound before becomes an overload set.
void AddOverload(lua_State* L, int t, std::string_view name);
}  // namespace detail

// ---- script functions as C++ callbacks ----

template <class Sig>
struct ScriptCallback;
template <class R, class... A>
struct ScriptCallback<R(A...)> {
  LuaFunctionRef fn;
  R operator()(A... a) const { return fn.template Call<R>(a...); }
};

// Whether two callbacks stand for the same function: the same script function (converted at any
// time), or the same C++ function pointer.
template <class R, class... A>
bool SameCallback(const std::function<R(A...)>& a, const std::function<R(A...)>& b) {
  using SC = ScriptCallback<R(A...)>;
  const SC* x = a.template target<SC>();
  const SC* y = b.template target<SC>();
  if (x || y) return x && y && x->fn == y->fn;
  using P = R (*)(A...);
  const P* p = a.template target<P>();
  const P* q = b.template target<P>();
  return p && q && *p == *q;
}

// A script function becomes a callback holding it; a callback made from a script function goes
// back as that same function, any other as a native function.
template <class R, class... A>
struct Stack<std::function<R(A...)>> {
  using IsBuiltin = void;
  using Fun = std::function<R(A...)>;
  static std::string Name() { return "function"; }
  static void Push(lua_State* L, const Fun& f) {
    if (!f) {
      lua_pushnil(L);
      return;
    }
    if (const auto* sc = f.template target<ScriptCallback<R(A...)>>(); sc && sc->fn.state()) {
      sc->fn.Push(L);
      return;
    }
    PushFunction(L, "callback", Fun(f));
  }
  static int Match(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    return t == LUA_TFUNCTION ? kExact : t == LUA_TNIL ? kConvert : kNoMatch;
  }
  static Fun Get(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TFUNCTION) return Fun();
    return Fun(ScriptCallback<R(A...)>{LuaFunctionRef(L, idx)});
  }
};

// ---- handle operations ----

namespace detail {

// Restores the stack height on every way out.
struct TopGuard {
  lua_State* L;
  int top;
  ~TopGuard() { lua_settop(L, top); }
};

// Key on top replaced by t[key]; metamethods run protected (false and nil after an error).
bool GetField(lua_State* L, int t);
// Key and value on top popped after t[key] = value; false when the key is nil or NaN, or after an
// error in a metamethod.
bool SetField(lua_State* L, int t);
bool Length(lua_State* L, int t, lua_Integer* out);
// A script function called off its state's thread: logged, and the call does nothing.
void ReportOffThreadCall();

template <class R>
R ReadResults([[maybe_unused]] lua_State* L, [[maybe_unused]] int first) {
  if constexpr (std::is_void_v<R>) {
    return;
  } else if constexpr (IsTuple<R>::value) {
    return [&]<size_t... I>(std::index_sequence<I...>) {
      return R{Read<std::tuple_element_t<I, R>>(L, first + static_cast<int>(I))...};
    }
    (std::make_index_sequence<std::tuple_size_v<R>>{});
  } else {
    return Read<R>(L, first);
  }
}

template <class R>
constexpr void CheckResultType() {
  static_assert(!std::is_same_v<R, std::string_view> && !std::is_same_v<R, const char*>,
                "results outlive the stack: read texts as std::string");
  static_assert(!std::is_reference_v<R>, "results are values");
}

// Pops n values on every way out.
struct PopGuard {
  lua_State* L;
  int n;
  ~PopGuard() { lua_pop(L, n); }
};

// The message handler and the function are on top (room for the arguments checked): calls it with
// args and reads R; both and everything above them are gone afterwards.
template <class R, class... A>
R CallPushed(lua_State* L, const A&... args) {
  CheckResultType<R>();
  constexpr int nargs = static_cast<int>(sizeof...(A));
  constexpr int nres = ResultCount<R>::value;
  if constexpr (nargs > 0) {
    int pushed = 0;
    try {
      ((luabind::Push(L, args), ++pushed), ...);
    } catch (...) {
      lua_pop(L, pushed + 2);
      throw;
    }
  }
  if (lua_pcall(L, nargs, nres, -(nargs + 2)) != LUA_OK) ThrowScriptError(L);
  PopGuard g{L, nres + 1};
  return ReadResults<R>(L, -nres);
}

}  // namespace detail

template <class T>
T LuaRef::As() const {
  detail::CheckResultType<T>();
  if (!valid()) return Neutral<T>();
  lua_State* L = slot_->token->L;
  detail::TopGuard g{L, lua_gettop(L)};
  Push(L);
  return Read<T>(L, -1);
}

template <class T, class K>
T LuaTableRef::Get(const K& key) const {
  detail::CheckResultType<T>();
  if (!valid()) return Neutral<T>();
  lua_State* L = slot_->token->L;
  Entry entry(Data(L));
  detail::TopGuard g{L, lua_gettop(L)};
  lua_checkstack(L, 4);
  Push(L);
  luabind::Push(L, key);
  if (!detail::GetField(L, -2)) return Neutral<T>();
  return Read<T>(L, -1);
}

template <class K, class V>
void LuaTableRef::Set(const K& key, const V& value) const {
  if (!valid()) return;
  lua_State* L = slot_->token->L;
  Entry entry(Data(L));
  detail::TopGuard g{L, lua_gettop(L)};
  lua_checkstack(L, 4);
  Push(L);
  luabind::Push(L, key);
  luabind::Push(L, value);
  detail::SetField(L, -3);
}

template <class K, class V, class F>
void LuaTableRef::ForEach(F&& f) const {
  if (!valid()) return;
  std::shared_ptr<StateToken> token = slot_->token;
  lua_State* L = token->L;
  // Pairs are read first, so that f may change the table or call into Lua freely.
  std::vector<std::pair<K, V>> pairs;
  {
    detail::TopGuard g{L, lua_gettop(L)};
    lua_checkstack(L, 4);
    Push(L);
    int t = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, t)) {
      lua_pushvalue(L, -2);
      bool fits = (std::is_same_v<K, LuaRef> || Stack<K>::Match(L, -1) != kNoMatch) &&
                  (std::is_same_v<V, LuaRef> || Stack<V>::Match(L, -2) != kNoMatch);
      if (fits) pairs.emplace_back(Read<K>(L, -1), Read<V>(L, -2));
      lua_pop(L, 2);
    }
  }
  Entry entry(Data(L));
  for (auto& [k, v] : pairs) {
    f(k, v);
    if (!token->alive) return;
  }
}

template <class R, class... A>
R LuaTableRef::Invoke(std::string_view name, const A&... args) const {
  if (!valid()) return Neutral<R>();
  if (!slot_->token->onOwnerThread()) {
    detail::ReportOffThreadCall();
    return Neutral<R>();
  }
  lua_State* L = slot_->token->L;
  Entry entry(Data(L));
  if (!lua_checkstack(L, static_cast<int>(sizeof...(A)) + 4)) return Neutral<R>();
  int top = lua_gettop(L);
  lua_pushcfunction(L, MessageHandler);
  Push(L);
  lua_pushlstring(L, name.data(), name.size());
  if (!detail::GetField(L, -2) || lua_type(L, -1) != LUA_TFUNCTION) {
    lua_settop(L, top);
    throw Error("Can't find " + std::string(name) + " function");
  }
  lua_remove(L, -2);
  return detail::CallPushed<R>(L, args...);
}

template <class R, class... A>
R LuaFunctionRef::Call(const A&... args) const {
  if (!valid()) return Neutral<R>();
  if (!slot_->token->onOwnerThread()) {
    detail::ReportOffThreadCall();
    return Neutral<R>();
  }
  lua_State* L = slot_->token->L;
  Entry entry(Data(L));
  if (!lua_checkstack(L, static_cast<int>(sizeof...(A)) + 2)) return Neutral<R>();
  lua_pushcfunction(L, MessageHandler);
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot_->ref);
  return detail::CallPushed<R>(L, args...);
}

}  // namespace luabind
