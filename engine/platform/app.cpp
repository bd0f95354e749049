/*
 * Holds what the engine knows about the application and its device, and can replace the fixed
 * defaults with values read from a Linux machine. Detection takes the locale from the environment,
 * the system details from the kernel and the memory size from sysconf, leaving a value alone when
 * its source gives nothing. The low-memory notice goes to the runtime first and then to the
 * registered listeners. The name functions turn enumerators into text.
 */
#include "engine/platform/app.h"

#include <malloc.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

#include "engine/base/console.h"
#include "engine/base/runtime.h"

namespace engine {

const char* PlatformName(Platform p) {
  switch (p) {
    case Platform::Desktop:
      return "Desktop";
    case Platform::Android:
      return "Android";
    case Platform::IOS:
      return "IOS";
  }
  // Reached only by a value outside the enumerators, for instance one cast from an integer.
  return "Desktop";
}

const char* SystemLanguageName(SystemLanguage l) {
  switch (l) {
    case SystemLanguage::Unknown:
      return "Unknown";
    case SystemLanguage::Arabic:
      return "Arabic";
    case SystemLanguage::Chinese:
      return "Chinese";
    case SystemLanguage::ChineseSimplified:
      return "ChineseSimplified";
    case SystemLanguage::ChineseTraditional:
      return "ChineseTraditional";
    case SystemLanguage::English:
      return "English";
    case SystemLanguage::French:
      return "French";
    case SystemLanguage::German:
      return "German";
    case SystemLanguage::Japanese:
      return "Japanese";
    case SystemLanguage::Korean:
      return "Korean";
    case SystemLanguage::Portuguese:
      return "Portuguese";
    case SystemLanguage::Russian:
      return "Russian";
    case SystemLanguage::Spanish:
      return "Spanish";
    case SystemLanguage::Thai:
      return "Thai";
    case SystemLanguage::Vietnamese:
      return "Vietnamese";
  }
  return "Unknown";
}

// Splits the name into lower-case parts and matches the first as the language. "zh_CN.UTF-8" loses
// its codeset, becomes "zh" and "cn", and gives ChineseSimplified.
SystemLanguage LanguageFromLocale(std::string_view locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));  // codeset and modifier
  std::vector<std::string> parts;
  // The test includes the end of the text, so even an empty locale yields one empty part and
  // parts[0] exists.
  for (size_t start = 0; start <= locale.size();) {
    size_t end = locale.find_first_of("_-", start);
    if (end == std::string_view::npos) end = locale.size();
    std::string part(locale.substr(start, end - start));
    // The unsigned char parameter matters: tolower is undefined for negative values other than
    // EOF, which a plain char may hold.
    std::transform(part.begin(), part.end(), part.begin(), [](unsigned char c) { return std::tolower(c); });
    parts.push_back(std::move(part));
    start = end + 1;
  }
  const std::string& lang = parts[0];
  if (lang == "zh") {
    // The first part that decides wins, so a script placed before a region overrides it:
    // "zh-Hant-CN" is traditional.
    for (size_t i = 1; i < parts.size(); ++i) {
      const std::string& p = parts[i];
      if (p == "hans" || p == "cn" || p == "sg") return SystemLanguage::ChineseSimplified;
      if (p == "hant" || p == "tw" || p == "hk" || p == "mo") return SystemLanguage::ChineseTraditional;
    }
    return SystemLanguage::Chinese;
  }
  static constexpr std::pair<const char*, SystemLanguage> kLanguages[] = {
      {"ar", SystemLanguage::Arabic},     {"en", SystemLanguage::English},    {"fr", SystemLanguage::French},
      {"de", SystemLanguage::German},     {"ja", SystemLanguage::Japanese},   {"ko", SystemLanguage::Korean},
      {"pt", SystemLanguage::Portuguese}, {"ru", SystemLanguage::Russian},    {"es", SystemLanguage::Spanish},
      {"th", SystemLanguage::Thai},       {"vi", SystemLanguage::Vietnamese},
  };
  for (auto [code, language] : kLanguages)
    if (lang == code) return language;
  return SystemLanguage::Unknown;
}

const char* ReachabilityName(Reachability r) {
  switch (r) {
    case Reachability::NotReachable:
      return "NotReachable";
    case Reachability::ReachableViaCarrierDataNetwork:
      return "ReachableViaCarrierDataNetwork";
    case Reachability::ReachableViaLocalAreaNetwork:
      return "ReachableViaLocalAreaNetwork";
  }
  return "NotReachable";
}

void Application::DetectFromMachine() {
  // The first variable that is set and not empty decides, even when its language is unknown:
  // LC_ALL=C with LANG=fr_FR gives Unknown. If none is set, the language stays as it was.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* v = std::getenv(var); v && *v) {
      language_ = LanguageFromLocale(v);
      break;
    }
  }
  utsname u{};
  if (uname(&u) == 0) {
    operatingSystem_ = std::string(u.sysname) + " " + u.release;
    // The machine architecture serves as a fallback; the product name below replaces it where the
    // file can be read and is not empty.
    deviceModel_ = u.machine;
  }
  std::ifstream product("/sys/devices/virtual/dmi/id/product_name");
  if (std::string name; product && std::getline(product, name) && !name.empty()) deviceModel_ = name;
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
  // sysconf returns -1 on failure, hence the tests. The product is formed in 64 bits: 4194304
  // pages of 4096 bytes give 16384 MB.
  if (pages > 0 && pageSize > 0)
    systemMemoryMB_ = static_cast<int>(static_cast<int64_t>(pages) * pageSize / (1024 * 1024));
}

void Application::Quit() { Runtime::Get().Quit(); }

void Application::OpenURL(std::string url) {
  if (url.empty()) {
    Console::Error("OpenURL: the address is empty");
    return;
  }
  openedUrls_.push_back(std::move(url));
}

void Application::SetScreenSize(int width, int height) {
  // Both sides are checked before either is stored, so a refused call leaves the old size whole.
  if (width < 1 || height < 1) {
    Console::Error("SetScreenSize: " + std::to_string(width) + " x " + std::to_string(height) +
                   " is not a screen size");
    return;
  }
  screenWidth_ = width;
  screenHeight_ = height;
}

MemoryCounters Application::memory() const {
  if (memory_) return *memory_;
  // The struct keyword is needed because the function has the same name as the type.
  const struct mallinfo2 m = mallinfo2();
  MemoryCounters c;
  // Blocks mapped directly from the system lie outside the arena and are in use, so they count as
  // both allocated and reserved. With an arena of 10 MB, 6 used and 4 free, plus 2 MB mapped, the
  // results are 8, 12 and 4.
  c.allocated = static_cast<int64_t>(m.uordblks + m.hblkhd);
  c.reserved = static_cast<int64_t>(m.arena + m.hblkhd);
  c.unusedReserved = static_cast<int64_t>(m.fordblks);
  return c;
}

// Ids start at 1 and rise with each call, so removing a listener does not free its id for another.
int Application::AddLowMemoryListener(std::function<void()> listener) {
  lowMemoryListeners_.emplace_back(nextListenerId_, std::move(listener));
  return nextListenerId_++;
}

void Application::RemoveLowMemoryListener(int id) {
  std::erase_if(lowMemoryListeners_, [id](const auto& l) { return l.first == id; });
}

void Application::SendLowMemory() {
  Runtime::Get().SendLowMemory();
  // Listeners added during the notice wait for the next one; one removed by an earlier one is skipped.
  auto snapshot = lowMemoryListeners_;
  // Running from the copy also keeps a function object alive while it removes its own listener.
  for (auto& [id, fn] : snapshot) {
    const bool present = std::any_of(lowMemoryListeners_.begin(), lowMemoryListeners_.end(),
                                     [id = id](const auto& l) { return l.first == id; });
    if (!present || !fn) continue;
    // An exception is reported and the remaining listeners still run.
    try {
      fn();
    } catch (...) {
      Console::CurrentException();
    }
  }
}

Application& Application::Get() { return Runtime::Get().Service<Application>(); }

}  // namespace engine
