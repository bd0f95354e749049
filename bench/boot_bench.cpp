// Time from process start to the first line the demo's "gamemain" main prints, with the client's
// frame rate uncapped, beside spawning a trivial process the same way. The client is found beside
// this program (<dir>/app/velqo-client) unless VELQO_CLIENT names it.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string ClientPath() {
  if (const char* c = std::getenv("VELQO_CLIENT")) return c;
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "app" / "velqo-client").string();
}

// Spawns argv with stdout and stderr on a pipe and reads until a line holds marker (or end of
// output when marker is empty); then ends the child and reaps it. False when the marker never came.
bool SpawnUntil(const std::vector<std::string>& args, const std::string& marker) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  bool found = marker.empty();
  if (rc == 0) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
      text.append(buf, static_cast<size_t>(n));
      if (!marker.empty() && text.find(marker) != std::string::npos) {
        found = true;
        break;
      }
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
  }
  close(fds[0]);
  return rc == 0 && found;
}

void BM_BootToFirstLine(benchmark::State& state) {
  const std::string data =
      (std::filesystem::temp_directory_path() / ("velqo-boot-bench-" + std::to_string(getpid()))).string();
  const std::vector<std::string> args = {ClientPath(), "--data", data, "--fps", "0", "--log-level", "log"};
  for (auto _ : state)
    if (!SpawnUntil(args, "gamemain: main ran")) {
      state.SkipWithError("the client printed no line of gamemain's main");
      break;
    }
  std::filesystem::remove_all(data);
}
BENCHMARK(BM_BootToFirstLine)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BootToFirstLine_Baseline(benchmark::State& state) {
  const std::vector<std::string> args = {"/bin/true"};
  for (auto _ : state)
    if (!SpawnUntil(args, "")) {
      state.SkipWithError("cannot spawn /bin/true");
      break;
    }
}
BENCHMARK(BM_BootToFirstLine_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
