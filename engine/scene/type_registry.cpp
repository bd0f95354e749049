/*
 * Turns the names in stored data into registered C++ types, operations and float functions, and
 * converts primitive values to and from text. Registration goes through Add, which enters a new
 * RegisteredType under its module, its C++ type and the hash index, then hands it back to be
 * filled with callbacks. After a look-up, FindOperation picks an overload by exact parameter
 * types, UpCast can move the instance pointer to that operation's owner, and Invoke checks the
 * boxed arguments before calling. Base and parameter types are resolved on first use, so types may
 * register in any order.
 */
#include "engine/scene/type_registry.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/base/console.h"
#include "engine/base/math.h"
#include "engine/base/scene_object.h"

namespace engine {

// ---- operations ----

std::span<const RegisteredType* const> Operation::parameterTypes() const {
  // The list is rebuilt on each call until every parameter type is found, so a span from an
  // earlier call must not be kept while some are still missing. This const method writes mutable
  // members, which is one reason look-ups stay on one thread.
  if (!paramsResolved_) {
    // Parameter types may register after the operation; resolved once all registration is done.
    params_.clear();
    bool all = true;
    for (const std::type_index& t : paramTypes_) {
      const RegisteredType* r = TypeRegistry::Get().Find(t);
      all = all && r;
      params_.push_back(r);
    }
    // With no parameters this is true at once; one missing type leaves it false, and the next call
    // tries again.
    paramsResolved_ = all;
  }
  return params_;
}

// Compares by identity, which works because Add refuses a second entry for the same C++ type.
// There is no conversion to a base: a parameter of engine.Object does not match engine.Component.
// An unresolved parameter matches nothing.
bool Operation::Takes(std::span<const RegisteredType* const> types) const {
  auto mine = parameterTypes();
  if (mine.size() != types.size()) return false;
  for (size_t i = 0; i < mine.size(); ++i)
    if (!mine[i] || mine[i] != types[i]) return false;
  return true;
}

// On false nothing has been called and result is untouched. The stored invoker unboxes without
// checking again and casts self straight to the owner's C++ type, so for an inherited operation
// the caller must first pass self through UpCast to owner().
bool Operation::Invoke(void* self, std::span<const Boxed* const> args, Boxed* result) const {
  auto types = parameterTypes();
  if (args.size() != types.size()) return false;
  for (size_t i = 0; i < args.size(); ++i)
    if (!types[i] || !args[i] || !types[i]->Fits(*args[i])) return false;
  if (!isStatic_ && !self) return false;
  Boxed r = invoke_(self, args);
  if (result) *result = std::move(r);
  return true;
}

// ---- types ----

const RegisteredType* RegisteredType::base() const {
  // typeid(void) marks a type with no declared base. A declared base that is not registered yet
  // reads as none and is looked up again on the next call.
  if (!baseResolved_ && baseCpp_ != typeid(void)) {
    base_ = TypeRegistry::Get().Find(baseCpp_);
    baseResolved_ = base_ != nullptr;
  }
  return base_;
}

bool RegisteredType::IsA(const RegisteredType& other) const {
  for (const RegisteredType* t = this; t; t = t->base())
    if (t == &other) return true;
  return false;
}

// A type without a fits_ callback accepts no value.
bool RegisteredType::Fits(const Boxed& value) const { return fits_ && fits_(value); }

std::optional<Boxed> RegisteredType::Parse(std::string_view text) const {
  if (!parse_) return std::nullopt;
  return parse_(text);
}

std::string RegisteredType::Format(const Boxed& value) const {
  return format_ ? format_(value) : std::string();
}

std::optional<Boxed> RegisteredType::FromJson(const nlohmann::json& j) const {
  if (!fromJson_) return std::nullopt;
  return fromJson_(j);
}

nlohmann::json RegisteredType::ToJson(const Boxed& value) const {
  return toJson_ ? toJson_(value) : nlohmann::json();
}

Boxed RegisteredType::FromNumber(int64_t number) const { return fromNumber_ ? fromNumber_(number) : Boxed(); }

std::optional<int64_t> RegisteredType::ToNumber(const Boxed& value) const {
  if (!toNumber_) return std::nullopt;
  return toNumber_(value);
}

// Called before the operation moves into operations_; the pointer stays good because that vector
// holds unique_ptrs, so the object itself does not move.
void RegisteredType::AddOverload(const Operation* op) {
  const uint64_t hash = detail::HashName(op->name());
  for (NamedOverloads& n : byName_) {
    // The hash only rejects quickly; the name comparison decides, so two names with equal hashes
    // keep separate entries.
    if (n.hash == hash && n.name == op->name()) {
      n.overloads.push_back(op);
      return;
    }
  }
  byName_.push_back({hash, op->name(), {op}});
}

const Operation* RegisteredType::FindOperation(std::string_view name,
                                               std::span<const RegisteredType* const> types) const {
  const uint64_t hash = detail::HashName(name);
  // Walks from the derived type to its bases, so an operation declared here hides an inherited one
  // with the same name and parameter types. When no overload here takes the types, the search goes
  // on in the base.
  for (const RegisteredType* t = this; t; t = t->base()) {
    for (const NamedOverloads& n : t->byName_) {
      if (n.hash != hash || n.name != name) continue;
      for (const Operation* op : n.overloads)
        if (op->Takes(types)) return op;
      // AddOverload keeps one entry per name, so the rest of this type's list cannot match.
      break;
    }
  }
  return nullptr;
}

void* RegisteredType::UpCast(void* self, const RegisteredType& to) const {
  for (const RegisteredType* t = this; t; t = t->base()) {
    if (t == &to) return self;
    if (!t->toBase_ || !t->base()) return nullptr;
    // Each step runs a static_cast made by Base, since a base subobject may lie at another address
    // than the whole object; returning self unchanged would be wrong under multiple inheritance.
    self = t->toBase_(self);
  }
  return nullptr;
}

// Recurses up to from, then casts down one level at a time as the calls return. For C deriving
// from B and B from A, C.DownCast(p, A) converts A to B, then B to C. The casts are static and
// check nothing at run time, so p must really point into an object of this type.
void* RegisteredType::DownCast(void* p, const RegisteredType& from) const {
  if (this == &from) return p;
  if (!base() || !fromBase_) return nullptr;
  void* mid = base()->DownCast(p, from);
  return mid ? fromBase_(mid) : nullptr;
}

// ---- the registry ----

TypeRegistry& TypeRegistry::Get() {
  // Built on first use, so TypeRegistrar objects in other source files can register during static
  // initialisation whatever order those files are initialised in.
  static TypeRegistry registry;
  return registry;
}

const TypeRegistry::ModuleEntry* TypeRegistry::FindModule(std::string_view name) const {
  for (const auto& m : modules_)
    if (m->name == name) return &m->entry;
  return nullptr;
}

TypeRegistry::ModuleEntry& TypeRegistry::EnsureModule(std::string_view name) {
  for (auto& m : modules_)
    if (m->name == name) return m->entry;
  // Each module has its own allocation, so a ModuleEntry reference stays valid when modules_
  // grows.
  modules_.push_back(std::make_unique<NamedModule>());
  modules_.back()->name = std::string(name);
  return modules_.back()->entry;
}

RegisteredType* TypeRegistry::Add(std::string_view module, std::string_view fullName, TypeKind kind,
                                  std::type_index type) {
  ModuleEntry& m = EnsureModule(module);
  // The name must be new within its module, but the C++ type must be new across all modules. On a
  // clash callers get null: Text stops there, and a ClassBuilder holding null ignores its Base and
  // Method calls.
  if (m.types.find(fullName) != m.types.end() || byCpp_.contains(type)) {
    Console::Error("TypeRegistry: " + std::string(fullName) + ", " + std::string(module) +
                   " is registered already");
    return nullptr;
  }
  auto t = std::make_unique<RegisteredType>();
  t->module_ = std::string(module);
  t->fullName_ = std::string(fullName);
  t->kind_ = kind;
  t->cppType_ = type;
  RegisteredType* raw = t.get();
  m.types.emplace(raw->fullName_, raw);
  byCpp_.emplace(type, raw);
  // Must come before the push into types_: Index counts the new type as one more and, when it
  // rebuilds, places the old types from types_ and then this one. The other order would place it
  // twice.
  Index(raw);
  types_.push_back(std::move(t));
  return raw;
}

void TypeRegistry::Text(std::string_view module, std::string_view fullName) {
  RegisteredType* t = Add(module, fullName, TypeKind::Text, typeid(std::string));
  if (!t) return;
  t->create_ = [] { return Boxed(std::string()); };
  t->fits_ = [](const Boxed& b) { return b.type() == typeid(std::string); };
  t->parse_ = [](std::string_view text) -> std::optional<Boxed> { return Boxed(std::string(text)); };
  t->format_ = [](const Boxed& b) {
    const std::string* s = std::any_cast<std::string>(&b);
    return s ? *s : std::string();
  };
}

void TypeRegistry::AddStaticFunction(std::string_view module, std::string_view type, std::string_view name,
                                     StaticFloatFunction fn) {
  // A null function is dropped before EnsureModule, so it does not create a module either.
  if (!fn) return;
  ModuleEntry& m = EnsureModule(module);
  auto t = m.functions.try_emplace(std::string(type)).first;
  t->second.insert_or_assign(std::string(name), fn);
}

bool TypeRegistry::HasModule(std::string_view module) const { return FindModule(module) != nullptr; }

bool TypeRegistry::HasType(std::string_view module, std::string_view type) const {
  const ModuleEntry* m = FindModule(module);
  if (!m) return false;
  // A type name known only through static functions counts here too, although Find returns none
  // for it.
  return m->types.find(type) != m->types.end() || m->functions.find(type) != m->functions.end();
}

uint64_t TypeRegistry::KeyHash(std::string_view module, std::string_view fullName) {
  // The module's hash seeds the hash of the full name, so equal full names in different modules
  // normally start at different slots.
  return detail::HashName(fullName, detail::HashName(module) ^ 0xFF);
}

void TypeRegistry::Index(const RegisteredType* type) {
  // Linear probing: takes the first free slot from the hash's position, wrapping at the end. The
  // mask works as a modulo only because the size is a power of two.
  auto place = [this](const RegisteredType* t) {
    const uint64_t hash = KeyHash(t->module_, t->fullName_);
    const size_t mask = index_.size() - 1;
    size_t i = hash & mask;
    while (index_[i].type) i = (i + 1) & mask;
    index_[i] = {hash, t};
  };
  // At most half full.
  if ((types_.size() + 1) * 2 > index_.size()) {
    // Starts at 64 slots and doubles: the 33rd type needs 66, so the table grows to 128. Positions
    // depend on the mask, so every older type is placed anew.
    index_.assign(std::max<size_t>(64, index_.size() * 2), Slot{});
    for (const auto& t : types_) place(t.get());
  }
  place(type);
}

const RegisteredType* TypeRegistry::Find(std::string_view module, std::string_view fullName) const {
  if (index_.empty()) return nullptr;
  const uint64_t hash = KeyHash(module, fullName);
  const size_t mask = index_.size() - 1;
  // An empty slot ends the search, and one always exists because the table is at most half full.
  for (size_t i = hash & mask; index_[i].type; i = (i + 1) & mask) {
    const Slot& s = index_[i];
    if (s.hash == hash && s.type->fullName_ == fullName && s.type->module_ == module) return s.type;
  }
  return nullptr;
}

const RegisteredType* TypeRegistry::Find(std::type_index type) const {
  auto it = byCpp_.find(type);
  return it == byCpp_.end() ? nullptr : it->second;
}

const RegisteredType* TypeRegistry::TypeOf(const Boxed& value) const {
  if (!value.has_value()) return nullptr;
  if (const Ref<Object>* r = std::any_cast<Ref<Object>>(&value)) {
    // The most derived registered type of the object.
    Object* o = r->get();
    // A reference that yields no object has no dynamic type to ask for, so it reads as
    // engine.Object.
    if (!o) return Find(typeid(Object));
    if (const RegisteredType* t = Find(typeid(*o))) return t;
    // Without an exact entry, scans for the most derived registered type that fits. An
    // unregistered component class fits engine.Object and engine.Component but not
    // engine.Transform, so it reads as engine.Component.
    const RegisteredType* best = nullptr;
    for (const auto& t : types_)
      if (t->kind_ == TypeKind::EngineObject && t->Fits(value) && (!best || t->IsA(*best))) best = t.get();
    return best;
  }
  return Find(value.type());
}

TypeRegistry::StaticFloatFunction TypeRegistry::FindStaticFunction(std::string_view module,
                                                                   std::string_view type,
                                                                   std::string_view name) const {
  const ModuleEntry* m = FindModule(module);
  if (!m) return nullptr;
  auto t = m->functions.find(type);
  if (t == m->functions.end()) return nullptr;
  auto f = t->second.find(name);
  return f == t->second.end() ? nullptr : f->second;
}

TypeRegistry::StaticFloatFunction TypeRegistry::FindStaticFunction(std::string_view longName) const {
  const size_t a = longName.find('/');
  if (a == std::string_view::npos) return nullptr;
  const size_t b = longName.find('/', a + 1);
  // Exactly two slashes are accepted. "VelqoGame/UAnimation.EaseFunc/EaseInQuad" has them at 9 and
  // 29, giving the type as 19 characters from 10.
  if (b == std::string_view::npos || longName.find('/', b + 1) != std::string_view::npos) return nullptr;
  return FindStaticFunction(longName.substr(0, a), longName.substr(a + 1, b - a - 1), longName.substr(b + 1));
}

// ---- primitive texts ----

namespace detail {

namespace {
std::string_view Blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}
}  // namespace

// Surrounding blanks and case are ignored, so the "True" that Format writes reads back; "1" is
// refused. out changes only on success.
bool ParsePrimitiveText(std::string_view text, bool& out) {
  text = Blanks(text);
  if (EqualsNoCase(text, "true")) {
    out = true;
    return true;
  }
  if (EqualsNoCase(text, "false")) {
    out = false;
    return true;
  }
  return false;
}

// Blanks are not trimmed, because a single space is itself a valid character.
bool ParsePrimitiveText(std::string_view text, char16_t& out) {
  // Exactly one character of the Basic Multilingual Plane, as UTF-8.
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  if (text.size() == 1 && s[0] < 0x80) {
    out = s[0];
    return true;
  }
  if (text.size() == 2 && (s[0] & 0xE0) == 0xC0 && (s[1] & 0xC0) == 0x80) {
    const char16_t c = static_cast<char16_t>(((s[0] & 0x1F) << 6) | (s[1] & 0x3F));
    // Refuses overlong forms: the bytes C1 81 would decode to 0x41, which must be written as one
    // byte. C3 A9 gives 0xE9.
    if (c < 0x80) return false;
    out = c;
    return true;
  }
  if (text.size() == 3 && (s[0] & 0xF0) == 0xE0 && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80) {
    const char16_t c = static_cast<char16_t>(((s[0] & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F));
    // Below 0x800 the form is overlong, and D800 to DFFF are surrogate halves, not characters. E2
    // 82 AC gives 0x20AC.
    if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) return false;
    out = c;
    return true;
  }
  return false;
}

std::string FormatChar(char16_t c) {
  std::string s;
  if (c < 0x80) {
    s.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (c >> 6)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xE0 | (c >> 12)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return s;
}

bool ParseIntegerText(std::string_view text, int64_t& out, uint64_t& uout, bool isSigned) {
  text = Blanks(text);
  // std::from_chars does not accept a leading plus sign, so it is removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  if (isSigned) {
    auto [p, ec] = std::from_chars(text.data(), end, out);
    // The whole text must be consumed, so "12abc" fails, as does a number beyond 64 bits. Narrower
    // types are checked by the caller: "300" passes here and Primitive then refuses it for uint8.
    // Only the output matching isSigned is written.
    return ec == std::errc() && p == end;
  }
  auto [p, ec] = std::from_chars(text.data(), end, uout);
  return ec == std::errc() && p == end;
}

bool ParseFloatText(std::string_view text, double& out) {
  text = Blanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && p == end;
}

// std::to_chars without a precision gives the shortest text that reads back as the same float.
// Kept apart from FormatDouble because 0.1f widened to double would print as 0.10000000149011612
// instead of 0.1.
std::string FormatFloat(float v) {
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, p) : std::string("0");
}

std::string FormatDouble(double v) {
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, p) : std::string("0");
}

}  // namespace detail

// ---- the framework's primitive, text and engine types ----

namespace {
// Constructing this object runs the registrations during static initialisation. Stored data refers
// to these types by the names given here, so changing one breaks the look-up of existing data.
const TypeRegistrar kCoreTypes([](TypeRegistry& r) {
  r.Primitive<bool>(kCoreModule, "bool");
  r.Primitive<int8_t>(kCoreModule, "int8");
  r.Primitive<uint8_t>(kCoreModule, "uint8");
  r.Primitive<int16_t>(kCoreModule, "int16");
  r.Primitive<uint16_t>(kCoreModule, "uint16");
  r.Primitive<int32_t>(kCoreModule, "int32");
  r.Primitive<uint32_t>(kCoreModule, "uint32");
  r.Primitive<int64_t>(kCoreModule, "int64");
  r.Primitive<uint64_t>(kCoreModule, "uint64");
  r.Primitive<char16_t>(kCoreModule, "char");
  r.Primitive<float>(kCoreModule, "float32");
  r.Primitive<double>(kCoreModule, "float64");
  r.Text(kCoreModule, "string");
  r.Record<Vector2>(kEngineModule, "engine.Vector2");
  r.Record<Vector3>(kEngineModule, "engine.Vector3");
  r.Record<Vector4>(kEngineModule, "engine.Vector4");
  r.Record<Quaternion>(kEngineModule, "engine.Quaternion");
  r.Record<Color>(kEngineModule, "engine.Color");
  r.Record<Rect>(kEngineModule, "engine.Rect");
  r.EngineObject<Object>(kEngineModule, "engine.Object");
  // Base also installs the pointer casts, so UpCast from Transform to Object goes through
  // Component one registered step at a time.
  r.EngineObject<SceneObject>(kEngineModule, "engine.SceneObject").Base<Object>();
  r.EngineObject<Component>(kEngineModule, "engine.Component").Base<Object>();
  r.EngineObject<Transform>(kEngineModule, "engine.Transform").Base<Component>();
});
}  // namespace

}  // namespace engine
