#pragma once
// What the Lua host and the error reports take from services that are built elsewhere: the device
// id, the platform code, the application version and the frame profiler's markers. Each is the
// single place that calls the owning class once it exists. Main thread only.
#include <string>
#include <string_view>

namespace velqo::host {

// CUtils.GetDeivceID.
std::string DeviceId();
// CUtils.GetPlatform: 1 Android, 2 iOS, 0 anything else.
int PlatformCode();
// The build's application version (GameBuildSetting.appVersion).
std::string AppVersion();
// GamePerf.Begin and GamePerf.End.
void PerfBegin(std::string_view key);
void PerfEnd();

}  // namespace velqo::host
