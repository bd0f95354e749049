/*
 * Holds the tables that describe component and record types at run time, and the operations that
 * add, find and remove components by type name. Registration refuses a colliding entry with a
 * logged error, so the first one stands. The registries own their entries through unique_ptr and
 * hand out raw pointers, which stay valid while the vectors grow. Component types are chained to
 * their bases through the registry, and searches for fields, methods and kinship walk that chain
 * from the derived type upwards.
 */
#include "engine/scene/registry.h"

#include "engine/base/console.h"
#include "engine/base/scene_object.h"

namespace engine {

// ---- ComponentType ----

const ComponentType* ComponentType::base() const {
  // The base is looked up on first use, so it may be registered after the derived type, but must
  // be there before the first query: the flag is set ahead of the lookup, and a failure is logged
  // once and then kept.
  if (!baseResolved_) {
    baseResolved_ = true;
    // A type declared directly on Component ends the chain, which is no error.
    if (baseType_ != std::type_index(typeid(Component))) {
      base_ = ComponentRegistry::Get().Find(baseType_);
      if (!base_) Console::Error("Component type '" + name_ + "': its base type is not registered");
    }
  }
  return base_;
}

bool ComponentType::IsA(const ComponentType& other) const {
  // Starts at the type itself, so a type counts as its own kind. Comparing addresses is enough
  // because a registered type has a single entry.
  for (const ComponentType* t = this; t; t = t->base())
    if (t == &other) return true;
  return false;
}

const FieldInfo* ComponentType::FindField(std::string_view name) const {
  // The nearest declaration wins: a field of the derived type hides one of the same name in a
  // base.
  for (const ComponentType* t = this; t; t = t->base())
    for (const auto& f : t->fields_)
      if (f->name() == name) return f.get();
  return nullptr;
}

const MethodInfo* ComponentType::FindMethod(std::string_view name, size_t arity) const {
  // Hiding goes by name and arity together. If the derived type has a one-parameter method and its
  // base a zero-parameter one of the same name, a search with arity 0 passes the first and finds
  // the second.
  for (const ComponentType* t = this; t; t = t->base())
    for (const auto& m : t->methods_)
      if (m->name() == name && m->arity() == arity) return m.get();
  return nullptr;
}

void ComponentType::AddField(std::unique_ptr<FieldInfo> field) {
  // Only this type's own fields are compared, so repeating a base's field name is accepted and
  // hides it.
  for (const auto& f : fields_)
    if (f->name() == field->name()) {
      Console::Error("Component type '" + name_ + "': field '" + field->name() + "' is registered twice");
      return;
    }
  fields_.push_back(std::move(field));
}

void ComponentType::AddMethod(std::unique_ptr<MethodInfo> method) {
  for (const auto& m : methods_)
    if (m->name() == method->name() && m->arity() == method->arity()) {
      Console::Error("Component type '" + name_ + "': method '" + method->name() + "' with " +
                     std::to_string(method->arity()) + " parameters is registered twice");
      return;
    }
  methods_.push_back(std::move(method));
}

// ---- records ----

const RecordField* RecordType::FindField(std::string_view name) const {
  for (const auto& f : fields_)
    if (f->name() == name) return f.get();
  return nullptr;
}

void RecordType::AddField(std::unique_ptr<RecordField> field) {
  if (FindField(field->name())) {
    Console::Error("Record type '" + name_ + "': field '" + field->name() + "' is registered twice");
    return;
  }
  fields_.push_back(std::move(field));
}

RecordRegistry& RecordRegistry::Get() {
  static RecordRegistry* registry = new RecordRegistry();  // registrations outlive static teardown
  return *registry;
}

const RecordType* RecordRegistry::Find(std::type_index type) const {
  auto it = byType_.find(type);
  return it == byType_.end() ? nullptr : it->second;
}

const RecordType* RecordRegistry::Find(std::string_view name) const {
  for (const auto& t : types_)
    if (t->name() == name) return t.get();
  return nullptr;
}

RecordType* RecordRegistry::Add(std::string name, std::type_index type) {
  // Callers get null for a refused registration and have to check before adding fields.
  if (name.empty() || Find(name) || byType_.count(type)) {
    Console::Error("Record type '" + name + "' is registered twice or has no name");
    return nullptr;
  }
  types_.push_back(std::unique_ptr<RecordType>(new RecordType(std::move(name))));
  byType_[type] = types_.back().get();
  return types_.back().get();
}

namespace detail {

const RecordType* FindRecord(const std::type_info& type) { return RecordRegistry::Get().Find(type); }

void ReadRecord(const RecordType& type, void* record, const Json& j, FieldReader& reader) {
  if (!j.is_object())
    throw std::invalid_argument("a " + type.name() + " record is a JSON object of its fields");
  // Keys in a JSON object are distinct, so the count equals the object's size exactly when every
  // key named a field. With three keys and two matches, the second loop runs to name the stray
  // one.
  size_t matched = 0;
  for (const auto& f : type.fields()) {
    auto it = j.find(f->name());
    // A field absent from the JSON keeps the value the record already has.
    if (it == j.end()) continue;
    ++matched;
    FieldReader::Part part(reader, "." + f->name());
    // Failures are caught field by field, so one bad value does not keep the later fields from
    // being read.
    try {
      f->Read(record, *it, reader);
    } catch (const FieldReader::Reported&) {
    } catch (const std::exception& e) {
      reader.Error(e.what());
    }
  }
  if (matched != j.size())
    for (auto it = j.begin(); it != j.end(); ++it)
      if (!type.FindField(it.key()))
        reader.Error("no field '" + it.key() + "' in a " + type.name() + " record");
}

void CopyRecord(const RecordType& type, void* to, const void* from, const CloneMap& map) {
  for (const auto& f : type.fields()) f->Copy(to, from, map);
}

}  // namespace detail

// ---- ComponentRegistry ----

ComponentRegistry& ComponentRegistry::Get() {
  static ComponentRegistry* registry = new ComponentRegistry();  // registrations outlive static teardown
  return *registry;
}

// Runs while Get() is still initialising its static, so nothing called from here may go through
// Get() again.
ComponentRegistry::ComponentRegistry() {
  // Every object has exactly one transform: it is known by name but never added or copied.
  ComponentType* t = Add("Transform", typeid(Transform));
  // Add cannot refuse here, as the tables are still empty, so its result is used unchecked.
  t->isInstance_ = [](const Component* c) { return dynamic_cast<const Transform*>(c) != nullptr; };
}

ComponentType* ComponentRegistry::Add(std::string name, std::type_index type) {
  if (name.empty()) {
    Console::Error("Component types need a name");
    return nullptr;
  }
  // Name and type must both be unused. All checks come before the first insertion, so a refusal
  // leaves the three containers unchanged.
  if (byName_.count(name)) {
    Console::Error("Component type '" + name + "' is registered twice");
    return nullptr;
  }
  if (auto it = byType_.find(type); it != byType_.end()) {
    Console::Error("Component type '" + name + "' is registered already as '" + it->second->name() + "'");
    return nullptr;
  }
  // The name is copied here because it is moved into the map two lines on.
  types_.push_back(std::unique_ptr<ComponentType>(new ComponentType(name, type)));
  ComponentType* t = types_.back().get();
  byName_.emplace(std::move(name), t);
  byType_.emplace(type, t);
  return t;
}

const ComponentType* ComponentRegistry::Find(std::string_view name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second;
}

const ComponentType* ComponentRegistry::Find(std::type_index type) const {
  auto it = byType_.find(type);
  return it == byType_.end() ? nullptr : it->second;
}

const ComponentType* ComponentRegistry::TypeOf(const Component* c) const {
  // typeid gives the object's exact dynamic type: an unregistered class derived from a registered
  // one yields null, not its base's entry.
  return c ? Find(std::type_index(typeid(*c))) : nullptr;
}

bool ComponentRegistry::IsA(std::string_view type, std::string_view base) const {
  const ComponentType* t = Find(type);
  const ComponentType* b = Find(base);
  return t && b && t->IsA(*b);
}

// ---- components by type name ----

namespace {

const ComponentType* Lookup(std::string_view type, const char* what) {
  const ComponentType* t = ComponentRegistry::Get().Find(type);
  if (!t)
    Console::Error(std::string(what) + ": '" + std::string(type) + "' is not a registered component type");
  return t;
}

Component* FirstOf(const SceneObject* object, const ComponentType& type) {
  // Accepting null here lets GetComponent, HasComponent and RemoveComponent pass their object on
  // unchecked.
  if (!object || object->dying()) return nullptr;
  for (size_t i = 0; i < object->componentCount(); ++i) {
    Component* c = object->componentAt(i);
    if (c->alive() && type.IsInstance(c)) return c;
  }
  return nullptr;
}

}  // namespace

namespace detail {

namespace {
bool CheckOnePerObject(const SceneObject* object, const Component& component) {
  // An unregistered component has no entry, so the loop does not run and the component is let
  // through.
  const ComponentType* t = ComponentRegistry::Get().TypeOf(&component);
  // The type itself or a one-per-object base of it.
  for (const ComponentType* k = t; k; k = k->base()) {
    if (!k->onePerObject()) continue;
    if (FirstOf(object, *k)) {
      Console::Error(
          "AddComponent: '" + object->name() + "' already has a " + k->name() + " and can hold only one",
          object);
      return false;
    }
  }
  return true;
}
}  // namespace

// AddComponent below makes no one-per-object check of its own; the rule depends on this hook
// having been installed.
void InstallOnePerObjectGuard() { SceneObject::attachGuard = &CheckOnePerObject; }

}  // namespace detail

Component* AddComponent(SceneObject* object, std::string_view type) {
  if (!object) return nullptr;
  const ComponentType* t = Lookup(type, "AddComponent");
  if (!t) return nullptr;
  // Some types are registered for lookup only, such as Transform, which is never to be added by
  // name.
  if (!t->canCreate()) {
    Console::Error("AddComponent: '" + t->name() + "' cannot be added", object);
    return nullptr;
  }
  return object->Attach(t->Create(), t->hooks());
}

Component* GetComponent(const SceneObject* object, std::string_view type) {
  // An unknown type name is logged, while a known type the object lacks gives a plain null.
  const ComponentType* t = Lookup(type, "GetComponent");
  return t ? FirstOf(object, *t) : nullptr;
}

bool HasComponent(const SceneObject* object, std::string_view type) {
  const ComponentType* t = Lookup(type, "HasComponent");
  return t && FirstOf(object, *t);
}

bool RemoveComponent(SceneObject* object, std::string_view type) {
  const ComponentType* t = Lookup(type, "RemoveComponent");
  Component* c = t ? FirstOf(object, *t) : nullptr;
  if (!c) return false;
  // Compares the component found, not the name asked for, so the transform is protected whichever
  // registered type matched it.
  if (c == object->transform()) {
    Console::Error("RemoveComponent: a transform cannot be removed", object);
    return false;
  }
  // Only the first match goes; further components of the type stay until the next call.
  Destroy(c);
  return true;
}

}  // namespace engine
