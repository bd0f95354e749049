// Script bindings of the scene-object facade.
#include "lua/go_utils.h"
#include "luabind/registry.h"

namespace {

using A = GOUtils::Action;
using Single = GameSingleAsyncRes::Callback;
using Multi = GameMultiAsyncRes::Listener;

luabind::Registrar reg([](luabind::Binder& b) {
  b.Static("GOUtils")
      .StaticMethod("TimerRunTask", &GOUtils::TimerRunTask, luabind::Defaults(0.0f, 0.0f, 0, A(), A(), A()))
      .StaticMethod("TimerStopTask", &GOUtils::TimerStopTask, luabind::Defaults(std::string()))
      .StaticMethod("StartDownloadAsyncRes", &GOUtils::StartDownloadAsyncRes, luabind::Defaults(Single()))
      .StaticMethod("StopDownloadAsyncRes", &GOUtils::StopDownloadAsyncRes)
      .StaticMethod("SetDownloadAsyncResEvent", &GOUtils::SetDownloadAsyncResEvent,
                    luabind::Defaults(Single(), false))
      .StaticMethod("StartMultiDownloadAsyncRes", &GOUtils::StartMultiDownloadAsyncRes,
                    luabind::Defaults(Multi(), false))
      .StaticMethod("PauseMultiDownloadAsyncRes", &GOUtils::PauseMultiDownloadAsyncRes)
      .StaticMethod("SetMultiDownloadAsyncResEvent", &GOUtils::SetMultiDownloadAsyncResEvent,
                    luabind::Defaults(Multi(), false));
});

}  // namespace
