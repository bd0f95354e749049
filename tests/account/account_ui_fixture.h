#pragma once
// The account views as a player meets them: the built-in resources of the account system in the
// engine's resource folder, the canvas from its template, buttons pressed and text typed on the
// manual clock, native dialogs read and answered, the funnel steps and visibility notices recorded.
#include <filesystem>
#include <string>
#include <vector>

#include "account/account_fixture.h"
#include "account/account_utils.h"
#include "account/vq_account_api.h"
#include "account/vq_account_canvas.h"
#include "account/vq_account_loading_view.h"
#include "account/vq_account_login_view.h"
#include "account/vq_account_view.h"
#include "account/vq_success_view.h"
#include "engine/base/utf.h"
#include "engine/platform/app.h"
#include "engine/platform/native_bridge.h"

namespace velqo::test {

class AccountUITest : public AccountTest {
 protected:
  AccountUITest() {
    namespace fs = std::filesystem;
    fs::copy(fs::path(VELQO_SOURCE_DIR) / "account" / "builtin", engine::Folders::Get().builtinResources,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    engine::Application::Get().set_platform(engine::Platform::Android);
    acc::VQAccountApi::SetStepRecord([this](const std::string& step) { steps.push_back(step); });
  }

  // The configuration a game gives before its first login.
  std::shared_ptr<acc::Common::InitializeConfig> Initialize(
      const std::function<void(acc::Common::InitializeConfig&)>& edit = {}) {
    auto config = std::make_shared<acc::Common::InitializeConfig>();
    config->url = server.baseUrl();
    config->appId = server.appId();
    config->appKey = server.appKey();
    if (edit) edit(*config);
    acc::VQAccountApi::Initialize(config);
    return config;
  }
  // Login with a callback that records what it gets.
  void Login() {
    acc::VQAccountApi::ShowLogin([this](const std::string& vqId, const std::string& sign) {
      logins.push_back({vqId, sign});
      stepsAtLogin = steps;
    });
  }

  acc::VQAccountCanvas* canvas() { return acc::VQAccountCanvas::instance(); }
  template <class T>
  T* ViewNamed(const char* name) {
    auto* c = canvas();
    engine::Transform* t = c ? c->transform()->Find(name) : nullptr;
    return t ? t->sceneObject()->GetComponent<T>() : nullptr;
  }
  acc::VQAccountView* chooser() { return ViewNamed<acc::VQAccountView>("AccountView"); }
  acc::VQAccountLoginView* phoneView() { return ViewNamed<acc::VQAccountLoginView>("LoginView"); }
  acc::VQAccountLoadingView* loadingView() { return ViewNamed<acc::VQAccountLoadingView>("LoadingView"); }
  acc::VQSuccessView* successView() { return ViewNamed<acc::VQSuccessView>("SuccessView"); }
  // The name of the view on top, "" when none.
  std::string top() {
    acc::View* v = canvas() ? canvas()->currentView() : nullptr;
    return v ? v->sceneObject()->name() : std::string();
  }
  // Names of the active views.
  std::vector<std::string> activeViews() {
    std::vector<std::string> out;
    if (!canvas()) return out;
    for (engine::Transform* child : canvas()->transform()->children())
      if (child->sceneObject()->activeSelf()) out.push_back(child->sceneObject()->name());
    return out;
  }

  static std::string Text(const engine::UIText* t) { return t ? engine::Utf16ToUtf8(t->text()) : "<none>"; }
  static std::string Text(const engine::UIInputField* f) {
    return f ? engine::Utf16ToUtf8(f->text()) : "<none>";
  }
  static void Type(engine::UIInputField* f, const std::string& text) {
    f->set_text(engine::Utf8ToUtf16(text));
  }
  // A press as the player makes it: only an active, interactable button does something.
  static void Press(engine::UIButton* b) {
    ASSERT_NE(b, nullptr);
    b->Press();
  }

  // The newest open dialog.
  const engine::AlertDialog* dialog() {
    auto* d = engine::AlertDialogs::Get().top();
    return d ? &d->dialog : nullptr;
  }
  void Answer(engine::DialogButton button = engine::DialogButton::Positive) {
    auto* d = engine::AlertDialogs::Get().top();
    ASSERT_NE(d, nullptr);
    engine::AlertDialogs::Get().Press(d->id, button);
  }

  // Frames of game time; the web layer is waited on between them.
  void Seconds(double s) {
    for (double t = 0; t < s - 1e-9; t += 0.1) {
      runtime().Step(100);
      engine::WebService::Get().Wait(2);
    }
  }

  // An account the server knows and that carries a real-name id, without anything stored here.
  std::string ServerPhoneAccount(const std::string& phone, const std::string& realNameId = "rn-test") {
    bool sent = false;
    acc::VQAccountNetwork::RequestSMSVerifyCode(phone, [&](const acc::CommonResponse&) { sent = true; });
    PumpUntil([&] { return sent; });
    std::optional<acc::AccountResponse> reply;
    acc::VQAccountNetwork::LoginByPhone(phone, server.IssuedCode(phone),
                                        [&](const acc::AccountResponse& r) { reply = r; });
    PumpUntil([&] { return reply.has_value(); });
    const std::string vqId = reply ? reply->result.vqId : "";
    server.EditAccount(vqId, [&](AccountTestServer::Account& a) {
      a.realNameId = realNameId;
      a.birth = "19900101";
    });
    return vqId;
  }

  std::vector<std::string> steps;
  std::vector<std::string> stepsAtLogin;
  std::vector<std::pair<std::string, std::string>> logins;
};

}  // namespace velqo::test
