/*
 * Forwards plain calls on a scene object to its timer or download component. Operations that start
 * work or set a listener add the component when it is missing, while stop and pause only act on
 * one that already exists. Null and dying objects are turned away before any component lookup. The
 * download operations that may add a component also need GameAsyncRes::IsAsyncEnable(); stopping
 * and pausing do not, so they still work after downloads are switched off.
 */
#include "lua/go_utils.h"

#include "core/utimer.h"

void GOUtils::TimerRunTask(engine::SceneObject* object, const std::string& taskName, float delayTime,
                           float repeatTime, int32_t repeatCount, Action taskAction, Action repeatAction,
                           Action completeAction) {
  if (!object || object->dying()) return;
  UTimer* timer = object->GetComponent<UTimer>();
  if (!timer) timer = object->AddComponent<UTimer>();
  // Adding can fail too, so the pointer is tested again before use.
  if (!timer) return;
  timer->RunTask(taskName, delayTime, repeatTime, repeatCount, std::move(taskAction), std::move(repeatAction),
                 std::move(completeAction));
}

void GOUtils::TimerStopTask(engine::SceneObject* object, const std::string& taskName) {
  if (!object || object->dying()) return;
  UTimer* timer = object->GetComponent<UTimer>();
  if (!timer) return;
  if (taskName.empty())
    timer->StopAllTask();
  else
    timer->StopTask(taskName);
}

namespace {

bool Usable(engine::SceneObject* object) { return object && !object->dying(); }

// Dereferences object without a test, so callers check Usable() first. The result may still be
// null when the component cannot be added.
template <class T>
T* Ensure(engine::SceneObject* object) {
  T* c = object->GetComponent<T>();
  return c ? c : object->AddComponent<T>();
}

}  // namespace

bool GOUtils::StartDownloadAsyncRes(engine::SceneObject* object, const std::string& assetName,
                                    GameSingleAsyncRes::Callback onDownloadState) {
  // && binds tighter than ?:, so an unusable object, disabled downloads and a failed add all leave
  // c null and share the failure path below.
  GameSingleAsyncRes* c =
      Usable(object) && GameAsyncRes::IsAsyncEnable() ? Ensure<GameSingleAsyncRes>(object) : nullptr;
  if (!c) {
    // Runs before this function returns. Calling an empty std::function would throw, hence the
    // test.
    if (onDownloadState) onDownloadState(static_cast<int32_t>(GameResDownloadState::FAILED), 0, 0);
    return false;
  }
  return c->Start(assetName, std::move(onDownloadState), 0);
}

void GOUtils::StopDownloadAsyncRes(engine::SceneObject* object) {
  if (!Usable(object)) return;
  if (GameSingleAsyncRes* c = object->GetComponent<GameSingleAsyncRes>()) c->Stop();
}

void GOUtils::SetDownloadAsyncResEvent(engine::SceneObject* object, GameSingleAsyncRes::Callback dlEvent,
                                       bool isDetail) {
  if (!Usable(object) || !GameAsyncRes::IsAsyncEnable()) return;
  if (GameSingleAsyncRes* c = Ensure<GameSingleAsyncRes>(object))
    c->SetDownloadEvent(std::move(dlEvent), isDetail);
}

bool GOUtils::StartMultiDownloadAsyncRes(engine::SceneObject* object,
                                         GameMultiAsyncRes::Listener onDownloadState, bool isDetail) {
  if (!Usable(object) || !GameAsyncRes::IsAsyncEnable()) return false;
  GameMultiAsyncRes* c = Ensure<GameMultiAsyncRes>(object);
  return c && c->Start(std::move(onDownloadState), isDetail);
}

void GOUtils::PauseMultiDownloadAsyncRes(engine::SceneObject* object, bool isPause) {
  if (!Usable(object)) return;
  if (GameMultiAsyncRes* c = object->GetComponent<GameMultiAsyncRes>()) c->set_isPaused(isPause);
}

void GOUtils::SetMultiDownloadAsyncResEvent(engine::SceneObject* object,
                                            GameMultiAsyncRes::Listener onDownloadState, bool isDetail) {
  if (!Usable(object) || !GameAsyncRes::IsAsyncEnable()) return;
  if (GameMultiAsyncRes* c = Ensure<GameMultiAsyncRes>(object))
    c->SetDownloadEvent(std::move(onDownloadState), isDetail);
}
