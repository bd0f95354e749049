// The facade's operations on objects, transforms and visual switches, driven from a script.
#include <gtest/gtest.h>

#include "anim/palette.h"
#include "anim/ui_effect.h"
#include "engine/base/console.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/image.h"
#include "engine/canvas/rect.h"
#include "engine/canvas/renderer.h"
#include "engine/platform/camera.h"
#include "engine/scene/layers.h"
#include "lua/go_utils.h"
#include "support/lua_fixture.h"
#include "ui/sorting_layer.h"

using namespace velqo::test;

namespace {

// Checks the object, transform and visual calls partly through facade.lua, whose functions return
// a fixed word at the end, and partly by calling GOUtils straight from C++ or from one-line
// scripts. The C++ side then looks at the scene and the log, stepping a frame where destruction is
// deferred. The layer table is static, so it is reset both before and after each test, and the UI
// layer is set before the script is loaded.
class FacadeObjects : public LuaTest {
 protected:
  void SetUp() override {
    engine::Layers::Reset();
    engine::Layers::Set(5, "UI");
    Open();
    // The script defines the functions that several tests call, so a load failure ends the test
    // here.
    ASSERT_TRUE(lua.Start("facade.lua")) << AllErrors();
  }
  void TearDown() override {
    engine::Layers::Reset();
    LuaTest::TearDown();
  }
};

TEST_F(FacadeObjects, Transforms) {
  // Comparing the returned word also catches a function that comes back without reaching its end.
  ASSERT_TRUE(RunText("t", "assert(transforms() == 'moved')")) << AllErrors();
  EXPECT_EQ(AllErrors(), "");
}

TEST_F(FacadeObjects, Hierarchy) {
  ASSERT_TRUE(RunText("h", "assert(hierarchy() == 'walked')")) << AllErrors();
  EXPECT_EQ(AllErrors(), "");
  // Only the logged miss wrote a line (LogError writes at warning level by default), the empty name
  // and the quiet miss none.
  std::vector<std::string> misses;
  // Filters on the message text, so unrelated log lines do not disturb the count.
  for (const engine::LogEvent& e : log.Events())
    if (e.message.find("Child Not Found") != std::string::npos) misses.push_back(e.message);
  // Asserts the size first because the next line reads the first element.
  ASSERT_EQ(misses.size(), 1u);
  EXPECT_EQ(misses[0], "[VQDebug] Child Not Found nope");
  // The detached children are destroyed at the end of the frame.
  Step();
  EXPECT_EQ(engine::SceneObject::Find("c1"), nullptr);
  EXPECT_NE(engine::SceneObject::Find("root"), nullptr);
}

TEST_F(FacadeObjects, VisualSwitches) {
  ASSERT_TRUE(RunText("s", "assert(switches() == 'switched')")) << AllErrors();
  EXPECT_EQ(AllErrors(), "");
}

TEST_F(FacadeObjects, TypedLookUpsAndTexts) {
  // Both chunks run within one frame, so what they remove from leaf is still attached when it is
  // counted below.
  ASSERT_TRUE(RunText("typed", "assert(typed() == 'typed')")) << AllErrors();
  ASSERT_TRUE(RunText("texts", "assert(texts() == 'texted')")) << AllErrors();
  EXPECT_EQ(AllErrors(), "");
  engine::SceneObject* leaf = engine::SceneObject::Find("top/mid/leaf");
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->componentCount(), 2u);  // the transform, and the group until the end of the frame
  // The frame's end carries out the pending removal, which takes the count from 2 to 1.
  Step();
  EXPECT_EQ(leaf->componentCount(), 1u);
}

TEST_F(FacadeObjects, SortingLayerRows) {
  engine::SceneObject* o = engine::SceneObject::Create("fx");
  o->AddComponent<engine::Renderer>();
  auto* item = o->AddComponent<VelqoUI::SortingLayerItem>();
  // Read before the move, since the prefix is put in front of the current name and restoring has
  // to give exactly this name back.
  const std::string origin = item->sortingLayerName();
  // The last argument chooses the target: false works on the item, true on the group.
  ASSERT_TRUE(RunText("top", "GOUtils.MoveSortingLayerToTop(SceneObject.Find('fx'), false)")) << AllErrors();
  EXPECT_EQ(item->sortingLayerName(), VelqoUI::SortingLayerItem::kTopPrefix + origin);
  ASSERT_TRUE(RunText("back", "GOUtils.RestoreSortingLayer(SceneObject.Find('fx'), false)")) << AllErrors();
  EXPECT_EQ(item->sortingLayerName(), origin);

  // Has neither an item nor a group, which shows which of the two the call creates by itself.
  engine::SceneObject* bare = engine::SceneObject::Create("bare");
  GOUtils::MoveSortingLayerToTop(bare, false);  // an item is not added
  EXPECT_EQ(bare->GetComponent<VelqoUI::SortingLayerItem>(), nullptr);
  GOUtils::MoveSortingLayerToTop(bare, true);  // a group is
  ASSERT_NE(bare->GetComponent<VelqoUI::SortingLayerGroup>(), nullptr);
  EXPECT_TRUE(bare->GetComponent<VelqoUI::SortingLayerGroup>()->isTopLayer());
  // Restoring switches the top flag off but leaves the group component in place.
  GOUtils::RestoreSortingLayer(bare, true);
  EXPECT_FALSE(bare->GetComponent<VelqoUI::SortingLayerGroup>()->isTopLayer());
}

TEST_F(FacadeObjects, SyncPositionThroughTwoCameras) {
  engine::SceneObject* world = engine::SceneObject::Create("worldCam");
  auto* worldCam = world->AddComponent<engine::Camera>();
  worldCam->set_orthographic(true);
  world->transform()->set_position({0, 0, -10});
  engine::SceneObject* ui = engine::SceneObject::Create("uiCam");
  auto* uiCam = ui->AddComponent<engine::Camera>();
  uiCam->set_orthographic(true);
  // The cameras stand 1000 units apart, so a plain copy of the position, with x at 2, cannot pass
  // for a conversion.
  ui->transform()->set_position({1000, 0, -10});
  engine::SceneObject* src = engine::SceneObject::Create("src");
  src->transform()->set_position({2, 1, 0});
  engine::SceneObject* dst = engine::SceneObject::Create("dst");
  // Without a camera for the target, the source position is taken over unchanged.
  GOUtils::SyncPosition(dst, src, nullptr, worldCam);
  EXPECT_EQ(dst->transform()->position(), (engine::Vector3{2, 1, 0}));  // world to world
  // The point goes from the source camera's world to the screen and from there into the other
  // camera's world. It lies 2 right of and 1 above the first camera, so it ends up at 1000 + 2 =
  // 1002 and 1.
  GOUtils::SyncPosition(dst, src, uiCam, worldCam);
  const engine::Vector3 screen = worldCam->WorldToScreenPoint({2, 1, 0});
  const engine::Vector3 expected = uiCam->ScreenToWorldPoint(screen);
  const engine::Vector3 got = dst->transform()->position();
  // The projections work in floating point, hence a tolerance; z is not compared.
  EXPECT_NEAR(got.x, expected.x, 1e-3);
  EXPECT_NEAR(got.y, expected.y, 1e-3);
  EXPECT_NEAR(got.x, 1002, 1e-3);  // same screen point, the other camera's world
  EXPECT_NEAR(got.y, 1, 1e-3);
}

TEST_F(FacadeObjects, MultiColourRowsAndRects) {
  engine::SceneObject* o = engine::SceneObject::Create("o");
  auto* image = o->AddComponent<engine::UIImage>();
  o->AddComponent<MultiColorGroup>();
  auto* item = o->AddComponent<MultiColorItem>();
  item->itemName = "hp";
  // Index 0 is low, red, and index 1 is high, green; the rows below pick by either.
  item->itemOptions = {{"low", {1, 0, 0, 1}}, {"high", {0, 1, 0, 1}}};
  struct Case {
    const char* code;
    engine::Color color;
  };
  // The rows run in order on one image, and each starts from the colour the last one left. With an
  // empty option name the index decides, so 1 gives green; a given name wins over the index, so
  // low with 1 gives red. The unknown item mp leaves the red of the row before, and the nil object
  // leaves the half-transparent blue.
  const Case cases[] = {
      {"GOUtils.SetMultiColorGroup(SceneObject.Find('o'), 'hp', '', 1)", {0, 1, 0, 1}},
      {"GOUtils.SetMultiColorGroup(SceneObject.Find('o'), '', 'low', 1)", {1, 0, 0, 1}},
      {"GOUtils.SetMultiColorItem(SceneObject.Find('o'), '', 1)", {0, 1, 0, 1}},
      {"GOUtils.SetMultiColorItem(SceneObject.Find('o'), 'low', 1)", {1, 0, 0, 1}},
      {"GOUtils.SetMultiColorGroup(SceneObject.Find('o'), 'mp', '', 1)", {1, 0, 0, 1}},
      {"GOUtils.SetColor(SceneObject.Find('o'), 0, 0, 1, 0.5)", {0, 0, 1, 0.5f}},
      {"GOUtils.SetMultiColorGroup(nil, '', 'low', 0)", {0, 0, 1, 0.5f}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(RunText("row", c.code)) << c.code << AllErrors();
    EXPECT_EQ(image->color(), c.color) << c.code;
  }

  // A point in a rect's rectangle, in the rect's local space; an object without a rect is false.
  engine::SceneObject* r = engine::SceneObject::Create("r");
  auto* rect = r->AddComponent<engine::UIRect>();
  // Centred on x 1000, the rectangle covers 950 to 1050 across and -25 to 25 in height. So 1040,
  // 20 is inside and 1060, 0 is not, while 40, 20 would be inside only if the point were taken as
  // local.
  rect->set_sizeDelta({100, 50});
  r->transform()->set_position({1000, 0, 0});
  EXPECT_TRUE(GOUtils::IsPositionInRect(r, 1040, 20, 0));
  EXPECT_FALSE(GOUtils::IsPositionInRect(r, 1060, 0, 0));
  EXPECT_FALSE(GOUtils::IsPositionInRect(r, 40, 20, 0));
  EXPECT_FALSE(GOUtils::IsPositionInRect(o, 0, 0, 0));
  // The cast gives the null a type, so this is the call for a scene object; a null object is
  // simply not hit.
  EXPECT_FALSE(GOUtils::IsPositionInRect(static_cast<engine::SceneObject*>(nullptr), 0, 0, 0));
  ASSERT_TRUE(RunText("rect", "assert(GOUtils.IsPositionInRect(SceneObject.Find('r'), 1040, 20, 0))"))
      << AllErrors();
}

}  // namespace
