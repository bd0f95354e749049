#pragma once
// The scene-object facade: static operations that let scripts drive an object's components with
// plain arguments. A missing object makes an operation do nothing.
#include <functional>
#include <string>

#include "engine/base/scene_object.h"
#include "res/game_download_components.h"

class GOUtils {
 public:
  using Action = std::function<void()>;

  // UTimer.RunTask with these arguments on the object's timer, added when missing.
  static void TimerRunTask(engine::SceneObject* object, const std::string& taskName, float delayTime,
                           float repeatTime, int32_t repeatCount, Action taskAction, Action repeatAction,
                           Action completeAction);
  // "" stops every task of the object's timer, another name that task; nothing without a timer.
  static void TimerStopTask(engine::SceneObject* object, const std::string& taskName);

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
};
