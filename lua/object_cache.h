#pragma once
// The object-cache registry: scripts address components by integer cache ids. A CacheObject
// registers its own entry and a list of further components (CacheObjectItem); a list entry k of an
// object registered under id r is reached by the encoded id r + k * MaxCacheId, or by (r, k).
// The registry keeps weak handles: a destroyed component reads as none. Main thread only.
#include <cstdint>
#include <functional>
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
namespace UAnimation {
class Tween;
}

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
  static inline std::unordered_map<int32_t, engine::Ref<engine::Component>> AllCachedObjects;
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
  // Logs each registered id, in ascending order, as the warning "CacheObject ID[{id}] Object[{name}-{instance
  // id}]".
  static void Print();
  // Empties the registry, drops the name list and restores MaxCacheId (tests).
  static void ResetForTest();

  // ---- the facade by cache id ----
  // A target is the entry at (cacheId, index): operations on a component of a kind take the entry
  // itself when it is of that kind (nothing is searched or added); operations on a scene object take
  // the entry's object, whatever its kind. A missing target does nothing and gives none, 0, false
  // or "".
  using Action = std::function<void()>;
  using TaskStep = std::function<float()>;

  // The scene-object rows, as their GOUtils twins.
  static void SetLocalPosition(int32_t cacheId, int32_t index, float x, float y, float z);
  static void SetPosition(int32_t cacheId, int32_t index, float x, float y, float z);
  static void SetLocalEulerAngles(int32_t cacheId, int32_t index, float x, float y, float z);
  static void SetLocalScale(int32_t cacheId, int32_t index, float x, float y, float z);
  static void SetLayer(int32_t cacheId, int32_t index, const std::string& layerName, bool includeChildren);
  static void LayoutChildren(int32_t cacheId, int32_t index, int32_t activeCount);
  static void SetParent(int32_t cacheId, int32_t index, int32_t parentCacheId, int32_t parentIndex,
                        bool worldPositionStays, float x, float y, float z, const std::string& name);
  // The cameras are the components registered under the two camera ids (index 0).
  static void SyncPosition(int32_t dstCacheId, int32_t dstIndex, int32_t srcCacheId, int32_t srcIndex,
                           int32_t dstCameraId, int32_t srcCameraId);
  static UAnimation::Tween* TweenMoveTo(int32_t cacheId, int32_t index, int32_t fromCacheId,
                                        int32_t fromIndex, int32_t endCacheId, int32_t endIndex,
                                        float duration, float delay, const std::string& easeName,
                                        bool removeAllTweens, Action onComplete);
  static void SetActive(int32_t cacheId, int32_t index, bool isActive);
  // The rect form of the twin for a rect entry, otherwise the object form on the entry's object.
  static bool IsPositionInRect(int32_t cacheId, int32_t index, float x, float y, float z);

  // The component rows.
  static void SetImage(int32_t cacheId, int32_t index, const std::string& imagePath,
                       const std::string& imagePathExt, const std::string& localizeExt, bool isAsyncLoad);
  static void SetCanvasGroup(int32_t cacheId, int32_t index, float alphaFlag, int32_t isInteractable,
                             int32_t isBlockRaycast, int32_t isIgnoreParentGroup);
  static void SetMultiColorItem(int32_t cacheId, int32_t index, const std::string& optionName,
                                int32_t optionIndex);
  static void SetMultiColorGroup(int32_t cacheId, int32_t index, const std::string& itemName,
                                 const std::string& optionName, int32_t optionIndex);
  static void PlayTween(int32_t cacheId, int32_t index, const std::string& tweenName, bool isPlayInverse,
                        float duration);
  static void StopTween(int32_t cacheId, int32_t index, const std::string& tweenName);
  static void SetTweenEvent(int32_t cacheId, int32_t index, const std::string& tweenName, Action onComplete,
                            Action onStart);
  static void SetSkeletonEvent(int32_t cacheId, int32_t index,
                               std::function<void(const std::string&)> onActionEnd,
                               std::function<void(const std::string&)> onAniEvent);
  static void PlaySkeleton(int32_t cacheId, int32_t index, const std::string& assetName, bool isAsync,
                           const std::string& aniName, int32_t playMode, std::function<void(bool)> onLoadDone,
                           bool checkSameSkeleton);
  static void StopSkeleton(int32_t cacheId, int32_t index);
  static void SetSkeletonTimeScale(int32_t cacheId, int32_t index, float timeScale);
  static void SetSkeletonScale(int32_t cacheId, int32_t index, float scale, bool isOrigin);
  static void SetEnable(int32_t cacheId, int32_t index, bool isEnable);
  static void SetImageProgress(int32_t cacheId, int32_t index, float progress);
  static void SetMeshText(int32_t cacheId, int32_t index, const std::string& content);
  // Set directly (no size fitter).
  static void SetText(int32_t cacheId, int32_t index, const std::string& content);
  // Flag 1: the string-table text of that id; 0: its decimal digits; others "".
  static void SetText(int32_t cacheId, int32_t index, int32_t content, int32_t contentFlag);
  static std::string GetText(int32_t cacheId, int32_t index);
  static void SetInputFieldText(int32_t cacheId, int32_t index, const std::string& content);
  static std::string GetInputFieldText(int32_t cacheId, int32_t index);
  // A number that names no content type does nothing.
  static void SetInputFieldContentType(int32_t cacheId, int32_t index, int32_t type);
  // An empty template name is passed on.
  static int32_t RefreshPoolContainer(int32_t cacheId, int32_t index, const std::string& templateName,
                                      const std::string& templateFolder, int32_t count,
                                      const std::string& objName);
  static int32_t RequestPoolContainer(int32_t cacheId, int32_t index);
  static int32_t RequestExtraPoolContainer(int32_t cacheId, int32_t index);
  // The container's Release.
  static void ReleasePoolContainer(int32_t cacheId, int32_t index);
  static int32_t GetPoolObjectInstanceID(int32_t cacheId, int32_t index, int32_t objIndex);
  static void SelectActionSelector(int32_t cacheId, int32_t index, const std::string& actionName);
  // Every listener of the click event runs.
  static void ClickButton(int32_t cacheId, int32_t index);
  // True in every case; the listener is added when the entry is a button.
  static bool AddClickEvent(int32_t cacheId, int32_t index, Action clickEvent);
  static void RemoveClickEvent(int32_t cacheId, int32_t index, Action clickEvent);
  static void HidePage(int32_t cacheId, int32_t index, bool popStack);
  static void SetColor(int32_t cacheId, int32_t index, float r, float g, float b, float a);
  // False when the entry is no queue.
  static bool ExecQueueTask(int32_t cacheId, int32_t index, TaskStep taskAction1, TaskStep taskAction2,
                            TaskStep taskAction3, TaskStep taskAction4, int32_t bindID);
  static void ClearQueueTask(int32_t cacheId, int32_t index);
  // Clears the queue first, whatever the state.
  static void SetQueueTaskState(int32_t cacheId, int32_t index, int32_t state);
  static void TimerRunTask(int32_t cacheId, int32_t index, const std::string& taskName, float delayTime,
                           float repeatTime, int32_t repeatCount, Action taskAction, Action repeatAction,
                           Action completeAction);
  static void TimerStartTask(int32_t cacheId, int32_t index, const std::string& taskName);
  static void TimerStopTask(int32_t cacheId, int32_t index, const std::string& taskName);
  static void TimerBegin(int32_t cacheId, int32_t index);
  static void TimerSetTaskEvent(int32_t cacheId, int32_t index, const std::string& taskName,
                                Action taskEventCallBack, Action repeatEventCallBack,
                                Action completeEventCallBack);
  static void SetSelectable(int32_t cacheId, int32_t index, int32_t isSelectable);
  static void SetEffectGroup(int32_t cacheId, int32_t index, int32_t isGray, int32_t isGlow);
  static void FireUIEvent(int32_t cacheId, int32_t index, const std::string& name);
  static void SetCustomEvent(int32_t cacheId, int32_t index,
                             std::function<bool(const std::string&)> customEvent);
  // Resets every custom event.
  static void ResetCustomEvent(int32_t cacheId, int32_t index);
  static void SetScrollBarSize(int32_t cacheId, int32_t index, float size);
  // Lays the rect entry's subtree out now.
  static void RebuildLayout(int32_t cacheId, int32_t index);
  static bool IsToggleOn(int32_t cacheId, int32_t index);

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
