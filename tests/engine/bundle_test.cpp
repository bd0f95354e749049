/*
 * Packs a small set of content with velqo-pack before each test and reads it back through Bundle,
 * so the packer and the loader are checked against each other. SetUp writes the source files and
 * content.json, runs the packer into the package content folder and keeps the hashes it reports.
 * The tests then load by name, by path and over frames. A loaded bundle holds its name until it is
 * unloaded, so the tests that load one again have to unload it first or expect a refusal.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <nlohmann/json.hpp>

#include "engine/content/bundle.h"
#include "engine/content/font.h"
#include "engine/content/texture.h"
#include "engine/platform/folders.h"
#include "engine/scene/template.h"
#include "support/engine_fixture.h"
#include "tests/engine/pack_helpers.h"

using engine::Bundle;
using engine::BundleManifest;
using engine::Hash128;
using namespace velqo::test;
namespace fs = std::filesystem;

namespace {

// Settings whose class reads its own field and counts its hooks.
class TestSettings : public engine::SettingsAsset {
 public:
  int level = 0;
  bool afterRead = false;

 protected:
  // A missing level reads as -1, so it cannot be mistaken for the 0 that stands before any read.
  void Read(const nlohmann::json& data) override { level = data.value("level", -1); }
  void OnAfterRead() override { afterRead = true; }
};
// Done while statics are set up, so the class is known when a test loads level.asset. The class
// named by plain.asset is left unregistered on purpose, to show that such settings still load.
const bool registered = [] {
  engine::SettingsAsset::Register("TestSettings", [] { return std::make_unique<TestSettings>(); });
  return true;
}();

// Content packed by velqo-pack into the package content folder.
class Bundles : public EngineTest {
 protected:
  std::map<std::string, std::string> hashes;  // from packed.json
  engine::Image picture;

  void SetUp() override {
    const fs::path src = tempDir() / "src";
    picture.width = 4;
    picture.height = 2;
    picture.format = engine::TextureFormat::RGBA32;
    // The 32 bytes all differ, so a swapped channel or row shows up. Values past 255 wrap: the
    // last is 31 * 9 = 279, stored as 23.
    for (int i = 0; i < 4 * 2 * 4; ++i) picture.pixels.push_back(static_cast<uint8_t>(i * 9));
    WriteBytes(src / "pic.png", engine::image_codec::EncodePNG(picture));
    WriteBytes(src / "beep.wav", TinyWav(4000));
    WriteText(src / "hello.txt", "hello from a bundle");
    WriteText(src / "unit.json", R"({"name": "Unit", "children": [{"name": "Arm"}]})");
    fs::copy_file(VELQO_DEFAULT_FONT_DIR "/DejaVuSans.ttf", src / "sans.ttf");
    // The bundle "data" is not compressed and holds one letter, which the damage test relies on.
    // "remote" has only a hash in the manifest and no content here. pic.png is packed twice, once
    // as a texture and once as a sprite cut from it.
    WriteText(src / "content.json", R"({
      "bundles": [
        {"name": "ui/main", "compress": true, "assets": [
          {"path": "Assets/Game/UI/hello.txt", "type": "text", "file": "hello.txt"},
          {"path": "Assets/Game/UI/blob.bytes", "type": "bytes", "text": "\u0001\u0002"},
          {"path": "Assets/Game/UI/level.asset", "type": "settings", "class": "TestSettings", "json": {"level": 7}},
          {"path": "Assets/Game/UI/plain.asset", "type": "settings", "class": "Unregistered", "json": {"a": [1, 2]}},
          {"path": "Assets/Game/UI/Unit.prefab", "type": "template", "file": "unit.json"},
          {"path": "Assets/Game/UI/pic.png", "type": "texture", "file": "pic.png"},
          {"path": "Assets/Game/UI/icon.png", "type": "sprite", "file": "pic.png", "rect": [1, 0, 2, 2], "pivot": [0, 0]},
          {"path": "Assets/Game/Audio/beep.wav", "type": "audio", "file": "beep.wav"},
          {"path": "Assets/Game/Fonts/sans.ttf", "type": "font", "file": "sans.ttf"}
        ]},
        {"name": "data", "assets": [{"path": "Assets/Game/Data/a.txt", "type": "text", "text": "A"}]}
      ],
      "manifests": [
        {"name": "Content", "bundles": ["ui/main", "data", {"name": "remote", "hash": "00112233445566778899AABBCCDDEEFF"}]}
      ]
    })");
    std::string out;
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with content
    // that was not packed.
    ASSERT_EQ(RunPacker({"bundles", (src / "content.json").string(),
                         engine::Folders::Get().packageContent.string()},
                        &out),
              0)
        << out;
    auto packed = nlohmann::json::parse(ReadBytes(engine::Folders::Get().packageContent / "packed.json"));
    // Keyed by bundle name; the manifest test compares its own hashes with these.
    for (auto& p : packed) hashes[p["bundleName"]] = p["hash"];
  }
};

// Loads one asset of each kind with its right type, then asks for several with a wrong one. A
// wrong type gives null and not an asset of another class.
TEST_F(Bundles, TypedLoadsGiveTheAssetOfTheTypeAndNoneForAnother) {
  Bundle* b = Bundle::LoadFromFile("ui/main");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->bundleName(), "ui/main");
  EXPECT_TRUE(b->Contains("Assets/Game/UI/hello.txt"));
  EXPECT_TRUE(b->Contains("assets/game/ui/HELLO.txt"));  // paths match without case
  EXPECT_FALSE(b->Contains("Assets/Game/UI/none.txt"));
  EXPECT_EQ(b->GetAllAssetNames().size(), 9u);
  EXPECT_EQ(b->GetAllAssetNames().front(), "Assets/Game/UI/hello.txt");

  auto* text = b->LoadAsset<engine::TextAsset>("Assets/Game/UI/hello.txt");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), "hello from a bundle");
  EXPECT_EQ(b->LoadAsset<engine::TextAsset>("Assets/Game/UI/hello.txt"), text);  // loaded once
  EXPECT_GT(text->GetInstanceID(), 0);
  EXPECT_EQ(b->LoadAsset<engine::TextAsset>("Assets/Game/UI/blob.bytes")->bytes(),
            (std::vector<uint8_t>{1, 2}));

  // The request names only the general settings type; the cast then shows that the registered
  // class was the one made.
  auto* level = dynamic_cast<TestSettings*>(
      b->LoadAsset("Assets/Game/UI/level.asset", engine::TypeOf<engine::SettingsAsset>()));
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->className(), "TestSettings");
  EXPECT_EQ(level->level, 7);
  EXPECT_TRUE(level->afterRead);
  auto* plain = b->LoadAsset<engine::SettingsAsset>("Assets/Game/UI/plain.asset");
  ASSERT_NE(plain, nullptr);
  // With no class to read the fields, the JSON itself stays available through data().
  EXPECT_EQ(plain->data()["a"][1], 2);

  auto* unit = b->LoadAsset<engine::TemplateAsset>("Assets/Game/UI/Unit.prefab");
  ASSERT_NE(unit, nullptr);
  auto tmpl = unit->GetTemplate();
  ASSERT_NE(tmpl, nullptr);
  EXPECT_EQ(tmpl->root()->name(), "Unit");
  EXPECT_EQ(tmpl->root()->transform()->childCount(), 1u);

  auto* tex = b->LoadAsset<engine::Texture2D>("Assets/Game/UI/pic.png");
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(tex->image().pixels, picture.pixels);
  auto* sprite = b->LoadAsset<engine::Sprite>("Assets/Game/UI/icon.png");
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->rect(), (engine::Rect{1, 0, 2, 2}));
  EXPECT_EQ(sprite->pivot(), (engine::Vector2{0, 0}));
  EXPECT_EQ(sprite->texture()->width(), 4);
  // One path gives two assets, the sprite and the texture under it. The requested type picks
  // between them, and a request without a type gives the texture.
  EXPECT_EQ(b->LoadAsset<engine::Texture2D>("Assets/Game/UI/icon.png"), sprite->texture());
  EXPECT_EQ(b->LoadAsset("Assets/Game/UI/icon.png"), sprite->texture());  // the main asset

  auto* clip = b->LoadAsset<engine::AudioClip>("Assets/Game/Audio/beep.wav");
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->frequency(), 8000);
  EXPECT_EQ(clip->channels(), 1);
  EXPECT_FLOAT_EQ(clip->length(), 0.5f);

  auto* font = b->LoadAsset<engine::Font>("Assets/Game/Fonts/sans.ttf");
  ASSERT_NE(font, nullptr);
  engine::CharacterInfo info;
  EXPECT_TRUE(font->GetCharacterInfo(u'A', info, 32));
  // This number belongs to this font file at size 32; another font or size needs another value.
  EXPECT_EQ(info.advance, 22);

  // Wrong types give none.
  const std::pair<const char*, const engine::AssetType*> wrong[] = {
      {"Assets/Game/UI/hello.txt", &engine::TypeOf<engine::Texture2D>()},
      {"Assets/Game/UI/pic.png", &engine::TypeOf<engine::Sprite>()},
      {"Assets/Game/UI/level.asset", &engine::TypeOf<engine::TextAsset>()},
      {"Assets/Game/Audio/beep.wav", &engine::TypeOf<engine::Font>()},
      {"Assets/Game/UI/Unit.prefab", &engine::TypeOf<engine::SettingsAsset>()},
      {"Assets/Game/UI/none.txt", &engine::AssetType::Any()},
  };
  // The last pair accepts any type, so there the missing path alone must be the reason for null.
  for (auto [path, type] : wrong)
    EXPECT_EQ(b->LoadAsset(path, *type), nullptr) << path << " as " << type->name;
  // Types are compared by address, so a lookup by name must give the very object that TypeOf
  // returns.
  EXPECT_EQ(engine::AssetType::ByName("Texture2D"), &engine::TypeOf<engine::Texture2D>());
  // The two are hello.txt and blob.bytes: an entry packed as bytes is a TextAsset too, while the
  // settings are not.
  EXPECT_EQ(b->LoadAllAssets(engine::TypeOf<engine::TextAsset>()).size(), 2u);
}

TEST_F(Bundles, ManifestListsBundlesInOrderWithTheirHashes) {
  Bundle* m = Bundle::LoadFromFile("Content");
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->isManifest());
  // A manifest is a bundle of its own, and its list is an asset loaded under this fixed name.
  auto* manifest = m->LoadAsset<BundleManifest>("assetbundlemanifest");
  ASSERT_NE(manifest, nullptr);
  EXPECT_EQ(manifest->GetAllAssetBundles(), (std::vector<std::string>{"ui/main", "data", "remote"}));
  EXPECT_EQ(manifest->GetAssetBundleHash("ui/main").ToString(), hashes["ui/main"]);
  EXPECT_EQ(manifest->GetAssetBundleHash("data").ToString(), hashes["data"]);
  // The hash is written in upper case in content.json and comes back in lower case.
  EXPECT_EQ(manifest->GetAssetBundleHash("remote").ToString(), "00112233445566778899aabbccddeeff");
  // A bundle that is not listed gives an invalid hash and not an error.
  EXPECT_FALSE(manifest->GetAssetBundleHash("other").isValid());
  EXPECT_EQ(Hash128::Parse(hashes["data"]).ToString(), hashes["data"]);
}

TEST_F(Bundles, UnloadWithOrWithoutItsAssets) {
  for (bool withAssets : {false, true}) {
    SCOPED_TRACE(withAssets);
    Bundle* b = Bundle::LoadFromFile("data");
    ASSERT_NE(b, nullptr);
    // A Ref reads as false once its object is destroyed, which a plain pointer could not show.
    // That is how the test can look at the bundle and the text after Unload.
    engine::Ref<Bundle> handle(b);
    engine::Ref<engine::TextAsset> text(b->LoadAsset<engine::TextAsset>("Assets/Game/Data/a.txt"));
    ASSERT_TRUE(text);
    b->Unload(withAssets);
    EXPECT_FALSE(handle);
    EXPECT_EQ(Bundle::FindLoaded("data"), nullptr);
    // Unload(false) leaves the text alive without its bundle; Unload(true) takes the text along.
    EXPECT_EQ(bool(text), !withAssets);
    if (text) {
      EXPECT_EQ(text->text(), "A");
    }
    Step();  // freed at the end of the frame
  }
  // Loadable again once unloaded.
  EXPECT_NE(Bundle::LoadFromFile("data"), nullptr);
  // Both bundles from the loop are gone, so only the one loaded just above is counted.
  EXPECT_EQ(Bundle::GetAllLoadedAssetBundles().size(), 1u);
  Bundle::UnloadAllAssetBundles(true);
  EXPECT_TRUE(Bundle::GetAllLoadedAssetBundles().empty());
}

TEST_F(Bundles, SecondLoadOfALoadedNameIsRefused) {
  Bundle* first = Bundle::LoadFromFile("data");
  ASSERT_NE(first, nullptr);
  fs::copy_file(engine::Folders::Get().packageContent / "data",
                engine::Folders::Get().packageContent / "data-copy");
  EXPECT_EQ(Bundle::LoadFromFile("data"), nullptr);
  EXPECT_EQ(Bundle::LoadFromFile("data-copy"), nullptr);  // the name inside counts
  EXPECT_EQ(log.Count(engine::LogType::Error), 2u);
  EXPECT_TRUE(log.Contains(engine::LogType::Error, Bundle::RefusalText("data")));
  EXPECT_EQ(Bundle::FindLoaded("data"), first);
  // Open reads the file without claiming the name, so it works beside the loaded bundle. Register
  // is what claims the name, and it throws where LoadFromFile returned null.
  Bundle* opened = Bundle::Open(engine::Folders::Get().packageContent / "data");
  ASSERT_NE(opened, nullptr);
  EXPECT_THROW(opened->Register(), engine::BundleRefused);
}

// Nothing is done in the frame of the call, not even for a bundle that is small or missing. The
// result may be read only after the next Step.
TEST_F(Bundles, AsyncOpenAndAssetLoadCompleteOnTheNextFrame) {
  auto op = Bundle::LoadFromFileAsync("ui/main");
  EXPECT_FALSE(op->isDone());
  Step();
  ASSERT_TRUE(op->isDone());
  Bundle* b = op->assetBundle();
  ASSERT_NE(b, nullptr);
  auto req = b->LoadAssetAsync("Assets/Game/UI/pic.png", engine::TypeOf<engine::Texture2D>());
  auto wrong = b->LoadAssetAsync("Assets/Game/UI/pic.png", engine::TypeOf<engine::AudioClip>());
  EXPECT_FALSE(req->isDone());
  Step();
  EXPECT_NE(req->asset<engine::Texture2D>(), nullptr);
  // A wrong type still completes the request, with no asset, so code waiting for it does not hang.
  // The missing bundle below behaves the same way.
  EXPECT_TRUE(wrong->isDone());
  EXPECT_EQ(wrong->asset(), nullptr);

  auto missing = Bundle::LoadFromFileAsync("nothing");
  Step();
  EXPECT_TRUE(missing->isDone());
  EXPECT_EQ(missing->assetBundle(), nullptr);
}

// Overwrites bytes of a file and, when asked, recomputes the index checksum.
void Patch(const fs::path& file, const std::string& from, const std::string& to, bool fixIndexCrc) {
  auto b = ReadBytes(file);
  std::string s(b.begin(), b.end());
  auto at = s.find(from);
  ASSERT_NE(at, std::string::npos);
  s.replace(at, from.size(), to);
  b.assign(s.begin(), s.end());
  if (fixIndexCrc) {
    // The index size is at byte 12 of the header, lowest byte first, the checksum is at 16 and the
    // index itself begins at 24.
    const uint32_t size = b[12] | b[13] << 8 | b[14] << 16 | b[15] << 24;
    const uint32_t crc = static_cast<uint32_t>(crc32(0, b.data() + 24, size));
    for (int i = 0; i < 4; ++i) b[16 + i] = (crc >> (8 * i)) & 0xFF;
  }
  WriteBytes(file, b);
}

TEST_F(Bundles, DamagedOrEscapingContentIsRefused) {
  const fs::path pkg = engine::Folders::Get().packageContent;
  fs::copy_file(pkg / "data", tempDir() / "escape");
  Patch(tempDir() / "escape", "Assets/Game/Data/a.txt", "../../Game/Data/a.txt", true);
  fs::copy_file(pkg / "data", tempDir() / "index");
  // The new path is as long as the old one, so only the checksum, left as it was, can give the
  // change away.
  Patch(tempDir() / "index", "Assets/Game/Data/a.txt", "Assets/Game/Data/b.txt", false);
  auto payload = ReadBytes(pkg / "data");
  // One flipped bit turns the stored "A" (0x41) into "@" (0x40). The index is untouched, so the
  // bundle opens and the damage is found when the asset is loaded.
  payload.back() ^= 1;  // the text asset's data is the last byte
  WriteBytes(tempDir() / "payload", payload);
  auto full = ReadBytes(pkg / "ui/main");
  // With half of the file gone, the index lists data past its end. Such a file is refused when it
  // is opened and not at the first load.
  WriteBytes(tempDir() / "short", std::vector<uint8_t>(full.begin(), full.begin() + full.size() / 2));

  EXPECT_EQ(Bundle::LoadFromPath(tempDir() / "escape"), nullptr);
  EXPECT_EQ(Bundle::LoadFromPath(tempDir() / "index"), nullptr);
  EXPECT_EQ(Bundle::LoadFromPath(tempDir() / "short"), nullptr);
  EXPECT_EQ(Bundle::LoadFromFile("../package/data"), nullptr);
  EXPECT_EQ(Bundle::LoadFromFile("/etc/passwd"), nullptr);
  // One error for each of the five loads above, so none of them fails silently or reports twice.
  EXPECT_EQ(log.Count(engine::LogType::Error), 5u);

  Bundle* damaged = Bundle::LoadFromPath(tempDir() / "payload");
  ASSERT_NE(damaged, nullptr);  // the index is intact
  EXPECT_EQ(damaged->LoadAsset("Assets/Game/Data/a.txt"), nullptr);
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "damaged data"));

  std::string out;
  WriteText(
      tempDir() / "bad.json",
      R"({"bundles": [{"name": "x", "assets": [{"path": "../up.txt", "type": "text", "text": "x"}]}]})");
  // The packer has a path check of its own: it ends with a non-zero code and names the reason in
  // its output.
  EXPECT_NE(RunPacker({"bundles", (tempDir() / "bad.json").string(), (tempDir() / "out").string()}, &out), 0);
  EXPECT_NE(out.find("unsafe asset path"), std::string::npos) << out;
}

}  // namespace
