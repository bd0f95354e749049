// The account canvas from its built-in template and its view stack.
#include <functional>
#include <string>
#include <vector>

#include "account/account_ui_fixture.h"

namespace velqo::test {
namespace {

using acc::VQAccountCanvas;

// Drives the account canvas through its view operations and compares three observations: the names
// on the stack, the views that are active, and the open and close notices. The notices come from
// listeners on the canvas's static events, so each test sees them in the order they were raised.
// The slot, table and console tests work on the canvas directly; the last two reach it through
// VQAccountApi and check that the facade ends in the same stack. The table cases share one canvas
// and have to be reset between runs.
class ViewStack : public AccountUITest {
 protected:
  void SetUp() override {
    open_ = VQAccountCanvas::onCanvasOpen.AddListener([this] { notices.push_back("open"); });
    close_ = VQAccountCanvas::onCanvasClose.AddListener([this] { notices.push_back("close"); });
  }
  // The events are static and the lambdas capture this fixture, so both listeners have to go
  // before it is destroyed. Left in place, a notice raised in a later test would write into a dead
  // vector.
  void TearDown() override {
    VQAccountCanvas::onCanvasOpen.RemoveListener(open_);
    VQAccountCanvas::onCanvasClose.RemoveListener(close_);
    AccountUITest::TearDown();
  }
  // Lists the entries bottom first, so the view on top is the last name. Null entries are skipped,
  // which means a size compared through this helper counts live views and not raw slots.
  std::vector<std::string> stack() {
    std::vector<std::string> out;
    for (const auto& v : canvas()->stacks())
      if (v) out.push_back(v->sceneObject()->name());
    return out;
  }
  std::vector<std::string> notices;

 private:
  engine::ListenerId open_ = 0, close_ = 0;
};

TEST_F(ViewStack, TheTemplateGivesEveryViewSlotHiddenOnAnInactiveCanvas) {
  VQAccountCanvas* c = VQAccountCanvas::GetInstance();
  ASSERT_NE(c, nullptr);
  // A second call must hand back the same canvas and not build another one from the template.
  EXPECT_EQ(VQAccountCanvas::GetInstance(), c);
  EXPECT_FALSE(VQAccountCanvas::isActive());  // made inactive: the first open is noticed
  EXPECT_EQ(c->currentView(), nullptr);
  EXPECT_TRUE(activeViews().empty());
  // Find gets these names exactly as spelled here, "PolicyView_Vertial" included, so renaming a
  // slot means changing the template and this list together.
  const char* slots[] = {"AccountView",      "LoginView",        "LoadingView", "SuccessView",
                         "AntiReminderView", "AntiRegisterView", "PolicyView",  "PolicyView_Vertial"};
  for (const char* name : slots) {
    engine::Transform* t = c->transform()->Find(name);
    ASSERT_NE(t, nullptr) << name;
    EXPECT_NE(t->sceneObject()->GetComponent<acc::View>(), nullptr) << name;
  }
  EXPECT_NE(chooser(), nullptr);
  EXPECT_NE(phoneView(), nullptr);
  EXPECT_NE(loadingView(), nullptr);
  EXPECT_NE(successView(), nullptr);
  // Every element the chooser relies on is wired in the template.
  auto* v = chooser();
  for (bool wired :
       {bool(v->_phoneNumber), bool(v->_loginButton), bool(v->_toggleButton), bool(v->_actionYinSiTiShi),
        bool(v->_phoneButton), bool(v->_qqButton), bool(v->_weixinButton), bool(v->_iosButton),
        bool(v->_taptapButton), bool(v->_moreButton), bool(v->_hideMoreButton), bool(v->_scrollView),
        bool(v->_newTrans), bool(v->_button1), bool(v->_button2), bool(v->_closeButton), bool(v->_iconImage),
        bool(v->loginIconGrid)})
    EXPECT_TRUE(wired);
  // An assertion and not an expectation, because the next check indexes the first row.
  ASSERT_EQ(v->_samplerList.size(), 3u);
  for (const char* row : {"Text", "Button", "DeleteButton", "Icon"})
    EXPECT_NE(v->_samplerList[0]->Find(row), nullptr) << row;
  EXPECT_NE(v->_newTrans->Find("Button"), nullptr);
  EXPECT_EQ(log.Count(engine::LogType::Error), 0u);
  // Kept across a scene load.
  EXPECT_EQ(c->sceneObject()->scene(), rt().keptScene());
}

// One run of operations and the state it must leave. The stack is written bottom first, and the
// notices hold what was raised during ops alone.
struct StackCase {
  const char* name;
  std::function<void(VQAccountCanvas&)> ops;
  std::vector<std::string> stack;
  std::vector<std::string> active;
  std::vector<std::string> notices;
  bool canvasActive;
};

TEST_F(ViewStack, OperationsAgainstStackActiveViewsAndNotices) {
  using acc::View;
  using acc::VQAccountLoadingView;
  using acc::VQAccountLoginView;
  using acc::VQAccountView;
  const std::vector<StackCase> cases = {
      {"the loading view pushed over the phone view hides and keeps it",
       [](VQAccountCanvas& c) {
         c.OpenView<VQAccountView>("AccountView");
         c.PushView<VQAccountLoginView>("LoginView");
         // Three entries stay on the stack while just the last is active: a push hides the view
         // beneath it but keeps its place for Back.
         c.PushView<VQAccountLoadingView>("LoadingView");
       },
       {"AccountView", "LoginView", "LoadingView"},
       {"LoadingView"},
       {"open"},
       true},
      {"opening a view empties the stack",
       [](VQAccountCanvas& c) {
         c.OpenView<VQAccountView>("AccountView");
         c.PushView<VQAccountLoginView>("LoginView");
         c.PushView<VQAccountLoadingView>("LoadingView");
         // Three entries shrink to one. The canvas was not closed in between, so there is still a
         // single "open".
         c.OpenView<VQAccountView>("AccountView");
       },
       {"AccountView"},
       {"AccountView"},
       {"open"},
       true},
      {"back shows the view below",
       [](VQAccountCanvas& c) {
         c.OpenView<VQAccountView>("AccountView");
         c.PushView<VQAccountLoginView>("LoginView");
         // Back returns the view that is shown afterwards, not the one it removed.
         EXPECT_EQ(c.Back()->sceneObject()->name(), "AccountView");
       },
       {"AccountView"},
       {"AccountView"},
       {"open"},
       true},
      {"back to an empty stack closes the canvas",
       [](VQAccountCanvas& c) {
         c.OpenView<VQAccountView>("AccountView");
         // Removing the last entry leaves nothing to show, so the result is null and the canvas
         // closes with one "close". The second call finds the stack empty and must not add
         // another.
         EXPECT_EQ(c.Back(), nullptr);
         EXPECT_EQ(c.Back(), nullptr);  // nothing left to go back to
       },
       {},
       {},
       {"open", "close"},
       false},
      {"pushing the view on top again keeps one entry",
       [](VQAccountCanvas& c) {
         c.OpenView<VQAccountView>("AccountView");
         c.PushView<VQAccountLoginView>("LoginView");
         // Without the check for the view already on top, the stack would read AccountView,
         // LoginView, LoginView and Back would appear to do nothing once.
         c.PushView<VQAccountLoginView>("LoginView");
       },
       {"AccountView", "LoginView"},
       {"LoginView"},
       {"open"},
       true},
      {"activating an active canvas gives one notice",
       [](VQAccountCanvas& c) {
         c.SetCanvasActive(true);
         // Five calls give three notices, since one is raised on a change of state: the repeated
         // activation and the repeated close are silent.
         c.SetCanvasActive(true);
         c.Close();
         c.Close();
         c.SetCanvasActive(true);
       },
       {},
       {},
       {"open", "close", "open"},
       true},
      {"a view that is missing or of another type changes nothing",
       [](VQAccountCanvas& c) {
         c.OpenView<VQAccountView>("AccountView");
         // The slot exists but holds another view type, so the push is refused before anything is
         // hidden or stacked.
         EXPECT_EQ(c.PushView<VQAccountLoginView>("AccountView"), nullptr);
         EXPECT_EQ(c.PushView<View>("NoSuchView"), nullptr);
         // A failed open differs from a failed push: the active views are already hidden by the
         // time the lookup fails, while the stack keeps AccountView. That is why this case expects
         // one stack entry and no active view on an open canvas.
         EXPECT_EQ(c.OpenView<VQAccountLoadingView>("LoginView"), nullptr);  // hides all, opens none
       },
       {"AccountView"},
       {},
       {"open"},
       true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    VQAccountCanvas* c = VQAccountCanvas::GetInstance();
    ASSERT_NE(c, nullptr);
    c->Close();
    // The stack is emptied directly so that leftovers from the previous case cannot be shown
    // again.
    c->_stacks.clear();
    c->CloseAllViews();
    // Has to come after Close, which raises a "close" when the previous case left the canvas open.
    notices.clear();
    k.ops(*c);
    EXPECT_EQ(stack(), k.stack);
    EXPECT_EQ(activeViews(), k.active);
    EXPECT_EQ(notices, k.notices);
    EXPECT_EQ(VQAccountCanvas::isActive(), k.canvasActive);
  }
}

TEST_F(ViewStack, AViewMissingOrOfAnotherTypeWritesItsConsoleError) {
  VQAccountCanvas* c = VQAccountCanvas::GetInstance();
  // The slot is found but lacks the requested type, so the error names both the type and the slot.
  // A missing slot gives the other message, with the name alone.
  EXPECT_EQ(c->ShowView<acc::VQAccountLoginView>("AccountView"), nullptr);
  EXPECT_TRUE(
      log.Contains(engine::LogType::Error, "there is not view VQAccountLoginView bind at AccountView"));
  EXPECT_EQ(c->ShowView<acc::View>("Settings"), nullptr);
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "can not find view by name = Settings"));
  EXPECT_TRUE(activeViews().empty());
}

TEST_F(ViewStack, TheFacadeTurnsTheNoticesIntoVisibilityCallbacks) {
  Initialize();
  std::vector<bool> seen;
  acc::VQAccountApi::SetLoginUIVisibleListener([&](bool v) { seen.push_back(v); });
  acc::VQAccountApi::OpenAccountUI();
  acc::VQAccountApi::OpenAccountUI();
  acc::VQAccountApi::CloseUI();
  acc::VQAccountApi::CloseUI();
  // Four calls, two callbacks: the second open and the second close change nothing and are not
  // reported.
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  // A new listener replaces the old one.
  std::vector<bool> second;
  // The canvas is closed at this point, so the next open is a real change. It must reach the new
  // listener alone, leaving the old one at two entries.
  acc::VQAccountApi::SetLoginUIVisibleListener([&](bool v) { second.push_back(v); });
  acc::VQAccountApi::OpenAccountUI();
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(second, (std::vector<bool>{true}));
}

TEST_F(ViewStack, TheFacadeOpensTheChooserAndTheRealNameViews) {
  auto config = Initialize();
  acc::VQAccountApi::ResumeLoginUI();  // no login yet: the chooser
  EXPECT_EQ(stack(), std::vector<std::string>{"AccountView"});
  for (bool reminder : {true, false}) {
    // The flag is changed on the config after Initialize, so the facade has to read it at the time
    // of each call: true leads to AntiReminderView, false to AntiRegisterView.
    config->isShowAuthenticationReminder = reminder;
    acc::VQAccountApi::OpenAntiReminderUI();
    EXPECT_EQ(stack(), std::vector<std::string>{reminder ? "AntiReminderView" : "AntiRegisterView"});
    EXPECT_EQ(activeViews(), stack());
  }
  acc::VQAccountApi::LoginSuccess();  // without a login callback
  acc::VQAccountApi::ResumeLoginUI();
  // After a login the same call no longer ends at the chooser. The flag is still false from the
  // loop's last pass, which fits AntiRegisterView.
  EXPECT_EQ(stack(), std::vector<std::string>{"AntiRegisterView"});
}

}  // namespace
}  // namespace velqo::test
