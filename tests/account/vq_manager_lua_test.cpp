// A game script logs in through VqManager while the test plays the player on the account views.
#include <filesystem>
#include <optional>

#include "account/account_ui_fixture.h"
#include "support/lua_fixture.h"
#include "support/pump.h"

namespace velqo::test {
namespace {

// Runs a whole phone login with a Lua script as the game and the test as the player. The test
// first creates an account on the loopback server through the network layer, then wipes the
// connection settings so that the script has to supply them. From there it fills in the views the
// script opened, waits on server or login state by pumping frames, and lets the script check the
// id and sign it reads back.
class VqManagerLua : public LuaTest {
 protected:
  VqManagerLua() {
    namespace fs = std::filesystem;
    // The account templates have to be in the built-in resources folder before a canvas is
    // requested. Existing copies are overwritten so that the source tree's version is used.
    fs::copy(fs::path(VELQO_SOURCE_DIR) / "account" / "builtin", engine::Folders::Get().builtinResources,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    engine::Application::Get().set_platform(engine::Platform::Android);
    Reset();
  }
  ~VqManagerLua() override { Reset(); }
  // The account classes keep static state that outlives a test, so it is cleared both before and
  // after.
  static void Reset() {
    acc::VQAccountManager::Reset();
    acc::VQAccountNetwork::Setup("", "", "");
    acc::VQAccountApi::Reset();
    acc::HolidayCache::Reset();
    acc::LogUtil::verbose = false;
  }

  // Gives null when there is no canvas, no such slot, or no component of type T on it.
  template <class T>
  T* View(const char* name) {
    auto* c = acc::VQAccountCanvas::instance();
    engine::Transform* t = c ? c->transform()->Find(name) : nullptr;
    return t ? t->sceneObject()->GetComponent<T>() : nullptr;
  }
  void Pump(const std::function<bool()>& done) { PumpUntil(rt(), done); }

  AccountTestServer server;
};

TEST_F(VqManagerLua, AScriptLogsInAndReadsTheAccountBack) {
  // An account the server knows with a real-name id.
  acc::VQAccountNetwork::Setup(server.baseUrl(), server.appId(), server.appKey());
  bool sent = false;
  acc::VQAccountNetwork::RequestSMSVerifyCode("13900000001",
                                              [&](const acc::CommonResponse&) { sent = true; });
  Pump([&] { return sent; });
  std::optional<acc::AccountResponse> first;
  acc::VQAccountNetwork::LoginByPhone("13900000001", server.IssuedCode("13900000001"),
                                      [&](const acc::AccountResponse& r) { first = r; });
  Pump([&] { return first.has_value(); });
  const std::string vqId = first->result.vqId;
  // The edit is made on the server, so the client learns of the real-name id through the script's
  // login.
  server.EditAccount(vqId, [](AccountTestServer::Account& a) { a.realNameId = "rn-lua"; });
  acc::VQAccountNetwork::Setup("", "", "");
  acc::VQAccountManager::set_isAgreed(true);

  Open();
  ASSERT_TRUE(lua.Start("login.lua")) << AllErrors();
  ASSERT_TRUE(RunText(
      "start", "start('" + server.baseUrl() + "', '" + server.appId() + "', '" + server.appKey() + "')"))
      << AllErrors();
  Step();
  auto* chooser = View<acc::VQAccountView>("AccountView");
  ASSERT_NE(chooser, nullptr);
  ASSERT_TRUE(chooser->sceneObject()->activeInHierarchy());
  chooser->_phoneNumber->set_text(u"13900000001");
  chooser->_loginButton->Press();
  auto* phone = View<acc::VQAccountLoginView>("LoginView");
  // The first login already issued a code for this number. Remembering it lets the wait below
  // recognise the new one; otherwise the old code could be typed in.
  const std::string old = server.IssuedCode("13900000001");
  Pump([&] { return server.IssuedCode("13900000001") != old; });
  Step();
  phone->_inputCode->set_text(engine::Utf8ToUtf16(server.IssuedCode("13900000001")));
  phone->_btnLogin->Press();
  Pump([&] { return acc::VQAccountApi::isUserLoginIn(); });
  // Read after the login so that it is the sign the server holds now, not one from the first
  // session.
  const std::string sign = server.AccountById(vqId)->sign;
  ASSERT_TRUE(RunText("check", "assert(check('" + vqId + "', '" + sign + "'))")) << AllErrors();
  EXPECT_TRUE(errors.empty()) << AllErrors();
}

}  // namespace
}  // namespace velqo::test
