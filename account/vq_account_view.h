#pragma once
// The account chooser: a phone number or the selected history entry, the login buttons behind the
// agreement toggle, the user-agreement and privacy-policy pages.
#include <string>
#include <vector>

#include "account/account_common.h"
#include "account/vq_account_canvas.h"
#include "engine/canvas/image.h"
#include "engine/canvas/layout.h"
#include "engine/canvas/scroll_view.h"
#include "engine/canvas/selectable.h"
#include "engine/canvas/widgets.h"
#include "ui/action_selector.h"

namespace VQ::AccountSystem {

class VQAccountView : public View {
 public:
  static constexpr const char* kViewName = "VQAccountView";

  // Declared for opening the chooser; no operation uses it.
  struct OpenOptions {
    std::string mobileNumber;
  };

  // The flow calls this after opening the chooser.
  void InitializeOnOpen();
  // The login button: a typed phone number, or the selected history entry.
  void loginBtnClick();
  // The selected history entry (none for -1) into the input, its icon and input mode.
  void resetAccount();
  // The history list: a row for each of the first three entries, to select or delete, and the row
  // for a new account.
  void showScrollView();

  engine::Ref<engine::UIInputField> _phoneNumber;
  engine::Ref<engine::UIButton> _loginButton;
  engine::Ref<engine::UIToggle> _toggleButton;
  engine::Ref<VelqoUI::ActionSelector> _actionYinSiTiShi;  // its way "Show" shows the privacy tip
  engine::Ref<engine::UIButton> _phoneButton;
  engine::Ref<engine::UIButton> _qqButton;
  engine::Ref<engine::UIButton> _weixinButton;
  engine::Ref<engine::UIButton> _iosButton;
  engine::Ref<engine::UIButton> _taptapButton;
  engine::Ref<engine::UIButton> _moreButton;
  engine::Ref<engine::UIButton> _hideMoreButton;
  engine::Ref<engine::UIScrollView> _scrollView;             // the history list
  std::vector<engine::Ref<engine::Transform>> _samplerList;  // its rows
  engine::Ref<engine::Transform> _newTrans;                  // its row for a new account
  engine::Ref<engine::UIButton> _button1;                    // user agreement
  engine::Ref<engine::UIButton> _button2;                    // privacy policy
  engine::Ref<engine::UIButton> _closeButton;
  engine::Ref<engine::UIImage> _iconImage;
  engine::Ref<engine::UIGridLayoutGroup> loginIconGrid;

  int _accountIndex = -1;  // the selected history entry, -1 for none
  Common::LoginType currnetType = Common::LoginType::Phone;

 protected:
  void OnStart() override;

 private:
  static constexpr size_t kHistoryRows = 3;
  void HideHistory();
  // False, with the privacy tip shown, while the agreement toggle is off.
  bool CheckAgreed();
  void ShowIcon();
  // Whole numbers, 11 characters and editable for a phone number; else any text, 30 characters
  // and read-only.
  void ApplyInputMode();
  void SetInputText(const std::string& text);
  void LayoutLoginButtons();
};

}  // namespace VQ::AccountSystem
