#pragma once
// The scripts' face of the account system: static operations forwarding to VQAccountApi.
#include <functional>
#include <memory>
#include <string>

#include "account/account_common.h"

namespace VQ::AccountSystem {

// The current account as GetUserInfo gives it.
struct VQUserData {
  std::string vqId;
  std::string idType;
  std::string idValue;
  std::string displayName;
  std::string realNameId;
  std::string sign;
  bool isRealNameUser = false;
};

}  // namespace VQ::AccountSystem

class VqManager {
 public:
  using LoginCallback = std::function<void(const std::string& vqId, const std::string& sign)>;
  using BoolCallback = std::function<void(bool)>;
  using StepCallback = std::function<void(const std::string&)>;

  static void Initialize(std::shared_ptr<VQ::AccountSystem::Common::InitializeConfig> cfg);
  static void Login(LoginCallback callback);
  // The current account's record; an empty one when there is none.
  static VQ::AccountSystem::VQUserData GetUserInfo();
  static void ResetAccount(const std::string& vqId);
  static void SetLoginUIVisibleListener(BoolCallback callback);
  static void ResumeLoginUI();
  static void SetLimitUIVisibleListener(BoolCallback callback);
  static void SetStepRecord(StepCallback callback);
  // Whether the current account's age reaches ageLimit; false without an account or birthday.
  static bool CheckAgePass(float ageLimit);
  // The limits for minors: a payment's class and its notice, a payment's upload, the hour's status
  // and its notice, and the timer that counts the time played.
  static VQ::AccountSystem::Common::PayLimitResult CheckPayLimit(int32_t payAmount);
  static void CheckPayLimitWithDialog(int32_t payAmount, BoolCallback callback);
  static void PaySuccess(int32_t payAmount);
  static VQ::AccountSystem::Common::TimeLimitResult CheckTimeLimit();
  static void CheckTimeLimitWithDialog(BoolCallback callback);
  static void StartTimelimitCounter(BoolCallback callback);
  static void WechatShare(const std::string& imgPath, StepCallback succeed, StepCallback failed);
};
