// Scripts load a page's group through the facade: a page template and a group template packed by
// velqo-pack, an asynchronous loader, the attach callback with the whole path.
#include <gtest/gtest.h>

#include <string>

#include "engine/base/scene_object.h"
#include "lua/lua_manager.h"
#include "support/lua_fixture.h"
#include "tests/ui/group_fixture.h"
#include "ui/ui_assembly_cache.h"
#include "ui/ui_group.h"
#include "ui/ui_scene.h"

using namespace velqo::test;

namespace {

constexpr const char* kShopPage = "Assets/Game/ui/pages/ShopPage.template";

// The loader sits two levels down, at Top/Slot, the path that Loader() and the script chunks look
// up. It is stored as asynchronous and without an _isAutoLoad field, so the tests have the script
// ask for the load.
nlohmann::json ShopPageTemplate() {
  nlohmann::json slot = {
      {"name", "Slot"},
      {"components",
       {{{"type", "UIGroupLoader"},
         {"fields", {{"_isAsyncLoad", true}, {"_groupName", "Tabs"}, {"_groupTemplateName", kTabsGroup}}}}}}};
  return {{"name", "ShopPage"},
          {"active", true},
          {"components", {{{"type", "UIPage"}}}},
          {"children", {{{"name", "Top"}, {"children", {slot}}}}}};
}

class GroupLua : public LuaTest {
 protected:
  void SetUp() override {
    LuaManager::GameRunning = true;
    const nlohmann::json assets = {
        {{"path", kShopPage}, {"type", "template"}, {"json", ShopPageTemplate()}},
        {{"path", kTabsGroup}, {"type", "template"}, {"json", TabsGroupTemplate("")}}};
    // The templates have to be loaded before the script's open call asks for kShopPage by path.
    // The object must be called Main, because the script finds the parent for the page by that
    // name.
    PackAndLoad(tempDir() / "src", assets, rt());
    scene = engine::SceneObject::Create("Main")->AddComponent<UIScene>();
    Open();
    ASSERT_TRUE(lua.Start("groups.lua")) << AllErrors();
    ASSERT_TRUE(RunText(
        "open", std::string("setup(); page = open('") + kShopPage + "', SceneObject.Find('Main').transform)"))
        << AllErrors();
  }
  void TearDown() override {
    LuaManager::GameRunning = false;
    // The callback, the scene list, the current scene and the assembly cache are static, so
    // without these resets they would carry over into the next test.
    UIGroupLoader::OnUIGroupAttached = nullptr;
    UISceneManager::_Scenes.clear();
    UISceneManager::_Current.Reset();
    UIAssemblyCache::_AssemblyCache.clear();
    GameWebRequest::Destroy();
    LuaTest::TearDown();
  }
  UIGroupLoader* Loader() {
    engine::Transform* slot = scene->transform()->Find("ShopPage/Top/Slot");
    // The page's object may or may not carry the (Clone) suffix, so both names are tried. Null
    // comes back when neither path exists or the slot has no loader.
    if (!slot) slot = scene->transform()->Find("ShopPage(Clone)/Top/Slot");
    return slot ? slot->GetComponent<UIGroupLoader>() : nullptr;
  }
  UIScene* scene = nullptr;
};

TEST_F(GroupLua, FacadeLoadsTheGroupAsynchronously) {
  // loader is a global on purpose: a local would end with this chunk, and the check after the
  // frame runs as a chunk of its own.
  ASSERT_TRUE(RunText("start", "loader = start(page)")) << AllErrors();
  UIGroupLoader* l = Loader();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->uiGroup(), nullptr) << "nothing within the call";
  Step();  // the instance arrives in the next frame
  ASSERT_NE(l->uiGroup(), nullptr);
  ASSERT_TRUE(RunText("check", "assert(check(loader) == 'done')")) << AllErrors();
  EXPECT_EQ(AllErrors(), "");
}

TEST_F(GroupLua, RaisingAttachCallbackFailsTheLoad) {
  // No frame is stepped here, so the script must see the failed load within this one call.
  ASSERT_TRUE(RunText("raise",
                      "local l = GOUtils.GetChild(page.sceneObject, 'Top/Slot'):GetComponent(UIGroupLoader); "
                      "assert(raising(l) == 'done')"))
      << AllErrors();
}

TEST_F(GroupLua, PageLoadsTheGroupAtAChildPath) {
  ASSERT_TRUE(RunText("load", "loader = assemblyLoads(page)")) << AllErrors();
  Step();
  ASSERT_TRUE(RunText("check", "assert(assemblyCheck(loader) == 'done')")) << AllErrors();
  EXPECT_EQ(AllErrors(), "");
}

}  // namespace
