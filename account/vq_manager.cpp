#include "account/vq_manager.h"

#include "account/third_login_util.h"
#include "account/vq_account_api.h"

using VQ::AccountSystem::VQAccountApi;

void VqManager::Initialize(std::shared_ptr<VQ::AccountSystem::Common::InitializeConfig> cfg) {
  VQAccountApi::Initialize(std::move(cfg));
}

void VqManager::Login(LoginCallback callback) { VQAccountApi::ShowLogin(std::move(callback)); }

VQ::AccountSystem::VQUserData VqManager::GetUserInfo() {
  VQ::AccountSystem::VQUserData data;
  if (auto account = VQAccountApi::GetCurrnetAccount()) {
    data.vqId = account->vqId();
    data.idType = account->idType();
    data.idValue = account->idValue();
    data.displayName = account->displayName();
    data.sign = account->sign();
    data.realNameId = account->realNameId();
    data.isRealNameUser = account->isRealNameUser();
  }
  return data;
}

void VqManager::ResetAccount(const std::string& vqId) { VQAccountApi::DeleteByVqId(vqId); }

bool VqManager::CheckAgePass(float ageLimit) { return VQAccountApi::CheckAgePass(ageLimit); }

void VqManager::SetLoginUIVisibleListener(BoolCallback callback) {
  VQAccountApi::SetLoginUIVisibleListener(std::move(callback));
}

void VqManager::ResumeLoginUI() { VQAccountApi::ResumeLoginUI(); }

void VqManager::SetLimitUIVisibleListener(BoolCallback callback) {
  VQAccountApi::SetLimitUIVisibleListener(std::move(callback));
}

void VqManager::SetStepRecord(StepCallback callback) { VQAccountApi::SetStepRecord(std::move(callback)); }

VQ::AccountSystem::Common::PayLimitResult VqManager::CheckPayLimit(int32_t payAmount) {
  return VQAccountApi::CheckPayLimit(payAmount);
}

void VqManager::CheckPayLimitWithDialog(int32_t payAmount, BoolCallback callback) {
  VQAccountApi::CheckPayLimitWithDialog(payAmount, std::move(callback));
}

void VqManager::PaySuccess(int32_t payAmount) { VQAccountApi::PaySuccess(payAmount); }

VQ::AccountSystem::Common::TimeLimitResult VqManager::CheckTimeLimit() {
  return VQAccountApi::CheckTimeLimit();
}

void VqManager::CheckTimeLimitWithDialog(BoolCallback callback) {
  VQAccountApi::CheckTimeLimitWithDialog(std::move(callback), false);
}

void VqManager::StartTimelimitCounter(BoolCallback callback) {
  VQAccountApi::StartTimelimitCounter(std::move(callback));
}

void VqManager::WechatShare(const std::string& imgPath, StepCallback succeed, StepCallback failed) {
  VQ::AccountSystem::Account::Third::ThirdLoginUtil::WechatShare(imgPath, std::move(succeed),
                                                                 std::move(failed));
}
