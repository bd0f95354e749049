#pragma once
// The application and the device it runs on, as the framework sees them: identity, platform,
// language, screen, clipboard, browser, reachability, memory. Every value is a setting with a fixed
// default, so runs are deterministic; the app calls DetectFromMachine() at start-up, tests set what
// they need. Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

// Chosen at start-up, before the framework starts; both mobile platforms can run on a desktop build.
enum class Platform { Desktop, Android, IOS };
const char* PlatformName(Platform p);  // "Desktop", "Android", "IOS"

enum class SystemLanguage {
  Unknown,
  Arabic,
  Chinese,  // Chinese without a script (a bare "zh" locale)
  ChineseSimplified,
  ChineseTraditional,
  English,
  French,
  German,
  Japanese,
  Korean,
  Portuguese,
  Russian,
  Spanish,
  Thai,
  Vietnamese,
};
const char* SystemLanguageName(SystemLanguage l);  // the enumerator's name
// The language of a POSIX or BCP 47 locale name ("zh_CN.UTF-8", "zh-Hant", "en_US"); Unknown for
// "C", "POSIX", empty or unlisted languages.
SystemLanguage LanguageFromLocale(std::string_view locale);

enum class Reachability { NotReachable, ReachableViaCarrierDataNetwork, ReachableViaLocalAreaNetwork };
const char* ReachabilityName(Reachability r);  // the enumerator's name

// In bytes.
struct MemoryCounters {
  int64_t allocated = 0;       // in use by the application
  int64_t reserved = 0;        // taken from the system, in use or not
  int64_t unusedReserved = 0;  // reserved and not in use
};

class Application {
 public:
  Application() = default;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Fills the device values from this machine: language from the locale environment (LC_ALL,
  // LC_MESSAGES, LANG), operating system and device model from the kernel, system memory size.
  void DetectFromMachine();

  // ---- application ----
  const std::string& version() const { return version_; }
  void set_version(std::string v) { version_ = std::move(v); }
  const std::string& identifier() const { return identifier_; }  // the package id
  void set_identifier(std::string id) { identifier_ = std::move(id); }
  Platform platform() const { return platform_; }
  void set_platform(Platform p) { platform_ = p; }
  bool isMobilePlatform() const { return platform_ != Platform::Desktop; }
  // False only while the app is shutting down or in tools that run the engine without playing.
  bool isPlaying() const { return isPlaying_; }
  void set_isPlaying(bool v) { isPlaying_ = v; }

  // Sends the quit notice to components and raises Runtime::quitRequested().
  void Quit();
  // Opens an address in the system browser; this headless engine records it. Empty is refused.
  void OpenURL(std::string url);
  const std::vector<std::string>& openedUrls() const { return openedUrls_; }

  // A forced full collection: nothing to collect here, counted for tests.
  void CollectGarbage() { ++collections_; }
  int collectionCount() const { return collections_; }

  // ---- device ----
  SystemLanguage systemLanguage() const { return language_; }
  void set_systemLanguage(SystemLanguage l) { language_ = l; }
  const std::string& deviceModel() const { return deviceModel_; }
  void set_deviceModel(std::string m) { deviceModel_ = std::move(m); }
  const std::string& operatingSystem() const { return operatingSystem_; }
  void set_operatingSystem(std::string os) { operatingSystem_ = std::move(os); }
  int systemMemoryMB() const { return systemMemoryMB_; }
  void set_systemMemoryMB(int mb) { systemMemoryMB_ = mb < 0 ? 0 : mb; }

  // Screen size in pixels; sizes below 1 are refused (logged).
  int screenWidth() const { return screenWidth_; }
  int screenHeight() const { return screenHeight_; }
  void SetScreenSize(int width, int height);

  const std::string& clipboard() const { return clipboard_; }
  void set_clipboard(std::string text) { clipboard_ = std::move(text); }

  Reachability internetReachability() const { return reachability_; }
  void set_internetReachability(Reachability r) { reachability_ = r; }

  // ---- memory ----
  // The counters set by set_memory, else this process's allocator figures.
  MemoryCounters memory() const;
  void set_memory(std::optional<MemoryCounters> m) { memory_ = m; }

  // Low-memory notice: components get OnLowMemory, then the listeners run in registration order.
  int AddLowMemoryListener(std::function<void()> listener);
  void RemoveLowMemoryListener(int id);
  void SendLowMemory();

  // The application service of the current runtime.
  static Application& Get();

 private:
  std::string version_ = "1.0.0";
  std::string identifier_ = "com.velqo.client";
  Platform platform_ = Platform::Desktop;
  bool isPlaying_ = true;
  std::vector<std::string> openedUrls_;
  int collections_ = 0;

  SystemLanguage language_ = SystemLanguage::English;
  std::string deviceModel_ = "Desktop";
  std::string operatingSystem_ = "Linux";
  int systemMemoryMB_ = 4096;
  int screenWidth_ = 1080;
  int screenHeight_ = 1920;
  std::string clipboard_;
  Reachability reachability_ = Reachability::ReachableViaLocalAreaNetwork;
  std::optional<MemoryCounters> memory_;

  std::vector<std::pair<int, std::function<void()>>> lowMemoryListeners_;
  int nextListenerId_ = 1;
};

}  // namespace engine
