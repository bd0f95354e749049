/*
 * Checks how built-in assets are loaded by name, shared and unloaded. SetUp writes small files
 * into the resource folder, and the tests load them as settings, text, textures, sprites or
 * templates and compare the contents. Settings pass through a registered factory, then Read, then
 * OnAfterRead. Repeated loads give the same live asset until nothing holds it and unused assets
 * are unloaded.
 */
#include <gtest/gtest.h>

#include "engine/canvas/image.h"
#include "engine/content/resources.h"
#include "engine/content/texture.h"
#include "engine/platform/folders.h"
#include "engine/scene/template.h"
#include "support/engine_fixture.h"
#include "tests/engine/pack_helpers.h"

using engine::Resources;

namespace {

// Takes the version from the file in Read and the symbols from OnAfterRead alone, so filled
// symbols show that the second hook ran. destroyed is shared by all tests and must be reset before
// counting.
class BuildSettings : public engine::SettingsAsset {
 public:
  static int destroyed;
  std::string version;
  std::vector<std::string> symbols;

 protected:
  void Read(const nlohmann::json& d) override { version = d.value("appVersion", ""); }
  void OnAfterRead() override { symbols = {"A", "B"}; }
  void OnAssetDestroy() override { ++destroyed; }
};
int BuildSettings::destroyed = 0;
const bool registered = [] {
  engine::SettingsAsset::Register("TestBuildSettings", [] { return std::make_unique<BuildSettings>(); });
  return true;
}();

class Builtin : public velqo::test::EngineTest {
 protected:
  void SetUp() override {
    const auto dir = engine::Folders::Get().builtinResources;
    velqo::test::WriteText(dir / "buildSetting.asset",
                           R"({"class": "TestBuildSettings", "data": {"appVersion": "1.2.3"}})");
    velqo::test::WriteText(dir / "LuaEnv/plugin.txt", "return 1");
    velqo::test::WriteText(dir / "broken.asset", "{not json");
    // One RGB pixel of 1, 2, 3; the load test expects its green back as 2 / 255.
    engine::Image img;
    img.width = img.height = 1;
    img.format = engine::TextureFormat::RGB24;
    img.pixels = {1, 2, 3};
    velqo::test::WriteBytes(dir / "dot.png", engine::image_codec::EncodePNG(img));
    // Lies outside the resource folder; names that climb with .. must not reach it.
    velqo::test::WriteText(tempDir() / "secret.txt", "outside");
  }
};

TEST_F(Builtin, ResourcesLoadByNameWithTheirTypes) {
  auto* settings = Resources::Load<engine::SettingsAsset>("buildSetting");
  ASSERT_NE(settings, nullptr);
  auto* build = dynamic_cast<BuildSettings*>(settings);
  ASSERT_NE(build, nullptr);
  EXPECT_EQ(build->version, "1.2.3");
  EXPECT_EQ(build->symbols, (std::vector<std::string>{"A", "B"}));  // after-read hook ran
  EXPECT_EQ(Resources::Load("buildSetting"), settings);             // the live one again

  auto* env = Resources::Load<engine::TextAsset>("LuaEnv/plugin.txt");
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(env->text(), "return 1");
  ASSERT_NE(Resources::Load<engine::TextAsset>("LuaEnv/plugin"), nullptr);  // without its extension
  EXPECT_EQ(Resources::Load<engine::TextAsset>("LuaEnv/plugin")->text(), "return 1");
  EXPECT_EQ(Resources::Load<engine::Texture2D>("dot")->GetPixel(0, 0).g, 2 / 255.f);

  // A missing file, two climbing paths, an absolute path and the empty name each give null.
  const char* none[] = {"missing", "../secret.txt", "../secret", "/etc/hostname", ""};
  for (const char* name : none) EXPECT_EQ(Resources::Load(name), nullptr) << name;
  EXPECT_EQ(Resources::Load<engine::Texture2D>("buildSetting"), nullptr);
  EXPECT_EQ(Resources::Load("broken"), nullptr);
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "broken"));
}

TEST_F(Builtin, AsyncLoadAndUnloadingUnusedAssets) {
  auto op = Resources::LoadAsync("buildSetting", engine::TypeOf<engine::SettingsAsset>());
  EXPECT_FALSE(op->isDone());
  Step();
  ASSERT_NE(op->asset(), nullptr);
  // Only the number is kept, so that the store can be asked for it after the asset is gone.
  const int32_t id = op->asset()->GetInstanceID();
  BuildSettings::destroyed = 0;
  EXPECT_EQ(Resources::UnloadUnusedAssets(), 0);  // the request holds it
  // With the request gone nothing holds the asset, so the next pass unloads it.
  op.reset();
  EXPECT_EQ(Resources::UnloadUnusedAssets(), 1);
  EXPECT_EQ(BuildSettings::destroyed, 1);
  EXPECT_EQ(engine::AssetStore::Get().Find(id), nullptr);
  auto* again = Resources::Load("buildSetting");
  ASSERT_NE(again, nullptr);
  // The file was read into a new asset, which has an id of its own.
  EXPECT_NE(again->GetInstanceID(), id);
}

// A template resource names an image resource as a sprite: the sprite covers the whole image, is the
// same asset for every load while it lives, and the image still loads as its texture.
TEST_F(Builtin, TemplatesAndWholeImageSprites) {
  velqo::test::WriteText(engine::Folders::Get().builtinResources / "Panel.template", R"({
    "name": "Panel",
    "children": [{"name": "Icon", "components": [{"type": "UIImage",
                  "fields": {"sprite": {"asset": "dot", "type": "Sprite"}}}]}]})");
  auto* asset = Resources::Load<engine::TemplateAsset>("Panel");
  ASSERT_NE(asset, nullptr);
  auto tpl = asset->GetTemplate();
  ASSERT_NE(tpl, nullptr);
  engine::SceneObject* copy = engine::Instantiate(*tpl);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->name(), "Panel(Clone)");
  auto* image = copy->transform()->Find("Icon")->sceneObject()->GetComponent<engine::UIImage>();
  ASSERT_NE(image, nullptr);
  engine::Sprite* sprite = image->sprite();
  ASSERT_NE(sprite, nullptr);
  auto* texture = Resources::Load<engine::Texture2D>("dot");
  EXPECT_EQ(sprite->texture(), texture);
  // The rect has the size of the 1x1 image, and the pivot lies in the middle.
  EXPECT_EQ(sprite->rect().width, 1);
  EXPECT_EQ(sprite->rect().height, 1);
  EXPECT_EQ(sprite->pivot().x, 0.5f);
  // The type asked for picks the asset: "dot" gives a texture as Texture2D and, as Sprite, the
  // very one the template uses.
  EXPECT_EQ(Resources::Load<engine::Sprite>("dot"), sprite);
  // Text and settings resources are no sprites.
  EXPECT_EQ(Resources::Load<engine::Sprite>("buildSetting"), nullptr);
  EXPECT_EQ(Resources::Load<engine::Sprite>("LuaEnv/plugin"), nullptr);
  EXPECT_FALSE(log.Contains(engine::LogType::Error, "Panel"));
}

}  // namespace
