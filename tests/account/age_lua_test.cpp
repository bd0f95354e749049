// A script's age check and account reset through VqManager after a phone login.
#include <chrono>
#include <optional>

#include "account/holiday_cache.h"
#include "account/vq_account.h"
#include "account/vq_account_api.h"
#include "engine/platform/wall_clock.h"
#include "support/account_server.h"
#include "support/lua_fixture.h"
#include "support/pump.h"

namespace velqo::test {
namespace {

namespace acc = VQ::AccountSystem;
using namespace std::chrono;

class AgeLua : public LuaTest {
 protected:
  AgeLua() { Reset(); }
  // The destructor body runs before the members are destroyed, so the network setup no longer
  // points at the server when that goes away.
  ~AgeLua() override { Reset(); }
  static void Reset() {
    acc::VQAccountManager::Reset();
    acc::VQAccountNetwork::Setup("", "", "");
    acc::VQAccountApi::Reset();
    acc::HolidayCache::Reset();
  }
  void Pump(const std::function<bool()>& done) { PumpUntil(rt(), done); }

  AccountTestServer server;
};

TEST_F(AgeLua, AScriptChecksTheAgeAndResetsTheAccount) {
  engine::WallClock::Get().SetUtcOffset(minutes{0});
  // At offset zero this is 09:00 on 2026-12-28, so the birth date 20081228 set below makes the
  // account exactly 18 that day.
  engine::WallClock::Get().Set(sys_days{year{2026} / 12 / 28} + hours{9});
  acc::VQAccountNetwork::Setup(server.baseUrl(), server.appId(), server.appKey());
  bool sent = false;
  acc::VQAccountNetwork::RequestSMSVerifyCode("13900000002",
                                              [&](const acc::CommonResponse&) { sent = true; });
  Pump([&] { return sent; });
  const std::string code = server.IssuedCode("13900000002");
  std::optional<acc::AccountResponse> login;
  acc::VQAccountManager::LoginPhone("13900000002", code, [&](const acc::AccountResponse& r) { login = r; });
  Pump([&] { return login.has_value(); });
  ASSERT_TRUE(login->isSuccess());
  // Logging in and storing are separate steps; the current account used further down depends on
  // this one.
  acc::VQAccountManager::LoginPhoneSuccess(*login, code);
  // Copied now, because the script later removes the account and the id is still needed to look
  // for it.
  const std::string vqId = login->result.vqId;
  server.EditAccount(vqId, [](AccountTestServer::Account& a) { a.birth = "20081228"; });
  std::optional<acc::GetUserDataResponse> data;
  acc::VQAccountNetwork::GetUserData(vqId, [&](const acc::GetUserDataResponse& r) { data = r; });
  Pump([&] { return data.has_value(); });
  // Has to precede the script, whose age check needs the birth date on the current account.
  acc::VQAccountManager::current()->UpdateExtraData(data->result);

  Open();
  ASSERT_TRUE(lua.Start("age.lua")) << AllErrors();
  // Lua's assert turns a false or nil answer into a script error, so a refused check shows up as a
  // failed run.
  ASSERT_TRUE(RunText("age", "assert(checkAge())")) << AllErrors();
  ASSERT_TRUE(RunText("forget", "assert(forget('" + vqId + "'))")) << AllErrors();
  // Forgetting must clear both places: the stored list and the current account.
  EXPECT_EQ(acc::VQAccountManager::accountList().GetAccountByVQID(vqId), nullptr);
  EXPECT_EQ(acc::VQAccountManager::current(), nullptr);
  EXPECT_TRUE(errors.empty()) << AllErrors();
}

}  // namespace
}  // namespace velqo::test
