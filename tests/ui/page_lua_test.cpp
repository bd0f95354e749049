// A script drives a UI scene made from a template whose page collection and page templates are
// packed into a bundle: both loaders, every show type, Escape handled by the script going back.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/base/scene_object.h"
#include "engine/content/bundle_asset.h"
#include "engine/platform/folders.h"
#include "engine/platform/input.h"
#include "engine/scene/template.h"
#include "res/asset_caches.h"
#include "res/game_res_loader.h"
#include "support/lua_fixture.h"
#include "support/packaged_bundles.h"
#include "support/pump.h"
#include "tests/engine/pack_helpers.h"
#include "ui/ui_assembly_cache.h"
#include "ui/ui_scene.h"

using namespace velqo::test;
namespace fs = std::filesystem;
using engine::SceneObject;

namespace {

// The bundle, the guid cache and the expected script notes build their paths here, so they agree;
// a different path in one of them would leave the page unfound.
std::string PagePath(const std::string& name) { return "Assets/Game/ui/pages/" + name + ".template"; }

// An inactive page root; Shop unloads when it is popped.
nlohmann::json PageTemplate(const std::string& name) {
  // The enum values are stored as plain numbers, so renumbering the enums would change these pages
  // without a compile error.
  nlohmann::json fields = {{"backType", 0}, {"_unLoadType", name == "Shop" ? 2 : 1}};
  return {{"name", name}, {"active", false}, {"components", {{{"type", "UIPage"}, {"fields", fields}}}}};
}

class PageLua : public LuaTest {
 protected:
  void SetUp() override {
    const fs::path src = tempDir() / "src";
    // The three lists are tied together by guid. For Shop, refs gives the collection g-Shop, pairs
    // maps g-Shop to its template path, and assets packs the template under that path.
    nlohmann::json assets = nlohmann::json::array(), refs = nlohmann::json::array(),
                   pairs = nlohmann::json::array();
    for (const char* n : {"Home", "Shop", "Bag", "Tip"}) {
      assets.push_back({{"path", PagePath(n)}, {"type", "template"}, {"json", PageTemplate(n)}});
      refs.push_back({{"_guid", std::string("g-") + n}});
      pairs.push_back({{"guid", std::string("g-") + n}, {"path", PagePath(n)}});
    }
    assets.push_back({{"path", "Assets/Game/ui/mainPages.asset"},
                      {"type", "settings"},
                      {"class", "UIPageDynamicCollection"},
                      {"json", {{"_uiPages", refs}}}});
    WriteText(src / "content.json",
              nlohmann::json{{"bundles", {{{"name", "pages"}, {"assets", assets}}}},
                             {"manifests", {{{"name", "Content"}, {"bundles", {"pages"}}}}}}
                  .dump());
    const fs::path pkg = engine::Folders::Get().packageContent;
    std::string out;
    // The packer writes straight into the package content folder, where the manifest is then
    // loaded from. Its output becomes the failure message.
    ASSERT_EQ(RunPacker({"bundles", (src / "content.json").string(), pkg.string()}, &out), 0) << out;
    const fs::path builtin = engine::Folders::Get().builtinResources;
    InstallPackagedBundleSetting();
    WriteText(builtin / "guidCache.asset",
              nlohmann::json{{"class", "AssetGuidCache"}, {"data", {{"_caches", pairs}}}}.dump());
    ASSERT_NE(AssetGuidCache::LoadBuiltin(), nullptr);
    // Empty means still loading, while false means finished and failed. The wait ends on either
    // result, and value_or(false) also fails the test when no result came at all.
    std::optional<bool> done;
    GameResLoader::INSTANCE()->LoadManifestBundles("Content", "", {}, {}, {}, [&](bool ok) { done = ok; });
    PumpUntil(rt(), [&] { return done.has_value(); });
    ASSERT_TRUE(done.value_or(false));

    // The scene names its collection by an asset reference.
    auto tpl = engine::Template::Parse(
        nlohmann::json{
            {"name", "Main"},
            {"components",
             {{{"type", "UIScene"},
               {"fields", {{"_dynamicLoadPages", {{{"asset", "Assets/Game/ui/mainPages.asset"}}}}}}}}}}
            .dump(),
        "Main");
    ASSERT_NE(tpl, nullptr);
    // The reference to mainPages.asset can only be resolved once the bundle is loaded, so the
    // scene is made after it. The checks below make sure the reference did not stay empty.
    scene = engine::Instantiate(*tpl)->GetComponent<UIScene>();
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->_dynamicLoadPages.size(), 1u);
    ASSERT_TRUE(scene->_dynamicLoadPages[0]);

    Open();
    // Both globals are registered before Start, so the script can use them from its first line. A
    // missing template throws with its path instead of handing the script a null object.
    lua.RegisterGlobal("instantiate", [](const std::string& path) -> SceneObject* {
      auto* asset = GameResLoader::INSTANCE()->LoadRes<engine::TemplateAsset>(path);
      if (!asset) throw std::runtime_error("no template " + path);
      return engine::Instantiate(*asset->GetTemplate());
    });
    lua.RegisterGlobal("theScene", [this] { return scene; });
    ASSERT_TRUE(lua.Start("pages.lua")) << AllErrors();
  }
  void TearDown() override {
    // These static callbacks can hold functions of the script, so they are dropped before
    // LuaTest::TearDown runs.
    UIPage::OnPageEscape = nullptr;
    UIAssemblyCache::CustomLoader = nullptr;
    UIAssemblyCache::AsyncLoader = nullptr;
    UIAssemblyCache::_AssemblyCache.clear();
    UISceneManager::_Scenes.clear();
    UISceneManager::_Current.Reset();
    GameWebRequest::Destroy();
    LuaTest::TearDown();
  }
  std::string Stack() const {
    std::string out;
    // Call this only after a page has been shown on level 0, since the stack has to exist.
    for (const auto& e : *scene->GetPageStack(0)) out += (out.empty() ? "" : ",") + e.pageUrl;
    return out;
  }
  UIScene* scene = nullptr;
};

TEST_F(PageLua, ShowTypesBothLoadersAndEscapeGoingBack) {
  ASSERT_TRUE(RunText("setup", "setup(theScene())")) << AllErrors();
  ASSERT_TRUE(RunText("show", "showAll(theScene())")) << AllErrors();
  // Shop was loaded as well, as the note list further down shows, but it is no longer on the
  // stack.
  EXPECT_EQ(Stack(), "Home,Bag");
  // The actual text is also passed as the second argument of assert, so a mismatch prints what the
  // script got.
  ASSERT_TRUE(RunText("message",
                      "assert(unknown == 'Can not find dynamic Page named:Nope,do you have registered in "
                      "the scene:?', unknown)"))
      << AllErrors();
  // Tip comes through the asynchronous loader, so it is expected on the stack only after some
  // frames.
  for (int i = 0; i < 3; ++i) Step();
  ASSERT_TRUE(RunText("async", "afterAsync(theScene())")) << AllErrors();
  EXPECT_EQ(Stack(), "Home,Bag,Tip");

  engine::Input::Get().PressKey(engine::Key::Escape);
  Step();
  engine::Input::Get().ReleaseKey(engine::Key::Escape);
  Step();
  // Nothing on the C++ side pops the page here; the script's Escape handler goes back and takes
  // Tip off.
  EXPECT_EQ(Stack(), "Home,Bag");
  // The notes hold one load for each page: Home, Shop and Bag through the synchronous loader and
  // Tip through the other. Showing a page again must not add a second load.
  ASSERT_TRUE(RunText("escape", "local n = afterEscape(theScene()); assert(n == 'load " + PagePath("Home") +
                                    ";load " + PagePath("Shop") + ";load " + PagePath("Bag") + ";async " +
                                    PagePath("Tip") + ";shown Tip;escape Tip', n)"))
      << AllErrors();
  // No key was pressed since the last check, so it was afterEscape itself that went back once more
  // and removed Bag.
  EXPECT_EQ(Stack(), "Home");
}

}  // namespace
