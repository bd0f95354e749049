#pragma once
// The folders the engine gives the framework. Each is a setting: the app points them at its data
// directory and content (ForApplication gives the usual places), tests at temporary folders.
#include <filesystem>
#include <string_view>

namespace engine {

struct Folders {
  std::filesystem::path persistentData;    // survives restarts: stores, caches, preferences
  std::filesystem::path temporaryCache;    // may be cleared between runs
  std::filesystem::path packageContent;    // content shipped with the application (read-only)
  std::filesystem::path builtinResources;  // resources built into the application (read-only)
  std::filesystem::path keyStore;          // the device keys (KeyStore), apart from all data

  // The usual places for an installed application: per-user data and cache folders named by the
  // application identifier ($XDG_DATA_HOME or ~/.local/share, $XDG_CACHE_HOME or ~/.cache; the
  // system temporary folder when no home is known), content and built-in resources under the
  // install folder ("content", "builtin"), the key store in the per-user configuration folder
  // ($XDG_CONFIG_HOME or ~/.config, under the identifier, "keystore").
  static Folders ForApplication(std::string_view identifier, const std::filesystem::path& installDir);

  // Creates the writable folders (persistent data, temporary cache) when missing; false, with the
  // reason logged, when one cannot be made.
  bool CreateWritable() const;

  // The folders of the current runtime.
  static Folders& Get();
};

}  // namespace engine
