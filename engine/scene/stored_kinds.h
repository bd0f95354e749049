#pragma once
// Shared stored objects: a field std::shared_ptr<R> of a registered record R reads R's fields into a
// new R, and a field std::shared_ptr<B> of a family B with registered kinds reads the kind by name:
//
//   {"type": "ShowAction", "fields": {"showType": 1}}      // null: none
//
//   static const engine::Registrar kKinds([] {
//     engine::RegisterKind<Action, ShowAction>("ShowAction").Field("showType", &ShowAction::showType);
//   });
//
// A kind is a record (its fields, base members included, read and copy as a record's do); nested
// kinds and records read recursively. Instantiate gives the copy fresh objects of the same kinds
// with their stored fields copied (references remapped); an object of an unregistered kind is shared.
// Include this header wherever such a field is registered.
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "engine/scene/registry.h"

namespace engine {

namespace detail {

template <class B>
struct StoredKind {
  std::string name;
  std::type_index type;
  // A new object of the kind, and its address as the kind's own type for the record fields.
  std::shared_ptr<B> (*make)(void*& record);
  // The kind's own address of an object of the kind.
  const void* (*self)(const B* object);
};

// The kinds of one family, by name and by C++ type. Main-thread only after static initialisation.
template <class B>
struct StoredKinds {
  std::unordered_map<std::string, StoredKind<B>> byName;
  std::unordered_map<std::type_index, const StoredKind<B>*> byType;

  static StoredKinds& Get() {
    static StoredKinds* kinds = new StoredKinds();  // registrations outlive static teardown
    return *kinds;
  }
};

}  // namespace detail

// Registers T as the kind `name` of the family B (T may be B itself) and as a record of that name,
// whose fields follow. A name or type registered twice is refused and logged (by the record registry).
template <class B, class T>
RecordBuilder<T> RegisterKind(std::string name) {
  static_assert(std::is_base_of_v<B, T>, "a kind derives from its family");
  static_assert(std::is_polymorphic_v<B>, "a family is a polymorphic class");
  auto& kinds = detail::StoredKinds<B>::Get();
  if (!kinds.byName.contains(name) && !kinds.byType.contains(typeid(T))) {
    detail::StoredKind<B> kind{name, typeid(T),
                               [](void*& record) -> std::shared_ptr<B> {
                                 auto made = std::make_shared<T>();
                                 record = made.get();
                                 return made;
                               },
                               [](const B* object) -> const void* { return static_cast<const T*>(object); }};
    auto [it, added] = kinds.byName.emplace(name, std::move(kind));
    kinds.byType.emplace(typeid(T), &it->second);
  }
  return RecordBuilder<T>(std::move(name));
}

template <class B>
struct FieldCodec<std::shared_ptr<B>> {
  static constexpr FieldKind kind = FieldKind::Record;

  static void Read(std::shared_ptr<B>& value, const Json& j, FieldReader& reader) {
    if (j.is_null()) {
      value = nullptr;
      return;
    }
    const auto& kinds = detail::StoredKinds<B>::Get();
    if (!kinds.byName.empty()) {
      if (!j.is_object() || !j.contains("type") || !j["type"].is_string())
        throw std::invalid_argument("a stored kind is {\"type\": name, \"fields\": {...}} or null");
      for (auto it = j.begin(); it != j.end(); ++it)
        if (it.key() != "type" && it.key() != "fields")
          throw std::invalid_argument("unknown key '" + it.key() + "' in a stored kind");
      auto found = kinds.byName.find(j["type"].get<std::string>());
      if (found == kinds.byName.end())
        throw std::invalid_argument("no stored kind named '" + j["type"].get<std::string>() + "'");
      void* record = nullptr;
      std::shared_ptr<B> made = found->second.make(record);
      if (auto fields = j.find("fields"); fields != j.end()) {
        if (const RecordType* r = RecordRegistry::Get().Find(found->second.type))
          detail::ReadRecord(*r, record, *fields, reader);
      }
      value = std::move(made);
      return;
    }
    const RecordType* r = RecordRegistry::Get().Find(typeid(B));
    if (!r)
      throw std::invalid_argument("the field's type is neither a registered record nor a family of kinds");
    if constexpr (std::is_default_constructible_v<B> && !std::is_abstract_v<B>) {
      auto made = std::make_shared<B>();
      detail::ReadRecord(*r, made.get(), j, reader);
      value = std::move(made);
    }
  }

  static void Copy(std::shared_ptr<B>& to, const std::shared_ptr<B>& from, const CloneMap& map) {
    if (!from) {
      to = nullptr;
      return;
    }
    if constexpr (std::is_polymorphic_v<B>) {
      const auto& kinds = detail::StoredKinds<B>::Get();
      if (auto it = kinds.byType.find(typeid(*from)); it != kinds.byType.end()) {
        void* record = nullptr;
        std::shared_ptr<B> made = it->second->make(record);
        if (const RecordType* r = RecordRegistry::Get().Find(it->second->type))
          detail::CopyRecord(*r, record, it->second->self(from.get()), map);
        to = std::move(made);
        return;
      }
      if (!kinds.byName.empty()) {
        to = from;  // a kind made in code and never registered
        return;
      }
    }
    if constexpr (std::is_default_constructible_v<B> && !std::is_abstract_v<B>) {
      if (const RecordType* r = RecordRegistry::Get().Find(typeid(B))) {
        auto made = std::make_shared<B>();
        detail::CopyRecord(*r, made.get(), from.get(), map);
        to = std::move(made);
        return;
      }
    }
    to = from;
  }
};

}  // namespace engine
