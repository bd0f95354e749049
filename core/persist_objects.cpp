/*
 * Registers scene objects under text keys in one static map and decides which of two objects
 * claiming a key survives. A PersistObject component adds its object on creation with forceAdd, so
 * the newer one wins, and takes it out again on destruction. That removal passes the object along
 * with the key, so an object that was already replaced cannot unregister its successor.
 */
#include "core/persist_objects.h"

#include "engine/scene/registry.h"

engine::SceneObject* PersistObjects::AddPersist(const std::string& key, engine::SceneObject* sceneObject,
                                                bool forceAdd) {
  auto it = persistMap.find(key);
  if (!sceneObject) return it == persistMap.end() ? nullptr : it->second.get();
  if (it == persistMap.end() || forceAdd) {
    if (it != persistMap.end()) {
      engine::SceneObject* old = it->second.get();
      // Erased before the old object is destroyed, so a PersistObject on it that calls
      // RemovePersist finds no entry under the key.
      persistMap.erase(it);
      if (old && old != sceneObject) engine::DestroyImmediate(old);
    }
    sceneObject->set_name(key);
    engine::KeepAcrossLoads(sceneObject);
    persistMap[key] = sceneObject;
    return sceneObject;
  }
  engine::SceneObject* kept = it->second.get();
  if (kept != sceneObject) engine::DestroyImmediate(sceneObject);
  return kept;
}

void PersistObjects::RemovePersist(const std::string& key) {
  auto it = persistMap.find(key);
  if (it == persistMap.end()) return;
  engine::SceneObject* o = it->second.get();
  persistMap.erase(it);
  if (o) engine::DestroyImmediate(o);
}

void PersistObjects::RemovePersist(const std::string& key, engine::SceneObject* dstObj, bool needDestroy) {
  auto it = persistMap.find(key);
  // The stored handle may read as none already (the object is being destroyed): compare identity.
  if (it == persistMap.end() || it->second.raw() != dstObj) return;
  persistMap.erase(it);
  if (needDestroy && dstObj && dstObj->alive()) engine::DestroyImmediate(dstObj);
}

bool PersistObjects::IsPersistKeyExist(const std::string& key) { return persistMap.count(key) != 0; }

engine::SceneObject* PersistObjects::GetPersist(const std::string& key) {
  auto it = persistMap.find(key);
  return it == persistMap.end() ? nullptr : it->second.get();
}

const std::string& PersistObject::key() {
  // The name is read once and stored, so OnDestroy uses the same key as OnCreate even if the
  // object is renamed in between.
  if (_key.empty() && sceneObject()) _key = sceneObject()->name();
  return _key;
}

namespace {

const engine::Registrar kRegister([] {
  engine::Register<PersistObject>("PersistObject").Field("_key", &PersistObject::_key);
});

}  // namespace
