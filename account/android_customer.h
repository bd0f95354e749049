#pragma once
// The framework's side of the bridge to the application's own Android code: four classes with
// static methods (analytics, utilities, permissions, local notifications), the engine player's
// running activity, and the native ping whose replies come back as messages to "GameSDK". Every
// call that the bridge fails raises NativeCallError to the caller (GameSDK guards its calls).
// One instance per runtime, made on first use. Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/platform/native_bridge.h"

namespace engine {
class Runtime;
}

// A call the native side did not answer. The text names the member, never the arguments.
class NativeCallError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A script table read as text pairs, in the table's order.
using Segmentation = std::vector<std::pair<std::string, std::string>>;

class AndroidCustomer {
 public:
  static constexpr const char* ANDROID_COUNTLY_CLASS_NAME = "com.velqo.kpx.countly.CountlyInterface";
  static constexpr const char* ANDROID_UTILS_CLASS_NAME = "com.velqo.kpx.utils.AndroidUtils";
  static constexpr const char* ANDROID_PERMISSION_CLASS_NAME = "com.velqo.kpx.permission.PermissionProvider";
  static constexpr const char* ANDROID_LOCALNOTIFY_CLASS_NAME = "com.velqo.kpx.localNotify.NotificationMgr";
  // The engine's player class; its static field currentActivity is the running activity.
  static constexpr const char* ANDROID_ENGINE_PLAYER = "com.velqo.engine.EnginePlayer";
  static constexpr const char* kMapClass = "java.util.HashMap";
  static constexpr int kPingPending = -99;
  // A batch still waiting this long after its last send (pingTimes × time-out + this) ends with -1
  // for every address without a reply.
  static constexpr double kBatchGraceSeconds = 2;

  using PingComplete = std::function<void(const std::string& url, int pingTime)>;
  using PingsComplete = std::function<void(bool success, const std::optional<std::vector<std::string>>& urls,
                                           const std::optional<std::vector<int>>& delays,
                                           const std::optional<std::vector<int>>& pingTimes)>;

  AndroidCustomer();
  ~AndroidCustomer();
  AndroidCustomer(const AndroidCustomer&) = delete;
  AndroidCustomer& operator=(const AndroidCustomer&) = delete;

  static AndroidCustomer* INSTANCE();

  void CountlyInit(const std::string& serverUrl, const std::string& appKey, const std::string& deviceID);
  void CountlyRecordEvent(const std::string& eventKey, int count);
  void CountlyRecordEvent(const std::string& eventKey, int count, double sum);
  // A missing table (none) passes no map.
  void CountlyRecordEvent(const std::string& eventKey, int count,
                          const std::optional<Segmentation>& segmentation);
  void CountlyRecordEvent(const std::string& eventKey, int count,
                          const std::optional<Segmentation>& segmentation, double sum);
  void CountlySetEventQueneSize(int size);
  void CountlySetLoggingEnable(bool enableLogging);

  std::string GetDeviceID();
  std::string GetCountryCode();
  std::string GetNetOperatorName();
  void ShowMessageOK(const std::string& title, const std::string& message, const std::string& okText);
  void StartActivity(const std::string& uri, bool newTask);

  // One native ping; overTime in seconds (below 2 sends 1). The reply reaches onPingComplete.
  void Ping(const std::string& url, int pingTimes, int overTime, PingComplete onPingComplete);
  // One native ping per address. While a batch is in flight a new one is refused at once:
  // onPingsComplete(false, none, none, none), nothing sent, the batch in flight keeps its caller.
  void Pings(const std::vector<std::string>& urls, const std::vector<int>& delayList, int pingTimes,
             int pingOverTime, PingsComplete onPingsComplete);
  void OnPingCallBack(const std::string& url, int pingTime);
  // A reply's JSON: false when it is no JSON object (dropped); else url ("" without "Url") and
  // pingTime (-1 without a "PingTime" whose text parses as an integer).
  static bool ParsePingReply(std::string_view json, std::string& url, int& pingTime);

  bool CheckPermissions(const std::string& permissions);
  // True when a request was started (the outcome arrives by message).
  bool RequestPermissions(const std::string& permissions);
  void ShowPermissionSetting();

  void RegisterLocalNotify(int notifyID, const std::string& content, int delay);
  void UnRegisterLocalNotify(int notifyID);

  bool IsChromeOS();
  bool IsGooglePlayGamesOnPC();
  // The configuration's keyboard type is 2 (a full keyboard).
  bool HasKeyboard();

  // The batch in flight.
  const std::vector<std::string>& pingList() const { return pingList_; }
  const std::vector<int>& pingTimeList() const { return pingTimeList_; }
  const std::vector<int>& pingDelayList() const { return pingDelayList_; }
  const std::string& pingUrl() const { return pingUrl_; }

 private:
  engine::NativeResult Check(engine::NativeResult r);
  void Static(const char* className, const char* method, engine::NativeArgs args = {});
  engine::NativeValue Map(const std::optional<Segmentation>& segmentation);
  engine::NativeObject Activity();
  bool HasSystemFeature(const char* feature);
  static int PingTimeOut(int overTime) { return overTime >= 2 ? overTime : 1; }
  void CheckBatchTimeOut();
  void CompleteBatch();

  std::vector<std::string> pingList_;
  std::vector<int> pingTimeList_;
  std::vector<int> pingDelayList_;
  PingsComplete onPingsComplete_;
  PingComplete onPingComplete_;
  std::string pingUrl_;
  double batchDeadline_ = 0;  // real time
  engine::NativeObject map_;
  engine::NativeObject packageManager_;
  engine::Runtime* runtime_;
  int hook_ = 0;
};
