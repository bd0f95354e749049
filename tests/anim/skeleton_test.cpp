// The framework's skeleton additions over a packed skeleton: in-phase starts on a loop's clock,
// the repeat rule and the current track, the grey amount, loop binding and the bone follower.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "anim/skeleton_components.h"
#include "anim/skeleton_graphic.h"
#include "anim/skeleton_state.h"
#include "anim/tween.h"
#include "anim/tween_ext.h"
#include "core/vq_debug.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/material.h"
#include "engine/scene/registry.h"
#include "engine/scene/template.h"
#include "support/engine_fixture.h"
#include "support/skeleton_fixture.h"

using engine::TrackEntry;
using Skeleton::AnimationState;

namespace {

// Runs skeleton playback, material and bone-following code against one packed hero skeleton. SetUp
// loads the asset and makes an enabled loop; a test then builds an AnimationState directly from
// the shared data or makes a component, steps frames and reads the result. Time reaches an
// animation through its own frame hook or, once bound, through the loop's ticks, and the loop's
// sTime gives synced looping entries their phase. Order matters in the component tests: fields
// first, then activation, then frames.
class SkeletonAdditions : public velqo::test::EngineTest {
 protected:
  void SetUp() override {
    std::string out;
    asset = velqo::test::LoadHeroSkeleton(tempDir() / "src", &out);
    ASSERT_NE(asset, nullptr) << out;
    data = std::make_shared<engine::AnimationStateData>(asset->GetSkeletonDataShared());
    loop = engine::SceneObject::Create("loop")->AddComponent<GameLoop>();
    loop->isLoopEnable = true;
  }
  // The object stays inactive until the asset is set, because activation is when the component
  // builds its skeleton and state. Binding comes last, when there is a state to receive the loop.
  // With bindTo null the animation runs on its own frame hook.
  Skeleton::SkeletonAnimation* MakeAnimation(const char* name, GameLoop* bindTo = nullptr) {
    auto* obj = engine::SceneObject::Create(name);
    obj->SetActive(false);
    auto* a = obj->AddComponent<Skeleton::SkeletonAnimation>();
    a->skeletonDataAsset = asset;
    obj->SetActive(true);
    if (bindTo) a->BindGameLoop(bindTo);
    return a;
  }
  float Mod(float t, float d) { return std::fmod(t, d); }

  engine::SkeletonDataAsset* asset = nullptr;
  std::shared_ptr<engine::AnimationStateData> data;
  GameLoop* loop = nullptr;
};

TEST_F(SkeletonAdditions, LoopingEntriesStartInPhaseWithTheLoopClock) {
  AnimationState state(data, loop);
  loop->sTime = 3.7f;
  EXPECT_FLOAT_EQ(state.GetCurTime(), 3.7f);
  struct Case {
    const char* name;
    bool loop, sync;
    float trackTime;
  };
  // Phase needs looping, sync and a length above zero together. At 3.7 s, idle (1.5 s long) has
  // finished two cycles, 3.0 s, and is 0.7 s into the third.
  const Case cases[] = {
      {"idle", true, true, 0.7f},  // fmod(3700, 1500) / 1000
      {"idle", true, false, 0},
      {"idle", false, true, 0},
      {"pose", true, true, 0},  // zero length: no phase
  };
  for (const Case& c : cases) {
    TrackEntry* e = state.SetAnimation(0, c.name, c.loop, c.sync);
    EXPECT_NEAR(e->trackTime, c.trackTime, 1e-5) << c.name << " loop " << c.loop << " sync " << c.sync;
  }
  TrackEntry* queued = state.AddAnimation(1, "idle", true, 0, true, false);
  EXPECT_NEAR(queued->trackTime, 0.7f, 1e-5);

  // Two skeletons on one loop, started some frames apart, show one frame.
  Frames(2);
  auto* first = MakeAnimation("a", loop);
  first->isLoop = true;
  // Both flags are set before the name, because setting the name starts the entry with the flags
  // as they stand then.
  first->isSyncPlay = true;
  first->set_AnimationName("idle");
  const float startA = first->state->GetCurrent(0)->trackTime;
  Frames(7, 16);
  auto* second = MakeAnimation("b", loop);
  second->isLoop = true;
  second->isSyncPlay = true;
  second->set_AnimationName("idle");
  Frames(3, 16);
  const float a = first->state->GetCurrent(0)->trackTime, b = second->state->GetCurrent(0)->trackTime;
  EXPECT_GT(first->state->GetCurrent(0)->trackTime, startA);
  // trackTime grows past the clip length, so the first skeleton may be whole cycles ahead and only
  // the remainders can agree: 3.8 and 0.8 both show idle at 0.8.
  EXPECT_NEAR(Mod(a, 1.5f), Mod(b, 1.5f), 1e-4);

  // Sync off: each starts at 0.
  for (auto* s : {first, second}) {
    s->isSyncPlay = false;
    // Going through attack makes the next call a real change of name, so the entry read is one
    // started with sync off.
    s->set_AnimationName("attack");
    s->set_AnimationName("idle");
    EXPECT_EQ(s->state->GetCurrent(0)->trackTime, 0);
  }
}

TEST_F(SkeletonAdditions, WithoutALoopTheClockIsScaledEngineTime) {
  AnimationState state(data, nullptr);
  rt().set_timeScale(0.5f);
  Frames(10, 100);  // 1 s of real time, 0.5 s of game time
  EXPECT_NEAR(state.GetCurTime(), static_cast<float>(rt().time()), 1e-6);
  EXPECT_NEAR(state.GetCurTime(), 0.5f, 1e-3);
  // The phase comes from the same clock: 0.5 s of game time gives 0.5, where real time would give
  // 1.0.
  EXPECT_NEAR(state.SetAnimation(0, "idle", true, true)->trackTime,
              Mod(static_cast<float>(rt().time()), 1.5f), 1e-4);
  EXPECT_THROW(AnimationState(nullptr, loop), engine::SkeletonArgumentError);
}

TEST_F(SkeletonAdditions, AddAnimationRepeatRuleAndDelay) {
  struct Case {
    const char* what;
    bool lastLoops, newLoops, checkSameLast;
    const char* name;
    bool queued;
  };
  // A repeat is refused when the check is on, the names match and neither entry loops. Each row
  // after the first breaks just one of these conditions, which is enough to queue the entry.
  const Case cases[] = {
      {"same name, neither loops, check", false, false, true, "attack", false},
      {"check off", false, false, false, "attack", true},
      {"the last loops", true, false, true, "attack", true},
      {"the new one loops", false, true, true, "attack", true},
      {"another name", false, false, true, "idle", true},
  };
  for (const Case& c : cases) {
    AnimationState state(data, loop);
    TrackEntry* last = state.SetAnimation(1, "attack", c.lastLoops, false);
    TrackEntry* e = state.AddAnimation(1, c.name, c.newLoops, 0, false, c.checkSameLast);
    EXPECT_EQ(e != nullptr, c.queued) << c.what;
    EXPECT_EQ(last->next, e) << c.what;
  }
  // The delay of an entry added with delay 0 or less.
  struct Delay {
    const char* last;
    float trackTime, delay;
    const char* next;
    float expected;
  };
  // A delay of 0 or less becomes delay + length * (1 + whole lengths already played) - mix. In the
  // first row attack at 0.3 s has completed no whole length, so 0 + 1.0 * (1 + 0) - 0.2 = 0.8.
  const Delay delays[] = {
      {"attack", 0.3f, 0, "pose", 0.8f},     // length 1.0, mix 0.2
      {"attack", 0.3f, 0, "idle", 1.0f},     // no mix
      {"idle", 1.6f, 0, "attack", 2.8f},     // 1.5 * (1 + 1) - 0.2
      {"idle", 0.3f, -1, "attack", 0.3f},    // -1 + 1.5 - 0.2
      {"idle", 0.3f, 0.4f, "attack", 0.4f},  // a positive delay is kept
      {"pose", 0.3f, 0, "idle", 0},          // zero length: 0
  };
  for (const Delay& d : delays) {
    AnimationState state(data, loop);
    // The last entry's time must be in place before the add, since the delay is worked out from it
    // at that moment.
    state.SetAnimation(0, d.last, false, false)->trackTime = d.trackTime;
    TrackEntry* e = state.AddAnimation(0, d.next, false, d.delay, false, true);
    ASSERT_NE(e, nullptr);
    EXPECT_NEAR(e->delay, d.expected, 1e-5) << d.last << " then " << d.next;
  }
  AnimationState state(data, loop);
  EXPECT_THROW(state.AddAnimation(0, "run", false, 0, false, true), engine::SkeletonArgumentError);
  EXPECT_THROW(state.SetAnimation(0, "run", false, false), engine::SkeletonArgumentError);
}

TEST_F(SkeletonAdditions, CurrentTrack) {
  engine::Skeleton skeleton(asset->GetSkeletonDataShared());
  struct Case {
    const char* what;
    std::function<void(AnimationState&)> setUp;
    int expectedTrack;  // -1: none
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // In these rows an entry counts as current while it loops, is short of its end or is still
  // mixing another out; a next entry that is due rules it out. Empty tracks are passed over.
  const Case cases[] = {
      {"track 0 empty, track 1 past its end",
       [&](AnimationState& s) {
         s.SetAnimation(1, "attack", false, false);
         s.Update(1.5f);
         s.Apply(skeleton);
       },
       -1},
      {"the same looping",
       [&](AnimationState& s) {
         s.SetAnimation(1, "attack", true, false);
         s.Update(1.5f);
         s.Apply(skeleton);
       },
       1},
      {"a fresh entry", [&](AnimationState& s) { s.SetAnimation(2, "attack", false, false); }, 2},
      {"a due next is skipped",
       [&](AnimationState& s) {
         s.SetAnimation(0, "attack", false, false);
         s.AddAnimation(0, "idle", false, 0.5f, false, false);
         // trackLast is set by hand to place the entry against the next one's delay: 0.6 has
         // passed 0.5, so track 0 is ruled out although attack still has 0.4 s to run.
         s.GetCurrent(0)->trackLast = 0.6f;
       },
       -1},
      {"a next not due yet",
       [&](AnimationState& s) {
         s.SetAnimation(0, "attack", false, false);
         s.AddAnimation(0, "idle", false, 0.5f, false, false);
         s.GetCurrent(0)->trackLast = 0.2f;
       },
       0},
      {"NaN is not due",
       [&](AnimationState& s) {
         s.SetAnimation(0, "attack", false, false);
         // Ordered comparisons with NaN are false, so a test for "delay reached" fails and the
         // playing entry stays current. Rewriting that test in a negated form would turn this
         // result round.
         s.AddAnimation(0, "idle", false, 0.5f, false, false)->delay = nan;
       },
       0},
      {"still mixing out",
       [&](AnimationState& s) {
         s.SetAnimation(0, "idle", false, false);
         s.Update(0.1f);
         s.SetAnimation(0, "attack", false, false);
         // 5 is far past attack's 1.0 s end, so the unfinished mix from idle is what keeps this
         // entry current.
         s.GetCurrent(0)->trackLast = 5;
       },
       0},
  };
  for (const Case& c : cases) {
    AnimationState state(data, loop);
    c.setUp(state);
    TrackEntry* e = state.GetCurrentTrack();
    if (c.expectedTrack < 0) {
      EXPECT_EQ(e, nullptr) << c.what;
    } else {
      ASSERT_NE(e, nullptr) << c.what;
      EXPECT_EQ(e, state.GetCurrent(c.expectedTrack)) << c.what;
    }
  }
}

TEST_F(SkeletonAdditions, AllAnimationNamesInDataOrder) {
  // The stale pair shows that the call replaces the map's contents and does not add to them.
  Skeleton::AniNameMap names = {{"stale", "x"}};
  EXPECT_TRUE(Skeleton::GetAllAnimationName(*asset->GetSkeletonData(), &names));
  const Skeleton::AniNameMap expected = {{"idle", ""}, {"attack", ""}, {"pose", ""}};
  EXPECT_EQ(names, expected);
  EXPECT_THROW(Skeleton::GetAllAnimationName(*asset->GetSkeletonData(), nullptr),
               engine::SkeletonArgumentError);
}

TEST_F(SkeletonAdditions, GreyAmountGoesToTheSharedMaterial) {
  auto* a = MakeAnimation("a");
  auto* b = MakeAnimation("b");
  Step();  // the mesh step assigns the atlas material to both
  engine::Material* shared = a->meshRenderer()->sharedMaterial();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(b->meshRenderer()->sharedMaterial(), shared);

  // The amount is clamped to 0..1, so 2 becomes 1, and is written at once, with no frame step
  // between.
  a->SetSkeletonGrayScale(2);
  EXPECT_EQ(a->grayScale, 1);
  EXPECT_EQ(a->realGrayScale, 1);
  EXPECT_EQ(shared->GetFloat("_Grey"), 1);
  EXPECT_EQ(b->meshRenderer()->sharedMaterial()->GetFloat("_Grey"), 1);  // shared: b shows it too

  // 0.25 survives both the repeated 1 and a frame, so the component compares with its own record
  // of the amount and does not read the material back.
  shared->SetFloat("_Grey", 0.25f);  // to see whether a repeat writes
  a->SetSkeletonGrayScale(1);
  Step();
  EXPECT_EQ(shared->GetFloat("_Grey"), 0.25f);

  // A forced assignment overrides that shortcut: the stored amount is written again by the next
  // frame, and 1 replaces 0.25.
  a->ForceMaterialAssignment();
  Step();
  EXPECT_EQ(shared->GetFloat("_Grey"), 1);
  EXPECT_EQ(a->realGrayScale, 1);

  a->SetSkeletonGrayScale(-3);
  EXPECT_EQ(a->grayScale, 0);
  EXPECT_EQ(shared->GetFloat("_Grey"), 0);

  // Without a material nothing is written.
  b->meshRenderer()->set_sharedMaterial(nullptr);
  // The request is still stored in grayScale, while the old shared material keeps the 0 written
  // through a.
  b->SetSkeletonGrayScale(0.5f);
  EXPECT_EQ(b->grayScale, 0.5f);
  EXPECT_EQ(shared->GetFloat("_Grey"), 0);
}

TEST_F(SkeletonAdditions, BoundToALoopThenUnbound) {
  auto* a = MakeAnimation("a");
  a->isLoop = true;
  a->set_AnimationName("idle");
  Frames(5, 100);
  EXPECT_NEAR(a->state->GetCurrent(0)->trackTime, 0.5f, 1e-4);  // its own per-frame hook
  a->BindGameLoop(loop);
  EXPECT_EQ(a->state->Loop.get(), loop);
  a->timeScale = 2;
  Frames(3, 100);  // three ticks of 0.1 s, twice as fast
  const float bound = a->state->GetCurrent(0)->trackTime;
  // Three ticks add 0.2 s each to the 0.5 s already played, 1.1 s in all. Had its own hook kept
  // running beside the loop, the sum would be 1.7 s.
  EXPECT_NEAR(bound, 0.5f + 3 * 0.2f, 1e-3);
  EXPECT_FLOAT_EQ(a->state->GetCurTime(), loop->sTime);

  // This only asks for release; the binding holds until the loop's next tick, so a frame must pass
  // before the null checks.
  a->TryUnBindGameLoop();
  Frames(1, 100);  // the loop lets it go at its tick
  EXPECT_EQ(a->loop(), nullptr);
  EXPECT_EQ(a->state->Loop.get(), nullptr);
  const float after = a->state->GetCurrent(0)->trackTime;
  Frames(2, 100);
  EXPECT_NEAR(a->state->GetCurrent(0)->trackTime, after + 2 * 0.2f, 1e-3);  // its own hook again
  EXPECT_NEAR(a->state->GetCurTime(), static_cast<float>(rt().time()), 1e-6);
  EXPECT_FALSE(a->UnBindGameLoop(false));

  // A renderer alone is not advanced by a loop.
  auto* obj = engine::SceneObject::Create("r");
  auto* r = obj->AddComponent<Skeleton::SkeletonRenderer>();
  r->BindGameLoop(loop);
  Frames(2, 100);
  EXPECT_EQ(r->skeleton, nullptr);
}

TEST_F(SkeletonAdditions, BoneFollower) {
  auto* skel = MakeAnimation("skel");
  skel->transform()->set_position({10, 0, 0});
  skel->transform()->set_localScale({2, 2, 1});
  engine::Bone* gun = skel->skeleton->FindBone("gun");
  ASSERT_NE(gun, nullptr);  // at (1, 1), rotation 30, scale (0.5, 2)

  struct Case {
    const char* what;
    bool child;
    float posScale;
    engine::Vector3 world;
  };
  // posScale counts only for a follower that is not a direct child. There the bone's (1, 1)
  // becomes (2, 2), and the skeleton's scale 2 and position 10 give x = 10 + 2 * 2 = 14. A direct
  // child takes the plain local (1, 1), so x = 10 + 2 * 1 = 12.
  const Case cases[] = {
      {"direct child, posScale 1", true, 1, {12, 2, 0}},  // local (1, 1, 0)
      {"direct child, posScale 2", true, 2, {12, 2, 0}},
      {"not a child, posScale 2", false, 2, {14, 4, 0}},  // the skeleton's image of (2, 2, 0)
  };
  for (const Case& c : cases) {
    auto* obj = engine::SceneObject::Create("f");
    if (c.child) obj->transform()->SetParent(skel->transform(), false);
    // Bone name and renderer are filled in while the object is inactive, so they are in place when
    // activation wakes the follower.
    obj->SetActive(false);
    auto* f = obj->AddComponent<Skeleton::BoneFollower>();
    f->boneName = "gun";
    f->posScale = c.posScale;
    f->_skeletonRenderer = skel;
    obj->SetActive(true);
    Step();
    EXPECT_EQ(f->skeletonTransformIsParent, c.child) << c.what;
    if (c.child) {
      EXPECT_NEAR(obj->transform()->localPosition().x, 1, 1e-5) << c.what;
      EXPECT_NEAR(obj->transform()->localPosition().y, 1, 1e-5) << c.what;
    }
    EXPECT_NEAR(obj->transform()->position().x, c.world.x, 1e-4) << c.what;
    EXPECT_NEAR(obj->transform()->position().y, c.world.y, 1e-4) << c.what;
    EXPECT_NEAR(obj->transform()->eulerAngles().z, 30, 1e-3) << c.what;
    engine::DestroyImmediate(obj);
  }

  // A mirroring parent negates the bone rotation; a skeleton flipped on one axis flips y.
  auto* mirror = engine::SceneObject::Create("mirror");
  mirror->transform()->set_localScale({-1, 1, 1});
  auto* obj = engine::SceneObject::Create("f");
  obj->transform()->SetParent(mirror->transform(), false);
  obj->SetActive(false);
  auto* f = obj->AddComponent<Skeleton::BoneFollower>();
  f->boneName = "gun";
  f->followBoneScale = true;
  f->_skeletonRenderer = skel;
  obj->SetActive(true);
  Step();
  // The parent's x scale of -1 reverses the sense of rotation, so the bone's 30 degrees become
  // -30, read back as 330.
  EXPECT_NEAR(obj->transform()->rotation().eulerAngles().z, 330, 1e-3);
  EXPECT_NEAR(obj->transform()->localScale().y, 2, 1e-6);
  struct Flip {
    float sx, sy, y;
  };
  // The sign of y follows the product of the two skeleton scales: -1 * 1 gives -2, and -1 * -1
  // gives 2. Two steps are taken because code that negated the current scale, instead of starting
  // from the bone's, would flip back on the second.
  for (const Flip& fl : {Flip{-1, 1, -2}, Flip{1, -1, -2}, Flip{-1, -1, 2}, Flip{1, 1, 2}}) {
    skel->skeleton->scaleX = fl.sx;
    skel->skeleton->scaleY = fl.sy;
    Step();
    Step();  // steady from frame to frame
    EXPECT_NEAR(obj->transform()->localScale().y, fl.y, 1e-6) << fl.sx << " " << fl.sy;
  }

  // A missing bone is reported through VQDebug.
  f->boneName = "x";
  f->Initialize();
  // Cleared after Initialize, so the message checked is one written during the step; either
  // severity is accepted.
  log.Clear();
  Step();
  EXPECT_TRUE(log.Contains(engine::LogType::Warning, "Bone not found: x") ||
              log.Contains(engine::LogType::Error, "Bone not found: x"));

  // A rebuild of the renderer initialises the follower again.
  f->boneName = "gun";
  // The rebuild replaces the skeleton, so the earlier gun pointer belongs to the old one and the
  // bone has to be looked up afresh.
  skel->Initialize(true);
  EXPECT_NE(f->bone(), nullptr);
  EXPECT_EQ(f->bone(), skel->skeleton->FindBone("gun"));
}

TEST_F(SkeletonAdditions, CanvasGraphicMaterialHook) {
  auto* obj = engine::SceneObject::Create("ui");
  obj->SetActive(false);
  auto* g = obj->AddComponent<Skeleton::SkeletonGraphic>();
  g->skeletonDataAsset = asset;
  g->startingAnimation = "idle";
  g->startingLoop = true;
  obj->SetActive(true);
  ASSERT_TRUE(g->valid);
  engine::Material* atlas = asset->atlasAssets()[0]->PrimaryMaterial();
  ASSERT_NE(g->_alphaTexture.get(), nullptr);
  EXPECT_EQ(g->_alphaTexture.get(), atlas->GetTexture("_AlphaTex"));
  EXPECT_EQ(g->state->Loop.get(), nullptr);
  EXPECT_EQ(g->state->GetCurrent(0)->trackTime, 0);  // starts with sync off

  // Rendering gets a modified copy, so one graphic's keywords stay off the atlas material.
  engine::Material* drawn = g->materialForRendering();
  ASSERT_NE(drawn, nullptr);
  EXPECT_NE(drawn, atlas);
  EXPECT_EQ(drawn, g->_modifiedMaterial.get());
  EXPECT_TRUE(drawn->IsKeywordEnabled("ALPHA_FLAG"));
  EXPECT_EQ(drawn->GetTexture("_AlphaTex"), atlas->GetTexture("_AlphaTex"));
  EXPECT_FALSE(drawn->IsKeywordEnabled("UI_GREY"));

  g->isGray = true;
  // Changing a flag does not touch the material by itself; RecalculateMasking makes the hook apply
  // it.
  g->RecalculateMasking();
  EXPECT_EQ(g->materialForRendering(), drawn);  // the one copy, reused
  EXPECT_TRUE(drawn->IsKeywordEnabled("UI_GREY"));
  EXPECT_FALSE(atlas->IsKeywordEnabled("UI_GREY"));  // the copy only
  g->isGray = false;
  g->isHighLight = true;
  g->RecalculateMasking();
  // Since the copy is reused, the hook has to switch keywords off as well as on; one left set
  // would keep the graphic grey.
  EXPECT_FALSE(g->materialForRendering()->IsKeywordEnabled("UI_GREY"));
  EXPECT_TRUE(drawn->IsKeywordEnabled("UI_GLOW"));

  // The late hook advances it (unless frozen) and announces the rebuild.
  int rebuilds = 0;
  g->OnRebuild.AddListener([&](Skeleton::SkeletonGraphic*) { ++rebuilds; });
  Step(100);
  EXPECT_NEAR(g->state->GetCurrent(0)->trackTime, 0.1f, 1e-4);
  EXPECT_EQ(rebuilds, 1);
  g->freeze = true;
  Step(100);
  EXPECT_NEAR(g->state->GetCurrent(0)->trackTime, 0.1f, 1e-4);
  EXPECT_EQ(rebuilds, 1);

  // Without ALPHA_FLAG on the atlas material there is no alpha texture.
  atlas->DisableKeyword("ALPHA_FLAG");
  // The texture is picked up at initialisation and the keyword in the material hook, so both have
  // to run again after the atlas material changes.
  g->Initialize(true);
  EXPECT_EQ(g->_alphaTexture.get(), nullptr);
  g->RecalculateMasking();
  EXPECT_FALSE(g->materialForRendering()->IsKeywordEnabled("ALPHA_FLAG"));
}

TEST_F(SkeletonAdditions, TemplatesPlaceTheComponentsWithTheirStoredFields) {
  // A ref names an id given elsewhere in the template, on a component (loop) or on an object
  // (hero). For the object, the follower ends up linked to its animation component. Assets are
  // given by path and type.
  auto t = engine::Template::Parse(R"({"name": "Root", "components": [{"type": "GameLoop", "id": "loop"}],
    "children": [
      {"name": "Hero", "id": "hero", "components": [{"type": "Skeleton.SkeletonAnimation", "fields": {
        "skeletonDataAsset": {"asset": "Assets/Spine/hero_SkeletonData.asset", "type": "SkeletonDataAsset"},
        "loop": {"ref": "loop"}, "isLoop": true, "isSyncPlay": true, "timeScale": 2, "_animationName": "idle",
        "grayScale": 0.5}}],
       "children": [{"name": "Gun", "components": [{"type": "Skeleton.BoneFollower", "fields": {
         "skeletonRenderer": {"ref": "hero"}, "boneName": "gun", "posScale": 2, "followZPosition": false,
         "followBoneRotation": false, "followSkeletonFlip": false, "followBoneScale": true,
         "initializeOnAwake": true}}]}]},
      {"name": "Ui", "components": [{"type": "Skeleton.SkeletonGraphic", "fields": {
        "skeletonDataAsset": {"asset": "Assets/Spine/hero_SkeletonData.asset", "type": "SkeletonDataAsset"},
        "isGray": true, "isHighLight": true, "isSyncPlay": true, "startingAnimation": "attack",
        "startingLoop": true, "timeScale": 0.5, "freeze": true, "unscaledTime": true}}]}]})",
                                   "skeletons");
  ASSERT_TRUE(t);
  // Each logged error becomes a failure with its own text, without ending the test.
  for (const auto& e : log.OfType(engine::LogType::Error)) ADD_FAILURE() << e.message;
  engine::SceneObject* root = engine::Instantiate(*t);
  ASSERT_TRUE(root);
  auto* hero = root->transform()->Find("Hero")->sceneObject()->GetComponent<Skeleton::SkeletonAnimation>();
  ASSERT_NE(hero, nullptr);
  EXPECT_EQ(hero->skeletonDataAsset.get(), asset);
  EXPECT_TRUE(hero->valid);
  EXPECT_EQ(hero->loop(), root->GetComponent<GameLoop>());
  // Filling the component's field is not enough: the playback state must take its clock from the
  // same loop.
  EXPECT_EQ(hero->state->Loop.get(), hero->loop());
  EXPECT_TRUE(hero->isLoop && hero->isSyncPlay);
  EXPECT_EQ(hero->timeScale, 2);
  EXPECT_EQ(hero->grayScale, 0.5f);
  ASSERT_NE(hero->state->GetCurrent(0), nullptr);
  EXPECT_EQ(hero->state->GetCurrent(0)->animation->name, "idle");
  EXPECT_TRUE(hero->state->GetCurrent(0)->loop);

  auto* f = root->transform()->Find("Hero/Gun")->sceneObject()->GetComponent<Skeleton::BoneFollower>();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->skeletonRenderer(), hero);
  EXPECT_EQ(f->posScale, 2);
  EXPECT_FALSE(f->followZPosition || f->followBoneRotation || f->followSkeletonFlip);
  EXPECT_TRUE(f->followBoneScale && f->initializeOnAwake);

  auto* g = root->transform()->Find("Ui")->sceneObject()->GetComponent<Skeleton::SkeletonGraphic>();
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(g->isGray && g->isHighLight && g->isSyncPlay && g->startingLoop && g->freeze &&
              g->unscaledTime);
  EXPECT_EQ(g->timeScale, 0.5f);
  ASSERT_TRUE(g->valid);
  // The starting clip is set even though freeze is on; freezing holds time but does not prevent
  // the start.
  EXPECT_EQ(g->state->GetCurrent(0)->animation->name, "attack");

  // And scripts' AddComponent path: by registered type name.
  auto* obj = engine::SceneObject::Create("added");
  EXPECT_NE(engine::AddComponent(obj, "Skeleton.SkeletonRenderer"), nullptr);
}

TEST_F(SkeletonAdditions, SkeletonFadeToWritesOnlyTheAlphaAndSkipsObjectsWithoutASkeleton) {
  Skeleton::SkeletonAnimation* a = MakeAnimation("faded");
  a->set_skeletonColor({0.2f, 0.4f, 0.6f, 0.5f});
  UAnimation::Tween* t = UAnimation::Tween::Make(a->sceneObject())->Duration(1);
  auto* fade = t->GetAction<UAnimation::SkeletonFadeTo>();
  fade->From(1);
  fade->To(0);
  t->Go();
  EXPECT_EQ(a->skeletonColor(), (engine::Color{0.2f, 0.4f, 0.6f, 1}));  // the start alpha at Go
  EXPECT_EQ(fade->animation(), a);
  Frames(100);  // unbound steps are capped, so a second takes more than 60 frames
  // The comparison is exact, so the tween must land on its end value 0, not merely come near it.
  EXPECT_EQ(a->skeletonColor(), (engine::Color{0.2f, 0.4f, 0.6f, 0}));

  // Without a world skeleton animation the action changes nothing and says nothing.
  log.Clear();
  auto* bare = engine::SceneObject::Create("bare");
  UAnimation::Tween* u = UAnimation::Tween::Make(bare)->Duration(1);
  u->GetAction<UAnimation::SkeletonFadeTo>()->To(1);
  u->Go();
  Frames(3);
  // Null means that no skeleton animation was found on the object, which counts as a normal
  // outcome.
  EXPECT_EQ(u->GetAction<UAnimation::SkeletonFadeTo>()->animation(), nullptr);
  EXPECT_EQ(log.Count(engine::LogType::Error), 0u);
  EXPECT_EQ(log.Count(engine::LogType::Warning), 0u);
}

}  // namespace
