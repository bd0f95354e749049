#pragma once
// Scene objects kept across scene loads under text keys, and the component that registers its own
// object.
#include <string>
#include <unordered_map>

#include "engine/base/component.h"
#include "engine/base/scene_object.h"

class PersistObjects {
 public:
  // With an object: registers it under key (renamed, kept across loads) when the key is free or
  // forceAdd, destroying the object registered before; otherwise destroys it and returns the one
  // registered. Without one: the registered object. Adding again the object already registered
  // keeps it.
  static engine::SceneObject* AddPersist(const std::string& key, engine::SceneObject* sceneObject,
                                         bool forceAdd);
  static void RemovePersist(const std::string& key);
  static void RemovePersist(const std::string& key, engine::SceneObject* dstObj, bool needDestroy);
  // A key whose object was destroyed still counts as present.
  static bool IsPersistKeyExist(const std::string& key);
  // None for a missing key or a destroyed object.
  static engine::SceneObject* GetPersist(const std::string& key);
  static void Clear() { persistMap.clear(); }

  static inline std::unordered_map<std::string, engine::Ref<engine::SceneObject>> persistMap;
};

class PersistObject : public engine::Component {
 public:
  // The object's name when the field is empty (and kept).
  const std::string& key();

  std::string _key;

 protected:
  void OnCreate() override { PersistObjects::AddPersist(key(), sceneObject(), true); }
  void OnDestroy() override { PersistObjects::RemovePersist(key(), sceneObject(), false); }
};
