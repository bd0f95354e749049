// velqo-client: the headless client. It points the engine stand-in at its folders, registers the
// scenes "PreLoading" (index 0) and "Main" from the built-in resources, loads scene 0 and runs frames
// on real time until the scripts quit, a frame or time limit is reached, or a signal arrives.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/platform/app.h"
#include "engine/platform/folders.h"
#include "engine/scene/scene_manager.h"
#include "engine/scene/template.h"
#include "lua/lua_manager.h"
#include "res/game_boot.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kIdentifier = "com.velqo.client";

// Holds the number of the last signal, 0 while none has come. It is atomic because a handler may
// run on any thread at any moment while Run polls it once per frame.
std::atomic<int> g_signal{0};
// Only stores the number, since most library calls are not allowed inside a signal handler. The
// actual ending happens in Run's loop.
void OnSignal(int sig) { g_signal = sig; }

const char* kHelp = R"(Usage: velqo-client [options]

Boots the content in the package content folder and runs its scripts headless.

  --data DIR        folder for persistent data (DIR/data) and the temporary cache (DIR/cache);
                    default the per-user folders of the application
  --content DIR     package content folder; default the demo content built with the project
  --builtin DIR     built-in resources (build and bundle settings, scenes, the plug-in
                    environment); default the folder built with the project
  --fps N           frames per second on real time (default 60); 0 runs frames uncapped
  --frames N        end after N frames
  --seconds S       end after S seconds of real time
  --log-level L     console output: error, warning or log (default log)
  --help            this text

Ends with status 0 when the scripts quit (LuaManager.GameRunning set and cleared again), at a
limit or on SIGINT/SIGTERM; with status 1 and a message when the start-up fails; 2 for bad options.
)";

// A negative frames or seconds means no limit, while 0 is a real limit that ends the run after the
// first frame. An empty data keeps the per-user folders.
struct Options {
  std::optional<fs::path> data;
  fs::path content = VELQO_DEMO_CONTENT_DIR;
  fs::path builtin = VELQO_BUILTIN_DIR;
  double fps = 60;
  long frames = -1;
  double seconds = -1;
  int logLevel = static_cast<int>(engine::LogType::Log);
};

// Gives back the exit status for bad options, so Parse can report an error and return in one
// statement.
int Usage(const std::string& error) {
  std::fprintf(stderr, "velqo-client: %s\nTry 'velqo-client --help'.\n", error.c_str());
  return 2;
}

// Copies the text because strtod needs a terminating zero, which a string_view does not promise.
// The whole text must be used up: "60" passes, while "60x", "" and "-1" fail.
bool Number(std::string_view text, double& out) {
  char* end = nullptr;
  const std::string s(text);
  out = std::strtod(s.c_str(), &end);
  return !s.empty() && end && *end == '\0' && out >= 0;
}

// 0 when the options are good, else the exit status.
int Parse(int argc, char** argv, Options& o, bool& help) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      help = true;
      return 0;
    }
    // Each option except help takes a value, so an argument in last place is refused before its
    // name is looked at; the message therefore covers both cases.
    if (i + 1 >= argc) return Usage("unknown option or missing value: " + std::string(a));
    // Takes the next argument as the value whatever it looks like: "--data --help" names a folder
    // called "--help".
    const std::string_view v = argv[++i];
    double n = 0;
    if (a == "--data") {
      o.data = fs::path(v);
    } else if (a == "--content") {
      o.content = fs::path(v);
    } else if (a == "--builtin") {
      o.builtin = fs::path(v);
    } else if (a == "--fps") {
      if (!Number(v, n)) return Usage("--fps needs a number of 0 or more");
      o.fps = n;
    } else if (a == "--frames") {
      // The round trip through long drops the fraction, so 2.5 becomes 2 and is refused, while
      // "1e3" counts as 1000.
      if (!Number(v, n) || n != static_cast<long>(n)) return Usage("--frames needs a whole number");
      o.frames = static_cast<long>(n);
    } else if (a == "--seconds") {
      if (!Number(v, n)) return Usage("--seconds needs a number of 0 or more");
      o.seconds = n;
    } else if (a == "--log-level") {
      if (v == "error")
        o.logLevel = static_cast<int>(engine::LogType::Error);
      else if (v == "warning")
        o.logLevel = static_cast<int>(engine::LogType::Warning);
      else if (v == "log")
        o.logLevel = static_cast<int>(engine::LogType::Log);
      else
        return Usage("--log-level is error, warning or log");
    } else {
      return Usage("unknown option: " + std::string(a));
    }
  }
  return 0;
}

// Finds the folder of the running executable through its /proc link, or uses the working directory
// when the link cannot be read. The error_code overload reports that failure without throwing.
fs::path InstallDir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : exe.parent_path();
}

bool AddScene(const fs::path& builtin, const char* name) {
  const fs::path file = builtin / "scenes" / (std::string(name) + ".json");
  auto content = engine::Template::Load(file);
  if (!content) {
    std::fprintf(stderr, "velqo-client: cannot load the scene %s from %s\n", name, file.c_str());
    return false;
  }
  return engine::SceneManager::Get().AddToBuildList(name, content) >= 0;
}

int Run(const Options& o) {
  engine::Console::SetOutputLevel(o.logLevel);
  engine::Runtime runtime(engine::Runtime::Options{.manualClock = false});
  // A reference to the shared object, so the assignments below change the folders seen by later
  // callers of Folders::Get.
  auto& folders = engine::Folders::Get();
  folders = engine::Folders::ForApplication(kIdentifier, InstallDir());
  if (o.data) {
    folders.persistentData = *o.data / "data";
    folders.temporaryCache = *o.data / "cache";
  }
  folders.packageContent = o.content;
  folders.builtinResources = o.builtin;
  // Has to follow the overrides above, so that the folders created are the ones finally chosen.
  if (!folders.CreateWritable()) {
    std::fprintf(stderr, "velqo-client: cannot create the data folders under %s\n",
                 folders.persistentData.c_str());
    return 1;
  }
  auto& app = engine::Application::Get();
  app.DetectFromMachine();
  app.set_identifier(kIdentifier);

  // The order of these two calls sets the indices: "PreLoading" must be added first to be scene 0,
  // which is loaded next.
  if (!AddScene(o.builtin, "PreLoading") || !AddScene(o.builtin, "Main")) return 1;
  engine::SceneManager::Get().LoadScene(0);

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  // At 60 frames per second this is about 16.67 ms. A rate of 0 gives a zero period, which avoids
  // the division and later skips the sleep.
  const auto period =
      o.fps > 0 ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1 / o.fps))
                : Clock::duration::zero();
  auto next = start;
  // GameRunning is false before the scripts start as well as after they quit, so only a fall from
  // true to false may end the loop.
  bool scriptsRan = false;
  long frames = 0;
  std::string reason;
  for (;;) {
    runtime.RunFrame();
    ++frames;
    if (const std::string error = GameBoot::bootError(); !error.empty()) {
      std::fprintf(stderr, "velqo-client: start-up failed after %ld frames: %s\n", frames, error.c_str());
      return 1;
    }
    if (LuaManager::GameRunning) {
      scriptsRan = true;
    } else if (scriptsRan) {
      reason = "the scripts quit";
      break;
    }
    if (runtime.quitRequested()) {
      reason = "quit requested";
      break;
    }
    if (g_signal) {
      reason = std::string("signal ") + std::to_string(g_signal.load());
      break;
    }
    // The frame just run is already counted, so a limit of 1 ends after exactly one frame.
    if (o.frames >= 0 && frames >= o.frames) {
      reason = "frame limit";
      break;
    }
    if (o.seconds >= 0 && std::chrono::duration<double>(Clock::now() - start).count() >= o.seconds) {
      reason = "time limit";
      break;
    }
    if (period > Clock::duration::zero()) {
      // Advances from the previous deadline, not from the current time, so small oversleeps do not
      // add up.
      next += period;
      const auto now = Clock::now();
      // With a 16 ms period, a deadline of 100 ms reached at 150 ms moves to 150, and the next one
      // is 166.
      if (next < now) next = now;  // behind: no burst of frames to catch up
      std::this_thread::sleep_until(next);
    }
  }
  if (!runtime.quitRequested()) runtime.Quit();
  engine::Console::Log("velqo-client: ended (" + reason + ") after " + std::to_string(frames) + " frames");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  bool help = false;
  // Help also returns 0, so it needs its own flag to be told apart from a normal start.
  if (const int status = Parse(argc, argv, options, help)) return status;
  if (help) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  // Installed before Run, so a signal during start-up is remembered and ends the loop after its
  // first frame.
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  return Run(options);
}
