// Script bindings of the account system's facade and its configuration.
#include "account/vq_manager.h"
#include "luabind/registry.h"

namespace {

using VQ::AccountSystem::UserType;
using VQ::AccountSystem::VQUserData;
using VQ::AccountSystem::Common::InitializeConfig;
using VQ::AccountSystem::Common::PayLimitResult;
using VQ::AccountSystem::Common::PayLimitType;
using VQ::AccountSystem::Common::TimeLimitResult;
using VQ::AccountSystem::Common::TimelimitStatus;
using Limits = VQ::AccountSystem::Common::AntiAddictionMetaConfigs::Limits;

// A namespace-scope object, so these bindings are handed over during static initialisation with no
// call from elsewhere. It has internal linkage and nothing outside can name it, so a static
// library link that drops unreferenced objects would lose the whole set; keep this object file in
// the link.
luabind::Registrar reg([](luabind::Binder& b) {
  // The quoted names are the contract with the scripts, spelling included ("AvaliableTimeStart").
  // Renaming a C++ member needs an edit to its pointer alone, while changing a string breaks the
  // scripts that use it. The factory returns a shared_ptr, so script and C++ code can hold the
  // same record and neither has to outlive the other.
  b.Class<Limits>("VQ.AccountSystem.Common.AntiAddictionMetaConfigs.Limits")
      .Factory([] { return std::make_shared<Limits>(); })
      .Field("weekendDay", &Limits::weekendDay)
      .Field("AvaliableTimeStart", &Limits::AvaliableTimeStart)
      .Field("AvaliableTimeEnd", &Limits::AvaliableTimeEnd)
      .Field("TeenPayLimit", &Limits::TeenPayLimit)
      .Field("TeenMonthPayLimit", &Limits::TeenMonthPayLimit)
      .Field("YoungPayLimit", &Limits::YoungPayLimit)
      .Field("YoungMonthPayLimit", &Limits::YoungMonthPayLimit);
  // A shared record: the account system keeps the very object the script filled.
  b.Class<InitializeConfig>("VQ.AccountSystem.Common.InitializeConfig")
      .Factory([] { return std::make_shared<InitializeConfig>(); })
      .Field("url", &InitializeConfig::url)
      .Field("appId", &InitializeConfig::appId)
      .Field("appKey", &InitializeConfig::appKey)
      .Field("verbose", &InitializeConfig::verbose)
      .Field("isCheckAccountNetwork", &InitializeConfig::isCheckAccountNetwork)
      .Field("isAutoLogin", &InitializeConfig::isAutoLogin)
      .Field("timerInterval", &InitializeConfig::timerInterval)
      .Field("teenTimerInterval", &InitializeConfig::teenTimerInterval)
      .Field("limits", &InitializeConfig::limits)
      .Field("isLoginQQ", &InitializeConfig::isLoginQQ)
      .Field("isLoginWeixin", &InitializeConfig::isLoginWeixin)
      .Field("isLoginTaptap", &InitializeConfig::isLoginTaptap)
      .Field("Taptap_ClintID", &InitializeConfig::Taptap_ClintID)
      .Field("isLoginCloseButton", &InitializeConfig::isLoginCloseButton)
      .Field("isShowAuthenticationReminder", &InitializeConfig::isShowAuthenticationReminder)
      .Field("WX_IOS_AppId", &InitializeConfig::WX_IOS_AppId)
      .Field("WX_IOS_AppSecret", &InitializeConfig::WX_IOS_AppSecret)
      .Field("gameName", &InitializeConfig::gameName)
      .Field("platform", &InitializeConfig::platform);
  // No factory is given here, nor for the two result records further down, unlike the
  // configuration records above: this registration offers scripts fields to read on objects they
  // are handed, not a way to build one.
  b.Class<VQUserData>("VQUserData")
      .Field("vqId", &VQUserData::vqId)
      .Field("idType", &VQUserData::idType)
      .Field("idValue", &VQUserData::idValue)
      .Field("displayName", &VQUserData::displayName)
      .Field("realNameId", &VQUserData::realNameId)
      .Field("sign", &VQUserData::sign)
      .Field("isRealNameUser", &VQUserData::isRealNameUser);
  // Each name is tied to its enumerator and not to a number, so reordering the C++ enumeration
  // keeps the script names right. A new enumerator stays unknown to scripts until it gets an entry
  // here.
  b.Enum<UserType>("UserType", {{"Unknown", UserType::Unknown},
                                {"Child", UserType::Child},
                                {"Teen", UserType::Teen},
                                {"Young", UserType::Young},
                                {"Adult", UserType::Adult}});
  // "Child" occurs here and in UserType. They belong to separate enumerations, one a reason for a
  // payment limit and the other a kind of user, so a script must compare a value with the
  // enumeration it came from.
  b.Enum<PayLimitType>("PayLimitType", {{"None", PayLimitType::None},
                                        {"NotRealName", PayLimitType::NotRealName},
                                        {"Child", PayLimitType::Child},
                                        {"ExceedPerTransaction", PayLimitType::ExceedPerTransaction},
                                        {"ExceedPerMonth", PayLimitType::ExceedPerMonth}});
  b.Enum<TimelimitStatus>("TimelimitStatus",
                          {{"None", TimelimitStatus::None}, {"Limit", TimelimitStatus::Limit}});
  b.Class<PayLimitResult>("PayLimitResult")
      .Field("userType", &PayLimitResult::userType)
      .Field("type", &PayLimitResult::type)
      .Field("totalPaidMonth", &PayLimitResult::totalPaidMonth);
  // status() is a member function, so there is no data member for Field to point at. The lambda
  // calls it on each read, and no setter is supplied with it.
  b.Class<TimeLimitResult>("TimeLimitResult")
      .Field("userType", &TimeLimitResult::userType)
      .Property("status", [](const TimeLimitResult& r) { return r.status(); });
  // Functions are bound by address, so each name has to denote a single function: adding an
  // overload to one of them makes its &VqManager:: expression ambiguous unless it is cast to the
  // wanted signature.
  b.Static("VqManager")
      .StaticMethod("Initialize", &VqManager::Initialize)
      .StaticMethod("Login", &VqManager::Login)
      .StaticMethod("GetUserInfo", &VqManager::GetUserInfo)
      .StaticMethod("ResetAccount", &VqManager::ResetAccount)
      .StaticMethod("SetLoginUIVisibleListener", &VqManager::SetLoginUIVisibleListener)
      .StaticMethod("ResumeLoginUI", &VqManager::ResumeLoginUI)
      .StaticMethod("SetLimitUIVisibleListener", &VqManager::SetLimitUIVisibleListener)
      .StaticMethod("SetStepRecord", &VqManager::SetStepRecord)
      .StaticMethod("CheckAgePass", &VqManager::CheckAgePass)
      .StaticMethod("CheckPayLimit", &VqManager::CheckPayLimit)
      .StaticMethod("CheckPayLimitWithDialog", &VqManager::CheckPayLimitWithDialog)
      .StaticMethod("PaySuccess", &VqManager::PaySuccess)
      .StaticMethod("CheckTimeLimit", &VqManager::CheckTimeLimit)
      .StaticMethod("CheckTimeLimitWithDialog", &VqManager::CheckTimeLimitWithDialog)
      .StaticMethod("StartTimelimitCounter", &VqManager::StartTimelimitCounter)
      .StaticMethod("WechatShare", &VqManager::WechatShare);
});

}  // namespace
