// Scripts load UI templates packed into a bundle through the assembly cache's script loaders, show
// them with a held show, and drive custom events through the bindings.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/base/scene_object.h"
#include "engine/content/bundle_asset.h"
#include "engine/platform/folders.h"
#include "engine/scene/template.h"
#include "res/game_res_loader.h"
#include "support/lua_fixture.h"
#include "support/packaged_bundles.h"
#include "support/pump.h"
#include "tests/engine/pack_helpers.h"
#include "ui/ui_assembly.h"
#include "ui/ui_assembly_cache.h"
#include "ui/ui_scene.h"

using namespace velqo::test;
namespace fs = std::filesystem;
using engine::SceneObject;

namespace {

// Asset path that ties the steps together: SetUp packs the template under it, the resource loader
// finds it by this path, and the scripts pass it to the cache, which derives the name "Shop" from
// it. The tests run short pieces of Lua against functions of assembly.lua, step frames in between,
// and check the result both in the scene and in script globals, which live on from one RunText to
// the next.
constexpr const char* kShop = "Assets/Game/ui/pages/Shop.template";

// The page template: an active root with an assembly whose custom entry "X" hides it.
nlohmann::json ShopTemplate() {
  // The ref "root" matches the id given below, so in an instance the persistent call reaches that
  // instance's own UIAssembly.
  nlohmann::json entry = {
      {"_eventType", 8},
      {"_eventName", "X"},
      {"_evt", {{{"target", {{"ref", "root"}}}, {"type", "UIAssembly"}, {"method", "Hide"}}}}};
  return {{"name", "Shop"},
          {"id", "root"},
          {"active", true},
          {"components", {{{"type", "UIAssembly"}, {"fields", {{"_uiEvents", {{"_eventList", {entry}}}}}}}}}};
}

class AssemblyLua : public LuaTest {
 protected:
  // The order matters: the packer writes the bundle into the package folder, the manifest load
  // then reads it, and only after that can a template be instantiated. The scene is created before
  // the scripts start, so that loaded assemblies have a parent.
  void SetUp() override {
    const fs::path src = tempDir() / "src";
    nlohmann::json assets = {{{"path", kShop}, {"type", "template"}, {"json", ShopTemplate()}}};
    WriteText(src / "content.json",
              nlohmann::json{{"bundles", {{{"name", "pages"}, {"assets", assets}}}},
                             {"manifests", {{{"name", "Content"}, {"bundles", {"pages"}}}}}}
                  .dump());
    const fs::path pkg = engine::Folders::Get().packageContent;
    std::string out;
    ASSERT_EQ(RunPacker({"bundles", (src / "content.json").string(), pkg.string()}, &out), 0) << out;
    auto records = InstallPackagedBundleSetting();
    std::optional<bool> done;
    GameResLoader::INSTANCE()->LoadManifestBundles("Content", "", {}, {}, {}, [&](bool ok) { done = ok; });
    PumpUntil(rt(), [&] { return done.has_value(); });
    // An answer that never came counts as a failure too, as the optional is then empty.
    ASSERT_TRUE(done.value_or(false));

    SceneObject* sceneObject = SceneObject::Create("Main");
    scene = sceneObject->AddComponent<UIScene>();
    Open();
    // The scripts' loaders build pages through this function. A missing template raises an error
    // with its path instead of handing the script a null object.
    lua.RegisterGlobal("instantiate", [](const std::string& path) -> SceneObject* {
      auto* asset = GameResLoader::INSTANCE()->LoadRes<engine::TemplateAsset>(path);
      if (!asset) throw std::runtime_error("no template " + path);
      return engine::Instantiate(*asset->GetTemplate());
    });
    ASSERT_TRUE(lua.Start("assembly.lua")) << AllErrors();
  }
  void TearDown() override {
    // The loaders come from the scripts, so they are dropped before LuaTest's own teardown;
    // nothing may call into Lua after it.
    UIAssemblyCache::CustomLoader = nullptr;
    UIAssemblyCache::AsyncLoader = nullptr;
    UIAssemblyCache::_AssemblyCache.clear();
    UISceneManager::_Scenes.clear();
    UISceneManager::_Current.Reset();
    GameWebRequest::Destroy();
    LuaTest::TearDown();
  }
  UIScene* scene = nullptr;
};

TEST_F(AssemblyLua, CustomLoaderTemplateShownWithAHeldShow) {
  ASSERT_TRUE(RunText("setup", "setup(); shop = show('" + std::string(kShop) + "')")) << AllErrors();
  UIAssembly* shop = scene->FindUIByName("Shop");
  ASSERT_NE(shop, nullptr);
  EXPECT_EQ(shop->transform()->parent(), scene->transform());
  // The template's root is active, so the object is visible until this frame hides it; the show is
  // still held and has not counted as shown.
  Step();
  EXPECT_FALSE(shop->isActive());
  EXPECT_FALSE(shop->sceneObject()->activeSelf()) << "hidden at its first frame while held";
  ASSERT_TRUE(RunText("release", "release()")) << AllErrors();
  Step();
  EXPECT_TRUE(shop->isActive());
  EXPECT_TRUE(shop->sceneObject()->activeSelf());
  // The second argument of assert is the joined list, so a failure prints the order that was
  // actually seen.
  ASSERT_TRUE(RunText("events",
                      "assert(table.concat(events, ',') == 'preShow,complete,showEnd', "
                      "table.concat(events, ','))"))
      << AllErrors();
  ASSERT_TRUE(RunText("custom", "assert(custom(shop) == 'done')")) << AllErrors();
}

// The release falls between frames 2 and 3. The routine notices it in frame 3 but names and
// attaches the assembly one frame later, so a script must not expect the result in the frame of
// the resume.
TEST_F(AssemblyLua, AsyncLoaderCompletesFramesLater) {
  ASSERT_TRUE(RunText("load", "asyncSetup(); req = asyncLoad('" + std::string(kShop) + "')")) << AllErrors();
  Step();  // frame 1
  Step();  // frame 2
  ASSERT_TRUE(RunText("release", "asyncRelease()")) << AllErrors();
  Step();  // frame 3: the routine resumes
  ASSERT_TRUE(RunText("pending", "assert(loadDone == nil and not req.completed)")) << AllErrors();
  Step();  // frame 4: named, attached, completed
  ASSERT_TRUE(RunText("done", "assert(loadDone ~= nil and loadDone.uiName == 'Shop')")) << AllErrors();
  EXPECT_TRUE(scene->ContainsUI("Shop"));
}

TEST_F(AssemblyLua, CacheMembersFromScripts) {
  // The assertions live in the script's checks(); a failing one surfaces here as a Lua error
  // through AllErrors.
  ASSERT_TRUE(RunText("checks", "assert(checks() == 'done')")) << AllErrors();
}

}  // namespace
