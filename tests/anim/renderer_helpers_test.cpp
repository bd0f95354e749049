// The renderer property helper, material items and groups, the row layout, the particle helper
// and the legacy animation helper, on the engine's renderers, particle systems and clip animations.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "anim/effect_helpers.h"
#include "anim/renderer_helpers.h"
#include "anim/switch_to_canvas_mesh.h"
#include "anim/ui_bone_follower.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/material.h"
#include "engine/scene/template.h"
#include "support/engine_fixture.h"
#include "ui/ui_event.h"

namespace {

using engine::Color;

// Builds small scenes on the test engine, steps them frame by frame and compares what the helpers
// leave on renderers, particle systems and clip animations with expected values. Components that
// read their fields at creation are added to an inactive object, given their fields, then started
// by activating it. The template tests reach the same state from JSON through Parse and
// Instantiate. Where a helper works per frame, nothing shows until Step or Frames runs, and case
// tables that share one object depend on their order, since each row starts from the state the
// previous one left.
class RendererHelpers : public velqo::test::EngineTest {};

// Expected centres follow from the item size of 100 and the gap listed for the number of shown
// items. Three items in the middle use gap 30, so the row is 3 * 100 + 2 * 30 = 360 wide and the
// first centre lies at -180 + 50 = -130. Five items use the last gap, 40, as the list has four
// entries: 660 wide, first centre at -280.
TEST_F(RendererHelpers, RowLayoutTable) {
  // NaN marks a child that must be hidden. It never equals itself, so the loop below has to test
  // it with isnan, not with ==.
  const float kHidden = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    RendererLayoutGroup::AlignType align;
    float groupSize;
    int count;
    int shown;
    float x[5];
  };
  using A = RendererLayoutGroup::AlignType;
  const Case cases[] = {
      {A::Middle, 0, 3, 3, {-130, 0, 130, kHidden, kHidden}},         // gap 30
      {A::Middle, 0, 2, 2, {-60, 60, kHidden, kHidden, kHidden}},     // gap 20
      {A::Middle, 0, 7, 5, {-280, -140, 0, 140, 280}},                // clamped to 5, gap 40
      {A::Middle, 0, 1, 1, {0, kHidden, kHidden, kHidden, kHidden}},  // gap 10
      {A::Left, 500, 3, 3, {-200, -70, 60, kHidden, kHidden}},
      {A::Right, 500, 3, 3, {200, 330, 460, kHidden, kHidden}},
      {A::Middle, 0, 0, 0, {kHidden, kHidden, kHidden, kHidden, kHidden}},
  };
  // Five children cap the row: the case that asks for 7 can show only 5. Their y of 7 and z of 1
  // are there to prove that the layout moves x alone.
  auto* obj = engine::SceneObject::Create("row");
  for (int i = 0; i < 5; ++i)
    engine::SceneObject::Create("item" + std::to_string(i), obj->transform())
        ->transform()
        ->set_localPosition({0, 7, 1});
  // Inactive while the component is added, so that its creation hook runs at the activation below,
  // with the item size and gaps already set.
  obj->SetActive(false);
  auto* row = obj->AddComponent<RendererLayoutGroup>();
  row->_itemSize = 100;
  row->_spaceList = {10, 20, 30, 40};
  obj->SetActive(true);
  EXPECT_EQ(row->_itemList.size(), 5u);
  EXPECT_EQ(row->itemCount(), 5);
  row->OnCreate();  // again: the children are not listed twice
  EXPECT_EQ(row->_itemList.size(), 5u);

  for (const Case& c : cases) {
    row->_alignment = c.align;
    row->_groupSize = c.groupSize;
    row->set_itemCount(c.count);
    EXPECT_EQ(row->itemCount(), c.shown) << c.count;
    for (size_t i = 0; i < 5; ++i) {
      engine::Transform* child = obj->transform()->GetChild(i);
      const bool shown = !std::isnan(c.x[i]);
      EXPECT_EQ(child->sceneObject()->activeSelf(), shown) << "count " << c.count << " child " << i;
      // A hidden child's position is left unchecked; only its activity matters.
      if (!shown) continue;
      EXPECT_NEAR(child->localPosition().x, c.x[i], 1e-4) << "count " << c.count << " child " << i;
      EXPECT_EQ(child->localPosition().y, 7);
      EXPECT_EQ(child->localPosition().z, 1);
    }
  }
  // The properties lay out again with the current count.
  row->set_alignment(A::Middle);
  row->set_itemCount(3);
  // Three items of 50 with gap 30 are 210 wide, so the first centre is -105 + 25 = -80.
  row->set_itemSize(50);
  EXPECT_NEAR(obj->transform()->GetChild(0)->localPosition().x, -80, 1e-4);
  // From here the left edge is -500, and half an item of 50 puts the first centre at -475.
  row->set_groupSize(1000);
  row->set_alignment(A::Left);
  EXPECT_NEAR(obj->transform()->GetChild(0)->localPosition().x, -475, 1e-4);
  EXPECT_EQ(row->itemCount(), 3);
  // A negative count must leave the current count of 3 as it is.
  row->Layout(-1);
  EXPECT_EQ(row->itemCount(), 3);
}

// Counts block writes frame by frame to pin down when the helper treats a value as changed: a
// float must move by more than 0.001, a colour by any amount, and a change of both still costs one
// write.
TEST_F(RendererHelpers, PropertyHelperWritesChangesOncePerFrame) {
  auto* obj = engine::SceneObject::Create("fx");
  auto* r = obj->AddComponent<engine::Renderer>();
  // The keys have to be in place before the creation hook runs, because _hasFloat and _hasColor
  // are checked right after activation, before any frame has passed.
  obj->SetActive(false);
  auto* h = obj->AddComponent<RendererPropertyHelper>();
  h->_fKey = "_Fill";
  h->_clrKey = "_Tint";
  obj->SetActive(true);
  EXPECT_EQ(h->_renderer.get(), r);
  EXPECT_TRUE(h->_hasFloat && h->_hasColor);

  struct Case {
    float f;
    Color c;
    int writes;  // block writes that frame
  };
  // The rows run in order on one helper. 0.0005 is too close to the initial 0 to be written, 0.002
  // is far enough, and repeating 0.002 is then no change.
  const Case cases[] = {
      {0, Color::white(), 0},           // the initial values are not written
      {0.0005f, Color::white(), 0},     // within 0.001
      {0.002f, Color::white(), 1},      // beyond it
      {0.002f, Color::white(), 0},      // unchanged
      {0.002f, {1, 1, 1, 0.9999f}, 1},  // colours compare exactly
      {0.5f, {1, 0, 0, 1}, 1},          // both at once: one write
      {0.5f, {1, 0, 0, 1}, 0},
  };
  for (const Case& c : cases) {
    h->_fValue = c.f;
    h->_clrValue = c.c;
    // The renderer's counter only grows, so each frame is judged by the difference from this
    // reading.
    const int before = r->propertyBlockWrites();
    Step();
    EXPECT_EQ(r->propertyBlockWrites() - before, c.writes) << c.f;
    // The flag still tells after the frame whether that frame wrote, and a frame without changes
    // leaves it false.
    EXPECT_EQ(h->_isDirty, c.writes > 0);
  }
  EXPECT_EQ(r->GetFloat("_Fill"), 0.5f);
  EXPECT_EQ(r->GetColor("_Tint"), (Color{1, 0, 0, 1}));

  // Values written by others into the block are kept (the block is read before each write).
  r->SetFloat("_Other", 3);
  // 0.9 is far enough from the last written 0.5 to force a write, which would wipe _Other if the
  // helper started from an empty block.
  h->_fValue = 0.9f;
  Step();
  EXPECT_EQ(r->GetFloat("_Other"), 3);

  // Without a renderer nothing happens.
  auto* bare = engine::SceneObject::Create("bare")->AddComponent<RendererPropertyHelper>();
  bare->_fValue = 1;
  Step();
  EXPECT_EQ(bare->_renderer.get(), nullptr);
}

// Instantiating the template is enough to push the property list to the listed items. FValue picks
// the kind of each entry: 0 writes the colour, another value writes the float, and an entry with
// an empty name writes nothing.
TEST_F(RendererHelpers, MaterialGroupFromATemplate) {
  auto t = engine::Template::Parse(R"({"name": "Group", "components": [{"type": "RendererMaterialGroup",
      "fields": {"_itemList": [{"ref": "a"}, {"ref": "b"}, null],
                 "_propertyList": [{"Name": "_Tint", "FValue": 0, "ClrValue": [1, 0, 0, 1]},
                                   {"Name": "_Fill", "FValue": 0.5, "ClrValue": [0, 1, 0, 1]},
                                   {"Name": "", "FValue": 2}],
                 "_name": "_Glow"}}],
    "children": [
      {"name": "A", "id": "a", "components": [{"type": "Renderer"}, {"type": "RendererMaterialItem"}]},
      {"name": "B", "id": "b", "components": [{"type": "Renderer"}, {"type": "RendererMaterialItem"}]},
      {"name": "C", "components": [{"type": "RendererMaterialItem"}]}]})",
                                   "group");
  ASSERT_TRUE(t);
  for (const auto& e : log.OfType(engine::LogType::Error)) ADD_FAILURE() << e.message;
  engine::SceneObject* root = engine::Instantiate(*t);
  auto* group = root->GetComponent<RendererMaterialGroup>();
  ASSERT_NE(group, nullptr);
  // The null entry stays in the list, so the group has to step over it when it applies values.
  ASSERT_EQ(group->_itemList.size(), 3u);
  for (const char* name : {"A", "B"}) {
    auto* r = root->transform()->Find(name)->sceneObject()->GetComponent<engine::Renderer>();
    // A copy of the block can be asked which kinds it holds, which shows that each entry wrote its
    // float or its colour but not both.
    engine::MaterialPropertyBlock block;
    r->GetPropertyBlock(block);
    // FValue 0 sets the colour: that is how colour entries are authored.
    EXPECT_EQ(block.GetColor("_Tint"), (Color{1, 0, 0, 1})) << name;
    EXPECT_FALSE(block.HasFloat("_Tint")) << name;
    EXPECT_EQ(block.GetFloat("_Fill"), 0.5f) << name;
    EXPECT_FALSE(block.HasColor("_Fill")) << name;
    // One write each for _Tint and _Fill; the unnamed third entry adds none.
    EXPECT_EQ(r->propertyBlockWrites(), 2) << name;
  }

  // The one-argument forms use the name.
  group->SetFloat(0.25f);
  // Renaming affects later calls only: 0.25 went to _Glow under the old name, and the colour that
  // follows goes to _Rim.
  group->SetName("_Rim");
  group->SetColor(Color{0, 0, 1, 1});
  // An explicit name is used as given and ignores the stored one.
  group->SetFloat("_Fill", 0.75f);
  auto* a = root->transform()->Find("A")->sceneObject()->GetComponent<RendererMaterialItem>();
  EXPECT_EQ(a->Renderer()->GetFloat("_Glow"), 0.25f);
  EXPECT_EQ(a->Renderer()->GetColor("_Rim"), (Color{0, 0, 1, 1}));
  EXPECT_EQ(a->Renderer()->GetFloat("_Fill"), 0.75f);
  // The item's own block has to match what the renderer received.
  EXPECT_EQ(a->materialBlock().GetFloat("_Fill"), 0.75f);
  // An item without a renderer changes nothing.
  auto* c = root->transform()->Find("C")->sceneObject()->GetComponent<RendererMaterialItem>();
  c->SetFloat("_Fill", 1);
  EXPECT_EQ(c->Renderer(), nullptr);
  EXPECT_TRUE(c->materialBlock().isEmpty());
}

// Follows the speed from field to particle system, and a stop from the particle system through the
// helper to the UI event's listener.
TEST_F(RendererHelpers, ParticleHelperSpeedAndStopEvent) {
  auto* obj = engine::SceneObject::Create("fx");
  auto* p = obj->AddComponent<engine::ParticleSystem>();
  auto* events = obj->AddComponent<VelqoUI::UIEvent>();
  int stops = 0;
  events->AddEventListener(
      std::string("OnParticleStop"), [&] { ++stops; }, true);
  auto* h = obj->AddComponent<ParticleHelper>();
  // Set on the field directly, so it reaches the particle system only with the first Step; the
  // setter used further down applies at once.
  h->_playSpeed = 2;
  Step();
  EXPECT_EQ(p->main().simulationSpeed, 2.f);
  EXPECT_EQ(p->main().stopAction, engine::ParticleSystemStopAction::Callback);
  h->set_playSpeed(0.5f);
  EXPECT_EQ(p->main().simulationSpeed, 0.5f);
  EXPECT_EQ(h->playSpeed(), 0.5f);
  h->Play();
  h->Play();  // already playing
  EXPECT_EQ(p->plays(), 1);
  // The Callback stop action makes the system report its stop, and the helper turns that report
  // into the OnParticleStop event.
  p->Stop();
  EXPECT_EQ(stops, 1);

  // Without a UI event or a particle system nothing changes.
  auto* quiet = engine::SceneObject::Create("quiet");
  auto* qp = quiet->AddComponent<engine::ParticleSystem>();
  quiet->AddComponent<ParticleHelper>();
  Step();
  // No expectation follows: playing and stopping without a UI event must simply run through.
  qp->Play();
  qp->Stop();
  auto* none = engine::SceneObject::Create("none")->AddComponent<ParticleHelper>();
  Step();
  none->SetPlaySpeed(3);
  none->Play();
  // The speed is kept even when there is no particle system to give it to.
  EXPECT_EQ(none->playSpeed(), 3.f);
  EXPECT_EQ(none->particle(), nullptr);
}

// Holds the object and animation of the latest Make call. A further call replaces both pointers
// and leaves the earlier object in the scene.
class AnimationHelpers : public velqo::test::EngineTest {
 protected:
  // Wires clips, flag and wrap mode while the object is inactive, so the helper's creation hook
  // sees them all. "show" is the default clip and "walk" is played by name; both last 1 s.
  AnimationHelper* Make(bool enableLastState, engine::WrapMode mode = engine::WrapMode::Default) {
    obj = engine::SceneObject::Create("anim");
    obj->SetActive(false);
    anim = obj->AddComponent<engine::ClipAnimation>();
    anim->set_clip(engine::AnimationClip::Create("show", 1));
    anim->AddClip(engine::AnimationClip::Create("walk", 1), "walk");
    auto* h = obj->AddComponent<AnimationHelper>();
    h->_enableLastState = enableLastState;
    h->_wrapMode = mode;
    obj->SetActive(true);
    return h;
  }
  engine::SceneObject* obj = nullptr;
  engine::ClipAnimation* anim = nullptr;
};

// A frame is 16 ms, or 32 ms of scaled time here. After 31 frames 0.992 s have passed and the
// object is still hidden; the next frame reaches 1.024 s and plays the default clip. The delay
// must therefore go on counting while the object is inactive.
TEST_F(AnimationHelpers, PlayDelayHidesAtOnceAndPlaysOnScaledTime) {
  rt().set_timeScale(2);  // 1 s of scaled time is 0.5 s of frames
  AnimationHelper* h = Make(false);
  h->PlayDelay(1);
  EXPECT_FALSE(obj->activeSelf());
  Frames(31);  // 0.992 s scaled
  EXPECT_FALSE(obj->activeSelf());
  Step();
  EXPECT_TRUE(obj->activeSelf());
  EXPECT_TRUE(anim->IsPlaying("show"));
  h->Play("walk");
  EXPECT_TRUE(anim->IsPlaying("walk"));
  EXPECT_FALSE(anim->IsPlaying("show"));
}

TEST_F(AnimationHelpers, ResumesAnInterruptedClip) {
  struct Case {
    const char* what;
    bool enableLastState;
    engine::WrapMode mode;
    int frames;
    bool resumed;
    float time;
  };
  // 20 frames of 16 ms stop "walk" at 0.32 s. 70 frames are 1.12 s, past the 1 s clip, and a clip
  // held at its end is not resumed.
  const Case cases[] = {
      {"mid-clip", true, engine::WrapMode::Default, 20, true, 0.32f},
      {"not kept", false, engine::WrapMode::Default, 20, false, 0},
      {"at its end", true, engine::WrapMode::ClampForever, 70, false, 0},
      {"not started", true, engine::WrapMode::Default, 0, false, 0},
  };
  for (const Case& c : cases) {
    AnimationHelper* h = Make(c.enableLastState, c.mode);
    EXPECT_EQ(anim->wrapMode(), c.mode) << c.what;  // applied at creation
    h->Play("walk");
    Frames(c.frames);
    obj->SetActive(false);
    // Time spent inactive must not count: the clip comes back at 0.32 s, not three frames later.
    Frames(3);
    obj->SetActive(true);
    engine::ClipState* walk = anim->FindState("walk");
    EXPECT_EQ(walk->enabled, c.resumed) << c.what;
    EXPECT_NEAR(walk->time, c.time, 1e-4) << c.what;
    // The remembered state is dropped on reactivation, whether or not it was resumed, so it cannot
    // be resumed twice.
    EXPECT_EQ(h->_lastAniState, nullptr) << c.what;
  }
  AnimationHelper* h = Make(false);
  h->SetWrapMode(engine::WrapMode::Loop);
  EXPECT_EQ(anim->wrapMode(), engine::WrapMode::Loop);
  EXPECT_EQ(h->_wrapMode, engine::WrapMode::Loop);

  // Without an animation component only the object's activity changes.
  auto* bare = engine::SceneObject::Create("bare")->AddComponent<AnimationHelper>();
  bare->PlayDelay(0.1f);
  Frames(10);
  EXPECT_TRUE(bare->sceneObject()->activeSelf());
  bare->SetWrapMode(engine::WrapMode::Once);
}

// Loads one template with all these components and checks both the stored fields and what the
// creation hooks made of them.
TEST_F(RendererHelpers, TemplatesPlaceEveryComponentWithItsFields) {
  auto t = engine::Template::Parse(R"({"name": "Root", "children": [
      {"name": "Row", "components": [{"type": "RendererLayoutGroup", "fields": {"_groupSize": 500,
        "_itemSize": 100, "_alignment": 1, "_spaceList": [10, 20], "_itemCount": 2}}],
       "children": [{"name": "a"}, {"name": "b"}]},
      {"name": "Fx", "components": [{"type": "Renderer"}, {"type": "RendererPropertyHelper", "fields": {
        "_fValue": 0.5, "_fKey": "_Fill", "_clrValue": [1, 0, 0, 1], "_clrKey": "_Tint"}},
        {"type": "ParticleSystem", "fields": {"simulationSpeed": 3, "stopAction": 3}},
        {"type": "ParticleHelper", "fields": {"_playSpeed": 4}},
        {"type": "ClipAnimation", "fields": {"wrapMode": 2}},
        {"type": "AnimationHelper", "fields": {"_wrapMode": 8, "_enableLastState": true}},
        {"type": "MeshFilter"}, {"type": "MeshRenderer"}, {"type": "SwitchToCanvasMesh"}]},
      {"name": "Ui", "id": "ui", "components": [{"type": "Skeleton.SkeletonGraphic"}]},
      {"name": "Follow", "components": [{"type": "UIBoneFollower", "fields": {"canvasSkeleton": {"ref": "ui"},
        "boneName": "gun", "posScale": 2, "followZPosition": false, "followBoneRotation": false,
        "followBoneScale": true, "followSkeletonFlip": true, "initializeOnCreate": false}}]}]})",
                                   "helpers");
  ASSERT_TRUE(t);
  for (const auto& e : log.OfType(engine::LogType::Error)) ADD_FAILURE() << e.message;
  engine::SceneObject* root = engine::Instantiate(*t);
  auto find = [&](const char* n) { return root->transform()->Find(n)->sceneObject(); };
  auto* row = find("Row")->GetComponent<RendererLayoutGroup>();
  EXPECT_EQ(row->alignment(), RendererLayoutGroup::AlignType::Left);
  EXPECT_EQ(row->itemCount(), 2);  // laid out at creation with every child
  // Two items use gap 20. In a group of 500 the first centre is -250 + 50 = -200 and the second
  // lies 120 further, at -80.
  EXPECT_NEAR(find("Row")->transform()->GetChild(1)->localPosition().x, -80, 1e-4);
  auto* h = find("Fx")->GetComponent<RendererPropertyHelper>();
  EXPECT_EQ(h->_fKey, "_Fill");
  EXPECT_EQ(h->_clrValue, (Color{1, 0, 0, 1}));
  EXPECT_EQ(find("Fx")->GetComponent<ParticleHelper>()->playSpeed(), 4);
  // The helper's authored mode replaces the one authored on the animation component itself.
  EXPECT_EQ(find("Fx")->GetComponent<engine::ClipAnimation>()->wrapMode(), engine::WrapMode::ClampForever);
  EXPECT_TRUE(find("Fx")->GetComponent<AnimationHelper>()->_enableLastState);
  EXPECT_NE(find("Fx")->GetComponent<SwitchToCanvasMesh>(), nullptr);
  auto* f = find("Follow")->GetComponent<UIBoneFollower>();
  // The reference names the object by id, and the field receives the SkeletonGraphic on it.
  EXPECT_EQ(f->CanvasSkeleton(), find("Ui")->GetComponent<Skeleton::SkeletonGraphic>());
  EXPECT_EQ(f->boneName, "gun");
  EXPECT_EQ(f->posScale, 2);
  EXPECT_FALSE(f->followZPosition || f->followBoneRotation || f->initializeOnCreate);
  EXPECT_TRUE(f->followBoneScale && f->followSkeletonFlip);
  // The property helper writes during a frame, not at creation, so its value is on the renderer
  // only after this step.
  Step();
  EXPECT_EQ(find("Fx")->GetComponent<engine::Renderer>()->GetFloat("_Fill"), 0.5f);
}

}  // namespace
