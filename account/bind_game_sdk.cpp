// Script bindings of the SDK facade and the two native bridges.
#include "account/game_sdk.h"
#include "account/ios_customer.h"
#include "luabind/registry.h"

namespace {

using luabind::LuaTableRef;

// A script table as text pairs in the table's order; none for nil.
std::optional<Segmentation> Pairs(const LuaTableRef& t) {
  // Nil and {} stay apart here. AndroidCustomer sends no map for the first and an empty map for
  // the second.
  if (!t) return std::nullopt;
  Segmentation pairs;
  // Pairs are appended as the walk meets them, and the list keeps that order where a map would
  // sort or hash it. A table with the one entry stage = "3" becomes the single pair ("stage",
  // "3").
  t.ForEach<std::string, std::string>(
      [&](const std::string& k, const std::string& v) { pairs.emplace_back(k, v); });
  return pairs;
}

// Bridge operations are bound on a class bound by pointer (one per runtime).
template <class B, class C>
void BindCountly(B& b) {
  // The overloads are wrapped in lambdas because the address of an overloaded method is ambiguous.
  // Their argument lists tell them apart: key and count alone, or followed by a number, by a
  // table, or by a table and a number. The methods below them are bound by address, so giving one
  // of those an overload in a bridge class stops this template from compiling.
  b.Method("CountlyRecordEvent",
           [](C& c, const std::string& key, int count) { c.CountlyRecordEvent(key, count); })
      .Method("CountlyRecordEvent", [](C& c, const std::string& key, int count,
                                       double sum) { c.CountlyRecordEvent(key, count, sum); })
      .Method("CountlyRecordEvent", [](C& c, const std::string& key, int count,
                                       const LuaTableRef& t) { c.CountlyRecordEvent(key, count, Pairs(t)); })
      .Method("CountlyRecordEvent", [](C& c, const std::string& key, int count, const LuaTableRef& t,
                                       double sum) { c.CountlyRecordEvent(key, count, Pairs(t), sum); })
      .Method("CountlySetEventQueneSize", &C::CountlySetEventQueneSize)
      .Method("GetDeviceID", &C::GetDeviceID)
      .Method("GetCountryCode", &C::GetCountryCode)
      .Method("GetNetOperatorName", &C::GetNetOperatorName);
}

// Nothing refers to reg by name; constructing it hands this lambda to the registry. The quoted
// names are the ones scripts use, so changing a string breaks the scripts that call it, while a
// renamed C++ member needs only its pointer updated here. Methods whose types cross unchanged are
// bound by address, and lambdas step in where a table must become pairs, an overload must be
// picked or a value must be copied.
luabind::Registrar reg([](luabind::Binder& b) {
  // Only a getter is given, and it builds a new string on each read.
  b.Class<GameSDKConfig>("GameSDKConfig").StaticProperty("PackageName", [] {
    return std::string(GameSDKConfig::PackageName);
  });
  // Registers the type's name alone; this call adds no members to it.
  b.Class<GamePurchase>("GamePurchase");

  // Kept in a variable because BindCountly adds more methods to the same class after the chain
  // below.
  auto android = b.Class<AndroidCustomer>("AndroidCustomer");
  // The class name constants are C strings, so each getter wraps its own in std::string. Ping and
  // Pings take their callbacks as std::function, and Pings may run its callback before it returns:
  // a call made while a batch is in flight gets false and three empty values at once. The four
  // ping properties return copies, because a lambda without a stated return type drops the
  // reference. A script can therefore keep or edit a list without touching the running batch;
  // entries of pingTimeList read -99 until their reply arrives.
  android.StaticProperty("INSTANCE", &AndroidCustomer::INSTANCE)
      .StaticProperty("ANDROID_COUNTLY_CLASS_NAME",
                      [] { return std::string(AndroidCustomer::ANDROID_COUNTLY_CLASS_NAME); })
      .StaticProperty("ANDROID_UTILS_CLASS_NAME",
                      [] { return std::string(AndroidCustomer::ANDROID_UTILS_CLASS_NAME); })
      .StaticProperty("ANDROID_PERMISSION_CLASS_NAME",
                      [] { return std::string(AndroidCustomer::ANDROID_PERMISSION_CLASS_NAME); })
      .StaticProperty("ANDROID_LOCALNOTIFY_CLASS_NAME",
                      [] { return std::string(AndroidCustomer::ANDROID_LOCALNOTIFY_CLASS_NAME); })
      .StaticProperty("ANDROID_ENGINE_PLAYER",
                      [] { return std::string(AndroidCustomer::ANDROID_ENGINE_PLAYER); })
      .Method("CountlyInit", &AndroidCustomer::CountlyInit)
      .Method("CountlySetLoggingEnable", &AndroidCustomer::CountlySetLoggingEnable)
      .Method("ShowMessageOK", &AndroidCustomer::ShowMessageOK)
      .Method("StartActivity", &AndroidCustomer::StartActivity)
      .Method("Ping", &AndroidCustomer::Ping)
      .Method("Pings", &AndroidCustomer::Pings)
      .Method("OnPingCallBack", &AndroidCustomer::OnPingCallBack)
      .Method("CheckPermissions", &AndroidCustomer::CheckPermissions)
      .Method("RequestPermissions", &AndroidCustomer::RequestPermissions)
      .Method("ShowPermissionSetting", &AndroidCustomer::ShowPermissionSetting)
      .Method("RegisterLocalNotify", &AndroidCustomer::RegisterLocalNotify)
      .Method("UnRegisterLocalNotify", &AndroidCustomer::UnRegisterLocalNotify)
      .Method("IsChromeOS", &AndroidCustomer::IsChromeOS)
      .Method("IsGooglePlayGamesOnPC", &AndroidCustomer::IsGooglePlayGamesOnPC)
      .Method("HasKeyboard", &AndroidCustomer::HasKeyboard)
      .Property("pingList", [](AndroidCustomer& a) { return a.pingList(); })
      .Property("pingTimeList", [](AndroidCustomer& a) { return a.pingTimeList(); })
      .Property("pingDelayList", [](AndroidCustomer& a) { return a.pingDelayList(); })
      .Property("pingUrl", [](AndroidCustomer& a) { return a.pingUrl(); });
  // Both template arguments are spelled out: C appears in no parameter, so it cannot be deduced,
  // and B stands before it in the list.
  BindCountly<decltype(android), AndroidCustomer>(android);

  // No platform condition surrounds either bridge, so both class names are registered wherever
  // this lambda runs.
  auto ios = b.Class<IOSCustomer>("IOSCustomer");
  // The analytics start is called InitCountly here but CountlyInit on AndroidCustomer and GameSDK,
  // so a script that talks to a bridge directly has to use the matching name.
  // CountlySetLoggingEnable is likewise bound on the other two classes and not on this one.
  ios.StaticProperty("INSTANCE", &IOSCustomer::INSTANCE)
      .Method("InitCountly", &IOSCustomer::InitCountly)
      .Method("IAPRequestProduct", &IOSCustomer::IAPRequestProduct)
      .Method("IAPSendPayRequest", &IOSCustomer::IAPSendPayRequest);
  // Sharing the template keeps the common method names and argument lists the same on both
  // bridges. A method added to it must exist in both classes, or this file no longer compiles.
  BindCountly<decltype(ios), IOSCustomer>(ios);

  // Unlike the bridges, this class is bound with engine::Component as a second type. The variable
  // is needed after the chain, where a loop adds each name from NoEffectFacades with an empty
  // handler. That handler takes the raw lua_State, so no argument is converted or checked, and it
  // returns nothing to the script.
  auto sdk = b.Class<GameSDK, engine::Component>("GameSDK");
  // Fields are bound as plain data members, with no accessor of GameSDK in between.
  // CountlyRecordEvent has three forms here and lacks the bridges' form of key, count and sum: a
  // sum without a table goes as (key, 1, nil, 2.5), where Pairs turns nil into none. Some names
  // differ from the bridge's own, such as HasKeyBoard against HasKeyboard and ShowOKMessage
  // against ShowMessageOK, and Lua names are case-sensitive.
  sdk.StaticProperty("INSTANCE", &GameSDK::INSTANCE)
      // state
      .Field("isRoutPingFinished", &GameSDK::isRoutPingFinished)
      .Field("isBestRoutFound", &GameSDK::isBestRoutFound)
      .Field("rewardedAdUnitId", &GameSDK::rewardedAdUnitId)
      .Field("isMaxAdsRewardedAdInit", &GameSDK::isMaxAdsRewardedAdInit)
      .Field("isRewardedAdAutoRetry", &GameSDK::isRewardedAdAutoRetry)
      .Field("isSdkInit", &GameSDK::isSdkInit)
      .Field("isSdkLoginPending", &GameSDK::isSdkLoginPending)
      .Field("topOnAdsPlacementId", &GameSDK::topOnAdsPlacementId)
      .Field("isTopOnAdsRewardedAdInit", &GameSDK::isTopOnAdsRewardedAdInit)
      .Field("facebookUserId", &GameSDK::facebookUserId)
      .Field("facebookUserName", &GameSDK::facebookUserName)
      .Field("facebookEmail", &GameSDK::facebookEmail)
      // channel SDK
      .Method("SdkInit", &GameSDK::SdkInit)
      .Method("SdkLogin", &GameSDK::SdkLogin)
      .Method("SdkLogout", &GameSDK::SdkLogout)
      .Method("SdkExit", &GameSDK::SdkExit)
      .Method("SdkSetRoleData", [](GameSDK& s, const std::string& type,
                                   const LuaTableRef& role) { s.SdkSetRoleData(type, Pairs(role)); })
      .Method("SdkPay",
              [](GameSDK& s, float price, double amount, int count, const std::string& orderId,
                 const std::string& itemId, const std::string& itemName, const std::string& itemDesc,
                 const std::string& extraInfo, const std::string& quantifier, const std::string& callbackUrl,
                 std::function<void(const std::string&, const std::string&)> payCallback,
                 const LuaTableRef& role) {
                // Arguments are passed on by position. The seven strings from orderId to
                // callbackUrl share one type, so swapping two of them still compiles and sends the
                // wrong data; keep this order, the lambda's parameters and SdkPay in step. The
                // callback arrives by value and is moved on, so it must not be used after this
                // call. The role table comes last and may be nil, which reaches SdkPay as none.
                s.SdkPay(price, amount, count, orderId, itemId, itemName, itemDesc, extraInfo, quantifier,
                         callbackUrl, std::move(payCallback), Pairs(role));
              })
      .Method("SdkGetChannel", &GameSDK::SdkGetChannel)
      // native services
      .Method("CountlyInit", &GameSDK::CountlyInit)
      .Method("CountlyRecordEvent",
              [](GameSDK& s, const std::string& key, int count) { s.CountlyRecordEvent(key, count); })
      .Method("CountlyRecordEvent", [](GameSDK& s, const std::string& key, int count,
                                       const LuaTableRef& t) { s.CountlyRecordEvent(key, count, Pairs(t)); })
      .Method("CountlyRecordEvent", [](GameSDK& s, const std::string& key, int count, const LuaTableRef& t,
                                       double sum) { s.CountlyRecordEvent(key, count, Pairs(t), sum); })
      .Method("CountlySetEventQueneSize", &GameSDK::CountlySetEventQueneSize)
      .Method("CountlySetLoggingEnable", &GameSDK::CountlySetLoggingEnable)
      .Method("CheckPermissions", &GameSDK::CheckPermissions)
      .Method("RequestPermissions", &GameSDK::RequestPermissions)
      .Method("ShowPermissionSetting", &GameSDK::ShowPermissionSetting)
      .Method("OnPermissionsRequest", &GameSDK::OnPermissionsRequest)
      .Method("GetDeviceID", &GameSDK::GetDeviceID)
      .Method("GetCountryCode", &GameSDK::GetCountryCode)
      .Method("GetNetOperatorName", &GameSDK::GetNetOperatorName)
      .Method("ShowOKMessage", &GameSDK::ShowOKMessage)
      .Method("StartActivity", &GameSDK::StartActivity)
      .Method("JoinQQGroup", &GameSDK::JoinQQGroup)
      .Method("IsChromeOS", &GameSDK::IsChromeOS)
      .Method("IsGooglePlayGamesOnPC", &GameSDK::IsGooglePlayGamesOnPC)
      .Method("HasKeyBoard", &GameSDK::HasKeyBoard)
      .Method("OnAndroidPingCallBack", &GameSDK::OnAndroidPingCallBack)
      // advertising
      .Method("MaxAdsInit", &GameSDK::MaxAdsInit)
      .Method("MaxAdsInitRewardedAd", &GameSDK::MaxAdsInitRewardedAd)
      .Method("IsMaxAdsRewardedAdReady", &GameSDK::IsMaxAdsRewardedAdReady)
      .Method("MaxAdsShowRewardedAd", &GameSDK::MaxAdsShowRewardedAd)
      .Method("MaxAdsSetRewardedAdAutoRetry", &GameSDK::MaxAdsSetRewardedAdAutoRetry)
      .Method("TopOnAdsInit", &GameSDK::TopOnAdsInit)
      .Method("TopOnAdsInitRewardedAd", &GameSDK::TopOnAdsInitRewardedAd)
      .Method("IsTopOnAdsRewardedAdReady", &GameSDK::IsTopOnAdsRewardedAdReady)
      .Method("TopOnAdsShowRewardedAd", &GameSDK::TopOnAdsShowRewardedAd)
      .Method("TopOnAdsShowRewardedAdWithScene", &GameSDK::TopOnAdsShowRewardedAdWithScene)
      // stores, payments, sharing, social login
      .Method("AppleStoreQueryDetails", &GameSDK::AppleStoreQueryDetails)
      .Method("AppleStorePurchase", &GameSDK::AppleStorePurchase)
      .Method("GPStoreInit", &GameSDK::GPStoreInit)
      .Method("GPStoreQueryDetails", &GameSDK::GPStoreQueryDetails)
      .Method("GPStoreQueryPurchases", &GameSDK::GPStoreQueryPurchases)
      .Method("GPStorePurchase", &GameSDK::GPStorePurchase)
      .Method("GPStoreConsume", &GameSDK::GPStoreConsume)
      .Method("OnAppleStoreQueryDetailsFinish", &GameSDK::OnAppleStoreQueryDetailsFinish)
      .Method("OnAppleStorePurchaseFinish", &GameSDK::OnAppleStorePurchaseFinish)
      .Method("OnGPStoreInitFinish", &GameSDK::OnGPStoreInitFinish)
      .Method("OnGPStoreQueryDetailsFinish", &GameSDK::OnGPStoreQueryDetailsFinish)
      .Method("OnGPStoreQueryPurchasesFinish", &GameSDK::OnGPStoreQueryPurchasesFinish)
      .Method("OnGPStorePurchaseFinish", &GameSDK::OnGPStorePurchaseFinish)
      .Method("OnGPStoreConsumeFinish", &GameSDK::OnGPStoreConsumeFinish)
      .Method("StartAlipay", &GameSDK::StartAlipay)
      .Method("StartWXPay", &GameSDK::StartWXPay)
      .Method("OnAlipayPurchaseSuccess", &GameSDK::OnAlipayPurchaseSuccess)
      .Method("OnAlipayPurchaseFailed", &GameSDK::OnAlipayPurchaseFailed)
      .Method("OnWXPayPurchaseSuccess", &GameSDK::OnWXPayPurchaseSuccess)
      .Method("OnWXPayPurchaseFailed", &GameSDK::OnWXPayPurchaseFailed)
      .Method("WXShareImage", &GameSDK::WXShareImage)
      .Method("OnWxShareSuccess", &GameSDK::OnWxShareSuccess)
      .Method("OnWxShareFailed", &GameSDK::OnWxShareFailed)
      .Method("FacebookInit", &GameSDK::FacebookInit)
      .Method("FacebookLogin", &GameSDK::FacebookLogin)
      .Method("FacebookLoginForPublish", &GameSDK::FacebookLoginForPublish)
      .Method("FacebookLogout", &GameSDK::FacebookLogout)
      .Method("IsGPGamesConnected", &GameSDK::IsGPGamesConnected);
  // Facades of services this build leaves out: any arguments, no effect.
  for (std::string_view name : GameSDK::NoEffectFacades()) sdk.Method(name, [](GameSDK&, lua_State*) {});
});

}  // namespace
