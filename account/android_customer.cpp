/*
 * Calls static methods of the application's Android classes through the native bridge and raises
 * NativeCallError when a call fails. Ping replies return later through OnPingCallBack, which
 * serves the single ping first and otherwise fills the batch's parallel lists of addresses, times
 * and delays. A batch ends when no entry is pending, or when the input-phase hook finds its
 * deadline passed; both ways lead to CompleteBatch. A non-empty address list is what marks a batch
 * as in flight, so the lists must be filled and emptied together.
 */
#include "account/android_customer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

#include "engine/base/console.h"
#include "engine/base/limits.h"
#include "engine/base/runtime.h"

using engine::NativeArgs;
using engine::NativeBridge;
using engine::NativeObject;
using engine::NativeResult;
using engine::NativeValue;

AndroidCustomer::AndroidCustomer() : runtime_(&engine::Runtime::Get()) {
  // The hook polls the deadline, so a batch whose replies never come still ends.
  hook_ = runtime_->AddPhaseHook(engine::Phase::Input, [this] { CheckBatchTimeOut(); });
}

// The hook's lambda holds this object's address, so it must be gone before the object is.
AndroidCustomer::~AndroidCustomer() { runtime_->RemovePhaseHook(hook_); }

AndroidCustomer* AndroidCustomer::INSTANCE() { return &engine::Runtime::Get().Service<AndroidCustomer>(); }

// Hands a good result straight back, so callers can chain asString, asBool or asObject onto it.
NativeResult AndroidCustomer::Check(NativeResult r) {
  if (!r.ok) throw NativeCallError(r.error);
  return r;
}

void AndroidCustomer::Static(const char* className, const char* method, NativeArgs args) {
  Check(NativeBridge::Get().CallStatic(className, method, std::move(args)));
}

NativeValue AndroidCustomer::Map(const std::optional<Segmentation>& segmentation) {
  // No table and an empty table differ: the first passes an empty value in the map's place, the
  // second passes a real map with no entries.
  if (!segmentation) return NativeValue{};
  auto& bridge = NativeBridge::Get();
  // One native map serves every event: cleared, then filled in the table's order.
  if (!map_) map_ = Check(bridge.New(kMapClass)).asObject();
  // A null object leaves map_ unset, so the next event tries to create it again.
  if (!map_) throw NativeCallError(std::string("no native object of ") + kMapClass);
  // Without the clear, keys of the previous event would go out with this one.
  Check(bridge.Call(map_, "clear"));
  for (const auto& [key, value] : *segmentation) Check(bridge.Call(map_, "put", {key, value}));
  return map_;
}

void AndroidCustomer::CountlyInit(const std::string& serverUrl, const std::string& appKey,
                                  const std::string& deviceID) {
  Static(ANDROID_COUNTLY_CLASS_NAME, "Init", {serverUrl, appKey, deviceID});
}

void AndroidCustomer::CountlyRecordEvent(const std::string& eventKey, int count) {
  Static(ANDROID_COUNTLY_CLASS_NAME, "CountlyRecordEvent", {eventKey, int32_t{count}});
}

void AndroidCustomer::CountlyRecordEvent(const std::string& eventKey, int count, double sum) {
  Static(ANDROID_COUNTLY_CLASS_NAME, "CountlyRecordEvent", {eventKey, int32_t{count}, sum});
}

void AndroidCustomer::CountlyRecordEvent(const std::string& eventKey, int count,
                                         const std::optional<Segmentation>& segmentation) {
  // The map is filled before the event call, so a failed put throws before anything is recorded.
  // It goes second, ahead of the count.
  NativeValue map = Map(segmentation);
  Static(ANDROID_COUNTLY_CLASS_NAME, "CountlyRecordEvent", {eventKey, map, int32_t{count}});
}

void AndroidCustomer::CountlyRecordEvent(const std::string& eventKey, int count,
                                         const std::optional<Segmentation>& segmentation, double sum) {
  NativeValue map = Map(segmentation);
  Static(ANDROID_COUNTLY_CLASS_NAME, "CountlyRecordEvent", {eventKey, map, int32_t{count}, sum});
}

void AndroidCustomer::CountlySetEventQueneSize(int size) {
  Static(ANDROID_COUNTLY_CLASS_NAME, "SetEventQueneSizeToSend", {int32_t{size}});
}

void AndroidCustomer::CountlySetLoggingEnable(bool enableLogging) {
  Static(ANDROID_COUNTLY_CLASS_NAME, "SetLoggingEnable", {enableLogging});
}

std::string AndroidCustomer::GetDeviceID() {
  return Check(NativeBridge::Get().CallStatic(ANDROID_UTILS_CLASS_NAME, "getDeviceID")).asString();
}

std::string AndroidCustomer::GetCountryCode() {
  return Check(NativeBridge::Get().CallStatic(ANDROID_UTILS_CLASS_NAME, "getCountryCode")).asString();
}

std::string AndroidCustomer::GetNetOperatorName() {
  return Check(NativeBridge::Get().CallStatic(ANDROID_UTILS_CLASS_NAME, "getNetOperator")).asString();
}

void AndroidCustomer::ShowMessageOK(const std::string& title, const std::string& message,
                                    const std::string& okText) {
  Static(ANDROID_UTILS_CLASS_NAME, "showMessageOK", {title, message, okText});
}

void AndroidCustomer::StartActivity(const std::string& uri, bool newTask) {
  Static(ANDROID_UTILS_CLASS_NAME, "startActivity", {uri, newTask});
}

void AndroidCustomer::Ping(const std::string& url, int pingTimes, int overTime, PingComplete onPingComplete) {
  // Sent before the callback and address are stored: if the call throws, the previous ping's pair
  // stays as it was.
  Static(ANDROID_UTILS_CLASS_NAME, "ping", {url, int32_t{pingTimes}, int32_t{PingTimeOut(overTime)}});
  onPingComplete_ = std::move(onPingComplete);
  pingUrl_ = url;
}

void AndroidCustomer::Pings(const std::vector<std::string>& urls, const std::vector<int>& delayList,
                            int pingTimes, int pingOverTime, PingsComplete onPingsComplete) {
  if (!pingList_.empty()) {
    // Refused: the batch in flight still reports to its own caller.
    if (onPingsComplete) onPingsComplete(false, std::nullopt, std::nullopt, std::nullopt);
    return;
  }
  // Checked before any state changes, because the loop below reads delayList at every index of
  // urls. Extra delays are ignored.
  if (delayList.size() < urls.size())
    throw std::invalid_argument("AndroidCustomer.Pings: " + std::to_string(urls.size()) + " addresses but " +
                                std::to_string(delayList.size()) + " delays");
  // Replaced only after the refusal and the size check, so neither can take the callback away from
  // an earlier batch.
  onPingsComplete_ = std::move(onPingsComplete);
  pingList_.clear();
  pingTimeList_.clear();
  pingDelayList_.clear();
  const int timeOut = PingTimeOut(pingOverTime);
  for (size_t i = 0; i < urls.size(); ++i) {
    pingList_.push_back(urls[i]);
    pingDelayList_.push_back(delayList[i]);
    // The three lists grow in step, one entry each per address, before its ping is sent. Index i
    // means the same address in all of them.
    pingTimeList_.push_back(kPingPending);
    try {
      Static(ANDROID_UTILS_CLASS_NAME, "ping", {urls[i], int32_t{pingTimes}, int32_t{timeOut}});
    } catch (...) {
      // Nothing stays in flight that no reply could end.
      pingList_.clear();
      pingTimeList_.clear();
      pingDelayList_.clear();
      throw;
    }
  }
  // Counted from the end of the send loop in real time: 3 pings at a time-out of 5 seconds give 3
  // * 5 + 2 = 17 seconds. The cast to double comes before the product, which keeps it from
  // overflowing an int.
  batchDeadline_ = runtime_->realtimeSinceStartup() + static_cast<double>(std::max(pingTimes, 0)) * timeOut +
                   kBatchGraceSeconds;
}

bool AndroidCustomer::ParsePingReply(std::string_view json, std::string& url, int& pingTime) {
  std::string why;
  nlohmann::json j = engine::ParseJsonWithin(json, engine::DataLimits::maxJsonDepth(), &why);
  // Leaves before the outputs are touched, so on false the caller's url and pingTime keep their
  // old values.
  if (!j.is_object()) return false;
  url.clear();
  pingTime = -1;
  if (auto u = j.find("Url"); u != j.end() && u->is_string()) url = u->get<std::string>();
  if (auto t = j.find("PingTime"); t != j.end()) {
    // Parsed from its text, as the native side may send a number or a text.
    const std::string text = t->is_string()   ? t->get<std::string>()
                             : t->is_number() ? t->dump()
                                              : std::string();
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both 35 and "35" give 35. A value such as 35.5 stops at the point, and one beyond the int
    // range fails to parse, so both leave -1.
    if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) pingTime = value;
  }
  return true;
}

void AndroidCustomer::OnPingCallBack(const std::string& url, int pingTime) {
  if (onPingComplete_ && !pingUrl_.empty() && url == pingUrl_) {
    // Cleared before the call, so the callback may start another Ping and its new address is not
    // wiped. The local copy of the callback keeps running even if that Ping replaces the stored
    // one.
    pingUrl_.clear();
    PingComplete callback = onPingComplete_;  // stays stored
    callback(url, pingTime);
    return;
  }
  // No early exit: an address listed twice gets both entries filled by one reply.
  for (size_t i = 0; i < pingList_.size(); ++i)
    if (pingList_[i] == url) pingTimeList_[i] = pingTime;
  // A time of -1 counts as answered; only kPingPending holds the batch open.
  if (std::find(pingTimeList_.begin(), pingTimeList_.end(), kPingPending) == pingTimeList_.end())
    CompleteBatch();
}

void AndroidCustomer::CompleteBatch() {
  // The lists are cleared before the callback runs, so it may start the next batch.
  std::vector<std::string> urls = std::move(pingList_);
  // Moved out with the addresses, so the callback receives lists that a new batch cannot change
  // under it.
  std::vector<int> delays = std::move(pingDelayList_);
  std::vector<int> times = std::move(pingTimeList_);
  pingList_.clear();
  pingDelayList_.clear();
  pingTimeList_.clear();
  // Called through a copy, since a batch started inside the callback assigns onPingsComplete_.
  if (PingsComplete callback = onPingsComplete_) callback(true, urls, delays, times);
}

void AndroidCustomer::CheckBatchTimeOut() {
  if (pingList_.empty() || runtime_->realtimeSinceStartup() < batchDeadline_) return;
  // Only entries still pending become -1; times that did arrive are reported as they came.
  for (int& t : pingTimeList_)
    if (t == kPingPending) t = -1;
  // Here the callback runs from the phase hook, with no requester above it to catch an exception,
  // so the exception goes to the console.
  try {
    CompleteBatch();
  } catch (...) {
    engine::Console::CurrentException();
  }
}

bool AndroidCustomer::CheckPermissions(const std::string& permissions) {
  return Check(NativeBridge::Get().CallStatic(ANDROID_PERMISSION_CLASS_NAME, "isPermissionsGranted",
                                              {permissions}))
      .asBool();
}

bool AndroidCustomer::RequestPermissions(const std::string& permissions) {
  return Check(NativeBridge::Get().CallStatic(ANDROID_PERMISSION_CLASS_NAME, "requestPermissions",
                                              {permissions}))
      .asBool();
}

void AndroidCustomer::ShowPermissionSetting() {
  Static(ANDROID_PERMISSION_CLASS_NAME, "jumpToPermissionSetting");
}

void AndroidCustomer::RegisterLocalNotify(int notifyID, const std::string& content, int delay) {
  engine::Console::Log("classLocalNotify CallStatic addNotification" + std::to_string(notifyID) + content +
                       std::to_string(delay));
  Static(ANDROID_LOCALNOTIFY_CLASS_NAME, "addNotification", {int32_t{notifyID}, content, int32_t{delay}});
}

void AndroidCustomer::UnRegisterLocalNotify(int notifyID) {
  // The method name is looked up as text and must match the Java side letter for letter, so keep
  // its spelling.
  Static(ANDROID_LOCALNOTIFY_CLASS_NAME, "cancleNotification", {int32_t{notifyID}});
}

NativeObject AndroidCustomer::Activity() {
  NativeObject activity =
      Check(NativeBridge::Get().GetStatic(ANDROID_ENGINE_PLAYER, "currentActivity")).asObject();
  // Stops here so that the callers don't go on to call methods on a null activity.
  if (!activity) throw NativeCallError(std::string("no current activity in ") + ANDROID_ENGINE_PLAYER);
  return activity;
}

bool AndroidCustomer::HasSystemFeature(const char* feature) {
  auto& bridge = NativeBridge::Get();
  // The package manager is fetched once and kept, so the activity is needed only for the first
  // query. A failed fetch stores nothing and is tried again next time.
  if (!packageManager_) {
    packageManager_ = Check(bridge.Call(Activity(), "getPackageManager")).asObject();
    if (!packageManager_) throw NativeCallError("no package manager");
  }
  return Check(bridge.Call(packageManager_, "hasSystemFeature", {std::string(feature)})).asBool();
}

bool AndroidCustomer::IsChromeOS() { return HasSystemFeature("org.chromium.arc"); }

bool AndroidCustomer::IsGooglePlayGamesOnPC() {
  return HasSystemFeature("com.google.android.play.feature.HPE_EXPERIENCE");
}

bool AndroidCustomer::HasKeyboard() {
  auto& bridge = NativeBridge::Get();
  // Nothing is kept between calls: the configuration is read from the current activity each time.
  NativeObject resources = Check(bridge.Call(Activity(), "getResources")).asObject();
  NativeObject configuration = Check(bridge.Call(resources, "getConfiguration")).asObject();
  return Check(bridge.GetField(configuration, "keyboard")).asInt() == 2;
}
