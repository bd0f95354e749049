#include "lua/lua_host_links.h"

#include "core/cutils.h"
#include "core/game_perf.h"
#include "engine/platform/app.h"
#include "res/game_settings.h"

namespace velqo::host {

std::string DeviceId() { return CUtils::GetDeivceID(); }

int PlatformCode() { return CUtils::GetPlatform(); }

std::string AppVersion() {
  // A build without its settings resource still reports, with the application's own version.
  if (GameBuildSetting* s = GameBuildSetting::INSTANCE()) return s->_appVersion;
  return engine::Application::Get().version();
}

void PerfBegin(std::string_view key) { GamePerf::Begin(std::string(key)); }
void PerfEnd() { GamePerf::End(); }

}  // namespace velqo::host
