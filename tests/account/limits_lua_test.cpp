// A script reads a payment's class and confirms the hour's notice through VqManager after a phone
// login of a 12-year-old inside the play window.
#include <chrono>
#include <filesystem>
#include <optional>

#include "account/holiday_cache.h"
#include "account/notice_mask_canvas.h"
#include "account/vq_account.h"
#include "account/vq_account_api.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/rect.h"
#include "engine/platform/app.h"
#include "engine/platform/folders.h"
#include "engine/platform/input.h"
#include "engine/platform/wall_clock.h"
#include "support/account_server.h"
#include "support/lua_fixture.h"
#include "support/pump.h"

namespace velqo::test {
namespace {

namespace acc = VQ::AccountSystem;
namespace fs = std::filesystem;
using namespace std::chrono;

// The account classes keep their state in statics, so the reset runs before and after each test.
// The destructor's body runs before the members are destroyed, which means the accounts are reset
// while the test server still exists.
class LimitsLua : public LuaTest {
 protected:
  LimitsLua() { Reset(); }
  ~LimitsLua() override { Reset(); }
  static void Reset() {
    acc::VQAccountManager::Reset();
    acc::VQAccountNetwork::Setup("", "", "");
    acc::VQAccountApi::Reset();
    acc::HolidayCache::Reset();
  }
  void Pump(const std::function<bool()>& done) { PumpUntil(rt(), done); }

  AccountTestServer server;
};

TEST_F(LimitsLua, AScriptReadsThePayClassAndConfirmsTheHoursNotice) {
  fs::copy(fs::path(VELQO_SOURCE_DIR) / "account" / "builtin", engine::Folders::Get().builtinResources,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  engine::WallClock::Get().SetUtcOffset(minutes{0});
  // The offset is zero, so this is local time too: a Friday half an hour into the play window,
  // which the hour check below depends on.
  engine::WallClock::Get().Set(sys_days{year{2026} / 12 / 25} + hours{20} + minutes{30});  // Friday
  acc::VQAccountNetwork::Setup(server.baseUrl(), server.appId(), server.appKey());
  bool sent = false;
  acc::VQAccountNetwork::RequestSMSVerifyCode("13900000003",
                                              [&](const acc::CommonResponse&) { sent = true; });
  // The code can be read from the server only after the request has been answered.
  Pump([&] { return sent; });
  const std::string code = server.IssuedCode("13900000003");
  std::optional<acc::AccountResponse> login;
  acc::VQAccountManager::LoginPhone("13900000003", code, [&](const acc::AccountResponse& r) { login = r; });
  Pump([&] { return login.has_value(); });
  ASSERT_TRUE(login->isSuccess());
  // LoginPhone only delivers the reply; this call takes it over, and the account is read through
  // current() afterwards.
  acc::VQAccountManager::LoginPhoneSuccess(*login, code);
  const std::string vqId = login->result.vqId;
  server.EditAccount(vqId, [](AccountTestServer::Account& a) {
    // Born on this day twelve years before the clock's date, so exactly 12 now. The 15000 paid
    // this month count in hundredths of a yuan, 150 yuan.
    a.birth = "20141225";
    a.totalPaidMonth = 15000;
  });
  std::optional<acc::GetUserDataResponse> data;
  // The server's record was changed after the login, so the figures have to be fetched again and
  // handed to the account.
  acc::VQAccountNetwork::GetUserData(vqId, [&](const acc::GetUserDataResponse& r) { data = r; });
  Pump([&] { return data.has_value(); });
  acc::VQAccountManager::current()->UpdateExtraData(data->result);

  Open();
  ASSERT_TRUE(lua.Start("limits.lua")) << AllErrors();
  ASSERT_TRUE(RunText("pay", "assert(checkPay())")) << AllErrors();
  ASSERT_TRUE(RunText("hour", "assert(checkHour())")) << AllErrors();
  ASSERT_TRUE(acc::NoticeMaskCanvas::isActive());

  engine::SceneObject* button = acc::NoticeMaskCanvas::GetInstance()->confirmButton->sceneObject();
  rt().Step(16);
  engine::Vector3 c[4];
  button->GetComponent<engine::UIRect>()->GetWorldCorners(c);
  // Corners 0 and 2 lie opposite each other, so their mean is the button's centre. The frame
  // stepped before lets the layout settle.
  engine::Input::Get().MovePointer({(c[0].x + c[2].x) / 2, (c[0].y + c[2].y) / 2});
  engine::Input::Get().PressButton(engine::PointerButton::Primary);
  // Press and release fall in separate frames, so the input is seen in both states.
  rt().Step(16);
  engine::Input::Get().ReleaseButton(engine::PointerButton::Primary);
  rt().Step(16);
  // Inside the window the notice is only a warning, so confirming it answers true, and once.
  ASSERT_TRUE(RunText("answered", "assert(#answers == 1 and answers[1] == true)")) << AllErrors();

  engine::Application::Get().set_platform(engine::Platform::IOS);
  ASSERT_TRUE(RunText("share", "assert(share())")) << AllErrors();
  // The platform is a process-wide setting, so it goes back to Android after the iOS share.
  engine::Application::Get().set_platform(engine::Platform::Android);
  ASSERT_TRUE(RunText("shared", "assert(shared[1] == 'failed 不支持微信分享', shared[1])")) << AllErrors();
  EXPECT_TRUE(errors.empty()) << AllErrors();
}

}  // namespace
}  // namespace velqo::test
