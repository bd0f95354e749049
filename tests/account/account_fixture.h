#pragma once
// A fresh engine runtime, a loopback account server and the account system's static state reset
// around each test; Restart() ends the runtime and starts the account system again on a second
// one over the same preferences file and key store.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "account/holiday_cache.h"
#include "account/vq_account.h"
#include "account/vq_account_api.h"
#include "account/vq_account_network.h"
#include "engine/base/runtime.h"
#include "engine/platform/folders.h"
#include "engine/platform/preferences.h"
#include "engine/platform/web.h"
#include "support/account_server.h"
#include "support/engine_fixture.h"
#include "support/pump.h"

namespace velqo::test {

namespace acc = VQ::AccountSystem;

class AccountTest : public EngineTest {
 protected:
  AccountTest() {
    ResetAccountSystem();
    acc::VQAccountNetwork::Setup(server.baseUrl(), server.appId(), server.appKey());
    auto config = std::make_shared<acc::Common::InitializeConfig>();
    config->platform = "Android";
    acc::VQAccountApi::config = config;
  }
  ~AccountTest() override { ResetAccountSystem(); }

  void TearDown() override {
    again_.reset();
    EngineTest::TearDown();
  }

  static void ResetAccountSystem() {
    acc::VQAccountManager::Reset();
    acc::VQAccountNetwork::Setup("", "", "");
    acc::VQAccountApi::Reset();
    acc::HolidayCache::Reset();
    acc::LogUtil::verbose = false;
  }

  engine::Runtime& runtime() { return again_ ? *again_ : rt(); }

  // Frames until done() holds (web sockets waited on between frames).
  void PumpUntil(const std::function<bool()>& done) { velqo::test::PumpUntil(runtime(), done); }
  void RunFrames(int n) {
    for (int i = 0; i < n; ++i) {
      runtime().Step(16);
      engine::WebService::Get().Wait(5);
    }
  }

  // Ends the runtime (the preferences are written), starts a new one on the same folders and lets
  // the account system read its state again.
  void Restart() {
    const auto persistent = engine::Folders::Get().persistentData;
    const auto keys = engine::Folders::Get().keyStore;
    again_.reset();
    EngineTest::TearDown();
    again_ = std::make_unique<engine::Runtime>();
    engine::Folders::Get().persistentData = persistent;
    engine::Folders::Get().keyStore = keys;
    acc::VQAccountManager::Reset();
  }

  std::filesystem::path PreferencesFile() {
    return engine::Folders::Get().persistentData / engine::Preferences::kFileName;
  }
  std::string PreferencesText() {
    engine::Preferences::Get().Save();
    std::ifstream in(PreferencesFile(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // A phone login through the server as the login flow makes it: code, login, store.
  acc::AccountResponse PhoneLogin(const std::string& phone) {
    bool sent = false;
    acc::VQAccountNetwork::RequestSMSVerifyCode(phone, [&](const acc::CommonResponse&) { sent = true; });
    PumpUntil([&] { return sent; });
    std::string code = server.IssuedCode(phone);
    EXPECT_FALSE(code.empty());
    std::optional<acc::AccountResponse> reply;
    acc::VQAccountManager::LoginPhone(phone, code, [&](const acc::AccountResponse& r) { reply = r; });
    PumpUntil([&] { return reply.has_value(); });
    acc::VQAccountManager::LoginPhoneSuccess(*reply, code);
    return *reply;
  }

  acc::AccountResponse ThirdLogin(const std::string& openId, const std::string& type,
                                  const std::string& nickname, bool store = true) {
    std::optional<acc::AccountResponse> reply;
    acc::VQAccountManager::LoginThird(openId, "", type, [&](const acc::AccountResponse& r) { reply = r; });
    PumpUntil([&] { return reply.has_value(); });
    if (store) acc::VQAccountManager::LoginThirdSuccess(*reply, "", nickname);
    return *reply;
  }

  AccountTestServer server;

 private:
  std::unique_ptr<engine::Runtime> again_;
};

}  // namespace velqo::test
