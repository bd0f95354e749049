#pragma once
// The SDK facade on Android against the Android bridge fake and the channel SDK fake.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "account/game_sdk.h"
#include "engine/platform/app.h"
#include "support/android_bridge_fake.h"
#include "support/channel_sdk_fake.h"
#include "support/engine_fixture.h"

namespace velqo::test {

class SdkTest : public EngineTest {
 protected:
  SdkTest() { engine::Application::Get().set_platform(engine::Platform::Android); }

  GameSDK* sdk() { return GameSDK::INSTANCE(); }
  AndroidCustomer* android() { return AndroidCustomer::INSTANCE(); }
  // The ping reply as the native side sends it.
  void Reply(const std::string& json) {
    engine::NativeBridge::Get().SendMessage("GameSDK", "OnAndroidPingCallBack", json);
  }

  std::shared_ptr<ChannelSdkFake> channel = ChannelSdkFake::Install();
  AndroidBridgeFake fake;
};

}  // namespace velqo::test
