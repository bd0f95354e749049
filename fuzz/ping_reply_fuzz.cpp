// Native ping replies as the Android side sends them to "GameSDK" (a JSON object with "Url" and
// "PingTime"), read while a batch of two addresses is in flight. A reply ends at most its own
// entries; a batch that completes reports every address once.
#include <cstdio>
#include <cstdlib>

#include "account/game_sdk.h"
#include "fuzz/fuzz_support.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "ping_reply: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velqo::fuzz::Engine engine;
  engine::NativeBridge::Get().SetHandler(AndroidCustomer::ANDROID_UTILS_CLASS_NAME, "ping",
                                         [](const engine::NativeArgs&) { return engine::NativeValue{}; });
  AndroidCustomer& android = *AndroidCustomer::INSTANCE();
  int reports = 0;
  android.Pings({"a", "b"}, {0, 1}, 1, 1, [&](bool ok, const auto& urls, const auto&, const auto& times) {
    ++reports;
    Check(ok && urls && times && urls->size() == 2 && times->size() == 2, "a report lost addresses");
  });
  std::string url;
  int time = 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool parsed = AndroidCustomer::ParsePingReply(text, url, time);
  GameSDK::INSTANCE()->OnAndroidPingCallBack(std::string(text));
  if (!parsed) Check(android.pingList().size() == 2, "a reply that is no JSON object changed the batch");
  Check(reports <= 1, "a batch reported twice");
  return 0;
}
