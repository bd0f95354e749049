#pragma once
// The channel SDK plug-in through which a store build is published on Android channels: an
// interface that the platform layer (or a test) installs per runtime. With none installed every
// call does nothing: no exit dialog, channel 0, no listener event ever.
//
// The implementation reports to the one listener set on it, on the main thread, through Raise,
// which logs a listener's throw as an exception (as a native message's receiver would) instead of
// passing it back into the plug-in.
#include <functional>
#include <memory>
#include <string>

namespace engine {

// The channel's user after a login.
struct ChannelUser {
  std::string userId;
  std::string userName;
  std::string token;
  int channelType = 0;
};

// The channel's report on a payment.
struct ChannelPayResult {
  std::string orderId;    // the channel's order
  std::string cpOrderId;  // the game's order id
  std::string extrasParams;
};

// A payment order of the game.
struct ChannelOrder {
  std::string goodsID;
  std::string goodsName;
  std::string goodsDesc;
  std::string quantifier;
  int count = 0;
  std::string cpOrderID;
  float price = 0;
  double amount = 0;
  std::string callbackUrl;
  std::string extrasParams;
};

// The player's role as the channel records it; every field is text.
struct ChannelRole {
  std::string serverID, serverName, gameRoleName, gameRoleID, gameRoleBalance, vipLevel, gameRoleLevel,
      partyName, roleCreateTime, gameRoleGender, gameRolePower, partyId, professionId, profession,
      partyRoleId, partyRoleName, friendlist;
};

enum class ChannelRoleReport { Create, Enter, Update };

class ChannelSdkListener {
 public:
  virtual ~ChannelSdkListener() = default;
  virtual void OnInitSuccess() {}
  virtual void OnInitFailed(const std::string& /*message*/) {}
  virtual void OnLoginSuccess(const ChannelUser& /*user*/) {}
  virtual void OnLoginFailed(const std::string& /*message*/) {}
  virtual void OnLogout() {}
  virtual void OnSwitchAccount() {}
  virtual void OnPaySuccess(const ChannelPayResult& /*result*/) {}
  virtual void OnPayFailed(const ChannelPayResult& /*result*/) {}
  virtual void OnPayCancel(const ChannelPayResult& /*result*/) {}
  virtual void OnExitSuccess() {}
  // Generic notices of the plug-in.
  virtual void OnResult(int /*code*/, const std::string& /*message*/) {}
  virtual void OnExtendResult(int /*code*/, const std::string& /*data*/) {}
  // The channel's own privacy agreement.
  virtual void OnPrivacyAgree() {}
  virtual void OnPrivacyRefuse() {}
};

class ChannelSdk {
 public:
  virtual ~ChannelSdk() = default;

  virtual void Init() = 0;
  virtual void Login() = 0;
  virtual void Logout() = 0;
  virtual void Exit() = 0;
  // The channel shows an exit dialog of its own.
  virtual bool HasExitDialog() = 0;
  virtual int ChannelType() = 0;
  virtual void SubmitRole(ChannelRoleReport report, const ChannelRole& role) = 0;
  virtual void Pay(const ChannelOrder& order, const ChannelRole& role) = 0;
  // Ends the game after the channel's exit.
  virtual void ExitGame() = 0;

  void SetListener(ChannelSdkListener* listener) { listener_ = listener; }
  ChannelSdkListener* listener() const { return listener_; }

  // The installed implementation of the current runtime, or the one that does nothing.
  static ChannelSdk& Get();
  // Replaces the implementation (none: back to the one that does nothing). The listener set on the
  // old one is carried over.
  static void Install(std::shared_ptr<ChannelSdk> sdk);

 protected:
  // Calls f on the listener when one is set; a throw is logged as an exception and goes no further.
  void Raise(const std::function<void(ChannelSdkListener&)>& f);

 private:
  ChannelSdkListener* listener_ = nullptr;
};

}  // namespace engine
