// Script bindings of the single and multi download components.
#include "luabind/registry.h"
#include "res/game_download_components.h"

namespace {

luabind::Registrar reg([](luabind::Binder& b) {
  using S = GameSingleAsyncRes;
  // Start may be called without its last two arguments, which then become an empty callback and 0;
  // SetDownloadEvent's last argument falls back to false.
  b.Class<S, engine::Component>("GameSingleAsyncRes")
      .StaticField("SINGLE_ASYNC_DOWNLOADER", &S::SINGLE_ASYNC_DOWNLOADER)
      .StaticField("TASK_IMMEDIATELY_START", &S::TASK_IMMEDIATELY_START)
      .StaticField("TASK_TRY_TIMES", &S::TASK_TRY_TIMES)
      .Method("Start", &S::Start, luabind::Defaults(S::Callback(), int32_t{0}))
      .Method("Stop", &S::Stop)
      .Method("SetDownloadEvent", &S::SetDownloadEvent, luabind::Defaults(false));

  using M = GameMultiAsyncRes;
  // Start has one default here, false for its last argument, and none for a callback as in the
  // single component. Assigning isPaused goes through set_isPaused, so it runs the setter's code
  // instead of writing a field.
  b.Class<M, engine::Component>("GameMultiAsyncRes")
      .StaticField("MULTI_ASYNC_DOWNLOADER", &M::MULTI_ASYNC_DOWNLOADER)
      .StaticField("TASK_TRY_TIMES", &M::TASK_TRY_TIMES)
      .Method("Start", &M::Start, luabind::Defaults(false))
      .Method("Pause", &M::Pause)
      .Method("Resume", &M::Resume)
      .Property("isPaused", &M::isPaused, &M::set_isPaused)
      .Method("SetDownloadEvent", &M::SetDownloadEvent, luabind::Defaults(false))
      .Method("Clear", &M::Clear);
});

}  // namespace
