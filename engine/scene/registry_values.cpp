/*
 * Converts math types to and from JSON, describes JSON for error texts, maps originals to their
 * copies, and parses text arguments. The readers throw on a value of the wrong shape; FieldCodec
 * turns such a throw inside a list into a report naming the element, and ReadArgument turns it
 * into false. CloneMap answers with the original for a pointer it does not hold, so a pair must be
 * added before references to it are remapped.
 */
#include "engine/scene/registry_values.h"

#include <bit>
#include <cctype>
#include <stdexcept>

namespace engine {

const char* FieldKindName(FieldKind kind) {
  switch (kind) {
    case FieldKind::Bool:
      return "bool";
    case FieldKind::Int:
      return "int";
    case FieldKind::Float:
      return "float";
    case FieldKind::String:
      return "string";
    case FieldKind::Enum:
      return "enum";
    case FieldKind::Vector2:
      return "vector2";
    case FieldKind::Vector3:
      return "vector3";
    case FieldKind::Vector4:
      return "vector4";
    case FieldKind::Quaternion:
      return "quaternion";
    case FieldKind::Colour:
      return "colour";
    case FieldKind::Rect:
      return "rect";
    case FieldKind::Reference:
      return "reference";
    case FieldKind::ReferenceList:
      return "reference list";
    case FieldKind::List:
      return "list";
    case FieldKind::Record:
      return "record";
    case FieldKind::Json:
      return "json";
    case FieldKind::Event:
      return "event";
  }
  // Reached only by a value outside the enumerators. With no default case above, compilers can
  // warn when a new kind lacks a name.
  return "?";
}

namespace {

// Reads named float members from an object or, in order, from an array of exactly that many
// numbers; members missing from an object keep their values.
template <size_t N>
void ReadMembers(const Json& j, const char* const (&names)[N], float* const (&out)[N], size_t minArray = N) {
  if (j.is_array()) {
    // Only a caller that lowers minArray accepts a short array: [1, 2] throws for a Vector3, while
    // three numbers pass for a Color.
    if (j.size() < minArray || j.size() > N)
      throw std::invalid_argument("expected an array of " + std::to_string(N) + " numbers");
    // Members are written as they are read, so a bad element throws with the earlier ones already
    // changed.
    for (size_t i = 0; i < j.size(); ++i) *out[i] = j[i].template get<float>();
    return;
  }
  if (!j.is_object()) throw std::invalid_argument("expected an object or an array of numbers");
  // Keys outside names are ignored, and an empty object changes nothing.
  for (size_t i = 0; i < N; ++i)
    if (auto it = j.find(names[i]); it != j.end()) *out[i] = it->template get<float>();
}

}  // namespace

void to_json(Json& j, const Vector2& v) { j = Json{{"x", v.x}, {"y", v.y}}; }
void to_json(Json& j, const Vector3& v) { j = Json{{"x", v.x}, {"y", v.y}, {"z", v.z}}; }
void to_json(Json& j, const Vector4& v) { j = Json{{"x", v.x}, {"y", v.y}, {"z", v.z}, {"w", v.w}}; }
void to_json(Json& j, const Quaternion& q) { j = Json{{"x", q.x}, {"y", q.y}, {"z", q.z}, {"w", q.w}}; }
void to_json(Json& j, const Color& c) { j = Json{{"r", c.r}, {"g", c.g}, {"b", c.b}, {"a", c.a}}; }
void to_json(Json& j, const Rect& r) {
  j = Json{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

void from_json(const Json& j, Vector2& v) { ReadMembers(j, {"x", "y"}, {&v.x, &v.y}); }
void from_json(const Json& j, Vector3& v) { ReadMembers(j, {"x", "y", "z"}, {&v.x, &v.y, &v.z}); }
void from_json(const Json& j, Vector4& v) { ReadMembers(j, {"x", "y", "z", "w"}, {&v.x, &v.y, &v.z, &v.w}); }
void from_json(const Json& j, Quaternion& q) {
  ReadMembers(j, {"x", "y", "z", "w"}, {&q.x, &q.y, &q.z, &q.w});
}
void from_json(const Json& j, Color& c) {
  ReadMembers(j, {"r", "g", "b", "a"}, {&c.r, &c.g, &c.b, &c.a}, 3);  // [r, g, b] keeps alpha
}
void from_json(const Json& j, Rect& r) {
  ReadMembers(j, {"x", "y", "width", "height"}, {&r.x, &r.y, &r.width, &r.height});
}

void to_json(Json& j, const Matrix4x4& m) {
  j = Json::array();
  for (const auto& row : m.m)
    for (float v : row) j.push_back(v);
}

void from_json(const Json& j, Matrix4x4& m) {
  if (!j.is_array()) throw std::invalid_argument("a matrix is an array of 16 numbers or of 4 rows");
  // Filled apart from m, so a throw halfway leaves the caller's matrix as it was.
  Matrix4x4 r;
  auto cell = [](const Json& v) {
    // Checked here because get<float> would also take a boolean.
    if (!v.is_number()) throw std::invalid_argument("a matrix element is not a number");
    return v.get<float>();
  };
  if (j.size() == 16) {
    // Row by row: element 6 lands in row 1, column 2.
    for (size_t i = 0; i < 16; ++i) r.m[i / 4][i % 4] = cell(j[i]);
  } else if (j.size() == 4) {
    for (size_t i = 0; i < 4; ++i) {
      if (!j[i].is_array() || j[i].size() != 4) throw std::invalid_argument("a matrix row holds 4 numbers");
      for (size_t c = 0; c < 4; ++c) r.m[i][c] = cell(j[i][c]);
    }
  } else {
    throw std::invalid_argument("a matrix is an array of 16 numbers or of 4 rows");
  }
  m = r;
}

std::string DescribeJson(const Json& j) {
  // Only a primitive, or a container of at most 8 primitives, is dumped: [1,2] gives "JSON [1,2]",
  // but [[1]] gives "a JSON array".
  bool shallow = j.is_primitive() || j.size() <= 8;
  if (shallow && !j.is_primitive())
    for (const Json& e : j) shallow = shallow && e.is_primitive();
  if (shallow) {
    std::string text = j.dump();
    if (text.size() <= 80) return "JSON " + text;
  }
  return std::string("a JSON ") + j.type_name();
}

void CloneMap::Add(const Object* original, Object* copy) {
  if (!original) return;
  // Keeps the table at most half full, so every probe meets an empty slot and ends. With 64 slots
  // the 33rd entry triggers growth.
  if ((count_ + 1) * 2 > slots_.size()) Grow();
  for (size_t i = SlotOf(original);; i = (i + 1) & (slots_.size() - 1)) {
    Slot& s = slots_[i];
    // The first copy added for an original stays; a repeat is ignored.
    if (s.original == original) return;
    if (!s.original) {
      s = {original, copy};
      ++count_;
      return;
    }
  }
}

Object* CloneMap::Map(Object* original) const {
  // The empty check must precede SlotOf, whose shift by the initial 64 would be undefined.
  if (!original || slots_.empty()) return original;
  for (size_t i = SlotOf(original);; i = (i + 1) & (slots_.size() - 1)) {
    const Slot& s = slots_[i];
    if (s.original == original) return s.copy;
    // Entries are never removed, so an empty slot proves the original is absent.
    if (!s.original) return original;
  }
}

void CloneMap::Grow() {
  std::vector<Slot> old;
  old.swap(slots_);
  // The size stays a power of two, which the wrap-around mask in Add and Map needs.
  const size_t size = old.empty() ? 64 : old.size() * 2;
  slots_.resize(size);
  // Keeps the top bits of the hash product as the index: 64 slots give a shift of 58, hence 0 to
  // 63.
  shift_ = 64 - std::countr_zero(size);
  // Add counts the entries again as they are placed anew for the new shift.
  count_ = 0;
  for (const Slot& s : old)
    if (s.original) Add(s.original, s.copy);
}

namespace detail {

// The result views the caller's characters. The casts matter because isspace is undefined for
// negative char values.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Leaves out untouched when the text is no boolean: " TRUE " reads true, "yes" fails.
bool ParseBool(std::string_view text, bool& out) {
  text = Trim(text);
  auto is = [&](std::string_view word) {
    if (text.size() != word.size()) return false;
    // Only the text is lowered, so word must be given in lower case.
    for (size_t i = 0; i < word.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
    return true;
  };
  if (is("true") || text == "1") {
    out = true;
    return true;
  }
  if (is("false") || text == "0") {
    out = false;
    return true;
  }
  return false;
}

}  // namespace detail

}  // namespace engine
