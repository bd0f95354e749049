#pragma once
// Build settings fixed when the application is built, read from the built-in resources on first
// use: GameBuildSetting ("buildSetting") and the packaged bundle list GameBundleSetting
// ("bundleSetting").
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/object.h"
#include "engine/content/bundle_asset.h"

class GameBuildSetting : public engine::SettingsAsset {
 public:
  static constexpr const char* kTypeName = "GameBuildSetting";

  // The release password of the build configuration; the framework compares nothing against it.
  static std::string RELEASEPW;

  // The loaded asset; loads the built-in resource "buildSetting" when none is held. None when the
  // resource is missing.
  static GameBuildSetting* INSTANCE();

  // The static accessors read and write the loaded asset's fields; they throw std::runtime_error
  // when the built-in resource is missing.
  static std::string mode();
  static void set_mode(std::string v);
  static bool development();
  static void set_development(bool v);
  static bool connectProfiler();
  static void set_connectProfiler(bool v);
  static std::string appVersion();
  static void set_appVersion(std::string v);
  static std::string channel();
  static void set_channel(std::string v);
  static std::vector<std::string> packageTags();
  static void set_packageTags(std::vector<std::string> v);
  static std::string assetOutputPath();
  static void set_assetOutputPath(std::string v);
  static bool isAuditVersion();
  static void set_isAuditVersion(bool v);
  static bool isResAsyncEnable();
  static void set_isResAsyncEnable(bool v);
  static bool isResUnCompressEnable();
  static void set_isResUnCompressEnable(bool v);
  static std::vector<std::string> channelList();
  static std::string releasePassword();
  static std::string assetVersionFilePath();
  static std::string auditExt();
  // Stores the text and rebuilds the symbol map; a repeated symbol throws std::runtime_error.
  static void set_defineSymbols(std::string v);
  static bool hasSymbol(std::string_view symbol);
  static std::string LZ4();
  static std::string LZMA();

  std::string _mode = "dev";
  std::vector<std::string> _channelList{"main"};
  std::string _channel = "main";
  bool _development = false;
  std::vector<std::string> _packageTags;
  bool _connectProfiler = false;
  std::string _appVersion = "1.0.0.0";
  std::string _assetOutputPath = "Assets/Output";
  bool _isAuditVersion = false;
  std::string _releasePassword;
  std::string _defineSymbols;
  std::string _buildToolPath;
  bool _isResAsyncEnable = false;
  bool _isResUnCompressEnable = false;
  std::map<std::string, std::string, std::less<>> _dicDefineSymbols;

 protected:
  void Read(const nlohmann::json& data) override;
  nlohmann::json Write() const override;
  void OnAfterRead() override { RebuildSymbols(); }
  void OnAssetDestroy() override;

 private:
  static GameBuildSetting& Require();
  void RebuildSymbols();
};

// One packaged bundle.
struct GameAssetBundle {
  std::string bundleName;
  std::string manifestName;  // a manifest bundle names itself
  std::string hash;
  int32_t size = 0;
  bool isOnlyInPackage = false;
};

class GameBundleSetting : public engine::SettingsAsset {
 public:
  static constexpr const char* kTypeName = "GameBundleSetting";

  // Loads the built-in resource "bundleSetting" when none is held; none when it is missing.
  static GameBundleSetting* INSTANCE();

  // The first stored record of that bundle name (and manifest, unless the manifest name is
  // empty); "" or none without one.
  std::string GetBundleHash(std::string_view bundleName, std::string_view manifestName) const;
  const GameAssetBundle* GetBundle(std::string_view bundleName, std::string_view manifestName) const;
  // False for an empty hash; else whether it equals the packaged hash.
  bool IsBundleSameHash(std::string_view bundleHash, std::string_view bundleName,
                        std::string_view manifestName) const;

  // Edits of the working list; they reach the look-ups after the asset is stored and read again.
  void SetBundle(const std::string& bundleName, const std::string& manifestName, const std::string& hash,
                 int32_t size, bool isOnlyInPackage);
  void RemoveBundle(std::string_view manifestName, std::string_view bundleName);
  std::vector<GameAssetBundle> GetAllPackageBundles() const { return bundleList; }

  std::vector<GameAssetBundle> bundles;
  std::vector<GameAssetBundle> bundleList;

 protected:
  void Read(const nlohmann::json& data) override;
  nlohmann::json Write() const override;
  void OnAfterRead() override { bundleList = bundles; }
  void OnBeforeStore() override { bundles = bundleList; }
  void OnAssetDestroy() override;
};

// A settings asset listing other settings assets; nothing reads it.
class PreloadAssets : public engine::SettingsAsset {
 public:
  static constexpr const char* kTypeName = "PreloadAssets";
};
