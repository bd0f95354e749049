/*
 * Carries the game's requests to the channel SDK and the Android and iOS bridges, and brings the
 * replies back through stored callbacks. One component that survives scene loads holds the state,
 * and a second object listens to the channel. An operation stores its callback before it makes its
 * call, since a reply may arrive inside that call. Channel replies come as listener events, while
 * other native replies arrive by name through ReceiveMessage. A login asked for before
 * initialisation has succeeded waits in a flag until it has. Structured replies reach callbacks as
 * JSON text.
 */
#include "account/game_sdk.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <charconv>
#include <set>
#include <stdexcept>
#include <utility>

#include "account/ios_customer.h"
#include "core/game_main_thread.h"
#include "core/game_time.h"
#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/platform/app.h"
#include "engine/scene/registry.h"

#ifndef VELQO_QQ_GROUP_KEY
// A build can define this macro or the next one beforehand to put its own value in place.
#define VELQO_QQ_GROUP_KEY "VelqoQQGroupDefaultKey_000000000"
#endif
#ifndef VELQO_QQ_GROUP_HOST
#define VELQO_QQ_GROUP_HOST "https://qm.qq.com"
#endif

// Plain static strings, so they can also be changed while running; QQGroupLink reads both afresh
// on each call.
std::string GameSDK::qqGroupDefaultKey = VELQO_QQ_GROUP_KEY;
std::string GameSDK::qqGroupLinkHost = VELQO_QQ_GROUP_HOST;

namespace {

using Json = nlohmann::ordered_json;

// Read through get() and tested for null before use; when it gives null, INSTANCE searches the
// scene again or builds a new object.
engine::Ref<GameSDK> g_instance;

const engine::Registrar kRegister([] {
  engine::Register<GameSDK>("GameSDK")
      .Field("rewardedAdUnitId", &GameSDK::rewardedAdUnitId)
      .Field("isRewardedAdAutoRetry", &GameSDK::isRewardedAdAutoRetry)
      .Field("topOnAdsPlacementId", &GameSDK::topOnAdsPlacementId);
  engine::Register<GameSDK::SdkEventHandler>("GameSDK.SdkEventHandler");
});

// Device-feature checks already reported as unanswerable in this runtime.
struct UnansweredChecks {
  // Names of the checks already warned about. The result of emplace tells whether a name is new,
  // which is how DeviceFeature warns once per check.
  std::set<std::string> said;
};

// Callers that branch on this send everything other than iOS, desktop runs included, down the
// AndroidCustomer path, where Guarded turns a NativeCallError into a fallback.
bool OnIOS() { return engine::Application::Get().platform() == engine::Platform::IOS; }

// A bridge call whose failure gives the fallback.
template <class F, class R>
R Guarded(F&& call, R fallback) {
  // NativeCallError is the one exception absorbed here; others pass through to the caller. The
  // fallback also fixes the return type, so it has to be written in the wanted type: with a bare
  // "CN" the result type would be const char*, and a call returning std::string would not compile.
  try {
    return call();
  } catch (const NativeCallError&) {
    return fallback;
  }
}

// The form for calls without a result. A failed bridge call simply ends here, so the caller gets
// no sign that the action did not happen.
template <class F>
void Guarded(F&& call) {
  try {
    call();
  } catch (const NativeCallError&) {
  }
}

// A float as its shortest decimal form, so 0.1f is written 0.1.
double ShortestOf(float v) {
  char buf[32];
  // Widening 0.1f directly gives about 0.10000000149, which would show up in the JSON. Printing
  // the float in its shortest form gives "0.1", and reading that back as a double gives the double
  // nearest 0.1. If printing fails, the plain widened value is kept.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  double d = v;
  if (ec == std::errc()) std::from_chars(buf, end, d);
  return d;
}

// Compact output with non-ASCII text left readable. The replace handler matters because names come
// from outside: with the default strict handler, invalid UTF-8 would throw during dump, whereas
// here the bad bytes become the replacement character.
std::string Dump(const Json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

// Gives null for a missing table or a missing key. The loop runs to the end on purpose of the
// result: if a key is repeated, as in a=1 then a=2, the last value wins. The pointer leads into
// the table, so it is good only while the table lives unchanged.
const std::string* Find(const std::optional<Segmentation>& table, std::string_view key) {
  if (!table) return nullptr;
  const std::string* found = nullptr;
  for (const auto& [k, v] : *table)
    if (k == key) found = &v;
  return found;
}

// The fallback stands in for an absent key only; a key present with an empty string yields that
// empty string.
std::string Or(const std::optional<Segmentation>& table, std::string_view key, const char* fallback) {
  const std::string* v = Find(table, key);
  return v ? *v : std::string(fallback);
}

// Used by both role builders, so a default changed here affects role reports and payments alike.
// With no "gameRolePower" in the table, for example, the field becomes "38".
void FillOptional(engine::ChannelRole& r, const std::optional<Segmentation>& t) {
  r.roleCreateTime = Or(t, "roleCreateTime", "0");
  r.gameRoleGender = Or(t, "gameRoleGender", "男");
  r.gameRolePower = Or(t, "gameRolePower", "38");
  r.partyId = Or(t, "partyId", "1");
  r.professionId = Or(t, "professionId", "1");
  r.profession = Or(t, "profession", "战士");
  r.partyRoleId = Or(t, "partyRoleId", "1");
  r.partyRoleName = Or(t, "partyRoleName", "帮主");
  r.friendlist = Or(t, "friendlist", "无");
}

}  // namespace

// ---- instance ----

GameSDK* GameSDK::INSTANCE() {
  if (GameSDK* s = g_instance.get()) return s;
  GameSDK* sdk = nullptr;
  // An object already carrying the tag is reused, and given the component if it lacks one, so an
  // object placed in a scene and one made here do not end up side by side.
  if (engine::SceneObject* tagged = engine::SceneObject::FindWithTag(kTag)) {
    sdk = tagged->GetComponent<GameSDK>();
    if (!sdk) sdk = tagged->AddComponent<GameSDK>();
    engine::KeepAcrossLoads(tagged);
  } else {
    engine::SceneObject* obj = engine::SceneObject::Create("GameSDK");
    engine::KeepAcrossLoads(obj);
    // The tag goes on before the component, so a search by tag made while the component is being
    // added finds this object and does not create a second.
    obj->set_tag(kTag);
    sdk = obj->AddComponent<GameSDK>();
  }
  // Recorded last, because OnCreate clears the reference; setting it before AddComponent could
  // leave it null.
  g_instance = sdk;
  return sdk;
}

// Prepares the reply to initialisation but does not start it: the first SdkInit has to come from a
// caller. An object that was placed in a scene also becomes persistent here.
void GameSDK::OnCreate() {
  // The getter records the instance right after.
  g_instance = nullptr;
  engine::KeepAcrossLoads(sceneObject());
  // Connect the channel SDK: every failed init is retried, from the next frame (a channel that
  // fails inside its init call would otherwise recurse without bound).
  SdkEventHandler* handler = sdkEventHandler();
  // The listener sits on its own persistent object and can outlive this component. The callback
  // therefore captures a reference it can test, where a bare this could dangle.
  engine::Ref<GameSDK> self(this);
  handler->onInit = [self](bool success) {
    GameSDK* sdk = self.get();
    if (!sdk) return;
    if (!success) {
      sdk->initRetry_ = true;
      return;
    }
    sdk->isSdkInit = true;
    // The waiting login is released here. The flag is cleared before Login is called, so a
    // repeated success event, even one raised inside that call, does not start the same login
    // twice.
    if (sdk->isSdkLoginPending) {
      sdk->isSdkLoginPending = false;
      engine::ChannelSdk::Get().Login();
    }
  };
}

void GameSDK::OnUpdate() {
  // Cleared before the call, since a channel that fails inside Init sets the flag again. Clearing
  // it afterwards would wipe that request and end the retries.
  if (initRetry_) {
    initRetry_ = false;
    SdkInit();
  }
}

// The shared reference is dropped if it points here or is already dead. If another instance has
// taken its place, that one stays registered.
void GameSDK::OnDestroy() {
  if (g_instance.get() == this || !g_instance) g_instance = nullptr;
}

// Built on first need and then reused. Operations fetch the handler through here before they store
// a callback, which also ensures that the channel has a listener before it is asked for anything.
GameSDK::SdkEventHandler* GameSDK::sdkEventHandler() {
  if (SdkEventHandler* h = sdkEventHandler_.get()) return h;
  engine::SceneObject* obj = engine::SceneObject::Create("SdkEventHandler");
  engine::KeepAcrossLoads(obj);
  SdkEventHandler* h = obj->AddComponent<SdkEventHandler>();
  sdkEventHandler_ = h;
  engine::ChannelSdk::Get().SetListener(h);
  return h;
}

// ---- listener ----

void GameSDK::SdkEventHandler::OnInitSuccess() { Pass(onInit, true); }
// The channel's message is dropped: the callback learns only that initialisation failed, which is
// enough for the retry.
void GameSDK::SdkEventHandler::OnInitFailed(const std::string&) { Pass(onInit, false); }
// The meaning of the second argument follows the first: with true it is the user as JSON, with
// false it is the channel's plain error message and must not be parsed as JSON.
void GameSDK::SdkEventHandler::OnLoginSuccess(const engine::ChannelUser& user) {
  Pass(onLogin, true, UserJson(user));
}
void GameSDK::SdkEventHandler::OnLoginFailed(const std::string& message) { Pass(onLogin, false, message); }
// Logging out and switching accounts share one callback; the text "Logout" or "Switch" is what
// tells them apart.
void GameSDK::SdkEventHandler::OnLogout() { Pass(onLogout, std::string("Logout")); }
void GameSDK::SdkEventHandler::OnSwitchAccount() { Pass(onLogout, std::string("Switch")); }
// The three payment outcomes share onPay and the same JSON layout, so a callback decides by the
// first argument: "Success", "Failed" or "Cancel".
void GameSDK::SdkEventHandler::OnPaySuccess(const engine::ChannelPayResult& r) {
  Pass(onPay, std::string("Success"), PayResultJson(r));
}
void GameSDK::SdkEventHandler::OnPayFailed(const engine::ChannelPayResult& r) {
  Pass(onPay, std::string("Failed"), PayResultJson(r));
}
void GameSDK::SdkEventHandler::OnPayCancel(const engine::ChannelPayResult& r) {
  Pass(onPay, std::string("Cancel"), PayResultJson(r));
}
// The callback runs first, so the game can finish its own work before ExitGame is called.
void GameSDK::SdkEventHandler::OnExitSuccess() {
  Pass(onExit, std::string());
  engine::ChannelSdk::Get().ExitGame();
}

// Detaches from the channel so that it does not keep a pointer to a destroyed object. The
// comparison protects a newer handler that has already registered itself.
void GameSDK::SdkEventHandler::OnDestroy() {
  auto& channel = engine::ChannelSdk::Get();
  if (channel.listener() == this) channel.SetListener(nullptr);
}

// ---- channel operations ----

void GameSDK::SdkInit() {
  // Once initialisation has succeeded, further calls do nothing. Before that, each call reaches
  // the channel, which is what the retry in OnUpdate relies on.
  if (!isSdkInit) engine::ChannelSdk::Get().Init();
}

// Both callbacks are in place before the login starts. Calling this twice before initialisation
// finishes leaves one pending login, answered to the callbacks of the second call.
void GameSDK::SdkLogin(BoolStringCallback loginCallback, StringCallback logoutCallback) {
  SdkEventHandler* h = sdkEventHandler();
  h->onLogin = std::move(loginCallback);
  h->onLogout = std::move(logoutCallback);
  if (isSdkInit)
    engine::ChannelSdk::Get().Login();
  else
    isSdkLoginPending = true;
}

// Replaces the logout callback given to SdkLogin, so later logout and account-switch events go to
// this one.
void GameSDK::SdkLogout(StringCallback logoutCallback) {
  sdkEventHandler()->onLogout = std::move(logoutCallback);
  engine::ChannelSdk::Get().Logout();
}

// False means that the channel has no exit dialog and was not asked to exit, which leaves the
// decision to the caller. With force set, that question is skipped and the result is true.
bool GameSDK::SdkExit(StringCallback exitCallback, bool force) {
  sdkEventHandler()->onExit = std::move(exitCallback);
  auto& channel = engine::ChannelSdk::Get();
  if (!force && !channel.HasExitDialog()) return false;
  channel.Exit();
  return true;
}

int GameSDK::SdkGetChannel() { return engine::ChannelSdk::Get().ChannelType(); }

// The strict builder: the first missing required key throws and names itself, and a null table
// fails on "gameRoleBalance". A key with an empty value passes, as presence is all that is
// checked.
engine::ChannelRole GameSDK::RoleOfReport(const std::optional<Segmentation>& t) {
  engine::ChannelRole r;
  // Pairs each key with the address of its field in the local record, so another required key
  // takes one more entry and no change to the loop.
  const std::pair<const char*, std::string*> required[] = {{"gameRoleBalance", &r.gameRoleBalance},
                                                           {"gameRoleID", &r.gameRoleID},
                                                           {"gameRoleLevel", &r.gameRoleLevel},
                                                           {"gameRoleName", &r.gameRoleName},
                                                           {"partyName", &r.partyName},
                                                           {"serverID", &r.serverID},
                                                           {"serverName", &r.serverName},
                                                           {"vipLevel", &r.vipLevel}};
  for (const auto& [key, field] : required) {
    const std::string* v = Find(t, key);
    if (!v)
      throw std::invalid_argument(std::string("GameSDK.SdkSetRoleData: the role table has no \"") + key +
                                  "\"");
    *field = *v;
  }
  FillOptional(r, t);
  return r;
}

// The lenient counterpart for payments: nothing throws, and even a null table gives a complete
// record, with level "1" and balance "0" among the defaults. A payment is thus not stopped by
// missing role data.
engine::ChannelRole GameSDK::RoleOfPayment(const std::optional<Segmentation>& t) {
  engine::ChannelRole r;
  r.gameRoleBalance = Or(t, "gameRoleBalance", "0");
  r.gameRoleID = Or(t, "gameRoleID", "1");
  r.gameRoleLevel = Or(t, "gameRoleLevel", "1");
  r.gameRoleName = Or(t, "gameRoleName", "召唤师");
  r.partyName = Or(t, "partyName", "天下第一帮");
  r.serverID = Or(t, "serverID", "1");
  r.serverName = Or(t, "serverName", "一服");
  r.vipLevel = Or(t, "vipLevel", "1");
  FillOptional(r, t);
  return r;
}

void GameSDK::SdkSetRoleData(const std::string& type, const std::optional<Segmentation>& role) {
  // Built before anything is sent, so a table that lacks a required key throws here and the
  // channel receives no partial report.
  engine::ChannelRole r = RoleOfReport(role);
  engine::ChannelRoleReport report = engine::ChannelRoleReport::Update;
  // A type other than "Create" and "Enter" is reported as an update, misspelt or differently cased
  // ones such as "create" included.
  if (type == "Create") {
    report = engine::ChannelRoleReport::Create;
    // For a new role the current UTC time in seconds overrides what the table said. The other
    // reports send the table's value, or "0" when it has none.
    r.roleCreateTime = std::to_string(DateTimeExtensions::ToSecondsSinceEpoch(DateTimeExtensions::UtcNow()));
  } else if (type == "Enter") {
    report = engine::ChannelRoleReport::Enter;
  }
  engine::ChannelSdk::Get().SubmitRole(report, r);
}

void GameSDK::SdkPay(float price, double amount, int count, const std::string& orderId,
                     const std::string& itemId, const std::string& itemName, const std::string& itemDesc,
                     const std::string& extraInfo, const std::string& quantifier,
                     const std::string& callbackUrl,
                     std::function<void(const std::string&, const std::string&)> payCallback,
                     const std::optional<Segmentation>& role) {
  // There is a single payment callback, so starting a second payment before the first is answered
  // sends both answers to the newer callback.
  sdkEventHandler()->onPay = std::move(payCallback);
  engine::ChannelRole r = RoleOfPayment(role);
  engine::ChannelOrder order;
  order.goodsID = itemId;
  order.goodsName = itemName;
  order.goodsDesc = itemDesc;
  order.quantifier = quantifier;
  order.count = count;
  order.cpOrderID = orderId;
  // Price and amount are passed on as given; nothing here derives the amount from price and count
  // or compares them, so the caller has to keep them consistent.
  order.price = price;
  order.amount = amount;
  order.callbackUrl = callbackUrl;
  order.extrasParams = extraInfo;
  // Logged before the channel is called, so the order is on record even if Pay does not return
  // normally. The role is not part of this text.
  engine::Console::Warning(OrderJson(order));
  engine::ChannelSdk::Get().Pay(order, r);
}

// The ordered JSON type keeps members in the order they are assigned, here and in the two builders
// below, so moving a line changes the text produced.
std::string GameSDK::UserJson(const engine::ChannelUser& u) {
  Json j;
  j["userId"] = u.userId;
  j["userName"] = u.userName;
  j["token"] = u.token;
  j["channelType"] = u.channelType;
  return Dump(j);
}

std::string GameSDK::PayResultJson(const engine::ChannelPayResult& r) {
  Json j;
  j["orderId"] = r.orderId;
  j["cpOrderId"] = r.cpOrderId;
  j["extrasParams"] = r.extrasParams;
  return Dump(j);
}

std::string GameSDK::OrderJson(const engine::ChannelOrder& o) {
  Json j;
  j["goodsID"] = o.goodsID;
  j["goodsName"] = o.goodsName;
  j["goodsDesc"] = o.goodsDesc;
  j["quantifier"] = o.quantifier;
  j["count"] = o.count;
  j["cpOrderID"] = o.cpOrderID;
  // The price is a float and needs the shortening, so 4.99f is written 4.99. The amount is already
  // a double and goes in directly.
  j["price"] = ShortestOf(o.price);
  j["amount"] = o.amount;
  j["callbackUrl"] = o.callbackUrl;
  j["extrasParams"] = o.extrasParams;
  return Dump(j);
}

// ---- native services ----

void GameSDK::CountlyInit(const std::string& serverUrl, const std::string& appKey,
                          const std::string& deviceID) {
  // The return only ends the iOS branch, as the function has no result. The iOS call is not
  // wrapped in Guarded, so an exception from it would reach the caller, unlike a NativeCallError
  // from the Android call. The other forwarding methods follow the same pattern.
  if (OnIOS()) return IOSCustomer::INSTANCE()->InitCountly(serverUrl, appKey, deviceID);
  Guarded([&] { AndroidCustomer::INSTANCE()->CountlyInit(serverUrl, appKey, deviceID); });
}

void GameSDK::CountlyRecordEvent(const std::string& eventKey, int count) {
  if (OnIOS()) return IOSCustomer::INSTANCE()->CountlyRecordEvent(eventKey, count);
  Guarded([&] { AndroidCustomer::INSTANCE()->CountlyRecordEvent(eventKey, count); });
}

void GameSDK::CountlyRecordEvent(const std::string& eventKey, int count,
                                 const std::optional<Segmentation>& segmentation) {
  if (OnIOS()) return IOSCustomer::INSTANCE()->CountlyRecordEvent(eventKey, count, segmentation);
  Guarded([&] { AndroidCustomer::INSTANCE()->CountlyRecordEvent(eventKey, count, segmentation); });
}

void GameSDK::CountlyRecordEvent(const std::string& eventKey, int count,
                                 const std::optional<Segmentation>& segmentation, double sum) {
  if (OnIOS()) return IOSCustomer::INSTANCE()->CountlyRecordEvent(eventKey, count, segmentation, sum);
  Guarded([&] { AndroidCustomer::INSTANCE()->CountlyRecordEvent(eventKey, count, segmentation, sum); });
}

void GameSDK::CountlySetEventQueneSize(int size) {
  if (OnIOS()) return IOSCustomer::INSTANCE()->CountlySetEventQueneSize(size);
  Guarded([&] { AndroidCustomer::INSTANCE()->CountlySetEventQueneSize(size); });
}

void GameSDK::CountlySetLoggingEnable(bool enableLogging) {
  if (OnIOS()) return;
  Guarded([&] { AndroidCustomer::INSTANCE()->CountlySetLoggingEnable(enableLogging); });
}

// Both iOS and a failed bridge call answer true, so true does not prove that Android granted
// anything. RequestPermissions asks the bridge itself to keep a failure apart from a real answer.
bool GameSDK::CheckPermissions(const std::string& permissions) {
  if (OnIOS()) return true;
  return Guarded([&] { return AndroidCustomer::INSTANCE()->CheckPermissions(permissions); }, true);
}

bool GameSDK::RequestPermissions(const std::string& permissions, OptionalStringCallback callback) {
  if (OnIOS()) return false;
  AndroidCustomer* android = AndroidCustomer::INSTANCE();
  // The optional separates three outcomes that a bool would merge: granted, not granted, and empty
  // for a failed call. An empty result returns false without running the callback.
  std::optional<bool> granted = Guarded(
      [&] { return std::optional<bool>(android->CheckPermissions(permissions)); }, std::optional<bool>());
  if (!granted) return false;
  if (*granted) {
    // Already granted, so there is no system request to wait for: the callback runs at once with
    // no JSON, and false tells the caller that no request was made.
    if (callback) callback(std::nullopt);
    return false;
  }
  // Stored before the request, so a reply arriving during the call finds it. It is copied and not
  // moved, because the local callback is still needed below.
  onPermissionRequestCallBack = callback;
  std::optional<bool> started = Guarded(
      [&] { return std::optional<bool>(android->RequestPermissions(permissions)); }, std::optional<bool>());
  if (!started) return false;
  // If the bridge answers that it started nothing, the callback runs now with no JSON. The result
  // is true here too, so true means that the call went through, not that a reply is still to come.
  if (!*started && callback) callback(std::nullopt);
  return true;
}

void GameSDK::ShowPermissionSetting() {
  if (OnIOS()) return;
  Guarded([&] { AndroidCustomer::INSTANCE()->ShowPermissionSetting(); });
}

void GameSDK::OnPermissionsRequest(const std::string& jsonResponse) {
  engine::Console::Warning("OnPermissionsRequest " + jsonResponse);
  // Wrapping the text in an optional lets the callback tell a real system reply from the no-JSON
  // calls made in RequestPermissions. The JSON is passed on unparsed.
  Pass(onPermissionRequestCallBack, std::optional<std::string>(jsonResponse));
}

std::string GameSDK::GetDeviceID() {
  if (OnIOS()) return IOSCustomer::INSTANCE()->GetDeviceID();
  return Guarded([&] { return AndroidCustomer::INSTANCE()->GetDeviceID(); }, std::string());
}

std::string GameSDK::GetCountryCode() {
  if (OnIOS()) return IOSCustomer::INSTANCE()->GetCountryCode();
  // A failed call reports "CN", which a caller cannot tell from a real answer; the neighbouring
  // getters give an empty string instead.
  return Guarded([&] { return AndroidCustomer::INSTANCE()->GetCountryCode(); }, std::string("CN"));
}

std::string GameSDK::GetNetOperatorName() {
  if (OnIOS()) return IOSCustomer::INSTANCE()->GetNetOperatorName();
  return Guarded([&] { return AndroidCustomer::INSTANCE()->GetNetOperatorName(); }, std::string());
}

void GameSDK::ShowOKMessage(const std::string& title, const std::string& message, const std::string& okText) {
  if (OnIOS()) return;
  Guarded([&] { AndroidCustomer::INSTANCE()->ShowMessageOK(title, message, okText); });
}

void GameSDK::StartActivity(const std::string& uri, bool newTask) {
  if (OnIOS()) return;
  Guarded([&] { AndroidCustomer::INSTANCE()->StartActivity(uri, newTask); });
}

// Builds an app link whose url parameter holds a whole web address, so that address has to be
// percent-encoded or its own ? and & would be read as parts of the outer link. The fixed tail is
// already encoded: %2F is /, %3F is ?, %3D is = and %26 is &. The key is appended without
// escaping.
std::string GameSDK::QQGroupLink(const std::string& key) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string host;
  // The unsigned type matters: a negative char would be outside what isalnum accepts and would
  // give a negative index into the hex digits.
  for (unsigned char c : qqGroupLinkHost) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      host += static_cast<char>(c);
    } else {
      host += '%';
      host += kHex[c >> 4];
      host += kHex[c & 15];
    }
  }
  return "mqqopensdkapi://bizAgent/qm/qr?url=" + host +
         "%2Fcgi-bin%2Fqm%2Fqr%3Ffrom%3Dapp%26p%3Dandroid%26k%3D" + (key.empty() ? qqGroupDefaultKey : key);
}

// Goes through StartActivity, so on iOS the link is built and then nothing is opened.
void GameSDK::JoinQQGroup(const std::string& key) { StartActivity(QQGroupLink(key), false); }

// The question is passed as a member pointer, so the three checks share the platform test and the
// warning. Unlike the forwarding methods, this tests for Android itself, so iOS and desktop both
// take the answer-false path. The name serves only for the warning and its once-per-check record.
bool GameSDK::DeviceFeature(const char* check, bool (AndroidCustomer::*ask)()) {
  if (engine::Application::Get().platform() == engine::Platform::Android)
    return (AndroidCustomer::INSTANCE()->*ask)();
  // No Android bridge here: the check answers false (a raise would break every caller on other
  // platforms), said once per check.
  if (engine::Runtime::Get().Service<UnansweredChecks>().said.emplace(check).second)
    engine::Console::Warning(std::string("GameSDK.") + check + ": no Android bridge on " +
                             engine::PlatformName(engine::Application::Get().platform()) +
                             "; answering false");
  return false;
}

bool GameSDK::IsChromeOS() { return DeviceFeature("IsChromeOS", &AndroidCustomer::IsChromeOS); }
bool GameSDK::IsGooglePlayGamesOnPC() {
  return DeviceFeature("IsGooglePlayGamesOnPC", &AndroidCustomer::IsGooglePlayGamesOnPC);
}
bool GameSDK::HasKeyBoard() { return DeviceFeature("HasKeyBoard", &AndroidCustomer::HasKeyboard); }

void GameSDK::OnAndroidPingCallBack(const std::string& json) {
  std::string url;
  int pingTime = -1;
  // A reply that cannot be parsed stops here, so the bridge's ping handling is not run with the
  // starting values of an empty address and -1.
  if (!AndroidCustomer::ParsePingReply(json, url, pingTime)) {
    engine::Console::Warning("GameSDK.OnAndroidPingCallBack: the reply is not a JSON object; dropped");
    return;
  }
  AndroidCustomer::INSTANCE()->OnPingCallBack(url, pingTime);
}

// ---- advertising ----

void GameSDK::Raise(const AdsEvent& callback, const std::string& name, const std::string& param1,
                    const std::string& param2) {
  // Callback and strings are copied into the posted task because the caller's references may be
  // gone when it runs. An event therefore goes to the callback that was set when it was raised,
  // even if another init replaces it meanwhile. Without a callback nothing is posted.
  if (!callback) return;
  GameMainThread::Post([callback, name, param1, param2] { callback(name, param1, param2, 1); });
}

void GameSDK::RaiseMaxAdsEvent(const std::string& name, const std::string& param1,
                               const std::string& param2) {
  Raise(onMaxAdsEvent, name, param1, param2);
}

void GameSDK::RaiseTopOnAdsEvent(const std::string& name, const std::string& param1,
                                 const std::string& param2) {
  Raise(onTopOnAdsEvent, name, param1, param2);
}

void GameSDK::MaxAdsInit(const std::string&, const std::string& unitId, const std::string&,
                         AdsEvent callback) {
  // The main-thread queue is initialised before the first event is posted to it. The callback has
  // to be stored before the raise too, as Raise copies it at that moment and drops the event if it
  // is empty.
  GameMainThread::Init();
  rewardedAdUnitId = unitId;
  onMaxAdsEvent = std::move(callback);
  RaiseMaxAdsEvent("Initialized", "", "");
}

// The reward event is posted straight from this call and the unit argument is not consulted.
// Without an earlier MaxAdsInit that supplied a callback, nothing is raised.
void GameSDK::MaxAdsShowRewardedAd(const std::string&) {
  RaiseMaxAdsEvent("RewardedAdReceivedReward", "", "");
}

void GameSDK::TopOnAdsInit(const std::string&, const std::string&, const std::string& placementId, bool,
                           AdsEvent callback) {
  GameMainThread::Init();
  topOnAdsPlacementId = placementId;
  onTopOnAdsEvent = std::move(callback);
  // Created on the first init and kept on later ones, while the placement and callback above are
  // replaced each time.
  if (!topOnInitListener) topOnInitListener.emplace();
  RaiseTopOnAdsEvent("Initialized", "", "");
}

void GameSDK::TopOnAdsShowRewardedAd(const std::string&) {
  RaiseTopOnAdsEvent("RewardedAdReceivedReward", "", "");
}

// The scene makes no difference: the event has the same name and empty parameters as the call
// without one.
void GameSDK::TopOnAdsShowRewardedAdWithScene(const std::string&, const std::string&) {
  RaiseTopOnAdsEvent("RewardedAdReceivedReward", "", "");
}

// ---- store, payment, sharing ----

void GameSDK::AppleStoreQueryDetails(const std::string&, StringCallback cb) {
  // This call and the other store calls below record their callback in a slot of their own. A
  // query and a purchase can thus wait side by side, but repeating the same call replaces the
  // earlier callback.
  onAppleStoreQueryDetails_ = std::move(cb);
}
void GameSDK::AppleStorePurchase(const std::string&, StringCallback cb) {
  onAppleStorePurchase_ = std::move(cb);
}
void GameSDK::GPStoreInit(const std::string&, StringCallback cb) { onGPStoreInit_ = std::move(cb); }
void GameSDK::GPStoreQueryDetails(const std::string&, StringCallback cb) {
  onGPStoreQueryDetails_ = std::move(cb);
}
void GameSDK::GPStoreQueryPurchases(StringCallback cb) { onGPStoreQueryPurchases_ = std::move(cb); }
void GameSDK::GPStorePurchase(const std::string&, StringCallback cb) { onGPStorePurchase_ = std::move(cb); }
void GameSDK::GPStoreConsume(const std::string&, StringCallback cb) { onGPStoreConsume_ = std::move(cb); }

// The result is a constant true and says nothing about the outcome of a payment; StartWXPay below
// behaves the same way.
bool GameSDK::StartAlipay(const std::string&, BoolStringCallback cb) {
  onAlipay_ = std::move(cb);
  return true;
}

bool GameSDK::StartWXPay(const std::string&, BoolStringCallback cb) {
  onWXPay_ = std::move(cb);
  return true;
}

void GameSDK::WXShareImage(BoolStringCallback cb, const std::string&, int, int, int) {
  onWxShare_ = std::move(cb);
}

// ---- native replies ----

bool GameSDK::ReceiveMessage(std::string_view method, const std::string& argument) {
  using Handler = void (GameSDK::*)(const std::string&);
  // These names have to match, letter for letter, what the native side sends. The handlers share
  // one signature, so a new reply takes a method of that form and an entry here. Payments and
  // sharing have separate messages for success and failure, while store replies arrive under one
  // name per operation.
  static const std::pair<std::string_view, Handler> kReplies[] = {
      {"OnAndroidPingCallBack", &GameSDK::OnAndroidPingCallBack},
      {"OnPermissionsRequest", &GameSDK::OnPermissionsRequest},
      {"OnAppleStoreQueryDetailsFinish", &GameSDK::OnAppleStoreQueryDetailsFinish},
      {"OnAppleStorePurchaseFinish", &GameSDK::OnAppleStorePurchaseFinish},
      {"OnGPStoreInitFinish", &GameSDK::OnGPStoreInitFinish},
      {"OnGPStoreQueryDetailsFinish", &GameSDK::OnGPStoreQueryDetailsFinish},
      {"OnGPStoreQueryPurchasesFinish", &GameSDK::OnGPStoreQueryPurchasesFinish},
      {"OnGPStorePurchaseFinish", &GameSDK::OnGPStorePurchaseFinish},
      {"OnGPStoreConsumeFinish", &GameSDK::OnGPStoreConsumeFinish},
      {"OnAlipayPurchaseSuccess", &GameSDK::OnAlipayPurchaseSuccess},
      {"OnAlipayPurchaseFailed", &GameSDK::OnAlipayPurchaseFailed},
      {"OnWXPayPurchaseSuccess", &GameSDK::OnWXPayPurchaseSuccess},
      {"OnWXPayPurchaseFailed", &GameSDK::OnWXPayPurchaseFailed},
      {"OnWxShareSuccess", &GameSDK::OnWxShareSuccess},
      {"OnWxShareFailed", &GameSDK::OnWxShareFailed},
  };
  // The comparison is exact and case-sensitive, and the first match ends the search. A name not in
  // the table runs nothing and gives false, so the caller can tell that the message was not taken.
  for (const auto& [name, handler] : kReplies) {
    if (name == method) {
      (this->*handler)(argument);
      return true;
    }
  }
  return false;
}

// The list is built on the first call and lives until the program ends, so the returned reference
// and the views into string literals stay valid. The ad loading calls are listed but the ad
// showing calls are not, since those raise an event.
const std::vector<std::string_view>& GameSDK::NoEffectFacades() {
  static const std::vector<std::string_view> names = {"AdjustInit",
                                                      "AdjustTrackEvent",
                                                      "AdjustTrackEventMap",
                                                      "AdjustTrackPurchase",
                                                      "AppsFlyerInit",
                                                      "AppsFlyerSetCustomerUserId",
                                                      "AppsFlyerSetCollectIMEI",
                                                      "AppsFlyerTrackRichEvent",
                                                      "AppsFlyerTrackEvent",
                                                      "TrackerLogEvent",
                                                      "TrackerLogPurchase",
                                                      "TrackerLogCustom",
                                                      "TrackerLogSDKException",
                                                      "FacebookShareLink",
                                                      "GPGamesLogin",
                                                      "GPGamesLogout",
                                                      "ShowGPGamesAchievement",
                                                      "UnlockGPGamesAchievement",
                                                      "OnGooglePlayProfileChanged",
                                                      "ShowGPGamesLeaderBoard",
                                                      "SubmitGPGamesLeaderBoardScore",
                                                      "HelpshiftInit",
                                                      "HelpshiftShowFAQs",
                                                      "HelpshiftShowConversation",
                                                      "HelpshiftShowFAQsWithKeywords",
                                                      "HelpshiftShowConversationWithKeywords",
                                                      "KuaiShouInit",
                                                      "KuaiShouTrackActive",
                                                      "KuaiShouTrackRegister",
                                                      "KuaiShouTrackPurchase",
                                                      "KuaiShouTrackLevel",
                                                      "TouTiaoInit",
                                                      "TouTiaoSetConfigParam",
                                                      "TouTiaoTrackRegister",
                                                      "TouTiaoTrackPurchase",
                                                      "TouTiaoTrackLevel",
                                                      "TouTiaoSetUserID",
                                                      "TouTiaoTrackEvent",
                                                      "ReYunInit",
                                                      "ReYunTrackRegister",
                                                      "ReYunTrackLogin",
                                                      "ReYunTrackPurchase",
                                                      "ReYunTrackEventMap",
                                                      "InitWXAppIDAndSecret",
                                                      "MaxAdsLoadRewardedAd",
                                                      "MaxAdsLoadRewardedAdByUnitId",
                                                      "TopOnAdsSetAutoLoadExtra",
                                                      "TopOnAdsLoadRewardedAd",
                                                      "TopOnAdsLoadRewardedAdByPlacementId",
                                                      "RegisterLocalNotify",
                                                      "UnRegisterLocalNotify",
                                                      "ClearAllLocalNotifies"};
  return names;
}
