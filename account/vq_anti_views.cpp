#include "account/vq_anti_views.h"

#include "account/account_utils.h"
#include "account/vq_account.h"
#include "account/vq_account_api.h"
#include "account/vq_account_loading_view.h"
#include "account/vq_account_network.h"
#include "engine/base/runtime.h"
#include "engine/base/utf.h"
#include "engine/platform/native_bridge.h"
#include "engine/scene/registry.h"

namespace VQ::AccountSystem {

namespace {

const engine::Registrar kRegister([] {
  engine::Register<VQAntiReminderView>(VQAntiReminderView::kViewName)
      .Base<View>()
      .Field("_btnLogin", &VQAntiReminderView::_btnLogin);
  engine::Register<VQAntiRegisterView>(VQAntiRegisterView::kViewName)
      .Base<View>()
      .Field("_inputName", &VQAntiRegisterView::_inputName)
      .Field("_inputCode", &VQAntiRegisterView::_inputCode)
      .Field("_bindButton", &VQAntiRegisterView::_bindButton)
      .Field("_circleBg", &VQAntiRegisterView::_circleBg)
      .Field("_circle", &VQAntiRegisterView::_circle)
      .Method("ShowLoading", &VQAntiRegisterView::ShowLoading)
      .Method("HideLoading", &VQAntiRegisterView::HideLoading);
});

void Alert(std::string title, std::string message) {
  engine::AlertDialogs::Get().Show({std::move(title), std::move(message), "确定", "", nullptr, nullptr});
}

}  // namespace

void VQAntiReminderView::OnStart() {
  if (engine::UIButton* b = _btnLogin.get())
    b->onClick().AddListener([] { VQAccountApi::OpenAntiRegisterUI(); });
}

void VQAntiRegisterView::OnStart() {
  if (engine::UIButton* b = _bindButton.get()) {
    engine::Ref<VQAntiRegisterView> self(this);
    b->onClick().AddListener([self] {
      if (VQAntiRegisterView* v = self.get()) v->Verify();
    });
  }
}

void VQAntiRegisterView::OnUpdate() {
  engine::SceneObject* bg = _circleBg.get();
  if (bg && bg->activeSelf()) VQAccountLoadingView::Spin(_circle.get());
}

void VQAntiRegisterView::InitializeOnOpen() {
  HideLoading();
  VQAccountApi::RecordStep(Common::RecordStepName::AuthenticationShow);
}

void VQAntiRegisterView::ShowLoading() {
  if (engine::SceneObject* bg = _circleBg.get()) bg->SetActive(true);
}

void VQAntiRegisterView::HideLoading() {
  if (engine::SceneObject* bg = _circleBg.get()) bg->SetActive(false);
}

void VQAntiRegisterView::Verify() {
  const std::string number = _inputCode ? engine::Utf16ToUtf8(_inputCode->text()) : std::string();
  const std::string name = _inputName ? engine::Utf16ToUtf8(_inputName->text()) : std::string();
  if (!Utils::CheckIdCardNumberFormat(number)) {
    Alert("身份证号错误", "请输入正确的身份证号");
    return;
  }
  if (!Utils::CheckRealNameFormat(name)) {
    Alert("名字错误", "请输入正确的名字");
    return;
  }
  ShowLoading();
  engine::Ref<VQAntiRegisterView> self(this);
  VQAccountNetwork::CheckRealName(number, name, [self](const CheckRealNameResponse& check) {
    if (!check.isSuccess()) {
      if (VQAntiRegisterView* v = self.get()) v->HideLoading();
      Alert("认证失败", VQAccountApi::GetErrorStrings(static_cast<int>(check.errcode), check.errmsg));
      return;
    }
    const std::string realNameId = check.result.realNameId;
    VQAccountNetwork::BindRealNameId(
        VQAccountManager::currentAccountId(), realNameId, [self, realNameId](const CommonResponse& bind) {
          if (bind.isSuccess()) {
            VQAccountManager::UpdateAccountRealName(realNameId);
            VQAccountApi::OpenLoadingUIByLocalCheck();
            VQAccountApi::RecordStep(Common::RecordStepName::AuthenticationSuccess);
            if (VQAntiRegisterView* v = self.get()) v->HideLoading();
            return;
          }
          if (VQAntiRegisterView* v = self.get()) v->HideLoading();
          Alert("认证绑定失败", VQAccountApi::GetErrorStrings(static_cast<int>(bind.errcode), bind.errmsg));
          if (bind.errmsg == "novqid") {
            VQAccountManager::DeleteByVqId(VQAccountManager::currentAccountId());
            VQAccountApi::OpenAccountUI();
          }
        });
  });
}

}  // namespace VQ::AccountSystem
