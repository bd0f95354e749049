// A Lua script drives the row layout, the material group and the canvas mesh switch through the
// bindings.
#include <gtest/gtest.h>

#include <vector>

#include "anim/renderer_helpers.h"
#include "anim/switch_to_canvas_mesh.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/material.h"
#include "engine/canvas/mesh.h"
#include "luabind/runtime.h"
#include "support/lua_fixture.h"

using namespace velqo::test;

namespace {

// Builds scene objects in C++, lets functions of renderers.lua act on them, and checks the result
// on the C++ side. The scene is set up before Open and Start, and each script function is run
// inside a Lua assert, so a wrong return value fails RunText just as a script error does. The
// canvas test also needs a Step after each script call, because materials are handed over during
// the frame.
class RenderersLua : public LuaTest {};

TEST_F(RenderersLua, ScriptLaysOutARowAndSetsGroupValues) {
  auto* row = engine::SceneObject::Create("row");
  for (int i = 0; i < 5; ++i) engine::SceneObject::Create("i", row->transform());
  auto* layout = row->AddComponent<RendererLayoutGroup>();
  // With three items shown the gap is 30. Items of 100 then make a row 360 wide, with centres at
  // -130, 0 and 130.
  layout->_spaceList = {10, 20, 30, 40};
  auto* groupObj = engine::SceneObject::Create("group");
  auto* itemObj = engine::SceneObject::Create("item");
  auto* r = itemObj->AddComponent<engine::Renderer>();
  auto* item = itemObj->AddComponent<RendererMaterialItem>();
  groupObj->AddComponent<RendererMaterialGroup>()->_itemList = {engine::Ref<RendererMaterialItem>(item)};

  Open();
  ASSERT_TRUE(lua.Start("renderers.lua")) << AllErrors();
  ASSERT_TRUE(RunText("layout", "assert(layout() == 'laid out')")) << AllErrors();
  EXPECT_EQ(AllErrors(), "");
  const float xs[] = {-130, 0, 130};
  for (size_t i = 0; i < 5; ++i) {
    engine::Transform* c = row->transform()->GetChild(i);
    EXPECT_EQ(c->sceneObject()->activeSelf(), i < 3) << i;
    if (i < 3) {
      EXPECT_NEAR(c->localPosition().x, xs[i], 1e-4) << i;
    }
  }
  EXPECT_EQ(r->GetFloat("_Glow"), 0.25f);
  EXPECT_EQ(r->GetFloat("_Fill"), 0.5f);
  // _Glow holds a float and a colour at the same time; setting one must not displace the other.
  EXPECT_EQ(r->GetColor("_Glow"), (engine::Color{1, 0, 0, 1}));
  EXPECT_EQ(r->GetColor("_Tint"), (engine::Color{0, 0, 1, 1}));
}

TEST_F(RenderersLua, ScriptModifierMaterialReachesTheCanvas) {
  auto* body = engine::SceneObject::Create("body");
  body->AddComponent<engine::MeshFilter>()->set_sharedMesh(engine::Mesh::Create("m"));
  engine::Material* original = engine::Material::Create(engine::Shader::Find("UI/Default"));
  body->AddComponent<engine::MeshRenderer>()->set_sharedMaterials({original});
  auto* s = body->AddComponent<SwitchToCanvasMesh>();
  // The canvas renderer is looked up only after this frame, which also hands it the mesh
  // renderer's material.
  Step();
  auto* canvas = body->GetComponent<engine::CanvasRenderer>();
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->GetMaterial(0), original);

  Open();
  ASSERT_TRUE(lua.Start("renderers.lua")) << AllErrors();
  ASSERT_TRUE(RunText("switch", "assert(switch())")) << AllErrors();
  EXPECT_EQ(AllErrors(), "");
  Step();
  engine::Material* held = canvas->GetMaterial(0);
  ASSERT_NE(held, nullptr);
  // The modifier must supply a material of its own, yet one with the same shader as the original.
  EXPECT_NE(held, original);
  EXPECT_EQ(held->shader()->name(), "UI/Default");
  std::vector<SwitchToCanvasMesh*> all;
  body->GetComponents(all);
  EXPECT_EQ(all.size(), 1u);  // Make found it switched already

  ASSERT_TRUE(RunText("unswitch", "assert(unswitch() == 'unswitched')")) << AllErrors();
  Step();
  EXPECT_EQ(canvas->GetMaterial(0), original);
  EXPECT_TRUE(s->_materialModifiers->empty());

  // A modifier's script error is the late hook's throw: logged, the canvas keeps its materials and
  // the hand-over is tried again.
  ASSERT_TRUE(RunText("failing", "assert(failing() == 'failing')")) << AllErrors();
  // Only the log of the two failing frames should be searched for the message.
  log.Clear();
  Frames(2);
  EXPECT_NE(AllErrors().find("bad modifier"), std::string::npos) << AllErrors();
  EXPECT_EQ(errors.size(), 2u);  // once per frame
  EXPECT_EQ(canvas->GetMaterial(0), original);
  // The flag stays set after a failed hand-over, which is why the second frame tries again and
  // adds a second error.
  EXPECT_TRUE(s->_materialsDirty);
}

}  // namespace
