#pragma once
// The application's Android code as the native bridge meets it, for tests: the four native
// classes, the engine player's activity with its package manager, resources and configuration,
// and the native map class. Every call is logged with its argument types in order; results and
// failures can be scripted per member; the native ping answers through "GameSDK" messages as each
// address is set up to (after n frames, -1, never, or under another "Url").
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/platform/native_bridge.h"

namespace velqo::test {

class AndroidBridgeFake {
 public:
  enum class Kind { Static, StaticField, Method, Field, New };
  struct Call {
    Kind kind;
    std::string className;
    std::string member;
    engine::NativeArgs args;
    // "Class.member(type, type...)" with the class's last name part, e.g.
    // "AndroidUtils.ping(string, int, int)"; maps are "HashMap".
    std::string Text() const;
  };
  struct PingAnswer {
    int afterFrames = 1;
    std::optional<int> pingTime = 30;  // none: never answers
    std::optional<std::string> url;    // another "Url" than the address pinged
  };

  AndroidBridgeFake();
  ~AndroidBridgeFake();
  AndroidBridgeFake(const AndroidBridgeFake&) = delete;
  AndroidBridgeFake& operator=(const AndroidBridgeFake&) = delete;

  // A scripted result or failure for a member of a class (static or of its objects).
  void SetResult(const std::string& className, const std::string& member, engine::NativeValue value);
  void Fail(const std::string& className, const std::string& member,
            const std::string& why = "native failure");
  void Unfail(const std::string& className, const std::string& member);

  // How the native ping answers an address (default: after one frame, 30 ms).
  void SetPing(const std::string& url, PingAnswer answer) { pings_[url] = answer; }

  std::vector<Call> calls;
  std::vector<std::string> Texts() const;
  // Calls of one member, in order.
  std::vector<Call> CallsOf(const std::string& member) const;

  // Device state.
  bool hasActivity = true;
  int keyboard = 1;
  std::set<std::string> systemFeatures;

  // The contents of a native map as the last put left them.
  engine::NativeMap MapContents(const engine::NativeObject& map) const;
  int mapsMade() const { return mapsMade_; }

  static constexpr const char* kActivityClass = "android.app.Activity";
  static constexpr const char* kPackageManagerClass = "android.content.pm.PackageManager";
  static constexpr const char* kResourcesClass = "android.content.res.Resources";
  static constexpr const char* kConfigurationClass = "android.content.res.Configuration";
  // The WeChat and QQ login class; its calls answer none and reply with nothing (tests send the
  // messages).
  static constexpr const char* kLoginUtilClass = "com.velqo.util.login.LoginUtil";

 private:
  engine::NativeValue Answer(Kind kind, const std::string& className, const std::string& member,
                             const engine::NativeArgs& args, engine::NativeValue fallback);
  void Static(const char* className, const char* method, engine::NativeValue fallback = {});
  void Tick();

  struct Pending {
    std::string url;
    int framesLeft;
    int pingTime;
    std::string replyUrl;
  };
  engine::NativeBridge& bridge_;
  std::map<std::pair<std::string, std::string>, engine::NativeValue> results_;
  std::map<std::pair<std::string, std::string>, std::string> failures_;
  std::map<std::string, PingAnswer> pings_;
  std::vector<Pending> pending_;
  std::map<int64_t, engine::NativeMap> maps_;
  int mapsMade_ = 0;
  engine::NativeObject activity_, packageManager_, resources_, configuration_;
  // Handlers and the frame hook outlive the fake on the bridge and the runtime; they check this.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velqo::test
