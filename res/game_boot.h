#pragma once
// The version package "AssetBundles.json": per manifest the version hash and addresses of the
// manifest bundle and of its bundles. The scripts write it; the boot reads it at start-up.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/component.h"
#include "engine/base/routine.h"

// The boot component of the scene "Main". Its first-frame hook is the staged boot routine: clear-up
// and unloading of other scenes, resets and the Lua host's set-up, the version check and the boot
// manifests in list order, then the "LuaPlugins" bundles, the plug-in environment and the launch of
// the boot plug-in. It also holds the version package records and their reader.
class GameBoot : public engine::Component {
 public:
  // Names of the manifests loaded at boot, in load order (stored with the scene).
  std::vector<std::string> _bootManifests;
  // The plug-in launched at the end of the boot (stored).
  std::string _bootLuaPlugin = "gamemain";

  const std::string& bootLuaPlugin() const { return _bootLuaPlugin; }
  void set_bootLuaPlugin(std::string v) { _bootLuaPlugin = std::move(v); }

  // Unloads, one at a time in scene order, every scene loaded now that is neither "Main" nor
  // "PreLoading"; the routine runs on this component and ends in the frame it starts when there
  // is none.
  engine::Routine UnloadAllScenesExceptMainAndPreloading();

  // The error line of a start-up that stopped in this runtime, "" while none did: the boot
  // plug-in failed its launch again after a restart without a version package (whatever the
  // cause), or the boot routine itself failed.
  static std::string bootError();

  struct ResourceItem {
    std::string Name;
    int32_t Size = 0;
    std::string Hash;
    std::vector<std::string> Urls;
  };

  struct ManifestItem {
    std::string Name;
    int32_t Size = 0;
    std::string Md5;  // empty: the packaged hash is taken
    std::vector<std::string> Urls;
    std::vector<ResourceItem> Resources;
  };

  class VersionPackage {
   public:
    std::string Name;
    std::string Guid;
    std::vector<ManifestItem> Manifests;

    // Fills the record by exact member names; unknown members are skipped, absent ones keep
    // their defaults. Members the framework does not read (Name, Guid, Size) are not checked: a
    // value of another type keeps the default. Throws std::runtime_error for text that is not such
    // a record (not JSON, wrongly typed names, hashes, addresses or lists, a bundle name twice in
    // one manifest entry).
    static VersionPackage Parse(std::string_view json);

    // Each looks at the first entry of that manifest name; none when there is no such entry.
    std::optional<std::string> GetManifestHash(std::string_view manifestName) const;
    std::optional<std::vector<std::string>> GetManifestUrls(std::string_view manifestName) const;
    // Throw std::runtime_error for a bundle name that repeats within the entry.
    std::optional<std::map<std::string, std::string>> GetResHashes(std::string_view manifestName) const;
    std::optional<std::map<std::string, std::vector<std::string>>> GetResUrls(
        std::string_view manifestName) const;

   private:
    const ManifestItem* Find(std::string_view manifestName) const;
  };

  // The persistent data folder followed by "/AssetBundles.json".
  static std::string VersionPackagePath();
  // The stored package, or an empty one when the file is absent. A file that cannot be read or
  // parsed is reported through VQDebug and treated as absent (every bundle then takes its packaged
  // hash), so a damaged package never blocks a start.
  static VersionPackage ReadVersionPackage(const std::string& path);

 protected:
  void OnStart() override;

 private:
  engine::Routine BootRoutine();
  engine::Routine UnloadScenes();
  void Launch(bool packageRead);
};
