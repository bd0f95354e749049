#pragma once
// Stored values: how a field's C++ type reads from template JSON, how it is copied into an
// instantiated copy (references into the copied tree remapped), and how a method parameter is read
// from a stored argument (text, JSON or an object reference).
//
// FieldCodec<M> is the customisation point: specialise it for a type that needs more than
// nlohmann's from_json (the designer events do).
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/base/keyframe_curve.h"
#include "engine/base/math.h"
#include "engine/base/object.h"

namespace engine {

using Json = nlohmann::json;

enum class FieldKind : uint8_t {
  Bool,
  Int,
  Float,
  String,
  Enum,
  Vector2,
  Vector3,
  Vector4,
  Quaternion,
  Colour,
  Rect,
  Reference,      // Ref<T>
  ReferenceList,  // std::vector<Ref<T>>
  List,           // std::vector of plain values
  Record,         // a plain record read by its from_json
  Json,           // raw JSON
  Event,          // a designer event
};
const char* FieldKindName(FieldKind kind);

// JSON of the math types: an object by member name ({"x": 1, "y": 2, "z": 3}, {"r": 1, ..., "a": 1})
// or an array of the members in order. Missing members keep their defaults (alpha 1).
void to_json(Json& j, const Vector2& v);
void to_json(Json& j, const Vector3& v);
void to_json(Json& j, const Vector4& v);
void to_json(Json& j, const Quaternion& q);
void to_json(Json& j, const Color& c);
void to_json(Json& j, const Rect& r);
void from_json(const Json& j, Vector2& v);
void from_json(const Json& j, Vector3& v);
void from_json(const Json& j, Vector4& v);
void from_json(const Json& j, Quaternion& q);
void from_json(const Json& j, Color& c);
void from_json(const Json& j, Rect& r);
// A matrix as 16 numbers row by row, or as 4 rows of 4.
void to_json(Json& j, const Matrix4x4& m);
void from_json(const Json& j, Matrix4x4& m);

// A JSON number as an integer of type N: integers in N's range, and floating-point numbers whose
// whole part is in range (truncated: 2.5 reads 2). Throws std::invalid_argument otherwise (1e30,
// -1 into an unsigned field, "2").
template <class N>
N ReadInteger(const Json& j) {
  static_assert(std::is_integral_v<N> && !std::is_same_v<N, bool>);
  if (j.is_number_unsigned()) {
    const uint64_t v = j.get<uint64_t>();
    if (v <= static_cast<uint64_t>(std::numeric_limits<N>::max())) return static_cast<N>(v);
  } else if (j.is_number_integer()) {
    const int64_t v = j.get<int64_t>();
    if (std::in_range<N>(v)) return static_cast<N>(v);
  } else if (j.is_number_float()) {
    const double v = j.get<double>();
    // The bounds as doubles: min is a power of two (exact), max + 1 likewise.
    const double lo = static_cast<double>(std::numeric_limits<N>::min());
    const double hi = static_cast<double>(std::numeric_limits<N>::max() / 2 + 1) * 2.0;
    const double whole = std::trunc(v);
    if (whole >= lo && whole < hi) return static_cast<N>(whole);
  } else {
    throw std::invalid_argument(std::string("expected an integer, not ") + j.type_name());
  }
  throw std::invalid_argument("the number is out of range for the field");
}

// A short description of a JSON value for error texts: small values as JSON text, others by
// kind, so that deep or long values are never printed.
std::string DescribeJson(const Json& j);

template <class T>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<Ref<T>> : std::true_type {
  using Target = T;
};
template <class T>
struct IsRefList : std::false_type {};
template <class T>
struct IsRefList<std::vector<Ref<T>>> : std::true_type {
  using Target = T;
};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
// Lists read element by element (std::vector<bool> keeps nlohmann's own conversion).
template <class T>
struct IsElementList : std::false_type {};
template <class T, class A>
struct IsElementList<std::vector<T, A>>
    : std::bool_constant<!std::is_same_v<T, bool> && std::is_default_constructible_v<T>> {};

// Given to FieldCodec::Read while a template loads.
class FieldReader {
 public:
  // A reference value: null (none), {"ref": id} (the object or component with that id in the
  // template) or {"ref": id, "type": "TypeName"} (the first component of that registered type on
  // the object). An object id read into a component-typed reference gives the object's first
  // component of that type. Unresolved references are reported and read as none.
  template <class T>
  T* Resolve(const Json& j) {
    Object* o = ResolveObject(j, [](const Object* x) { return dynamic_cast<const T*>(x) != nullptr; });
    return o ? static_cast<T*>(o) : nullptr;
  }
  // Reports a problem with the value being read, naming the template, object and field (and the
  // record fields and list elements entered).
  virtual void Error(std::string_view message) = 0;

  // Names a part of the value being read (".field" of a record, "[i]" of a list) in the errors
  // reported while it lives.
  class Part {
   public:
    Part(FieldReader& reader, std::string_view name) : reader_(reader) { reader_.Enter(name); }
    ~Part() { reader_.Leave(); }
    Part(const Part&) = delete;
    Part& operator=(const Part&) = delete;

   private:
    FieldReader& reader_;
  };

  // Thrown after a problem was reported already (with its part named), so that callers skip the
  // value without a second report.
  struct Reported : std::exception {
    const char* what() const noexcept override { return "reported"; }
  };

 protected:
  ~FieldReader() = default;
  // A reference value: the object of that id, or an asset reference {"asset": path, "type": name}.
  virtual Object* ResolveObject(const Json& j, bool (*accepts)(const Object*)) = 0;
  virtual void Enter(std::string_view part) { (void)part; }
  virtual void Leave() {}
};

class RecordType;
class CloneMap;
namespace detail {
// The registered record type of a C++ type, or none (registry.cpp).
const RecordType* FindRecord(const std::type_info& type);
// Reads a record's fields by name; a bad field is reported and skipped, the others still read.
// Throws for a value that is not a JSON object.
void ReadRecord(const RecordType& type, void* record, const Json& j, FieldReader& reader);
// Copies a record's stored fields, references remapped.
void CopyRecord(const RecordType& type, void* to, const void* from, const CloneMap& map);
}  // namespace detail

// Originals of a copied tree mapped to their copies: an open-addressing table, since instantiate
// fills one per copy.
class CloneMap {
 public:
  void Add(const Object* original, Object* copy);
  // The copy when the original lies inside the copied tree, else the original itself.
  Object* Map(Object* original) const;
  template <class T>
  T* Map(T* original) const {
    Object* m = Map(static_cast<Object*>(original));
    return m == static_cast<Object*>(original) ? original : dynamic_cast<T*>(m);
  }

 private:
  struct Slot {
    const Object* original = nullptr;
    Object* copy = nullptr;
  };
  size_t SlotOf(const Object* o) const {
    return (reinterpret_cast<uintptr_t>(o) >> 3) * 0x9E3779B97F4A7C15ull >> shift_;
  }
  void Grow();
  std::vector<Slot> slots_;
  size_t count_ = 0;
  int shift_ = 64;
};

template <class M>
constexpr FieldKind KindOf() {
  if constexpr (std::is_same_v<M, bool>)
    return FieldKind::Bool;
  else if constexpr (std::is_integral_v<M>)
    return FieldKind::Int;
  else if constexpr (std::is_floating_point_v<M>)
    return FieldKind::Float;
  else if constexpr (std::is_enum_v<M>)
    return FieldKind::Enum;
  else if constexpr (std::is_same_v<M, std::string>)
    return FieldKind::String;
  else if constexpr (std::is_same_v<M, Vector2>)
    return FieldKind::Vector2;
  else if constexpr (std::is_same_v<M, Vector3>)
    return FieldKind::Vector3;
  else if constexpr (std::is_same_v<M, Vector4>)
    return FieldKind::Vector4;
  else if constexpr (std::is_same_v<M, Quaternion>)
    return FieldKind::Quaternion;
  else if constexpr (std::is_same_v<M, Color>)
    return FieldKind::Colour;
  else if constexpr (std::is_same_v<M, Rect>)
    return FieldKind::Rect;
  else if constexpr (IsRef<M>::value)
    return FieldKind::Reference;
  else if constexpr (IsRefList<M>::value)
    return FieldKind::ReferenceList;
  else if constexpr (std::is_same_v<M, Json>)
    return FieldKind::Json;
  else if constexpr (IsVector<M>::value)
    return FieldKind::List;
  else
    return FieldKind::Record;
}

template <class M>
struct FieldCodec {
  static constexpr FieldKind kind = KindOf<M>();

  static void Read(M& value, const Json& j, FieldReader& reader) {
    if constexpr (IsRef<M>::value) {
      value = M(reader.template Resolve<typename IsRef<M>::Target>(j));
    } else if constexpr (IsRefList<M>::value) {
      if (!j.is_array()) throw std::invalid_argument("expected an array of references");
      M list;
      list.reserve(j.size());
      for (const Json& e : j) list.emplace_back(reader.template Resolve<typename IsRefList<M>::Target>(e));
      value = std::move(list);
    } else if constexpr (std::is_integral_v<M> && !std::is_same_v<M, bool>) {
      (void)reader;
      value = ReadInteger<M>(j);
    } else if constexpr (std::is_enum_v<M>) {
      (void)reader;
      value = static_cast<M>(ReadInteger<std::underlying_type_t<M>>(j));
    } else if constexpr (IsElementList<M>::value) {
      // Element by element, so records, integers and nested lists read as fields do.
      if (!j.is_array()) throw std::invalid_argument("expected an array");
      M list(j.size());
      for (size_t i = 0; i < j.size(); ++i) {
        FieldReader::Part part(reader, "[" + std::to_string(i) + "]");
        try {
          FieldCodec<typename M::value_type>::Read(list[i], j[i], reader);
        } catch (const FieldReader::Reported&) {
          throw;
        } catch (const std::exception& e) {
          reader.Error(e.what());
          throw FieldReader::Reported();
        }
      }
      value = std::move(list);
    } else if constexpr (KindOf<M>() == FieldKind::Record) {
      if (const RecordType* r = detail::FindRecord(typeid(M))) {
        detail::ReadRecord(*r, &value, j, reader);
      } else if constexpr (requires(const Json& from, M& to) { from.get_to(to); }) {
        j.get_to(value);
      } else {
        throw std::invalid_argument("the field's type is not a registered record");
      }
    } else {
      (void)reader;
      j.get_to(value);
    }
  }

  static void Copy(M& to, const M& from, const CloneMap& map) {
    if constexpr (IsRef<M>::value) {
      to = M(map.Map(from.get()));
    } else if constexpr (IsRefList<M>::value) {
      to.clear();
      to.reserve(from.size());
      for (const auto& r : from) to.emplace_back(map.Map(r.get()));
    } else if constexpr (IsElementList<M>::value) {
      M list(from.size());
      for (size_t i = 0; i < from.size(); ++i)
        FieldCodec<typename M::value_type>::Copy(list[i], from[i], map);
      to = std::move(list);
    } else if constexpr (KindOf<M>() == FieldKind::Record) {
      // A registered record copies its stored fields only, as a component does (into a fresh
      // copy: a new component's member or a new list element).
      if (const RecordType* r = detail::FindRecord(typeid(M))) {
        detail::CopyRecord(*r, &to, &from, map);
      } else if constexpr (std::is_copy_assignable_v<M>) {
        to = from;
      }
    } else {
      (void)map;
      to = from;
    }
  }
};

// ---- method arguments ----

// A stored argument of a persistent call: text parsed by the parameter's type, JSON read into it,
// or an object reference.
struct Argument {
  enum class Kind : uint8_t { Text, Json, Object };
  Kind kind = Kind::Text;
  std::string text;
  Json json;
  Ref<Object> object;

  static Argument FromText(std::string text) { return {Kind::Text, std::move(text), {}, {}}; }
  static Argument FromJson(Json json) { return {Kind::Json, {}, std::move(json), {}}; }
  static Argument FromObject(Object* object) { return {Kind::Object, {}, {}, Ref<Object>(object)}; }
};

namespace detail {
bool ParseBool(std::string_view text, bool& out);
std::string_view Trim(std::string_view text);
template <class N>
bool ParseNumber(std::string_view text, N& out) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  N v{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  out = v;
  return true;
}
template <class P>
struct ArgTarget;
template <class T>
struct ArgTarget<T*> {
  using type = T;
};
template <class T>
struct ArgTarget<Ref<T>> {
  using type = T;
};
}  // namespace detail

// Reads a parameter of type P from a stored argument; false when it does not convert.
// Text: strings as they are; bool as true/false/1/0 in any case; numbers and enums (their integer)
// as the whole text; other types as JSON text. JSON: nlohmann's conversion into P. Object: pointer
// and Ref parameters only, by dynamic type (a none object passes none).
template <class P>
bool ReadArgument(const Argument& a, P& out) {
  if constexpr (std::is_pointer_v<P> || IsRef<P>::value) {
    using Target = std::remove_cv_t<typename detail::ArgTarget<P>::type>;
    if (a.kind != Argument::Kind::Object) return false;
    Object* o = a.object.get();
    Target* t = o ? dynamic_cast<Target*>(o) : nullptr;
    if (o && !t) return false;
    out = P(t);
    return true;
  } else {
    if (a.kind == Argument::Kind::Object) return false;
    try {
      if (a.kind == Argument::Kind::Json) {
        if constexpr (std::is_integral_v<P> && !std::is_same_v<P, bool>)
          out = ReadInteger<P>(a.json);
        else if constexpr (std::is_enum_v<P>)
          out = static_cast<P>(ReadInteger<std::underlying_type_t<P>>(a.json));
        else
          a.json.get_to(out);
        return true;
      }
      if constexpr (std::is_same_v<P, std::string>) {
        out = a.text;
        return true;
      } else if constexpr (std::is_same_v<P, bool>) {
        return detail::ParseBool(a.text, out);
      } else if constexpr (std::is_arithmetic_v<P>) {
        return detail::ParseNumber(a.text, out);
      } else if constexpr (std::is_enum_v<P>) {
        std::underlying_type_t<P> n{};
        if (!detail::ParseNumber(a.text, n)) return false;
        out = static_cast<P>(n);
        return true;
      } else {
        Json j = Json::parse(a.text, nullptr, false);
        if (j.is_discarded()) return false;
        j.get_to(out);
        return true;
      }
    } catch (const std::exception&) {
      return false;
    }
  }
}

}  // namespace engine
