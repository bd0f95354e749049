// The canvas mesh switch (materials through modifiers, the layer move, the late-hook hand-over)
// and the UI bone follower on a canvas skeleton graphic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anim/skeleton_graphic.h"
#include "anim/switch_to_canvas_mesh.h"
#include "anim/ui_bone_follower.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/material.h"
#include "engine/canvas/mesh.h"
#include "engine/scene/layers.h"
#include "support/engine_fixture.h"
#include "support/skeleton_fixture.h"

namespace {

using engine::Material;

// Modifiers are plain functions, so removal can tell them apart.
std::vector<std::string> gTrace;
// Assigned afresh in SetUp. ToSwap reads it when called, so it can stay a plain function without
// captures, as the list of modifiers needs for comparing entries.
Material* gSwap = nullptr;
// Returns gSwap whatever comes in, so a modifier registered after it receives the material named
// "swapped" and not the one the renderer holds.
Material* ToSwap(Material* m) {
  gTrace.push_back("swap:" + m->name());
  return gSwap;
}
// Passes its input on unchanged, so the trace shows what had reached this point of the chain.
Material* Note(Material* m) {
  gTrace.push_back("note:" + m->name());
  return m;
}

class CanvasMesh : public velqo::test::EngineTest {
 protected:
  void SetUp() override {
    // The trace lives at namespace scope and outlasts a test. Entries left by an earlier test
    // would break the exact comparisons below.
    gTrace.clear();
    gSwap = Mat("swapped");
  }
  Material* Mat(const char* name) {
    // The materials made here share one shader, so the name is what tells them apart in the trace.
    Material* m = Material::Create(engine::Shader::Find("UI/Default"));
    m->set_name(name);
    return m;
  }
  // An object with a mesh, a mesh renderer with the materials and the switch.
  SwitchToCanvasMesh* MakeSwitched(const char* name, std::vector<Material*> materials, int subMeshes = 2) {
    // Overwrites obj, mesh and renderer, so these fields and canvas() refer to the last object
    // made. The switch is added last, when the mesh and the renderer it reads are already in
    // place.
    obj = engine::SceneObject::Create(name);
    mesh = engine::Mesh::Create(std::string(name) + "_mesh", subMeshes);
    obj->AddComponent<engine::MeshFilter>()->set_sharedMesh(mesh);
    renderer = obj->AddComponent<engine::MeshRenderer>();
    renderer->set_sharedMaterials(materials);
    return obj->AddComponent<SwitchToCanvasMesh>();
  }
  // Looked up again on each call, so it gives null once the canvas component has gone and needs no
  // resetting between objects.
  engine::CanvasRenderer* canvas() const { return obj->GetComponent<engine::CanvasRenderer>(); }

  engine::SceneObject* obj = nullptr;
  engine::Mesh* mesh = nullptr;
  engine::MeshRenderer* renderer = nullptr;
};

TEST_F(CanvasMesh, MakeAddsToEveryMeshRendererWithoutOne) {
  auto* root = engine::SceneObject::Create("root");
  root->AddComponent<engine::MeshRenderer>();
  auto* done = engine::SceneObject::Create("done", root->transform());
  done->AddComponent<engine::MeshRenderer>();
  done->AddComponent<SwitchToCanvasMesh>();
  auto* hidden = engine::SceneObject::Create("hidden", done->transform());
  hidden->SetActive(false);
  hidden->AddComponent<engine::MeshRenderer>();
  engine::SceneObject::Create("plain", root->transform());

  // root and hidden have a renderer but no switch and get one each; done has both and must not get
  // a second; plain has no renderer. The null call must simply return.
  SwitchToCanvasMesh::Make(root);
  SwitchToCanvasMesh::Make(nullptr);
  std::vector<SwitchToCanvasMesh*> all;
  root->GetComponentsInChildren(all, true);
  EXPECT_EQ(all.size(), 3u);  // two added
  for (engine::SceneObject* o : {root, done, hidden}) {
    // A total of three would also come out if one object had two switches and another none, so the
    // objects are counted one by one.
    std::vector<SwitchToCanvasMesh*> own;
    o->GetComponents(own);
    EXPECT_EQ(own.size(), 1u) << o->name();
  }
}

TEST_F(CanvasMesh, ModifiersShapeTheMaterialsInRegistrationOrder) {
  Material *a = Mat("a"), *b = Mat("b");
  SwitchToCanvasMesh* s = MakeSwitched("body", {a, b});
  // Registered before the first frame, so the first hand-over already runs through it without a
  // call of SetMaterialsDirty.
  s->RegisterMaterialModifier(&ToSwap);
  Step();
  ASSERT_NE(canvas(), nullptr);
  EXPECT_EQ(s->canvasOutput.get(), canvas());
  EXPECT_EQ(canvas()->materialCount(), 2);
  EXPECT_EQ(canvas()->GetMaterial(0), gSwap);
  EXPECT_EQ(canvas()->GetMaterial(1), gSwap);
  EXPECT_EQ(canvas()->mesh(), mesh);
  EXPECT_EQ(gTrace, (std::vector<std::string>{"swap:a", "swap:b"}));

  // A later modifier and a renderer change wait for SetMaterialsDirty.
  gTrace.clear();
  // Three frames with an empty trace show that the materials are not read again per frame: the
  // canvas keeps gSwap although the renderer now holds b and a.
  s->RegisterMaterialModifier(&Note);
  renderer->set_sharedMaterials({b, a});
  Frames(3);
  EXPECT_TRUE(gTrace.empty());
  EXPECT_EQ(canvas()->GetMaterial(0), gSwap);
  s->SetMaterialsDirty();
  Step();
  // One material passes through the whole chain before the next starts: b goes into ToSwap, and
  // its result "swapped" goes into Note. Running one modifier over both materials first would give
  // swap:b, swap:a, and so on.
  EXPECT_EQ(gTrace, (std::vector<std::string>{"swap:b", "note:swapped", "swap:a", "note:swapped"}));
  // The hand-over clears the flag; if it stayed set, the modifiers would run again on the next
  // frame.
  EXPECT_FALSE(s->_materialsDirty);

  // Registered twice runs twice; removing one not in the list does nothing; a removal takes the
  // first occurrence.
  gTrace.clear();
  s->RegisterMaterialModifier(&Note);
  // The list is ToSwap, Note, Note at this point. The first removal leaves the two Notes, and the
  // second finds no match and must leave them alone, so b and a are each traced twice.
  s->UnregisterMaterialModifier(&ToSwap);
  s->UnregisterMaterialModifier(&ToSwap);
  s->SetMaterialsDirty();
  Step();
  EXPECT_EQ(gTrace, (std::vector<std::string>{"note:b", "note:b", "note:a", "note:a"}));
  EXPECT_EQ(canvas()->GetMaterial(0), b);
  s->UnregisterMaterialModifier(&Note);
  EXPECT_EQ(s->_materialModifiers->size(), 1u);

  // Nothing ever registered: the typed error.
  SwitchToCanvasMesh* fresh = MakeSwitched("fresh", {a});
  try {
    // The error depends on whether this switch ever had a registration. Above, removing an absent
    // modifier was silent because its list already existed.
    fresh->UnregisterMaterialModifier(&Note);
    ADD_FAILURE() << "no error";
  } catch (const SwitchToCanvasMesh::ModifierNotRegistered& e) {
    EXPECT_STREQ(e.what(), "Modifer has not been registered");
  }
}

TEST_F(CanvasMesh, LayerMovesToIgnoreRenderWhenTheProjectHasItAndComesBack) {
  struct Case {
    bool hasLayer;
    int during;
  };
  // Without the named layer the object stays on 3; with it the object moves to 9. The layers are
  // reset per case so that the names start out the same.
  for (const Case& c : {Case{false, 3}, Case{true, 9}}) {
    engine::Layers::Reset();
    if (c.hasLayer) engine::Layers::Set(9, "IgnoreRender");
    SwitchToCanvasMesh* s = MakeSwitched("body", {Mat("a")});
    obj->set_layer(3);
    Step();
    EXPECT_EQ(obj->layer(), c.during) << c.hasLayer;
    // The old layer is recorded even when no move follows, and destroying the switch brings the
    // object back to it.
    EXPECT_EQ(s->_oldLayer, 3);
    engine::CanvasRenderer* c0 = canvas();
    engine::DestroyImmediate(s);
    EXPECT_EQ(obj->layer(), 3) << c.hasLayer;
    EXPECT_EQ(canvas(), nullptr);  // the canvas draw component goes with it
    (void)c0;
  }
  // Destroyed before its first frame, it never moved the object: the layer stays.
  engine::Layers::Set(9, "IgnoreRender");
  // No frame has run here, so no old layer has been recorded. Restoring regardless would overwrite
  // the 4 with a value that never came from this object.
  SwitchToCanvasMesh* s = MakeSwitched("early", {Mat("a")});
  obj->set_layer(4);
  engine::DestroyImmediate(s);
  EXPECT_EQ(obj->layer(), 4);
}

TEST_F(CanvasMesh, MoreThanEightSubmeshesLoggedOnce) {
  // Eight is the highest count that stays silent and nine the first that logs. The first object
  // still exists during the second pass and must add no error of its own.
  for (int subMeshes : {8, 9}) {
    log.Clear();
    MakeSwitched(subMeshes == 9 ? "Dragon" : "Imp", {Mat("a")}, subMeshes);
    Frames(3);
    const auto errors = log.OfType(engine::LogType::Error);
    if (subMeshes == 8) {
      EXPECT_TRUE(errors.empty());
      continue;
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message, "submesh count more than 8:Dragon");
    // MakeSwitched has replaced obj, so this is the object with nine submeshes.
    EXPECT_EQ(errors[0].contextId, obj->GetInstanceID());
    EXPECT_EQ(canvas()->mesh(), mesh);  // it goes on working
  }
}

TEST_F(CanvasMesh, DisableClearsAndTheNextLateHookRefills) {
  SwitchToCanvasMesh* s = MakeSwitched("body", {Mat("a")});
  s->RegisterMaterialModifier(&Note);
  Step();
  EXPECT_EQ(canvas()->mesh(), mesh);
  s->set_enabled(false);
  // Checked before any frame runs, so disabling itself has to clear the mesh. The check after the
  // Step shows that the late hook does not refill it while disabled.
  EXPECT_EQ(canvas()->mesh(), nullptr);
  Step();
  EXPECT_EQ(canvas()->mesh(), nullptr);
  s->set_enabled(true);
  Step();
  EXPECT_EQ(canvas()->mesh(), mesh);
  EXPECT_EQ(gTrace.size(), 1u);  // the materials were kept: not handed over again

  // The late hook gives the holder's current mesh.
  engine::Mesh* other = engine::Mesh::Create("other");
  // The mesh is picked up without a dirty mark, unlike the materials, which wait for
  // SetMaterialsDirty.
  obj->GetComponent<engine::MeshFilter>()->set_sharedMesh(other);
  Step();
  EXPECT_EQ(canvas()->mesh(), other);

  // A destroyed renderer is looked up again.
  engine::DestroyImmediate(renderer);
  auto* second = obj->AddComponent<engine::MeshRenderer>();
  second->set_sharedMaterials({Mat("x"), Mat("y")});
  // The mark is needed to hand over the new renderer's materials: the count goes from one to two.
  s->SetMaterialsDirty();
  Step();
  EXPECT_EQ(s->meshRenderer.get(), second);
  EXPECT_EQ(canvas()->materialCount(), 2);
}

TEST_F(CanvasMesh, DebugPrintLogsShaderNamesInOrder) {
  Material* a = Mat("a");
  // A different shader in the second slot lets the two log lines be matched to their slots.
  Material* b = Material::Create(engine::Shader::Add("Spine/Skeleton"));
  SwitchToCanvasMesh* s = MakeSwitched("body", {a, b});
  Step();
  log.Clear();
  s->DebugPrint();
  const auto lines = log.OfType(engine::LogType::Log);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].message.find("UI/Default"), std::string::npos) << lines[0].message;
  EXPECT_NE(lines[1].message.find("Spine/Skeleton"), std::string::npos) << lines[1].message;
}

// ---- UI bone follower ----

class UIBoneFollowing : public velqo::test::EngineTest {
 protected:
  void SetUp() override {
    std::string out;
    asset = velqo::test::LoadHeroSkeleton(tempDir() / "src", &out);
    ASSERT_NE(asset, nullptr) << out;
    auto* o = engine::SceneObject::Create("ui");
    // Kept inactive until the asset is assigned, so the graphic starts with its data and is valid
    // straight after activation.
    o->SetActive(false);
    graphic = o->AddComponent<Skeleton::SkeletonGraphic>();
    graphic->skeletonDataAsset = asset;
    o->SetActive(true);
    ASSERT_TRUE(graphic->valid);
    SetGun(2, 3);
  }
  void SetGun(float x, float y) {
    engine::Bone* gun = graphic->skeleton->FindBone("gun");  // rotation 30, scale (0.5, 2)
    // Writes the bone's world position directly. The tests count on a Step leaving it as set,
    // until a new skeleton is built.
    gun->worldX = x;
    gun->worldY = y;
  }
  UIBoneFollower* MakeFollower(bool child, const char* bone = "gun") {
    auto* o = engine::SceneObject::Create("follower");
    // The parent chooses the path under test: a direct child takes the bone position as its local
    // one, any other follower gets a world position through the skeleton's transform.
    if (child) o->transform()->SetParent(graphic->transform(), false);
    o->SetActive(false);
    auto* f = o->AddComponent<UIBoneFollower>();
    f->boneName = bone;
    f->canvasSkeleton = graphic;
    o->SetActive(true);
    return f;
  }

  engine::SkeletonDataAsset* asset = nullptr;
  Skeleton::SkeletonGraphic* graphic = nullptr;
};

TEST_F(UIBoneFollowing, DirectChildTakesTheBonePositionWhateverPosScale) {
  // The offset of 50 must not show up in the local position; writing the bone position as a world
  // position would give it away.
  graphic->transform()->set_position({50, 0, 0});
  for (float posScale : {1.f, 2.5f}) {
    UIBoneFollower* f = MakeFollower(true);
    // If the scale were applied to a direct child, 2.5 would give (5, 7.5) instead of (2, 3).
    f->posScale = posScale;
    f->transform()->set_localPosition({0, 0, 7});
    Step();
    const engine::Vector3 p = f->transform()->localPosition();
    EXPECT_NEAR(p.x, 2, 1e-5) << posScale;
    EXPECT_NEAR(p.y, 3, 1e-5) << posScale;
    EXPECT_EQ(p.z, 0) << posScale;
    EXPECT_NEAR(f->transform()->localEulerAngles().z, 30, 1e-3);
    f->followZPosition = false;
    f->transform()->set_localPosition({0, 0, 7});
    Step();
    EXPECT_EQ(f->transform()->localPosition().z, 7);
    engine::DestroyImmediate(f->sceneObject());
  }
}

TEST_F(UIBoneFollowing, NotAChildGoesThroughTheSkeletonTransform) {
  engine::Transform* skel = graphic->transform();
  skel->set_position({10, 0, 5});
  skel->set_localScale({2, 2, 1});
  skel->set_localEulerAngles({0, 0, 90});
  UIBoneFollower* f = MakeFollower(false);
  f->posScale = 2;
  f->followBoneScale = true;
  Step();
  // (2, 3) × 2 = (4, 6); scaled 2: (8, 12); turned 90°: (-12, 8); moved: (-2, 8, 5).
  const engine::Vector3 p = f->transform()->position();
  EXPECT_NEAR(p.x, -2, 1e-4);
  EXPECT_NEAR(p.y, 8, 1e-4);
  EXPECT_NEAR(p.z, 5, 1e-4);
  // The skeleton's 90 degrees plus the bone's 30. The scale below is the bone's own (0.5, 2), not
  // multiplied by the skeleton's 2.
  EXPECT_NEAR(f->transform()->eulerAngles().z, 120, 1e-3);
  EXPECT_NEAR(f->transform()->localScale().x, 0.5f, 1e-6);
  EXPECT_NEAR(f->transform()->localScale().y, 2, 1e-6);

  // Own z kept without followZPosition.
  f->followZPosition = false;
  f->transform()->set_position({0, 0, -4});
  Step();
  EXPECT_NEAR(f->transform()->position().z, -4, 1e-4);
  EXPECT_NEAR(f->transform()->position().x, -2, 1e-4);
}

TEST_F(UIBoneFollowing, SkeletonFlipSetsTheScale) {
  UIBoneFollower* f = MakeFollower(false);
  f->followBoneScale = true;  // replaced by the flip
  f->followSkeletonFlip = true;
  struct Case {
    float sx, sy, y;
  };
  // The y scale is the product of the two signs: one flip mirrors the follower, while two make a
  // half turn and leave y at 1. The bone's scale (0.5, 2) must not appear.
  for (const Case& c : {Case{-1, 1, -1}, Case{1, -1, -1}, Case{-1, -1, 1}, Case{1, 1, 1}}) {
    graphic->skeleton->scaleX = c.sx;
    graphic->skeleton->scaleY = c.sy;
    Step();
    const engine::Vector3 s = f->transform()->localScale();
    EXPECT_EQ(s.x, 1) << c.sx << " " << c.sy;
    EXPECT_EQ(s.y, c.y) << c.sx << " " << c.sy;
    EXPECT_EQ(s.z, 1);
  }
}

TEST_F(UIBoneFollowing, ReinitialisedAfterANewAssetAndSubscribedOnce) {
  UIBoneFollower* f = MakeFollower(true);
  // Counted after the follower has subscribed, so repeated initialising and setting the same
  // graphic again must not add a listener.
  const size_t before = graphic->OnRebuild.listenerCount();
  f->Initialize();
  f->Initialize();
  f->CanvasSkeleton();
  f->set_CanvasSkeleton(graphic);
  EXPECT_EQ(graphic->OnRebuild.listenerCount(), before);
  Step();
  EXPECT_NEAR(f->transform()->localPosition().x, 2, 1e-5);

  // A new skeleton: the follower forgets the old bone and finds the new one (setup pose (1, 1)).
  graphic->Initialize(true);
  Step();
  EXPECT_NEAR(f->transform()->localPosition().x, 1, 1e-5);
  EXPECT_NEAR(f->transform()->localPosition().y, 1, 1e-5);
  ASSERT_NE(f->bone(), nullptr);
  EXPECT_EQ(f->bone(), graphic->skeleton->FindBone("gun"));

  // A graphic without a skeleton: not valid until the graphic has one.
  auto* o = engine::SceneObject::Create("empty");
  o->SetActive(false);
  auto* empty = o->AddComponent<Skeleton::SkeletonGraphic>();
  o->SetActive(true);
  f->set_CanvasSkeleton(empty);
  EXPECT_FALSE(f->valid);
  Step();
  EXPECT_FALSE(f->valid);
  empty->skeletonDataAsset = asset;
  // Nothing is called on the follower here; it has to become valid by itself once the graphic
  // holds a skeleton.
  empty->Initialize(true);
  Step();
  EXPECT_TRUE(f->valid);

  engine::DestroyImmediate(f);
  // Destroying the follower must take its listener along, or the next rebuild would call into a
  // destroyed component.
  EXPECT_EQ(empty->OnRebuild.listenerCount(), 0u);
}

TEST_F(UIBoneFollowing, InactiveGraphicAndMissingBone) {
  UIBoneFollower* f = MakeFollower(false);
  Step();
  const engine::Vector3 at = f->transform()->position();
  graphic->sceneObject()->SetActive(false);
  // The bone moves while the graphic is inactive, so a follower that still updated would leave the
  // position taken above.
  SetGun(20, 30);
  Frames(2);
  EXPECT_EQ(f->transform()->position(), at);
  graphic->sceneObject()->SetActive(true);

  UIBoneFollower* lost = MakeFollower(false, "nope");
  lost->transform()->set_position({7, 7, 0});
  log.Clear();
  Frames(3);
  int lines = 0;
  for (const auto& e : log.Events())
    if (e.message.find("Bone not found: nope") != std::string::npos) ++lines;
  // The failed look-up is repeated each frame, so three frames give three lines, and the follower
  // stays where it was put.
  EXPECT_EQ(lines, 3);  // every frame
  EXPECT_EQ(lost->transform()->position(), (engine::Vector3{7, 7, 0}));
}

}  // namespace
