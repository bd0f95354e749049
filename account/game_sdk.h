#pragma once
// The scripts' single entry to what lies outside the game: the channel SDK, the application's own
// native code (through AndroidCustomer, or IOSCustomer on iOS, as the application's platform
// says), and the fixed facades of services this build does not include (they store callbacks,
// answer fixed values or do nothing). The component sits on the scene object tagged "GameSDK",
// which also takes the native side's replies as messages. Main thread only.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/android_customer.h"
#include "engine/base/component.h"
#include "engine/platform/channel_sdk.h"
#include "engine/platform/native_bridge.h"

// Constants for scripts.
class GameSDKConfig {
 public:
  static constexpr const char* PackageName = "com.velqo.kpx";
};

// A class of the store plug-in's records; scripts see it, it has no members.
class GamePurchase {};

class GameSDK : public engine::Component, public engine::MessageReceiver {
 public:
  static constexpr const char* kTag = "GameSDK";
  static constexpr const char* ANDROID_UTILS_CLASS_NAME = AndroidCustomer::ANDROID_UTILS_CLASS_NAME;

  using StringCallback = std::function<void(const std::string&)>;
  using OptionalStringCallback = std::function<void(const std::optional<std::string>&)>;
  using BoolStringCallback = std::function<void(bool, const std::string&)>;
  using BoolBoolCallback = std::function<void(bool, bool)>;
  using AdsEvent = std::function<void(const std::string& event, const std::string& param1,
                                      const std::string& param2, int)>;

  // The listener given to the channel SDK: a component on its own kept scene object.
  class SdkEventHandler : public engine::Component, public engine::ChannelSdkListener {
   public:
    BoolStringCallback onLogin;
    StringCallback onLogout;
    StringCallback onExit;
    std::function<void(const std::string& status, const std::string& result)> onPay;
    std::function<void(bool)> onInit;

    void OnInitSuccess() override;
    void OnInitFailed(const std::string& message) override;
    void OnLoginSuccess(const engine::ChannelUser& user) override;
    void OnLoginFailed(const std::string& message) override;
    void OnLogout() override;
    void OnSwitchAccount() override;
    void OnPaySuccess(const engine::ChannelPayResult& result) override;
    void OnPayFailed(const engine::ChannelPayResult& result) override;
    void OnPayCancel(const engine::ChannelPayResult& result) override;
    void OnExitSuccess() override;

   protected:
    void OnDestroy() override;
  };

  // The second advertising facade's init listener.
  class TopOnInitListener {
   public:
    BoolStringCallback onInitCallBack;
    void initSuccess() {
      if (onInitCallBack) onInitCallBack(true, {});
    }
    void initFail(const std::string& message) {
      if (onInitCallBack) onInitCallBack(false, message);
    }
  };

  // Build settings of the QQ group link: the default group key (32 letters, digits or
  // underscores) and the host of the group-join page.
  static std::string qqGroupDefaultKey;
  static std::string qqGroupLinkHost;

  // The component on the object tagged "GameSDK" (added when missing), else one on a new object
  // "GameSDK" given that tag; either object is kept across scene loads.
  static GameSDK* INSTANCE();

  // ---- fields ----
  OptionalStringCallback onPermissionRequestCallBack;
  bool isRoutPingFinished = false;
  bool isBestRoutFound = false;
  std::string rewardedAdUnitId;
  bool isMaxAdsRewardedAdInit = false;
  bool isRewardedAdAutoRetry = true;
  AdsEvent onMaxAdsEvent;
  bool isSdkInit = false;
  bool isSdkLoginPending = false;
  std::string topOnAdsPlacementId;
  AdsEvent onTopOnAdsEvent;
  std::optional<TopOnInitListener> topOnInitListener;
  bool isTopOnAdsRewardedAdInit = false;
  std::string facebookUserId, facebookUserName, facebookEmail;

  // The listener, made on first use.
  SdkEventHandler* sdkEventHandler();

  // ---- channel SDK ----
  void SdkInit();
  void SdkLogin(BoolStringCallback loginCallback, StringCallback logoutCallback);
  void SdkLogout(StringCallback logoutCallback);
  // False, calling nothing, when not forced and the channel has no exit dialog of its own.
  bool SdkExit(StringCallback exitCallback, bool force);
  // A role table lacking one of the eight required keys throws std::invalid_argument naming it.
  void SdkSetRoleData(const std::string& type, const std::optional<Segmentation>& role);
  void SdkPay(float price, double amount, int count, const std::string& orderId, const std::string& itemId,
              const std::string& itemName, const std::string& itemDesc, const std::string& extraInfo,
              const std::string& quantifier, const std::string& callbackUrl,
              std::function<void(const std::string&, const std::string&)> payCallback,
              const std::optional<Segmentation>& role);
  int SdkGetChannel();

  // The role record of a role report (throws std::invalid_argument for a missing required key) and
  // of a payment (every key optional).
  static engine::ChannelRole RoleOfReport(const std::optional<Segmentation>& role);
  static engine::ChannelRole RoleOfPayment(const std::optional<Segmentation>& role);
  // The records as the scripts and the log see them.
  static std::string UserJson(const engine::ChannelUser& user);
  static std::string PayResultJson(const engine::ChannelPayResult& result);
  static std::string OrderJson(const engine::ChannelOrder& order);

  // ---- native services, guarded: a failing bridge gives the fallback ----
  void CountlyInit(const std::string& serverUrl, const std::string& appKey, const std::string& deviceID);
  void CountlyRecordEvent(const std::string& eventKey, int count);
  void CountlyRecordEvent(const std::string& eventKey, int count,
                          const std::optional<Segmentation>& segmentation);
  void CountlyRecordEvent(const std::string& eventKey, int count,
                          const std::optional<Segmentation>& segmentation, double sum);
  void CountlySetEventQueneSize(int size);
  void CountlySetLoggingEnable(bool enableLogging);
  bool CheckPermissions(const std::string& permissions);  // true on failure
  bool RequestPermissions(const std::string& permissions, OptionalStringCallback callback);
  void ShowPermissionSetting();
  void OnPermissionsRequest(const std::string& jsonResponse);
  std::string GetDeviceID();         // "" on failure
  std::string GetCountryCode();      // "CN" on failure
  std::string GetNetOperatorName();  // "" on failure
  void ShowOKMessage(const std::string& title, const std::string& message, const std::string& okText);
  void StartActivity(const std::string& uri, bool newTask);
  void JoinQQGroup(const std::string& key);
  static std::string QQGroupLink(const std::string& key);
  // Device features: on Android the bridge's answer, a failing bridge raising NativeCallError; on
  // other platforms false (said once per check in a runtime).
  bool IsChromeOS();
  bool IsGooglePlayGamesOnPC();
  bool HasKeyBoard();
  // The native ping's reply (a JSON object with "Url" and "PingTime").
  void OnAndroidPingCallBack(const std::string& json);

  // ---- advertising facades ----
  void MaxAdsInit(const std::string& sdkKey, const std::string& rewardedAdUnitId, const std::string& userId,
                  AdsEvent callback);
  void MaxAdsInitRewardedAd() { isMaxAdsRewardedAdInit = true; }
  bool IsMaxAdsRewardedAdReady(const std::string&) { return true; }
  void MaxAdsShowRewardedAd(const std::string& adUnitId);
  void MaxAdsSetRewardedAdAutoRetry(bool retry) { isRewardedAdAutoRetry = retry; }
  void TopOnAdsInit(const std::string& appId, const std::string& appKey, const std::string& placementId,
                    bool isDebug, AdsEvent callback);
  void TopOnAdsInitRewardedAd() { isTopOnAdsRewardedAdInit = true; }
  bool IsTopOnAdsRewardedAdReady(const std::string&) { return true; }
  void TopOnAdsShowRewardedAd(const std::string& placementId);
  void TopOnAdsShowRewardedAdWithScene(const std::string& scene, const std::string& placementId);

  // ---- store, payment, sharing and social-login facades: callbacks stored, replies passed on ----
  void AppleStoreQueryDetails(const std::string& productIds, StringCallback callback);
  void AppleStorePurchase(const std::string& productId, StringCallback callback);
  void GPStoreInit(const std::string& publicKey, StringCallback callback);
  void GPStoreQueryDetails(const std::string& skus, StringCallback callback);
  void GPStoreQueryPurchases(StringCallback callback);
  void GPStorePurchase(const std::string& sku, StringCallback callback);
  void GPStoreConsume(const std::string& purchaseToken, StringCallback callback);
  void OnAppleStoreQueryDetailsFinish(const std::string& reply) { Pass(onAppleStoreQueryDetails_, reply); }
  void OnAppleStorePurchaseFinish(const std::string& reply) { Pass(onAppleStorePurchase_, reply); }
  void OnGPStoreInitFinish(const std::string& reply) { Pass(onGPStoreInit_, reply); }
  void OnGPStoreQueryDetailsFinish(const std::string& reply) { Pass(onGPStoreQueryDetails_, reply); }
  void OnGPStoreQueryPurchasesFinish(const std::string& reply) { Pass(onGPStoreQueryPurchases_, reply); }
  void OnGPStorePurchaseFinish(const std::string& reply) { Pass(onGPStorePurchase_, reply); }
  void OnGPStoreConsumeFinish(const std::string& reply) { Pass(onGPStoreConsume_, reply); }

  bool StartAlipay(const std::string& purchaseInfo, BoolStringCallback callback);
  bool StartWXPay(const std::string& purchaseInfo, BoolStringCallback callback);
  void OnAlipayPurchaseSuccess(const std::string& text) { Pass(onAlipay_, true, text); }
  void OnAlipayPurchaseFailed(const std::string& text) { Pass(onAlipay_, false, text); }
  void OnWXPayPurchaseSuccess(const std::string& text) { Pass(onWXPay_, true, text); }
  void OnWXPayPurchaseFailed(const std::string& text) { Pass(onWXPay_, false, text); }

  void WXShareImage(BoolStringCallback callback, const std::string& imagePath, int shareType, int thumbWidth,
                    int thumbHeight);
  void OnWxShareSuccess(const std::string& text) { Pass(onWxShare_, true, text); }
  void OnWxShareFailed(const std::string& text) { Pass(onWxShare_, false, text); }

  void FacebookInit(BoolBoolCallback callback) { onFacebookInit_ = std::move(callback); }
  void FacebookLogin(BoolStringCallback callback) { onFacebookLogin_ = std::move(callback); }
  void FacebookLoginForPublish(BoolStringCallback callback) {
    onFacebookLoginForPublish_ = std::move(callback);
  }
  void FacebookLogout(const std::function<void()>& onLogout) {
    if (onLogout) onLogout();
  }
  bool IsGPGamesConnected() { return false; }

  // The native side's replies.
  bool ReceiveMessage(std::string_view method, const std::string& argument) override;

  // The facade operations that do nothing, by name (scripts may call them with any arguments).
  static const std::vector<std::string_view>& NoEffectFacades();

 protected:
  void OnCreate() override;
  void OnUpdate() override;
  void OnDestroy() override;

 private:
  template <class F, class... A>
  static void Pass(const F& callback, const A&... args) {
    if (callback) callback(args...);
  }
  void RaiseMaxAdsEvent(const std::string& name, const std::string& param1, const std::string& param2);
  void RaiseTopOnAdsEvent(const std::string& name, const std::string& param1, const std::string& param2);
  static void Raise(const AdsEvent& callback, const std::string& name, const std::string& param1,
                    const std::string& param2);
  bool DeviceFeature(const char* check, bool (AndroidCustomer::*ask)());

  engine::Ref<SdkEventHandler> sdkEventHandler_;
  bool initRetry_ = false;
  StringCallback onAppleStoreQueryDetails_, onAppleStorePurchase_, onGPStoreInit_, onGPStoreQueryDetails_,
      onGPStoreQueryPurchases_, onGPStorePurchase_, onGPStoreConsume_;
  BoolStringCallback onAlipay_, onWXPay_, onWxShare_, onFacebookLogin_, onFacebookLoginForPublish_;
  BoolBoolCallback onFacebookInit_;
};
