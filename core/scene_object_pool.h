#pragma once
// Scene objects made from object templates, reused instead of destroyed: one VQPool per template
// name, new instances loaded through the resource loader and instantiated under the service's
// object. Requests are refused until the scripts set LuaManager.GameRunning.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "core/vq_pool.h"
#include "engine/base/math.h"
#include "engine/base/scene_object.h"
#include "ui/ui_event.h"

class SceneObjectPool;
class SceneObjectPoolContainer;

// A pooled instance.
class PoolSceneObject : public VQPoolItem {
 public:
  enum class PoolFreeMode : int32_t { Parent = 0, Active = 1, Position = 2, None = 3 };

  void Release();
  // Puts the instance away by its free mode, after freeDelay frames unless ignoreDelay.
  void OnPoolFree(bool ignoreDelay);
  // Undoes the putting away.
  void OnPoolBusy();
  // One frame of a pending delayed free.
  void UpdateDelay();
  void FireFreeEvent() { FireUIEvent(UIEventType::OnFree); }
  void FireBusyEvent() { FireUIEvent(UIEventType::OnBusy); }
  void FireUIEvent(const std::string& name) {
    if (UIEvent* e = _uiEvent.get()) e->FireUIEvent(name);
  }
  void FireUIEvent(UIEventType type) {
    if (UIEvent* e = _uiEvent.get()) e->FireUIEvent(type);
  }
  void FireContainerEvent(const std::string& eventName);
  void FireContainerEvent(UIEventType eventType);
  void SetParent(engine::Transform* parent, bool worldPositionStays);

  engine::Component* component() const { return _component.get(); }
  SceneObjectPool* sceneObjectPool();
  int32_t sceneObjectInstanceID();
  bool freeDelayPending() const { return _freeDelayCounter != 0; }

  std::string templateName;
  engine::Ref<SceneObjectPoolContainer> poolContainer;
  int32_t freeDelay = 0;
  PoolFreeMode _freeMode = PoolFreeMode::Parent;
  engine::Vector3 _freePosition{99999, 99999, -99999};
  engine::Ref<engine::Component> _component;
  engine::Ref<SceneObjectPool> _sceneObjectPool;
  engine::Ref<UIEvent> _uiEvent;

 private:
  int32_t _sceneObjectInstanceID = 0;
  int32_t _freeDelayCounter = 0;
};

class SceneObjectPool : public engine::Component {
 public:
  using Pool = VQPool<PoolSceneObject>;
  using ResetListener = std::function<void(PoolSceneObject*)>;

  // What a pool's factory needs: the service, and the folder and name of its first request.
  struct PoolItemListeners {
    engine::Ref<SceneObjectPool> objectPool;
    std::string templateFolder;
    std::string templateName;
    PoolSceneObject* OnPoolItemCreate();
  };

  // The content convention for object templates in bundles.
  static constexpr const char* kTemplateExtension = ".template";
  static constexpr const char* kDefaultTemplateFolder = "ui/other/";

  // The single service, made on first use as the object "SceneObjectPool" kept across loads; a
  // component placed in a scene never becomes it.
  static SceneObjectPool* INSTANCE();
  // The service when it exists, without making it.
  static SceneObjectPool* Existing() { return _instance.get(); }
  static void Destroy();
  // The static forms do nothing while there is no service.
  static void ReleaseAll(const std::string& templateName);
  static void ReleaseObject(engine::SceneObject* sceneObject);
  static void Clear(const std::string& templateName);
  static void AutoClean(bool force);

  PoolSceneObject* Request(const std::string& templateName) {
    return Request(templateName, {}, false, nullptr);
  }
  PoolSceneObject* Request(const std::string& templateName, bool forceAdd) {
    return Request(templateName, {}, forceAdd, nullptr);
  }
  PoolSceneObject* Request(const std::string& templateName, const std::string& templateFolder, bool forceAdd,
                           engine::Transform* parent);
  // The instance's component when it is a T; the instance stays busy either way.
  template <class T>
  T* RequestComponent(const std::string& templateName, const std::string& templateFolder = {},
                      bool forceAdd = false, engine::Transform* parent = nullptr) {
    PoolSceneObject* o = Request(templateName, templateFolder, forceAdd, parent);
    return o ? dynamic_cast<T*>(o->component()) : nullptr;
  }
  void PreRequest(const std::string& templateName, int32_t count);
  void Release(engine::SceneObject* sceneObject);
  void ReleasePoolObj(PoolSceneObject* poolObj);
  void ReleasePoolAll(const std::string& templateName);
  void ReleaseAll();
  void AutoCleanPool(bool force);
  void ClearPool(const std::string& templateName);
  void ClearAll();
  Pool* GetPool(const std::string& templateName);
  void RegisterResetListener(const std::string& templateName, ResetListener listener);
  void ResetPoolSceneObject(PoolSceneObject* poolObj);
  bool IsSameTemplate(const PoolSceneObject* poolObj, const std::string& checkTemplateName,
                      const std::string& checkTemplateFolder) const;
  void FreeToParent(PoolSceneObject* poolObj);
  void BindDelayObject(PoolSceneObject* poolObj);
  void UnbindDelayObject(PoolSceneObject* poolObj);
  void Initialize() {}

  bool generatePoolRool() const { return _generatePoolRoot; }
  void set_generatePoolRool(bool value) { _generatePoolRoot = value; }

  std::string defaultTemplateFolder = kDefaultTemplateFolder;
  bool _generatePoolRoot = true;  // stored; scripts use generatePoolRool

 protected:
  void OnUpdate() override;
  void OnDestroy() override;

 private:
  struct Entry {
    PoolItemListeners listeners;
    Pool pool;
  };
  engine::Transform* RootOf(const std::string& templateName);

  static inline engine::Ref<SceneObjectPool> _instance;
  std::vector<engine::Ref<PoolSceneObject>> _delayObjectList;
  int32_t _delayObjectCount = 0;
  std::unordered_map<std::string, std::unique_ptr<Entry>> _poolMap;
  std::unordered_map<std::string, engine::Ref<engine::Transform>> _poolRootMap;
  std::unordered_map<std::string, ResetListener> _resetActionMap;
  fmt::memory_buffer _pathBuffer;  // reused for asset paths
};
