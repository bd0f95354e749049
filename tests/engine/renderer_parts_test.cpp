// Meshes and their holders, mesh renderers' material slots, the canvas draw component, property
// override blocks, particle systems, the legacy clip animation (with state speeds) and the project's
// layer names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/scene_object.h"
#include "engine/canvas/material.h"
#include "engine/canvas/mesh.h"
#include "engine/media/clip_animation.h"
#include "engine/media/particles.h"
#include "engine/scene/layers.h"
#include "engine/scene/registry.h"
#include "engine/scene/template.h"
#include "support/engine_fixture.h"

namespace {

class RendererParts : public velqo::test::EngineTest {
 protected:
  // Each call makes another material of the same shader; the tests tell them apart by pointer.
  engine::Material* Mat(const char* name) {
    engine::Material* m = engine::Material::Create(engine::Shader::Find("UI/Default"));
    m->set_name(name);
    return m;
  }
};

TEST_F(RendererParts, MeshRendererSlotsAndCopies) {
  auto* obj = engine::SceneObject::Create("mesh");
  auto* filter = obj->AddComponent<engine::MeshFilter>();
  engine::Mesh* mesh = engine::Mesh::Create("body", 3);
  filter->set_sharedMesh(mesh);
  EXPECT_EQ(filter->sharedMesh()->subMeshCount(), 3);
  // A negative count is taken as 0 rather than stored.
  mesh->set_subMeshCount(-2);
  EXPECT_EQ(mesh->subMeshCount(), 0);

  auto* r = obj->AddComponent<engine::MeshRenderer>();
  EXPECT_EQ(r->sharedMaterialCount(), 0);
  engine::Material *a = Mat("a"), *b = Mat("b"), *c = Mat("c");
  r->set_sharedMaterial(a);
  EXPECT_EQ(r->sharedMaterialCount(), 1);
  // Replaces all slots. sharedMaterial() reads slot 0, and indices outside 0 to 2 give null.
  r->set_sharedMaterials({a, b, c});
  EXPECT_EQ(r->sharedMaterialCount(), 3);
  EXPECT_EQ(r->sharedMaterial(), a);
  EXPECT_EQ(r->GetSharedMaterial(2), c);
  EXPECT_EQ(r->GetSharedMaterial(3), nullptr);
  EXPECT_EQ(r->GetSharedMaterial(-1), nullptr);
  r->set_sharedMaterial(b);  // slot 0 only
  EXPECT_EQ(r->GetSharedMaterial(0), b);
  EXPECT_EQ(r->GetSharedMaterial(1), b);

  // Stored fields: a copy has the same mesh and slots.
  engine::SceneObject* copy = engine::Instantiate(obj);
  // The copy's components are its own, but mesh and materials are shared assets: the pointers stay
  // equal to mesh and c.
  auto* cr = copy->GetComponent<engine::MeshRenderer>();
  ASSERT_NE(cr, nullptr);
  EXPECT_EQ(cr->sharedMaterialCount(), 3);
  EXPECT_EQ(cr->GetSharedMaterial(2), c);
  EXPECT_EQ(copy->GetComponent<engine::MeshFilter>()->sharedMesh(), mesh);
  // Templates name component types by string, so each of these must be found in the registry.
  for (const char* type : {"MeshFilter", "MeshRenderer", "CanvasRenderer", "ParticleSystem", "ClipAnimation"})
    EXPECT_NE(engine::ComponentRegistry::Get().Find(type), nullptr) << type;
  EXPECT_TRUE(engine::ComponentRegistry::Get().IsA("MeshRenderer", "Renderer"));
}

TEST_F(RendererParts, CanvasDrawComponentKeepsWhatItWasGiven) {
  auto* c = engine::SceneObject::Create("canvas")->AddComponent<engine::CanvasRenderer>();
  engine::Material *a = Mat("a"), *b = Mat("b");
  // Two slots make indices 0 and 1 valid. Writing index 2 logs an error and does not grow the
  // list.
  c->set_materialCount(2);
  c->SetMaterial(a, 0);
  c->SetMaterial(b, 1);
  c->SetMaterial(a, 2);  // outside: refused
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "material index 2 is outside the 2 slots"));
  EXPECT_EQ(c->materialCount(), 2);
  EXPECT_EQ(c->GetMaterial(0), a);
  EXPECT_EQ(c->GetMaterial(1), b);
  EXPECT_EQ(c->GetMaterial(2), nullptr);
  c->set_materialCount(1);
  EXPECT_EQ(c->GetMaterial(1), nullptr);
  c->set_materialCount(-1);
  EXPECT_EQ(c->materialCount(), 0);

  engine::Mesh* mesh = engine::Mesh::Create("m");
  c->SetMesh(mesh);
  EXPECT_EQ(c->mesh(), mesh);
  EXPECT_EQ(c->meshSets(), 1);
  // The count fell to 0 above, so a slot has to be made again before a material can go in.
  c->set_materialCount(1);
  c->SetMaterial(a, 0);
  c->Clear();  // the mesh goes, the materials stay
  EXPECT_EQ(c->mesh(), nullptr);
  EXPECT_EQ(c->clears(), 1);
  EXPECT_EQ(c->GetMaterial(0), a);
}

TEST_F(RendererParts, PropertyBlockReadSetWriteBack) {
  // Reads look in the renderer's overrides first and fall back to the shared material, which
  // starts at 0.25.
  auto* r = engine::SceneObject::Create("r")->AddComponent<engine::Renderer>();
  engine::Material* shared = Mat("shared");
  shared->SetFloat("_Amount", 0.25f);
  r->set_sharedMaterial(shared);

  engine::MaterialPropertyBlock block;
  r->GetPropertyBlock(block);
  EXPECT_TRUE(block.isEmpty());
  // The block is a separate copy: edits reach the renderer only through SetPropertyBlock.
  block.SetFloat("_Amount", 0.75f);
  block.SetColor("_Tint", {1, 0, 0, 1});
  EXPECT_EQ(r->GetFloat("_Amount"), 0.25f);  // not written yet
  r->SetPropertyBlock(block);
  EXPECT_EQ(r->propertyBlockWrites(), 1);
  EXPECT_EQ(r->GetFloat("_Amount"), 0.75f);
  EXPECT_EQ(r->GetColor("_Tint"), (engine::Color{1, 0, 0, 1}));
  EXPECT_EQ(shared->GetFloat("_Amount"), 0.25f);  // the material stays as it was

  engine::MaterialPropertyBlock again;
  r->GetPropertyBlock(again);
  EXPECT_EQ(again.GetFloat("_Amount"), 0.75f);
  EXPECT_EQ(again.GetFloat("_Missing"), 0.f);
  // The empty block wipes both overrides instead of merging, so _Amount falls back from 0.75 to
  // the material's 0.25.
  r->SetPropertyBlock(engine::MaterialPropertyBlock());  // a whole replacement
  EXPECT_EQ(r->propertyBlockWrites(), 2);
  EXPECT_FALSE(r->HasOverride("_Tint"));
  EXPECT_EQ(r->GetFloat("_Amount"), 0.25f);
}

// Counts the stop hook while sitting on the same object as the particle system.
class StopRecorder : public engine::Component {
 public:
  int stops = 0;

 protected:
  void OnParticleStopped() override { ++stops; }
};

TEST_F(RendererParts, ParticleStopIsDeliveredOnlyWithTheCallbackAction) {
  auto* obj = engine::SceneObject::Create("fx");
  auto* p = obj->AddComponent<engine::ParticleSystem>();
  auto* rec = obj->AddComponent<StopRecorder>();
  EXPECT_FALSE(p->isPlaying());
  EXPECT_EQ(p->main().simulationSpeed, 1.f);
  p->Play();
  EXPECT_TRUE(p->isPlaying());
  p->Stop();  // stop action None
  EXPECT_FALSE(p->isPlaying());
  EXPECT_EQ(rec->stops, 0);

  p->main().stopAction = engine::ParticleSystemStopAction::Callback;
  p->Stop();  // not playing: nothing stops
  EXPECT_EQ(rec->stops, 0);
  // A real stop with the Callback action: this Play and Stop raise the count from 0 to 1.
  p->Play();
  p->Stop();
  EXPECT_EQ(rec->stops, 1);
  EXPECT_EQ(p->plays(), 2);
}

TEST_F(RendererParts, ClipAnimationPlaysStatesByWrapMode) {
  // The idle state expected after the frames. Loop wraps: 0.64 - 0.5 = 0.14. ClampForever stays
  // enabled at the clip's end, 0.5. Once and Default reach the end, switch the state off and
  // rewind it to 0.
  struct Case {
    engine::WrapMode mode;
    bool enabled;
    float time;
  };
  // A 0.5 s clip after 0.64 s of frames.
  const Case cases[] = {
      {engine::WrapMode::Default, false, 0},
      {engine::WrapMode::Once, false, 0},
      {engine::WrapMode::Loop, true, 0.14f},
      {engine::WrapMode::ClampForever, true, 0.5f},
  };
  engine::AnimationClip* idle = engine::AnimationClip::Create("idle", 0.5f);
  engine::AnimationClip* jump = engine::AnimationClip::Create("jump", 2);
  for (const Case& c : cases) {
    auto* a = engine::SceneObject::Create("anim")->AddComponent<engine::ClipAnimation>();
    a->set_clip(idle);
    // idle is both the default clip and the first list entry, yet there are two states, not three;
    // their order follows the list.
    a->clips_ = {engine::Ref<engine::AnimationClip>(idle), engine::Ref<engine::AnimationClip>(jump)};
    a->set_wrapMode(c.mode);
    ASSERT_EQ(a->stateCount(), 2u);
    EXPECT_EQ(a->stateAt(1)->name(), "jump");
    EXPECT_EQ(a->stateAt(1)->length(), 2.f);
    // Without a name, the clip given to set_clip is played.
    EXPECT_TRUE(a->Play());
    EXPECT_TRUE(a->IsPlaying("idle"));
    Frames(40);  // 0.64 s
    EXPECT_EQ(a->stateAt(0)->enabled, c.enabled) << static_cast<int>(c.mode);
    EXPECT_NEAR(a->stateAt(0)->time, c.time, 1e-4) << static_cast<int>(c.mode);
  }
}

TEST_F(RendererParts, ClipAnimationPlayByNameAndRewindOnEnable) {
  auto* obj = engine::SceneObject::Create("anim");
  auto* a = obj->AddComponent<engine::ClipAnimation>();
  a->AddClip(engine::AnimationClip::Create("walk", 1), "walk");
  a->AddClip(engine::AnimationClip::Create("run", 1), "run");
  // Adding clips does not choose a default, so Play() without a name has nothing to start.
  EXPECT_FALSE(a->Play());  // no default clip
  EXPECT_FALSE(a->Play("fly"));
  EXPECT_TRUE(a->Play("walk"));
  Frames(10);
  // Ten frames of 16 ms make 0.16 s.
  EXPECT_NEAR(a->FindState("walk")->time, 0.16f, 1e-4);
  // Another clip stops and rewinds the first; a time set before play is kept.
  a->FindState("run")->time = 0.3f;
  // Starts from the 0.3 set above, so one frame later the time is 0.3 + 0.016 = 0.316.
  EXPECT_TRUE(a->Play("run"));
  EXPECT_FALSE(a->FindState("walk")->enabled);
  EXPECT_EQ(a->FindState("walk")->time, 0.f);
  Step();
  EXPECT_NEAR(a->FindState("run")->time, 0.316f, 1e-4);
  // Inactive: time stands; enabled again: every state stopped and rewound.
  obj->SetActive(false);
  Frames(5);
  // Deactivation alone neither stops nor rewinds: the state stays enabled and its time merely
  // stands. The reset comes with the next activation.
  EXPECT_TRUE(a->FindState("run")->enabled);
  EXPECT_NEAR(a->FindState("run")->time, 0.316f, 1e-4);
  obj->SetActive(true);
  EXPECT_FALSE(a->isPlaying());
  EXPECT_EQ(a->FindState("run")->time, 0.f);
}

TEST_F(RendererParts, ParticleDurationAndStateSpeedFromTemplates) {
  // The duration field reaches the particle system's main settings. ClipAnimation has no fields
  // here and gets its clips below.
  const char* t = R"({"name": "fx", "components": [{"type": "ParticleSystem", "fields": {"duration": 2.5}},
                                                    {"type": "ClipAnimation"}]})";
  auto tpl = engine::Template::Parse(t, "fx");
  ASSERT_TRUE(tpl);
  engine::SceneObject* obj = engine::Instantiate(*tpl);
  auto* p = obj->GetComponent<engine::ParticleSystem>();
  EXPECT_EQ(p->main().duration, 2.5f);
  // A system made without a template has 5, so the 2.5 above came from the field.
  EXPECT_EQ(engine::SceneObject::Create("other")->AddComponent<engine::ParticleSystem>()->main().duration,
            5.f);

  // A state's speed scales the time it advances; the speed stays when another clip plays.
  auto* a = obj->GetComponent<engine::ClipAnimation>();
  // Ten-second clips, so that neither ends within the frames stepped here.
  a->AddClip(engine::AnimationClip::Create("grow", 10), "grow");
  a->AddClip(engine::AnimationClip::Create("fade", 10), "fade");
  EXPECT_EQ(a->FindState("grow")->speed, 1.f);
  a->FindState("grow")->speed = 2.5f;
  a->FindState("fade")->speed = 0.5f;
  ASSERT_TRUE(a->Play("grow"));
  Frames(10);
  // Ten frames of 16 ms at speed 2.5: 0.16 * 2.5 = 0.4. The same frames at speed 0.5 give 0.08 for
  // fade.
  EXPECT_NEAR(a->FindState("grow")->time, 0.4f, 1e-4);
  ASSERT_TRUE(a->Play("fade"));
  Frames(10);
  EXPECT_NEAR(a->FindState("fade")->time, 0.08f, 1e-4);
  EXPECT_EQ(a->FindState("grow")->speed, 2.5f);
}

TEST_F(RendererParts, LayerNamesAreSetByTheProject) {
  EXPECT_EQ(engine::Layers::NameToLayer("Default"), 0);
  // Names that were not set, the empty one included, give -1.
  EXPECT_EQ(engine::Layers::NameToLayer("IgnoreRender"), -1);
  EXPECT_EQ(engine::Layers::NameToLayer(""), -1);
  engine::Layers::Set(9, "IgnoreRender");
  // Index 40 is out of range and the call has no effect: the name is not found, and reading that
  // index gives an empty string.
  engine::Layers::Set(40, "Outside");
  EXPECT_EQ(engine::Layers::NameToLayer("IgnoreRender"), 9);
  EXPECT_EQ(engine::Layers::LayerToName(9), "IgnoreRender");
  EXPECT_EQ(engine::Layers::NameToLayer("Outside"), -1);
  EXPECT_EQ(engine::Layers::LayerToName(40), "");
  // The names are reached through static calls, so they are put back for the tests that follow.
  engine::Layers::Reset();
  EXPECT_EQ(engine::Layers::NameToLayer("IgnoreRender"), -1);
}

}  // namespace
