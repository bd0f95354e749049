// The facade's pooled-container and video rows over content packed by velqo-pack and served by the
// resource loader, from a script, in both the scene-object and the by-id forms.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "anim/media_player.h"
#include "core/persist_objects.h"
#include "core/scene_object_pool.h"
#include "core/scene_object_pool_container.h"
#include "engine/base/scene_object.h"
#include "engine/platform/folders.h"
#include "lua/lua_manager.h"
#include "lua/object_cache.h"
#include "res/game_res_loader.h"
#include "support/lua_fixture.h"
#include "support/packaged_bundles.h"
#include "support/pump.h"
#include "tests/engine/pack_helpers.h"

using namespace velqo::test;
using engine::SceneObject;
namespace fs = std::filesystem;

namespace {

// Builds a bundle with one pooled template and one short video, then drives the script calls and
// checks the C++ components behind them. Each test leaves results in Lua globals, which later
// chunks and the C++ side read back, so the chunks of a test depend on their order. GameRunning
// and the ObjectCache are static state: SetUp puts them in place before the script state opens,
// and TearDown puts them back so that the next test starts clear.
class FacadeContent : public LuaTest {
 protected:
  void SetUp() override {
    const fs::path src = tempDir() / "src";
    const nlohmann::json item = {
        {"name", "item"}, {"components", {{{"type", "PoolSceneObject"}, {"fields", {{"_freeMode", 1}}}}}}};
    const nlohmann::json assets = {
        {{"path", "Assets/Game/ui/other/item.template"}, {"type", "template"}, {"json", item}},
        {{"path", "Assets/Game/Video/short.mp4"},
         {"type", "video"},
         {"width", 16},
         {"height", 16},
         {"frameCount", 4},
         {"frameRate", 30.0}}};
    std::string out;
    // The packer's output goes into out, so a failed pack shows its own message instead of a later
    // load error.
    ASSERT_TRUE(PackContentBundle(src, "facade", assets, &out)) << out;
    ASSERT_TRUE(LoadContentManifest(rt()));
    LuaManager::GameRunning = true;
    ObjectCache::ResetForTest();
    Open();
  }
  // The static state is cleared first and the base fixture is torn down last.
  void TearDown() override {
    LuaManager::GameRunning = false;
    ObjectCache::ResetForTest();
    PersistObjects::Clear();
    GameWebRequest::Destroy();
    LuaTest::TearDown();
  }
  // ASSERT_TRUE returns only from this helper, so a failing chunk is recorded but the test body
  // carries on to its next line.
  void Run(const std::string& code) { ASSERT_TRUE(RunText("run", code)) << code << AllErrors(); }
  // The container is owned by its scene object; callers only borrow the pointer.
  SceneObjectPoolContainer* Box(const char* name) {
    auto* c = SceneObject::Create(name)->AddComponent<SceneObjectPoolContainer>();
    c->templateName = "item";
    return c;
  }
};

TEST_F(FacadeContent, PoolContainerRows) {
  SceneObjectPoolContainer* box = Box("box");
  SceneObject::Create("plain");
  // The two results for the plain object are added, so the single global none covers both the
  // look-up and the five-argument refresh.
  Run(R"(box = SceneObject.Find('box')
         empty = GOUtils.RefreshPoolContainer(box, '', 3, '0')
         first = GOUtils.RefreshPoolContainer(box, 'item', 3, '0')
         second = GOUtils.GetPoolObjectInstanceID(box, 1)
         none = GOUtils.GetPoolObjectInstanceID(SceneObject.Find('plain'), 0) +
                GOUtils.RefreshPoolContainer(SceneObject.Find('plain'), 'item', '', 2, '0'))");
  EXPECT_EQ(lua.GetGlobal<int>("empty"), 0);  // an empty template name gives 0
  // Three entries, the count asked for by the second refresh; the index reads below need them.
  ASSERT_EQ(box->poolObjectList.size(), 3u);
  EXPECT_EQ(lua.GetGlobal<int>("first"), box->GetPoolObjectInstanceID(0));
  // Zero is also the answer for a miss, so the equality above would hold for two misses without
  // this check.
  EXPECT_NE(lua.GetGlobal<int>("first"), 0);
  EXPECT_EQ(lua.GetGlobal<int>("second"), box->GetPoolObjectInstanceID(1));
  EXPECT_EQ(lua.GetGlobal<int>("none"), 0);
  EXPECT_EQ(SceneObject::Find("plain")->GetComponent<SceneObjectPoolContainer>(), nullptr);  // never added
  Run("GOUtils.ReleasePoolContainer(box)");
  EXPECT_TRUE(box->poolObjectList.empty());

  // By id: the empty name goes to the container, which keeps what it holds; Release counts down
  // an open counter where the twin releases at once.
  SceneObjectPoolContainer* counted = Box("counted");
  // Binds the container to id 50, which the by-id calls below pass first.
  ObjectCache::Regist(50, counted, true);
  Run("a = ObjectCache.RequestPoolContainer(50, 0)");
  EXPECT_NE(lua.GetGlobal<int>("a"), 0);
  EXPECT_EQ(lua.GetGlobal<int>("a"), counted->GetPoolObjectInstanceID(0));
  Run("b = ObjectCache.RequestExtraPoolContainer(50, 0)");
  // The extra request appended a second entry although the first was already there.
  ASSERT_EQ(counted->poolObjectList.size(), 2u);
  EXPECT_EQ(lua.GetGlobal<int>("b"), counted->GetPoolObjectInstanceID(1));
  Run("kept = ObjectCache.RefreshPoolContainer(50, 0, '', '', 5, '0'); idOf = "
      "ObjectCache.GetPoolObjectInstanceID(50, 0, 1)");
  // Five were asked for with empty names, yet the result is 0 and the two entries stay.
  EXPECT_EQ(lua.GetGlobal<int>("kept"), 0);
  EXPECT_EQ(counted->poolObjectList.size(), 2u);
  EXPECT_EQ(lua.GetGlobal<int>("idOf"), lua.GetGlobal<int>("b"));
  // Counting starts here: after the two requests the counter reads exactly 2, so the earlier ones
  // are not in it.
  counted->openCounter = true;
  counted->count = 2;
  counted->Request(false);
  counted->Request(false);
  ASSERT_EQ(counted->poolItemCounter(), 2);
  Run("ObjectCache.ReleasePoolContainer(50, 0)");
  EXPECT_EQ(counted->poolObjectList.size(), 2u);  // the counter stood at 2
  // The first release took the counter from 2 to 1 and kept both objects; this one brings it to 0
  // and empties the list.
  Run("ObjectCache.ReleasePoolContainer(50, 0)");
  EXPECT_TRUE(counted->poolObjectList.empty());
  // Nothing is registered under 9: both calls give 0 and log no error.
  Run("x = ObjectCache.RequestPoolContainer(9, 0) + ObjectCache.GetPoolObjectInstanceID(9, 0, 0)");
  EXPECT_EQ(lua.GetGlobal<int>("x"), 0);
  EXPECT_EQ(AllErrors(), "");
}

TEST_F(FacadeContent, PlayVideoKeepsCallbacksWhenNoneAreGiven) {
  SceneObject::Create("screen");
  // The completion function comes before the prepared one in the argument list.
  Run(R"(screen = SceneObject.Find('screen'); prepared = 0; completed = 0
         GOUtils.PlayVideo(screen, 'Video/short.mp4', false, 0, function() completed = completed + 1 end,
                           function() prepared = prepared + 1 end))");
  ASSERT_NE(SceneObject::Find("screen")->GetComponent<MediaPlayer>(), nullptr);  // added
  PumpUntil(rt(), [&] { return lua.GetGlobal<int>("completed") == 1; });
  EXPECT_EQ(lua.GetGlobal<int>("prepared"), 1);
  // With no functions passed, the two from the first call run again, which takes both counts from
  // 1 to 2.
  Run("GOUtils.PlayVideo(screen, 'Video/short.mp4', false, 0)");
  PumpUntil(rt(), [&] { return lua.GetGlobal<int>("completed") == 2; });
  EXPECT_EQ(lua.GetGlobal<int>("completed"), 2);
  EXPECT_EQ(lua.GetGlobal<int>("prepared"), 2);
  EXPECT_EQ(AllErrors(), "");
}

}  // namespace
