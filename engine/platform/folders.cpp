/*
 * Works out the engine's folders from the environment and creates the two that are written to.
 * ForApplication computes paths and creates nothing; directories appear when CreateWritable is
 * called on the resulting value.
 */
#include "engine/platform/folders.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include "engine/base/console.h"
#include "engine/base/runtime.h"

namespace engine {

namespace {

// $variable when set to an absolute path, else $HOME/fallback, else the system temporary folder.
std::filesystem::path UserFolder(const char* variable, const char* fallback) {
  // A relative value counts as unset, as the XDG rules ask, so the variable cannot place data
  // under the working directory.
  if (const char* v = std::getenv(variable); v && *v && std::filesystem::path(v).is_absolute()) return v;
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / fallback;
  std::error_code ec;
  auto tmp = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : tmp;
}

}  // namespace

Folders Folders::ForApplication(std::string_view identifier, const std::filesystem::path& installDir) {
  Folders f;
  const std::string id(identifier.empty() ? "velqo" : identifier);
  // With XDG_DATA_HOME unset, HOME=/home/u and identifier "app", this gives
  // /home/u/.local/share/app.
  f.persistentData = UserFolder("XDG_DATA_HOME", ".local/share") / id;
  f.temporaryCache = UserFolder("XDG_CACHE_HOME", ".cache") / id;
  f.packageContent = installDir / "content";
  f.builtinResources = installDir / "builtin";
  f.keyStore = UserFolder("XDG_CONFIG_HOME", ".config") / id / "keystore";
  return f;
}

bool Folders::CreateWritable() const {
  bool ok = true;
  // A failure does not end the loop, so one call reports the trouble with both folders.
  for (const auto* dir : {&persistentData, &temporaryCache}) {
    if (dir->empty()) {
      Console::Error("Folders: a writable folder is not set");
      ok = false;
      continue;
    }
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    // The error code is tested, not the return value, which is also false when the folder already
    // exists.
    if (ec || !std::filesystem::is_directory(*dir)) {
      Console::Error("Folders: cannot create " + dir->string() + ": " +
                     (ec ? ec.message() : std::string("not a folder")));
      ok = false;
    }
  }
  return ok;
}

Folders& Folders::Get() { return Runtime::Get().Service<Folders>(); }

}  // namespace engine
