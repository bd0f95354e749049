#pragma once
// The scene-object facade: static operations that let scripts drive an object's components with
// plain arguments. A missing object makes an operation do nothing.
#include <functional>
#include <string>

#include "engine/base/scene_object.h"
#include "engine/canvas/pointer.h"
#include "res/game_download_components.h"

namespace engine {
class Camera;
class UIImage;
class UICanvasGroup;
class UIRect;
}  // namespace engine
namespace luabind {
struct ClassRef;
}
namespace VelqoUI {
class UIGroup;
}
class MultiColorGroup;
class MultiColorItem;
class TweenPlayer;
class GameQueueTask;
namespace UAnimation {
class Tween;
}
namespace Skeleton {
class SkeletonHelper;
class SkeletonRenderHelper;
}  // namespace Skeleton

class GOUtils {
 public:
  using Action = std::function<void()>;

  // UTimer.RunTask with these arguments on the object's timer, added when missing.
  static void TimerRunTask(engine::SceneObject* object, const std::string& taskName, float delayTime,
                           float repeatTime, int32_t repeatCount, Action taskAction, Action repeatAction,
                           Action completeAction);
  // "" stops every task of the object's timer, another name that task; nothing without a timer.
  static void TimerStopTask(engine::SceneObject* object, const std::string& taskName);

  // ---- objects and hierarchy; -1 keeps a coordinate, three-state integers are -1 keep, 0 false,
  // others true ----
  // The child by name or "a/b" path; none for no parent or an empty name; a miss with logError
  // logs "Child Not Found <name>".
  static engine::SceneObject* GetChild(engine::SceneObject* parent, const std::string& childName,
                                       bool logError);
  // GetChild with the log, then the child's component of the type.
  static engine::Component* GetChildComponent(engine::SceneObject* parent, const std::string& childName,
                                              luabind::ClassRef type);
  // The object's component of the type; with forceAdd a new one when missing (a type that cannot be
  // added gives none).
  static engine::Component* GetComponent(engine::SceneObject* object, luabind::ClassRef type, bool forceAdd);
  // Destroyed at the end of the frame.
  static void RemoveComponent(engine::SceneObject* object, luabind::ClassRef type);
  static engine::Component* GetComponentWithTag(const std::string& tag, luabind::ClassRef type,
                                                bool forceAdd);
  // The outermost object from this one up to the root that has one.
  static engine::Component* GetTopComponentInParent(engine::SceneObject* object, luabind::ClassRef type);
  // Names joined by "/" up to the root or to an ancestor with a component of the type (left out).
  static std::string GetFullPath(engine::SceneObject* object, luabind::ClassRef type);
  static void Destroy(engine::SceneObject* object, bool isImmediately);
  // Last to first: detached, then destroyed at the end of the frame.
  static void DestroyAllChildren(engine::SceneObject* object);
  static void SetAllChildActive(engine::SceneObject* object, bool isActive);
  // Child i is active when i < activeCount.
  static void LayoutChildren(engine::SceneObject* object, int32_t activeCount);
  // The named layer; with includeChildren every active object below too. An unknown name does nothing.
  static void SetLayer(engine::SceneObject* object, const std::string& layerName, bool includeChildren);
  // False unless the object's transform is a rect; the world point in the rect's local rectangle.
  static bool IsPositionInRect(engine::SceneObject* object, float x, float y, float z);
  static bool IsPositionInRect(engine::UIRect* rect, float x, float y, float z);

  // The template at path through the resource loader, copied under parent (or at the top); none when
  // the asset is missing or no template.
  static engine::SceneObject* InitializeTemplate(const std::string& path, engine::Transform* parent,
                                                 bool worldPositionStays);
  // The same through the asynchronous load; onLoadDone gets the copy or none.
  static void InitializeTemplateAsync(const std::string& path, engine::Transform* parent,
                                      bool worldPositionStays,
                                      std::function<void(engine::SceneObject*)> onLoadDone);
  // The object's UIGroupLoader: LoadUIGroup(onLoadDone) and SetGroupActive(isActive); nothing for
  // a missing object or loader.
  static void LoadUIGroup(engine::SceneObject* object, std::function<void(VelqoUI::UIGroup*)> onLoadDone);
  static void SetUIGroupActive(engine::SceneObject* object, bool isActive);

  // ---- texts and inputs ----
  static void SetText(engine::SceneObject* object, const std::string& text);
  static void SetText(engine::SceneObject* object, const std::string& text, float r, float g, float b,
                      float a);
  static void SetInputFieldValueChangeListener(engine::SceneObject* object,
                                               std::function<void(const std::string&)> listener);
  static void SetDropDownValueChangeListener(engine::SceneObject* object,
                                             std::function<void(int32_t)> listener);

  // ---- images ----
  // The sprite at imagePath + localizeExt + (imagePathExt or ".png") through the resource loader;
  // when missing, an on-demand download of that path for the object: downloaded, shown again; failed,
  // shown again without localizeExt, or without one the warning "Image Not Found [<imagePath>]".
  static void SetImage(engine::SceneObject* object, const std::string& imagePath,
                       const std::string& imagePathExt, const std::string& localizeExt, bool isAsyncLoad);
  static void SetImage(engine::UIImage* image, const std::string& imagePath, const std::string& imagePathExt,
                       const std::string& localizeExt, bool isAsyncLoad);
  // The same for the object's sprite renderer.
  static void SetSprite(engine::SceneObject* object, const std::string& imagePath,
                        const std::string& imagePathExt, const std::string& localizeExt, bool isAsyncLoad);

  // ---- layout ----
  // The object's vertical (or horizontal) group lays out along the axis, then its content-size fitter
  // (added when missing) takes fitMode (-1 keeps; 0 unconstrained, 1 minimum, others preferred)
  // and sizes the object along the axis.
  static void LayoutContentSize(engine::SceneObject* object, bool isVertical, int32_t fitMode);
  // 1 min width, 2 min height, 3 preferred width, 4 preferred height, 5 flexible width, 6 flexible
  // height on the object's layout element.
  static void LayoutElementSize(engine::SceneObject* object, int32_t type, float size);
  static void SetGridLayoutGroupCellSize(engine::SceneObject* object, float x, float y);

  // ---- transforms ----
  static void SetLocalPosition(engine::SceneObject* object, float x, float y, float z);
  static void SetPosition(engine::SceneObject* object, float x, float y, float z);
  static void SetLocalEulerAngles(engine::SceneObject* object, float x, float y, float z);
  static void SetLocalScale(engine::SceneObject* object, float x, float y, float z);
  static void SetParent(engine::SceneObject* object, engine::SceneObject* parent, bool worldPositionStays,
                        float x, float y, float z, const std::string& name);
  // Through the screen when both cameras are given, else world position to world position.
  static void SyncPosition(engine::SceneObject* dstObj, engine::SceneObject* srcObj,
                           engine::Camera* dstCamera, engine::Camera* srcCamera);

  // ---- visual switches ----
  static void SetColor(engine::SceneObject* object, float r, float g, float b, float a);
  // The object's canvas group, added when missing.
  static void SetCanvasGroup(engine::SceneObject* object, float alphaFlag, int32_t isInteractable,
                             int32_t isBlockRaycast, int32_t isIgnoreParentGroup);
  // alphaFlag >= 0 sets the alpha.
  static void SetCanvasGroup(engine::UICanvasGroup* group, float alphaFlag, int32_t isInteractable,
                             int32_t isBlockRaycast, int32_t isIgnoreParentGroup);
  static void SetSelectable(engine::SceneObject* object, int32_t isSelectable);
  // The object's UIEffectGroup, added when missing: grey, then glow.
  static void SetEffectGroup(engine::SceneObject* object, int32_t isGray, int32_t isGlow);
  // An empty option name switches by index.
  static void SetMultiColorGroup(engine::SceneObject* object, const std::string& itemName,
                                 const std::string& optionName, int32_t optionIndex);
  static void SetMultiColorGroup(MultiColorGroup* group, const std::string& itemName,
                                 const std::string& optionName, int32_t optionIndex);
  static void SetMultiColorItem(engine::SceneObject* object, const std::string& optionName,
                                int32_t optionIndex);
  static void SetMultiColorItem(MultiColorItem* item, const std::string& optionName, int32_t optionIndex);

  // With isGroup the object's SortingLayerGroup (added when missing), else its SortingLayerItem.
  static void MoveSortingLayerToTop(engine::SceneObject* object, bool isGroup);
  static void RestoreSortingLayer(engine::SceneObject* object, bool isGroup);

  // ---- on-demand downloads; they are available while any on-demand bundle is registered ----
  // Without an object or downloads, onDownloadState(3, 0, 0) and false; otherwise the object's
  // GameSingleAsyncRes (added when missing) starts with a try count of 0.
  static bool StartDownloadAsyncRes(engine::SceneObject* object, const std::string& assetName,
                                    GameSingleAsyncRes::Callback onDownloadState);
  static void StopDownloadAsyncRes(engine::SceneObject* object);
  static void SetDownloadAsyncResEvent(engine::SceneObject* object, GameSingleAsyncRes::Callback dlEvent,
                                       bool isDetail);
  // False, with no callback, without an object or downloads.
  static bool StartMultiDownloadAsyncRes(engine::SceneObject* object,
                                         GameMultiAsyncRes::Listener onDownloadState, bool isDetail);
  static void PauseMultiDownloadAsyncRes(engine::SceneObject* object, bool isPause);
  static void SetMultiDownloadAsyncResEvent(engine::SceneObject* object,
                                            GameMultiAsyncRes::Listener onDownloadState, bool isDetail);

  // ---- tween players and tweens ----
  // The entry is the player's first for an empty name, else the named one; a duration other than 0
  // becomes the entry's duration; then played backwards or forwards.
  static void PlayTween(engine::SceneObject* object, const std::string& tweenName, bool isPlayInverse,
                        float duration);
  static void PlayTween(TweenPlayer* player, const std::string& tweenName, bool isPlayInverse,
                        float duration);
  static void StopTween(engine::SceneObject* object, const std::string& tweenName);
  static void StopTween(TweenPlayer* player, const std::string& tweenName);
  static void SetTweenEvent(engine::SceneObject* object, const std::string& tweenName, Action onComplete,
                            Action onStart);
  static void SetTweenEvent(TweenPlayer* player, const std::string& tweenName, Action onComplete,
                            Action onStart);
  // A local move between the points (-1 takes the current x or y; z stays) with the named ease.
  static UAnimation::Tween* TweenMoveTo(engine::SceneObject* object, float startX, float startY, float endX,
                                        float endY, float duration, float delay, const std::string& easeName,
                                        bool removeAllTweens, Action onComplete);
  // A move from one object's position to another's (missing ones mean the object itself); a
  // duration <= 0 puts the object at the end's world position and gives none.
  static UAnimation::Tween* TweenMoveTo(engine::SceneObject* object, engine::SceneObject* fromObject,
                                        engine::SceneObject* endObject, float duration, float delay,
                                        const std::string& easeName, bool removeAllTweens, Action onComplete);

  // ---- skeletons, on the object's SkeletonHelper ----
  using NameCallback = std::function<void(const std::string&)>;
  using Done = std::function<void(bool)>;
  // Each callback only when given.
  static void SetSkeletonEvent(engine::SceneObject* object, NameCallback onActionEnd,
                               NameCallback onAniEvent);
  static void SetSkeletonEvent(Skeleton::SkeletonHelper* helper, NameCallback onActionEnd,
                               NameCallback onAniEvent);
  static void StopSkeleton(engine::SceneObject* object);
  // A non-empty asset name ("0": the configured one) loads first and continues when loaded; then
  // aniName plays by playMode (2 loop, 1 at once, others queued); onLoadDone reports the outcome.
  static void PlaySkeleton(engine::SceneObject* object, const std::string& assetName, bool isAsync,
                           const std::string& aniName, int32_t playMode, Done onLoadDone,
                           bool checkSameSkeleton);
  static void PlaySkeleton(Skeleton::SkeletonHelper* helper, const std::string& assetName, bool isAsync,
                           const std::string& aniName, int32_t playMode, Done onLoadDone,
                           bool checkSameSkeleton);
  static void SetSkeletonScale(engine::SceneObject* object, float scale, bool isOrigin);
  static void SetSkeletonTimeScale(engine::SceneObject* object, float timeScale);
  // The source object's bone follower (added when missing) follows that bone of the helper's world
  // skeleton (none without a helper).
  static void FollowRenderSkeletonBone(engine::SceneObject* sourceObject,
                                       Skeleton::SkeletonRenderHelper* helper, const std::string& boneName,
                                       float posScale, bool followZPosition, bool followBoneRotation,
                                       bool followSkeletonFlip, bool followBoneScale);

  // ---- card flips, on the object's RollOverAnimation ----
  static void PlayRollOverAnimation(engine::SceneObject* object, bool isReverse, Action onComplete);
  static void RollToFront(engine::SceneObject* object, Action onComplete);
  static void RollToBack(engine::SceneObject* object, Action onComplete);

  // ---- step queues and timers ----
  using TaskStep = std::function<float()>;
  // On the object's GameQueueTask, added when missing; its result (false without an object).
  static bool ExecQueueTask(engine::SceneObject* object, TaskStep taskAction1, TaskStep taskAction2,
                            TaskStep taskAction3, TaskStep taskAction4, int32_t bindID);
  static void ClearQueueTask(engine::SceneObject* object);
  // 1 Wait, 2 Pulse, 3 Cancel, 4 CancelAll; other values nothing.
  static void SetQueueTaskState(engine::SceneObject* object, int32_t state);
  static void SetQueueTaskState(GameQueueTask* queue, int32_t state);
  // A task configured on the object's timer.
  static void TimeStartTask(engine::SceneObject* object, const std::string& taskName);
  static void TimerBegin(engine::SceneObject* object);
  static void TimerSetTaskEvent(engine::SceneObject* object, const std::string& taskName,
                                Action taskEventCallBack, Action repeatEventCallBack,
                                Action completeEventCallBack);

  // ---- pooled containers, on the object's SceneObjectPoolContainer (never added) ----
  // 0 for an empty template name.
  static int32_t RefreshPoolContainer(engine::SceneObject* object, const std::string& templateName,
                                      int32_t count, const std::string& objName);
  static int32_t RefreshPoolContainer(engine::SceneObject* object, const std::string& templateName,
                                      const std::string& templateFolder, int32_t count,
                                      const std::string& objName);
  static void ReleasePoolContainer(engine::SceneObject* object);
  static int32_t GetPoolObjectInstanceID(engine::SceneObject* object, int32_t index);

  // ---- UI events ----
  using PointerCallBack = std::function<void(engine::PointerDataPtr data, float worldX, float worldY)>;
  static void AddDragEvent(engine::SceneObject* object, PointerCallBack onBeginDrag, PointerCallBack onDrag,
                           PointerCallBack onEndDrag);
  static void IgnoreDragEndRecover(engine::SceneObject* object);
  // True once added; false without an object or a button.
  static bool AddClickEvent(engine::SceneObject* object, Action clickEvent);
  // That listener; with none, every run-time listener (designer calls stay).
  static void RemoveClickEvent(engine::SceneObject* object, Action clickEvent);
  static void SetObjectClickCallBack(engine::SceneObject* object, Action callBack);
  // Times above 0 replace the configured ones.
  static void SetLongPressTriggerEvent(engine::SceneObject* object, float longPressTime,
                                       float longPressTriggerTime, std::function<void(int, bool)> callBack);
  static void SetPressEvent(engine::SceneObject* object, float longPressTime,
                            PointerCallBack pressDownCallBack, PointerCallBack pressUpCallBack,
                            PointerCallBack longPressDownCallBack, PointerCallBack longPressUpCallBack);
  static void SetPressMoveEvent(engine::SceneObject* object, bool isHorizontal, float minPressMoveDistance,
                                std::function<void(bool)> pressMoveCallBack, Action clickCallBack);
  static void SetCustomEvent(engine::SceneObject* object,
                             std::function<bool(const std::string&)> customEvent);
  static void ResetCustomEvent(engine::SceneObject* object, const std::string& eventName);
  static void FireCustomEvent(engine::SceneObject* object, const std::string& eventName);
  static void FireUIEvent(engine::SceneObject* object, const std::string& eventName);
  static void SelectActionSelector(engine::SceneObject* object, const std::string& actionName);

  // ---- video and game loops ----
  // On the object's MediaPlayer, added when missing; each callback replaced only when given.
  static void PlayVideo(engine::SceneObject* object, const std::string& videoName, bool isLoop,
                        int32_t sourceType, Action onComplete, Action onPrepared);
  // On the object's GameLoop, added when missing.
  static void SetLoopCallBack(engine::SceneObject* object, std::function<int(int, int)> callBack);
  static void SetLoopTimeScale(engine::SceneObject* object, float timeScale);
  static void SetLoopMaxDeltaTime(engine::SceneObject* object, int32_t maxDelta);
  static void ResetLoop(engine::SceneObject* object);
};
