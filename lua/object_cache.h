#pragma once
// The object-cache registry: scripts address components by integer cache ids. A CacheObject
// registers its own entry and a list of further components (CacheObjectItem); a list entry k of an
// object registered under id r is reached by the encoded id r + k * MaxCacheId, or by (r, k).
// The registry keeps weak handles: a destroyed component reads as none. Main thread only.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/base/component.h"
#include "engine/base/object.h"
#include "engine/content/bundle_asset.h"
#include "luabind/call.h"

class CacheObject;

// The designers' list of cache names: the name at position i gets the id i + 1 (a name listed
// twice keeps its last position).
class ObjectNameCache : public engine::SettingsAsset {
 public:
  static constexpr const char* kTypeName = "ObjectNameCache";
  // 0 for a name that is not listed.
  int32_t GetId(std::string_view cacheName) const;
  // Replaces the list and rebuilds the map.
  void SetNames(std::vector<std::string> names);
  const std::vector<std::string>& names() const { return _objectNameList; }

 protected:
  void Read(const nlohmann::json& data) override;
  nlohmann::json Write() const override;
  void OnAfterRead() override;

 private:
  std::vector<std::string> _objectNameList;
  std::unordered_map<std::string, int32_t> _objectNameMap;
};

class ObjectCache {
 public:
  static inline std::map<int32_t, engine::Ref<engine::Component>> AllCachedObjects;
  static int32_t MaxCacheId() { return _maxCacheId; }
  // Throws luabind::Error for 0: ids are decoded by division.
  static void SetMaxCacheId(int32_t value);

  // Loads the name list at that path through the resource loader (none when it cannot be loaded).
  static void Initialize(std::string_view cachePath);
  // Sets the name list directly (none forgets it).
  static void SetNameCache(ObjectNameCache* names) { _objectNameCache = names; }

  static void Regist(int32_t cacheId, engine::Component* component, bool force);
  static void UnRegist(int32_t cacheId, engine::Component* component, bool force);

  static engine::Component* GetComponent(int32_t cacheId, bool needDecode);
  static engine::Component* GetComponent(int32_t cacheId, int32_t index);
  static engine::Component* GetComponent(int32_t cacheId, luabind::ClassRef type, bool needDecode);
  static engine::Component* GetComponent(int32_t cacheId, int32_t index, luabind::ClassRef type);
  template <class T>
  static T* GetComponent(int32_t cacheId, bool needDecode) {
    return dynamic_cast<T*>(GetComponent(cacheId, needDecode));
  }
  template <class T>
  static T* GetComponent(int32_t cacheId, int32_t index) {
    return dynamic_cast<T*>(GetComponent(cacheId, index));
  }
  static engine::Component* GetComponentByIndex(int32_t cacheId, int32_t index) {
    return GetComponent(cacheId, index);
  }
  static engine::SceneObject* GetSceneObject(int32_t cacheId, bool needDecode);
  static engine::SceneObject* GetSceneObject(int32_t cacheId, int32_t index);
  static engine::SceneObject* GetSceneObjectByIndex(int32_t cacheId, int32_t index) {
    return GetSceneObject(cacheId, index);
  }
  static int32_t GetSceneObjectInstID(int32_t cacheId, int32_t index);
  static int32_t GetComponentInstID(int32_t cacheId, int32_t index);

  static int32_t GetId(std::string_view cacheName);
  // realCacheId + index * MaxCacheId in wrapping 32-bit arithmetic.
  static int32_t EncodeCacheId(int32_t realCacheId, int32_t index);
  // index = floor(cacheId / MaxCacheId); returns cacheId - index * MaxCacheId (both wrapped to 32 bits).
  static int32_t DecodeCacheId(int32_t cacheId, int32_t& index);
  // Logs each registered id as the warning "CacheObject ID[{id}] Object[{name}-{instance id}]".
  static void Print();
  // Empties the registry, drops the name list and restores MaxCacheId (tests).
  static void ResetForTest();

 private:
  static inline int32_t _maxCacheId = 1000000;
  static inline engine::Ref<ObjectNameCache> _objectNameCache;
};

void RegisterObjectCacheTypes();

// One registered component of a CacheObject; a stored record (component, cache name, id, force).
class CacheObjectItem {
 public:
  static inline const std::string SceneObjectInsKey = "SceneEntity";

  engine::Component* component() const { return _component.get(); }
  void set_component(engine::Component* c) { _component = c; }
  const std::string& cacheName() const { return _cacheName; }
  void set_cacheName(std::string name) { _cacheName = std::move(name); }
  // Reading registers the entry (under its default id when it has none).
  int32_t cacheId();
  void set_cacheId(int32_t value);
  bool forceRegist() const { return _forceRegist; }
  void set_forceRegist(bool v) { _forceRegist = v; }
  bool isRegisted() const { return _isRegisted; }
  engine::SceneObject* sceneObject();
  engine::Transform* transform();

  bool IsItemNeedRegist() const;
  // -1 means the entry's own id.
  void Regist(int32_t cacheId);
  void UnRegist();
  int32_t GetDefaultCacheId() const;
  int32_t GetOriginCacheId() const { return _cacheId; }
  template <class T>
  T* GetComponent() const {
    return dynamic_cast<T*>(_component.get());
  }

 private:
  friend void RegisterObjectCacheTypes();
  engine::Ref<engine::Component> _component;
  std::string _cacheName;
  int32_t _cacheId = 0;
  bool _forceRegist = false;
  engine::Ref<engine::SceneObject> _sceneObject;
  engine::Ref<engine::Transform> _transform;
  bool _isRegisted = false;
};

class CacheObject : public engine::Component {
 public:
  enum class CacheMode : int32_t { Manual = 0, Create = 1, Activate = 2 };

  // Stored.
  CacheMode _cacheMode = CacheMode::Activate;
  bool _cacheSelf = true;
  std::vector<CacheObjectItem> _cacheItems;  // entry index k is element k - 1

  void Regist();
  void UnRegist();
  // The listed entry's component for 1 <= index <= the count at the last Regist, else the own one.
  engine::Component* GetComponent(int32_t index) const;
  template <class T>
  T* GetComponent(int32_t index) const {
    return dynamic_cast<T*>(GetComponent(index));
  }
  CacheObjectItem& cacheObject() { return _cacheObject; }
  // Editor helpers.
  void EditorRemoveComponent(int32_t instId);
  void EditorAddComponent(engine::Component* component, bool removeFirst);

 protected:
  void OnCreate() override;
  void OnDestroy() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  friend void RegisterObjectCacheTypes();
  CacheObjectItem _cacheObject;  // stored
  int32_t _cacheItemCount = 0;
};
