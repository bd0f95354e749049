/*
 * Builds real audio content for a test and hands it a fresh AudioManager. SetUp writes small wave
 * files and a description, has the packer turn them into a bundle, writes the guid cache, and
 * loads the bundle before the service is made, because the service reads its name table from that
 * bundle. Tests then look clips up by path, or by a name that goes through the table to a guid and
 * through the cache to a path.
 */
#pragma once
// Clips in a bundle packed by velqo-pack and loaded through GameResLoader, a name table among them,
// the guid cache and one clip among the built-in resources; the audio service made afresh.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "anim/audio_manager.h"
#include "engine/base/scene_object.h"
#include "engine/platform/folders.h"
#include "res/asset_caches.h"
#include "res/game_res_loader.h"
#include "support/packaged_bundles.h"
#include "support/pump.h"
#include "tests/engine/pack_helpers.h"

namespace velqo::test {

// Clips (8000 Hz): click 0.2 s, boom 0.3 s, song1 and song2 0.5 s, long 2 s; "plain" is found
// only as "Assets/Game/plain.wav", "chime" only among the built-in resources as "chime.wav".
inline constexpr const char* kNameTable = "Assets/Game/Config/sounds.asset";

// Base supplies the engine and the frame loop, so the same content serves both C++ and Lua tests.
// It must offer tempDir, rt and log.
template <class Base>
class AudioFixture : public Base {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    const fs::path src = this->tempDir() / "audio_src";
    // The length follows from the sample count at 8000 Hz: 1600 samples last 0.2 s, 16000 last 2
    // s.
    struct Clip {
      const char* name;
      uint32_t samples;
    };
    nlohmann::json assets = nlohmann::json::array();
    for (const Clip& c : {Clip{"click", 1600}, Clip{"boom", 2400}, Clip{"song1", 4000}, Clip{"song2", 4000},
                          Clip{"long", 16000}}) {
      WriteBytes(src / (std::string(c.name) + ".wav"), TinyWav(c.samples));
      assets.push_back({{"path", std::string("Assets/Game/Audio/") + c.name + ".wav"},
                        {"type", "audio"},
                        {"file", std::string(c.name) + ".wav"}});
    }
    WriteBytes(src / "plain.wav", TinyWav(1600));
    assets.push_back({{"path", "Assets/Game/plain.wav"}, {"type", "audio"}, {"file", "plain.wav"}});
    // The table holds names and guids, not paths. A name resolves only if its guid is also in the
    // cache written further down.
    nlohmann::json configs = nlohmann::json::array();
    for (const char* n : {"click", "boom", "song1", "song2", "long"})
      configs.push_back({{"name", n}, {"guid", std::string("g-") + n}});
    configs.push_back({{"name", "dual"}, {"guid", "g-boom"}});     // the table wins over "dual.wav"
    configs.push_back({{"name", "lost"}, {"guid", "g-missing"}});  // no path: falls back
    assets.push_back({{"path", kNameTable},
                      {"type", "settings"},
                      {"class", "AssetNameCache"},
                      {"json", {{"_typeName", "AudioClip"}, {"_configs", configs}}}});
    // This file really exists, so a lookup that tried "dual.wav" before the table would play it
    // and be noticed.
    WriteBytes(src / "dual.wav", TinyWav(800));
    assets.push_back({{"path", "Assets/Game/dual.wav"}, {"type", "audio"}, {"file", "dual.wav"}});
    WriteText(src / "content.json",
              nlohmann::json{{"bundles", {{{"name", "audio"}, {"assets", assets}}}},
                             {"manifests", {{{"name", "Audio"}, {"bundles", {"audio"}}}}}}
                  .dump());
    const fs::path pkg = engine::Folders::Get().packageContent;
    std::string out;
    ASSERT_EQ(RunPacker({"bundles", (src / "content.json").string(), pkg.string()}, &out), 0) << out;
    const fs::path builtin = engine::Folders::Get().builtinResources;
    InstallPackagedBundleSetting();
    nlohmann::json pairs = nlohmann::json::array();
    for (const char* n : {"click", "boom", "song1", "song2", "long"})
      pairs.push_back(
          {{"guid", std::string("g-") + n}, {"path", std::string("Assets/Game/Audio/") + n + ".wav"}});
    // "g-missing" is left out on purpose of the table entry "lost", whose guid must lead to no
    // path.
    WriteText(builtin / "guidCache.asset",
              nlohmann::json{{"class", "AssetGuidCache"}, {"data", {{"_caches", pairs}}}}.dump());
    WriteBytes(builtin / "chime.wav", TinyWav(1600));
    ASSERT_NE(AssetGuidCache::LoadBuiltin(), nullptr);

    // Empty means the callback has not come yet, which differs from a load that finished with
    // false.
    std::optional<bool> loaded;
    GameResLoader::INSTANCE()->LoadManifestBundles("Audio", "", {}, std::nullopt, std::nullopt,
                                                   [&](bool ok) { loaded = ok; });
    PumpUntil(this->rt(), [&] { return loaded.has_value(); });
    ASSERT_TRUE(loaded.value_or(false));
    AudioManager::MusicQueueFunc = nullptr;
    // Comes last because Initialize loads the name table from the bundle.
    Fresh();
  }
  // The queue function is static and may capture the test object, so it is dropped before the
  // fixture goes.
  void TearDown() override {
    AudioManager::MusicQueueFunc = nullptr;
    GameWebRequest::Destroy();
    Base::TearDown();
  }

  // A new audio service with the name table loaded.
  AudioManager& Fresh() {
    // The old service has to be gone at once: INSTANCE returns an existing one, and its pool,
    // volumes and mode would leak into the next case. The Ref is empty if a test already destroyed
    // it.
    if (AudioManager* old = am_.get()) engine::DestroyImmediate(old->sceneObject());
    am_ = AudioManager::INSTANCE();
    am_->Initialize(kNameTable);
    return *am_;
  }
  AudioManager& am() { return *am_.get(); }
  engine::AudioClip* Clip(const std::string& path) {
    return GameResLoader::INSTANCE()->LoadRes<engine::AudioClip>(path);
  }
  engine::AudioClip* BundleClip(const std::string& name) {
    return Clip("Assets/Game/Audio/" + name + ".wav");
  }
  // The warning line exactly as logged.
  bool Warned(const std::string& text) const {
    // Compares the whole line, so the text must match to the last character once the prefix is
    // added.
    for (const auto& e : this->log.OfType(engine::LogType::Warning))
      if (e.message == "[VQDebug] " + text) return true;
    return false;
  }

 private:
  engine::Ref<AudioManager> am_;
};

}  // namespace velqo::test
