// The facade's operations on animations, step queues, timers, pooled containers, UI events,
// videos and game loops.
#include "anim/ease.h"
#include "anim/media_player.h"
#include "anim/roll_over_animation.h"
#include "anim/skeleton_components.h"
#include "anim/skeleton_helper.h"
#include "anim/tween.h"
#include "anim/tween_ext.h"
#include "anim/tween_player.h"
#include "core/game_loop.h"
#include "core/game_queue_task.h"
#include "core/scene_object_pool_container.h"
#include "core/utimer.h"
#include "engine/canvas/selectable.h"
#include "lua/go_utils.h"
#include "luabind/call.h"
#include "ui/action_selector.h"
#include "ui/ui_drag_event.h"
#include "ui/ui_event.h"
#include "ui/ui_press_event.h"

namespace {

// Treats a null pointer and an object that is already being destroyed alike, so the operations
// below fall through to doing nothing or to their empty result instead of working on an object
// that is going away.
bool Usable(const engine::SceneObject* object) { return object && !object->dying(); }

// Looks a component up without ever adding one. Null covers an unusable object as well as a
// missing component, which lets callers handle both with a single if.
template <class T>
T* Find(engine::SceneObject* object) {
  return Usable(object) ? object->GetComponent<T>() : nullptr;
}

// Like Find, but attaches the component when it is missing, for setters that should work on an
// object nobody prepared. The result can still be null, because an unusable object is refused, so
// callers test it.
template <class T>
T* Ensure(engine::SceneObject* object) {
  if (!Usable(object)) return nullptr;
  T* c = object->GetComponent<T>();
  return c ? c : object->AddComponent<T>();
}

// Guards the overloads that receive a component directly, since such a pointer has not passed
// through Find. It calls a method on the component, so the pointer must still refer to one.
template <class T>
bool Alive(const T* c) {
  return c && c->alive();
}

// An empty name selects the entry at index 0, any other name is looked up. The result is null for
// a dead player and may be null when nothing matches, so PlayTween and StopTween both test it
// before use.
TweenPlayer::Entry EntryOf(TweenPlayer* player, const std::string& tweenName) {
  if (!Alive(player)) return nullptr;
  return tweenName.empty() ? player->GetTweenPlayerInternal(0)
                           : player->GetTweenPlayerInternalByName(tweenName);
}

// Last step shared by both TweenMoveTo overloads. The tween must not be null, so they check what
// MoveTo returned before coming here.
UAnimation::Tween* Start(UAnimation::Tween* tween, float duration, float delay, const std::string& easeName,
                         GOUtils::Action onComplete) {
  // Duration, delay and easing are all set before Go launches the tween, so the run starts with
  // its final settings.
  tween->Duration(duration)->Delay(delay)->Ease(UAnimation::EaseFunc::GetFunction(easeName));
  return tween->Go(std::move(onComplete));
}

}  // namespace

// ---- tween players and tweens ----

void GOUtils::PlayTween(engine::SceneObject* object, const std::string& tweenName, bool isPlayInverse,
                        float duration) {
  // A null result from Find needs no test here, because EntryOf rejects it inside the other
  // overload.
  PlayTween(Find<TweenPlayer>(object), tweenName, isPlayInverse, duration);
}

void GOUtils::PlayTween(TweenPlayer* player, const std::string& tweenName, bool isPlayInverse,
                        float duration) {
  TweenPlayer::Entry e = EntryOf(player, tweenName);
  if (!e) return;
  // Zero means "keep the duration the entry already has"; any other value is passed on. It is set
  // before Play so that it applies to the run about to start.
  if (duration != 0) e->set_duration(duration);
  e->Play(isPlayInverse);
}

void GOUtils::StopTween(engine::SceneObject* object, const std::string& tweenName) {
  StopTween(Find<TweenPlayer>(object), tweenName);
}

void GOUtils::StopTween(TweenPlayer* player, const std::string& tweenName) {
  // A player or entry that cannot be found simply leaves nothing to stop.
  if (TweenPlayer::Entry e = EntryOf(player, tweenName)) e->Stop();
}

void GOUtils::SetTweenEvent(engine::SceneObject* object, const std::string& tweenName, Action onComplete,
                            Action onStart) {
  SetTweenEvent(Find<TweenPlayer>(object), tweenName, std::move(onComplete), std::move(onStart));
}

// The name goes to the player as given, so an empty one is not turned into the first entry here as
// it is in EntryOf. Both callbacks are handed over on every call, including empty ones.
void GOUtils::SetTweenEvent(TweenPlayer* player, const std::string& tweenName, Action onComplete,
                            Action onStart) {
  if (!Alive(player)) return;
  player->SetCompleteCallBack(tweenName, std::move(onComplete));
  // The player is tested again because it may no longer be alive once the first setter has
  // returned.
  if (Alive(player)) player->SetStartCallBack(tweenName, std::move(onStart));
}

UAnimation::Tween* GOUtils::TweenMoveTo(engine::SceneObject* object, float startX, float startY, float endX,
                                        float endY, float duration, float delay, const std::string& easeName,
                                        bool removeAllTweens, Action onComplete) {
  if (!Usable(object)) return nullptr;
  // Old animations are removed before the position is read below, so the values kept from the
  // current position are those the object has once they are gone.
  if (removeAllTweens) UAnimation::Tween::RemoveAllAnimations(object);
  const engine::Vector3 p = object->transform()->localPosition();
  // A coordinate of -1 stands for the current local one. With the object at (50, 30), startX -1,
  // startY 0, endX 200 and endY -1, the move runs from (50, 0) to (200, 30). Z stays as it is, and
  // -1 itself cannot be requested as a coordinate.
  const engine::Vector3 from{startX == -1 ? p.x : startX, startY == -1 ? p.y : startY, p.z};
  const engine::Vector3 to{endX == -1 ? p.x : endX, endY == -1 ? p.y : endY, p.z};
  UAnimation::Tween* tween = UAnimation::TweenExt::MoveTo(UAnimation::Tween::Make(object), from, to);
  // When no tween could be made the caller gets null and onComplete is dropped without being run.
  return tween ? Start(tween, duration, delay, easeName, std::move(onComplete)) : nullptr;
}

UAnimation::Tween* GOUtils::TweenMoveTo(engine::SceneObject* object, engine::SceneObject* fromObject,
                                        engine::SceneObject* endObject, float duration, float delay,
                                        const std::string& easeName, bool removeAllTweens,
                                        Action onComplete) {
  if (!Usable(object)) return nullptr;
  if (removeAllTweens) UAnimation::Tween::RemoveAllAnimations(object);
  // Without a usable end object the target is the object's own place, so the code below always has
  // something to read a position from.
  if (!Usable(endObject)) endObject = object;
  // A duration of zero or less places the object at the end object's world position at once. No
  // tween exists on this path, so null is returned, the delay and easing are ignored and
  // onComplete is not run.
  if (duration <= 0) {
    object->transform()->set_position(endObject->transform()->position());
    return nullptr;
  }
  // The start falls back to the object itself. This is only needed for a real tween, hence after
  // the immediate case.
  if (!Usable(fromObject)) fromObject = object;
  UAnimation::Tween* tween =
      UAnimation::TweenExt::MoveTo(UAnimation::Tween::Make(object), fromObject, endObject);
  return tween ? Start(tween, duration, delay, easeName, std::move(onComplete)) : nullptr;
}

// ---- skeletons ----

void GOUtils::SetSkeletonEvent(engine::SceneObject* object, NameCallback onActionEnd,
                               NameCallback onAniEvent) {
  SetSkeletonEvent(Find<Skeleton::SkeletonHelper>(object), std::move(onActionEnd), std::move(onAniEvent));
}

// An empty callback leaves the handler that is already set, so one of the two can be replaced
// without disturbing the other. It follows that this call cannot clear a handler.
void GOUtils::SetSkeletonEvent(Skeleton::SkeletonHelper* helper, NameCallback onActionEnd,
                               NameCallback onAniEvent) {
  if (!Alive(helper)) return;
  if (onActionEnd) helper->onSkeletonActionEnd = std::move(onActionEnd);
  if (onAniEvent) helper->onSkeletonEvent = std::move(onAniEvent);
}

void GOUtils::StopSkeleton(engine::SceneObject* object) {
  if (auto* h = Find<Skeleton::SkeletonHelper>(object)) h->Stop();
}

void GOUtils::PlaySkeleton(engine::SceneObject* object, const std::string& assetName, bool isAsync,
                           const std::string& aniName, int32_t playMode, Done onLoadDone,
                           bool checkSameSkeleton) {
  PlaySkeleton(Find<Skeleton::SkeletonHelper>(object), assetName, isAsync, aniName, playMode,
               std::move(onLoadDone), checkSameSkeleton);
}

// Works in two passes. With an asset name it only starts the load, and the load's callback calls
// this method again with an empty name; that second pass plays the animation and reports success.
// For "0", "idle" and mode 2 the helper loads its configured asset, then PlayLoop("idle") runs,
// then onLoadDone(true).
void GOUtils::PlaySkeleton(Skeleton::SkeletonHelper* helper, const std::string& assetName, bool isAsync,
                           const std::string& aniName, int32_t playMode, Done onLoadDone,
                           bool checkSameSkeleton) {
  // A dead helper is reported as a failure, so a caller waiting for the load still gets an answer.
  // The second pass also ends here if the helper was destroyed in the meantime.
  if (!Alive(helper)) {
    if (onLoadDone) onLoadDone(false);
    return;
  }
  if (!assetName.empty()) {
    // "0" keeps the helper's configured asset.
    const std::string name = assetName == "0" ? std::string() : assetName;
    // The load can finish after this call has returned, so the callback holds a Ref instead of the
    // raw pointer. If the helper has been destroyed by then, get() yields null.
    engine::Ref<Skeleton::SkeletonHelper> self(helper);
    // Everything is captured by value, because the arguments are references and locals that may be
    // gone when the callback runs.
    Done loaded = [self, isAsync, aniName, playMode, onLoadDone, checkSameSkeleton](bool ok) {
      if (ok)
        PlaySkeleton(self.get(), "", isAsync, aniName, playMode, onLoadDone, checkSameSkeleton);
      else if (onLoadDone)
        onLoadDone(false);
    };
    // Both variants receive the same callback, so synchronous and asynchronous loads continue
    // along one path.
    if (isAsync)
      helper->SetSkeletonAssetAsync(name, std::move(loaded), checkSameSkeleton);
    else
      helper->SetSkeletonAsset(name, std::move(loaded), checkSameSkeleton);
    // The animation must not be started here: it belongs to the new asset and is played by the
    // callback once that is in place.
    return;
  }
  if (!aniName.empty()) {
    // Mode 2 loops, mode 1 plays immediately, and every other value falls back to a plain Play.
    if (playMode == 2)
      helper->PlayLoop(aniName);
    else if (playMode == 1)
      helper->PlayImmediately(aniName);
    else
      helper->Play(aniName);
  }
  // An empty animation name still counts as success, which lets a caller load an asset without
  // playing anything.
  if (onLoadDone) onLoadDone(true);
}

void GOUtils::SetSkeletonScale(engine::SceneObject* object, float scale, bool isOrigin) {
  if (auto* h = Find<Skeleton::SkeletonHelper>(object)) h->SetSkeletonScale(scale, isOrigin);
}

void GOUtils::SetSkeletonTimeScale(engine::SceneObject* object, float timeScale) {
  if (auto* h = Find<Skeleton::SkeletonHelper>(object)) h->SetTimeScale(timeScale);
}

void GOUtils::FollowRenderSkeletonBone(engine::SceneObject* sourceObject,
                                       Skeleton::SkeletonRenderHelper* helper, const std::string& boneName,
                                       float posScale, bool followZPosition, bool followBoneRotation,
                                       bool followSkeletonFlip, bool followBoneScale) {
  // The follower is added on first use, and later calls overwrite its settings in full.
  auto* f = Ensure<Skeleton::BoneFollower>(sourceObject);
  if (!f) return;
  f->boneName = boneName;
  f->posScale = posScale;
  f->followZPosition = followZPosition;
  f->followBoneRotation = followBoneRotation;
  f->followSkeletonFlip = followSkeletonFlip;
  f->followBoneScale = followBoneScale;
  // The renderer is assigned last, when the bone name and flags are already in place. A null or
  // dead helper sets it to null.
  f->set_skeletonRenderer(Alive(helper) ? helper->Animation() : nullptr);
}

// ---- card flips ----

void GOUtils::PlayRollOverAnimation(engine::SceneObject* object, bool isReverse, Action onComplete) {
  // The three flip calls need the component to be on the object already. Without it nothing moves
  // and onComplete is not run.
  if (auto* r = Find<RollOverAnimation>(object)) r->Play(isReverse, std::move(onComplete));
}

void GOUtils::RollToFront(engine::SceneObject* object, Action onComplete) {
  if (auto* r = Find<RollOverAnimation>(object)) r->RollToFront(std::move(onComplete));
}

void GOUtils::RollToBack(engine::SceneObject* object, Action onComplete) {
  if (auto* r = Find<RollOverAnimation>(object)) r->RollToBack(std::move(onComplete));
}

// ---- step queues and timers ----

bool GOUtils::ExecQueueTask(engine::SceneObject* object, TaskStep taskAction1, TaskStep taskAction2,
                            TaskStep taskAction3, TaskStep taskAction4, int32_t bindID) {
  // The queue is added by the first task. False means that the object was unusable or that
  // ExecTask itself returned false.
  auto* q = Ensure<GameQueueTask>(object);
  return q && q->ExecTask(std::move(taskAction1), std::move(taskAction2), std::move(taskAction3),
                          std::move(taskAction4), bindID);
}

void GOUtils::ClearQueueTask(engine::SceneObject* object) {
  // Uses Find rather than Ensure, since an object without a queue has nothing to clear.
  if (auto* q = Find<GameQueueTask>(object)) q->Clear();
}

void GOUtils::SetQueueTaskState(engine::SceneObject* object, int32_t state) {
  SetQueueTaskState(Find<GameQueueTask>(object), state);
}

// Scripts steer the queue by number: 1 waits, 2 pulses, 3 cancels and 4 cancels all. Other numbers
// are ignored.
void GOUtils::SetQueueTaskState(GameQueueTask* q, int32_t state) {
  if (!Alive(q)) return;
  switch (state) {
    case 1:
      q->Wait();
      break;
    case 2:
      q->Pulse();
      break;
    case 3:
      q->Cancel();
      break;
    case 4:
      q->CancelAll();
      break;
    default:
      break;
  }
}

void GOUtils::TimeStartTask(engine::SceneObject* object, const std::string& taskName) {
  if (auto* t = Find<UTimer>(object)) t->RunTask(taskName);
}

void GOUtils::TimerBegin(engine::SceneObject* object) {
  if (auto* t = Find<UTimer>(object)) t->Begin();
}

void GOUtils::TimerSetTaskEvent(engine::SceneObject* object, const std::string& taskName,
                                Action taskEventCallBack, Action repeatEventCallBack,
                                Action completeEventCallBack) {
  // All three callbacks are passed along, including empty ones, so the timer sees every argument
  // of the call.
  if (auto* t = Find<UTimer>(object))
    t->SetTaskEvent(taskName, std::move(taskEventCallBack), std::move(repeatEventCallBack),
                    std::move(completeEventCallBack));
}

// ---- pooled containers ----

int32_t GOUtils::RefreshPoolContainer(engine::SceneObject* object, const std::string& templateName,
                                      int32_t count, const std::string& objName) {
  // Same operation with an empty template folder.
  return RefreshPoolContainer(object, templateName, std::string(), count, objName);
}

int32_t GOUtils::RefreshPoolContainer(engine::SceneObject* object, const std::string& templateName,
                                      const std::string& templateFolder, int32_t count,
                                      const std::string& objName) {
  // Zero is returned for an empty template name and for an object without a container, so a caller
  // cannot tell these two cases apart by the result.
  if (templateName.empty()) return 0;
  auto* c = Find<SceneObjectPoolContainer>(object);
  return c ? c->RefreshPoolContainer(templateName, templateFolder, count, objName) : 0;
}

void GOUtils::ReleasePoolContainer(engine::SceneObject* object) {
  if (auto* c = Find<SceneObjectPoolContainer>(object)) c->ReleasePoolContainer();
}

int32_t GOUtils::GetPoolObjectInstanceID(engine::SceneObject* object, int32_t index) {
  auto* c = Find<SceneObjectPoolContainer>(object);
  // Zero stands for "no container"; what an index yields is otherwise up to the container.
  return c ? c->GetPoolObjectInstanceID(index) : 0;
}

// ---- UI events ----

void GOUtils::AddDragEvent(engine::SceneObject* object, PointerCallBack onBeginDrag, PointerCallBack onDrag,
                           PointerCallBack onEndDrag) {
  // The drag component is added on demand. Each call hands over all three callbacks, so an empty
  // argument is passed on and does not mean "keep the earlier one".
  auto* d = Ensure<VelqoUI::UIDragEvent>(object);
  if (!d) return;
  d->SetBeginDragEvent(std::move(onBeginDrag));
  d->SetDragEvent(std::move(onDrag));
  d->SetEndDragEvent(std::move(onEndDrag));
}

void GOUtils::IgnoreDragEndRecover(engine::SceneObject* object) {
  // Does not add the component, so it has an effect only after AddDragEvent or on an object that
  // already carries one.
  if (auto* d = Find<VelqoUI::UIDragEvent>(object)) d->IgnoreEndRecover();
}

// The result tells whether a button exists, not whether a listener was added: an empty clickEvent
// adds nothing and still returns true. Repeated calls add to the listeners already there;
// SetObjectClickCallBack replaces them.
bool GOUtils::AddClickEvent(engine::SceneObject* object, Action clickEvent) {
  auto* button = Find<engine::UIButton>(object);
  if (!button) return false;
  if (clickEvent) button->onClick().AddListener(std::move(clickEvent));
  return true;
}

void GOUtils::RemoveClickEvent(engine::SceneObject* object, Action clickEvent) {
  auto* button = Find<engine::UIButton>(object);
  if (!button) return;
  // An empty callback means "remove every listener", including those added elsewhere.
  if (!clickEvent) {
    button->onClick().RemoveAllListeners();
    return;
  }
  // Two std::function values cannot be compared with each other, so the match is left to
  // SameCallback. Every listener it accepts is removed.
  button->onClick().RemoveListenersIf(
      [&](const Action& listener) { return luabind::SameCallback(listener, clickEvent); });
}

void GOUtils::SetObjectClickCallBack(engine::SceneObject* object, Action callBack) {
  auto* button = Find<engine::UIButton>(object);
  if (!button) return;
  // Clearing first leaves the new callback as the only listener. An empty callback therefore just
  // clears the button.
  button->onClick().RemoveAllListeners();
  if (callBack) button->onClick().AddListener(std::move(callBack));
}

void GOUtils::SetLongPressTriggerEvent(engine::SceneObject* object, float longPressTime,
                                       float longPressTriggerTime, std::function<void(int, bool)> callBack) {
  auto* p = Ensure<VelqoUI::UIPressEvent>(object);
  if (!p) return;
  // Times of zero or less keep what the component has. The same UIPressEvent serves SetPressEvent
  // and SetPressMoveEvent, so a long press time set here is shared with them.
  if (longPressTime > 0) p->set_longPressTime(longPressTime);
  if (longPressTriggerTime > 0) p->set_longPressTriggerTime(longPressTriggerTime);
  p->SetLongPressTriggerCallBack(std::move(callBack));
}

void GOUtils::SetPressEvent(engine::SceneObject* object, float longPressTime,
                            PointerCallBack pressDownCallBack, PointerCallBack pressUpCallBack,
                            PointerCallBack longPressDownCallBack, PointerCallBack longPressUpCallBack) {
  auto* p = Ensure<VelqoUI::UIPressEvent>(object);
  if (!p) return;
  if (longPressTime > 0) p->set_longPressTime(longPressTime);
  // The four pointer callbacks are set together on each call, empty ones included, so pass all
  // that should stay in effect.
  p->SetPressDownCallBack(std::move(pressDownCallBack));
  p->SetPressUpCallBack(std::move(pressUpCallBack));
  p->SetLongPressDownCallBack(std::move(longPressDownCallBack));
  p->SetLongPressUpCallBack(std::move(longPressUpCallBack));
}

void GOUtils::SetPressMoveEvent(engine::SceneObject* object, bool isHorizontal, float minPressMoveDistance,
                                std::function<void(bool)> pressMoveCallBack, Action clickCallBack) {
  auto* p = Ensure<VelqoUI::UIPressEvent>(object);
  if (!p) return;
  p->set_isMoveHorizontal(isHorizontal);
  // Only a positive distance is taken over, while the direction above is set on every call.
  if (minPressMoveDistance > 0) p->set_minPressMoveDistance(minPressMoveDistance);
  p->SetPressMoveCallBack(std::move(pressMoveCallBack));
  p->SetClickCallBack(std::move(clickCallBack));
}

void GOUtils::SetCustomEvent(engine::SceneObject* object,
                             std::function<bool(const std::string&)> customEvent) {
  // This and the calls below only reach a UIEvent that is already on the object; none of them adds
  // one.
  if (auto* e = Find<VelqoUI::UIEvent>(object)) e->SetCustomEvent(std::move(customEvent));
}

void GOUtils::ResetCustomEvent(engine::SceneObject* object, const std::string& eventName) {
  if (auto* e = Find<VelqoUI::UIEvent>(object)) e->ResetCustomEvent(eventName);
}

void GOUtils::FireCustomEvent(engine::SceneObject* object, const std::string& eventName) {
  if (auto* e = Find<VelqoUI::UIEvent>(object)) e->FireCustomEvent(eventName);
}

void GOUtils::FireUIEvent(engine::SceneObject* object, const std::string& eventName) {
  if (auto* e = Find<VelqoUI::UIEvent>(object)) e->FireUIEvent(eventName);
}

void GOUtils::SelectActionSelector(engine::SceneObject* object, const std::string& actionName) {
  if (auto* s = Find<VelqoUI::ActionSelector>(object)) s->Select(actionName);
}

// ---- video and game loops ----

void GOUtils::PlayVideo(engine::SceneObject* object, const std::string& videoName, bool isLoop,
                        int32_t sourceType, Action onComplete, Action onPrepared) {
  auto* m = Ensure<MediaPlayer>(object);
  if (!m) return;
  // The number is cast without a range check, so it has to be a valid VideoSourceType value.
  m->PlayVideo(videoName, isLoop, static_cast<MediaPlayer::VideoSourceType>(sourceType));
  // PlayVideo may leave the player no longer alive, so it is tested again before the listeners are
  // attached.
  if (!Alive(m)) return;
  // An empty listener is skipped, which keeps one set by an earlier call.
  if (onComplete) m->SetCompleteListener(std::move(onComplete));
  if (onPrepared) m->SetPreparedListener(std::move(onPrepared));
}

void GOUtils::SetLoopCallBack(engine::SceneObject* object, std::function<int(int, int)> callBack) {
  // Adds the loop when it is missing. The three calls below only look it up, so on an object
  // without a GameLoop they have an effect only after this one.
  if (auto* l = Ensure<GameLoop>(object)) l->SetLoopCallBack(std::move(callBack));
}

void GOUtils::SetLoopTimeScale(engine::SceneObject* object, float timeScale) {
  if (auto* l = Find<GameLoop>(object)) l->timeScale = timeScale;
}

void GOUtils::SetLoopMaxDeltaTime(engine::SceneObject* object, int32_t maxDelta) {
  if (auto* l = Find<GameLoop>(object)) l->maxDeltaTime = maxDelta;
}

void GOUtils::ResetLoop(engine::SceneObject* object) {
  if (auto* l = Find<GameLoop>(object)) l->Reset();
}
