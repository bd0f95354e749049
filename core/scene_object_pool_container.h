#pragma once
// Pooled instances held under an object: requested from SceneObjectPool, named, told to the
// scripts, reference counted when asked, given the object's events (or the events cached while none
// is held) and released. The activer releases the containers and pooled objects below an object.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/scene_object_pool.h"
#include "engine/base/component.h"
#include "ui/ui_event.h"

class SceneObjectPoolContainer : public engine::Component {
 public:
  enum class ObjectEventCacheType : int32_t { None = 0, Single = 1, Multi = 2 };
  using PoolRefresh = std::function<void(const std::string& templateName, const std::string& templateFolder,
                                         int32_t index, int32_t instanceId)>;

  void Request(bool force);
  void RequestExtra(int32_t extraCount);
  int32_t Request1();
  int32_t Request1Extra();
  void Release();
  // Holds count instances of the template named after objName ("0" keeps poolObjectName); the id
  // of the first instance placed or renamed, or 0.
  int32_t RefreshPoolContainer(const std::string& templateName, const std::string& templateFolder,
                               int32_t count, const std::string& objName);
  void ReleasePoolContainer();
  void RemovePoolObject(PoolSceneObject* poolObject);
  void FireUIEvent(const std::string& eventName) {
    if (UIEvent* e = _uiEvent.get()) e->FireUIEvent(eventName);
  }
  void FireUIEvent(UIEventType eventType) {
    if (UIEvent* e = _uiEvent.get()) e->FireUIEvent(eventType);
  }
  void FireObjectEvent(const std::string& eventName);
  void FireObjectEvent(UIEventType eventType);
  void TryCacheObjectEvent(const std::string& eventName);
  void TryFireCachedObjectEvents();
  void ClearCachedObjectEvents();
  void SetObjectActive(bool isActive);
  int32_t GetPoolObjectInstanceID(int32_t index);
  SceneObjectPool* sceneObjectPool();
  int32_t poolItemCounter() const { return _poolItemCounter; }
  const std::vector<std::string>* cachedObjectEvents() const { return _cachedObjectEvents.get(); }

  std::string templateName;
  std::string templateFolder;
  int32_t count = 1;
  std::string poolObjectName;
  bool forceNameItem = false;
  // Held instances, first requested first; weak, so one destroyed elsewhere reads as none.
  std::vector<engine::Ref<PoolSceneObject>> poolObjectList;
  bool autoRequest = false;
  bool openCounter = false;
  bool autoRelease = true;
  ObjectEventCacheType objectEventCacheType = ObjectEventCacheType::None;
  engine::Ref<UIEvent> _uiEvent;
  engine::Ref<SceneObjectPool> _sceneObjectPool;
  PoolRefresh onPoolRefresh;

 protected:
  void OnEnable() override;
  void OnDestroy() override { onPoolRefresh = nullptr; }

 private:
  void Name(PoolSceneObject* item, int32_t n);
  void Told(int32_t index, PoolSceneObject* item);
  // Live held instances, dropping those destroyed from outside.
  void DropDead();

  int32_t _poolItemCounter = 0;
  std::unique_ptr<std::vector<std::string>> _cachedObjectEvents;
  fmt::memory_buffer _nameBuffer;  // reused for instance names
};

class SceneObjectPoolActiver : public engine::Component {
 public:
  // Only while the scripted game runs and the object lives; inactive objects included.
  static void ReleasePoolContainerChildren(engine::SceneObject* sceneObject);
  static void ReleasePoolChildren(engine::SceneObject* sceneObject);
  // false first releases the containers below, then deactivates.
  static void SetActive(engine::SceneObject* sceneObject, bool active);
  void ReleasePoolContainerChildren() { ReleasePoolContainerChildren(sceneObject()); }
  void ReleasePoolChildren() { ReleasePoolChildren(sceneObject()); }
  void SetActive(bool active) { SetActive(sceneObject(), active); }
};
