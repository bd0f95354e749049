// The skeletal runtime's core: data assets packed by velqo-pack, the entry queue and its
// notifications, argument errors, and bad data refused on read.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/canvas/material.h"
#include "engine/content/bundle.h"
#include "engine/content/resources.h"
#include "engine/media/skeleton.h"
#include "engine/platform/folders.h"
#include "support/engine_fixture.h"
#include "support/skeleton_fixture.h"
#include "tests/engine/pack_helpers.h"

using engine::AnimationState;
using engine::SkeletonDataAsset;
using engine::TrackEntry;

namespace {

class SkeletonRuntime : public velqo::test::EngineTest {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can use `asset` without
  // checking it again. `out` is printed with the failure.
  void SetUp() override {
    std::string out;
    asset = velqo::test::LoadHeroSkeleton(tempDir() / "src", &out);
    ASSERT_NE(asset, nullptr) << out;
  }
  SkeletonDataAsset* asset = nullptr;
};

TEST_F(SkeletonRuntime, PackedDataGivesAnimationsBonesMixAndAtlasMaterial) {
  engine::SkeletonData* data = asset->GetSkeletonData();
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->animations().size(), 3u);
  EXPECT_EQ(data->animations()[0].name, "idle");
  EXPECT_EQ(data->animations()[2].name, "pose");
  EXPECT_FLOAT_EQ(data->FindAnimation("idle")->duration, 1.5f);
  // A mix belongs to an ordered pair: idle to attack blends for 0.2, and the way back has 0.
  EXPECT_FLOAT_EQ(data->GetMix(data->FindAnimation("idle"), data->FindAnimation("attack")), 0.2f);
  EXPECT_FLOAT_EQ(data->GetMix(data->FindAnimation("attack"), data->FindAnimation("idle")), 0.f);

  engine::Skeleton skeleton(data);
  engine::Bone* gun = skeleton.FindBone("gun");
  ASSERT_NE(gun, nullptr);
  EXPECT_EQ(gun->data->parent, 0);
  // World values are already right after construction; nothing has been updated or applied yet.
  EXPECT_FLOAT_EQ(gun->worldX, 1);
  EXPECT_FLOAT_EQ(gun->worldRotationX, 30);
  EXPECT_FLOAT_EQ(gun->worldScaleY, 2);
  EXPECT_EQ(skeleton.FindBone("nope"), nullptr);
  // One negative scale mirrors the skeleton. Two together amount to a half turn, which mirrors
  // nothing, so the answer goes back to false.
  EXPECT_FALSE(skeleton.FlippedOnOneAxis());
  skeleton.scaleX = -1;
  EXPECT_TRUE(skeleton.FlippedOnOneAxis());
  skeleton.scaleY = -1;
  EXPECT_FALSE(skeleton.FlippedOnOneAxis());

  ASSERT_EQ(asset->atlasAssets().size(), 1u);
  engine::Material* m = asset->atlasAssets()[0]->PrimaryMaterial();
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->IsKeywordEnabled("ALPHA_FLAG"));
  ASSERT_NE(m->GetTexture("_AlphaTex"), nullptr);
  EXPECT_EQ(m->GetTexture("_AlphaTex")->width(), 8);

  // Dropping the loaded data reads it again on demand.
  asset->Clear();
  EXPECT_FALSE(asset->loaded());
  EXPECT_FALSE(asset->atlasAssets()[0]->loaded());
  // Clear dropped the atlas along with the skeleton, and asking for the skeleton data brings both
  // back. Pointers taken from the earlier data are not used past the Clear.
  ASSERT_NE(asset->GetSkeletonData(), nullptr);
  EXPECT_TRUE(asset->atlasAssets()[0]->loaded());
}

TEST_F(SkeletonRuntime, EntryQueueAndNotificationsOverTwoAnimations) {
  engine::AnimationStateData stateData(asset->GetSkeletonData());
  engine::Skeleton skeleton(asset->GetSkeletonData());
  AnimationState state(&stateData);
  std::vector<std::string> heard;
  // The notice's number is the index into `names`, so the array has to keep the order of the
  // Notice enum.
  state.listener = [&](TrackEntry& e, AnimationState::Notice n, const engine::SkeletonEvent* ev) {
    static const char* names[] = {"start", "complete", "event"};
    std::string line = std::string(names[static_cast<int>(n)]) + " " + e.animation->name;
    if (ev) line += " " + ev->name;
    heard.push_back(line);
  };
  auto step = [&](float dt) {
    state.Update(dt);
    state.Apply(skeleton);
  };
  TrackEntry* idle = nullptr;
  TrackEntry* attack = nullptr;
  struct Case {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> notices;
  };
  // The cases are one running sequence on track 0 and share its state, so their order and time
  // steps hang together. While idle plays, track time goes to 0.6, 1.6 and 2.9. Attack then stands
  // at 0.2, 0.4 and 1.1, past its length of 1, where it completes, and at 2.1 without completing
  // again.
  const Case cases[] = {
      {"set a looping idle", [&] { idle = state.SetAnimation(0, "idle", true); }, {"start idle"}},
      {"first event", [&] { step(0.6f); }, {"event idle step"}},
      {"end of the first pass", [&] { step(1.0f); }, {"event idle foot", "complete idle"}},
      {"add attack with delay 0", [&] { attack = state.AddAnimation(0, "attack", false, 0); }, {}},
      {"idle plays on until the delay", [&] { step(1.3f); }, {"event idle step", "event idle foot"}},
      {"attack takes over", [&] { step(0.1f); }, {"start attack"}},
      {"its event", [&] { step(0.2f); }, {"event attack hit"}},
      {"complete once", [&] { step(0.7f); }, {"complete attack"}},
      {"no second completion", [&] { step(1.0f); }, {}},
      {"empty animation", [&] { state.SetEmptyAnimation(0, 0.3f); }, {"start <empty>"}},
      {"clear", [&] { state.ClearTracks(); }, {}},
  };
  for (const Case& c : cases) {
    heard.clear();
    c.act();
    EXPECT_EQ(heard, c.notices) << c.what;
    // The checks from here on find their case by its text, so rewording a `what` in the table
    // means rewording it here too, or its checks are skipped.
    if (std::string(c.what) == "set a looping idle") {
      // No step has run yet, so trackLast still holds its starting value.
      EXPECT_EQ(idle->trackLast, -1);
      EXPECT_EQ(idle->animationEnd, 1.5f);
    }
    if (std::string(c.what) == "add attack with delay 0") {
      EXPECT_EQ(idle->next, attack);
      // length 1.5, trackTime 1.6, mix 0.2: 1.5 * (1 + 1) - 0.2
      EXPECT_NEAR(attack->delay, 2.8f, 1e-5);
      EXPECT_FLOAT_EQ(attack->mixDuration, 0.2f);
    }
    if (std::string(c.what) == "attack takes over") {
      EXPECT_EQ(state.GetCurrent(0), attack);
      EXPECT_EQ(attack->mixingFrom, idle);
      // idle stood at 2.9, which is 0.1 past the delay of 2.8; attack begins with that 0.1 plus
      // this step's 0.1.
      EXPECT_NEAR(attack->trackTime, 0.2f, 1e-5);
    }
    if (std::string(c.what) == "its event") {
      EXPECT_EQ(attack->mixingFrom, nullptr);  // mix of 0.2 done
    }
    if (std::string(c.what) == "empty animation") {
      TrackEntry* empty = state.GetCurrent(0);
      EXPECT_EQ(empty->animation, &AnimationState::EmptyAnimation());
      EXPECT_EQ(empty->mixingFrom, attack);
      EXPECT_FLOAT_EQ(empty->mixDuration, 0.3f);
    }
  }
  EXPECT_TRUE(state.tracks().empty());

  // Tracks grow on demand; an empty animation added after a clip waits for its end.
  state.SetAnimation(3, "attack", false);
  // Using index 3 makes four tracks; the lower ones exist but hold no entry.
  ASSERT_EQ(state.tracks().size(), 4u);
  EXPECT_EQ(state.GetCurrent(1), nullptr);
  TrackEntry* e = state.AddEmptyAnimation(3, 0.25f, 0);
  // attack lasts 1 and the mix takes 0.25, so the empty animation starts at 1 - 0.25 and the blend
  // is done as the clip ends.
  EXPECT_NEAR(e->delay, 0.75f, 1e-6);
  EXPECT_FLOAT_EQ(e->mixDuration, 0.25f);
  // Bones keep their setup values through updates.
  step(0.5f);
  EXPECT_FLOAT_EQ(skeleton.FindBone("gun")->worldX, 1);
}

TEST_F(SkeletonRuntime, LoopingPassesAndZeroLengthComplete) {
  engine::AnimationStateData stateData(asset->GetSkeletonData());
  AnimationState state(&stateData);
  int completes = 0;
  state.listener = [&](TrackEntry&, AnimationState::Notice n, const engine::SkeletonEvent*) {
    completes += n == AnimationState::Notice::Complete;
  };
  state.SetAnimation(0, "idle", true);
  // Update raises completions without an Apply, and one long step reports each pass end it
  // crosses: 4.6 is three lengths of 1.5 and 0.1 more.
  state.Update(4.6f);  // passes end at 1.5, 3.0 and 4.5
  EXPECT_EQ(completes, 3);
  completes = 0;
  state.SetAnimation(0, "pose", true);
  // With no length to divide the time by, passes cannot be counted as they are for idle. The entry
  // must complete once over the two updates, although it is set to loop.
  state.Update(0.1f);
  state.Update(0.1f);
  EXPECT_EQ(completes, 1);
}

TEST_F(SkeletonRuntime, UnknownOrMissingAnimationIsAnArgumentError) {
  engine::AnimationStateData stateData(asset->GetSkeletonData());
  AnimationState state(&stateData);
  EXPECT_THROW(state.SetAnimation(0, "run", true), engine::SkeletonArgumentError);
  EXPECT_THROW(state.AddAnimation(0, "run", true, 0), engine::SkeletonArgumentError);
  // A bare nullptr could stand for the name or for the animation; the cast picks the overload that
  // takes an Animation pointer.
  EXPECT_THROW(state.SetAnimation(0, static_cast<const engine::Animation*>(nullptr), true),
               engine::SkeletonArgumentError);
  EXPECT_THROW(AnimationState(nullptr), engine::SkeletonArgumentError);
  // Track indices are bounded, so a script's stray index cannot grow the track list without end.
  EXPECT_THROW(state.SetAnimation(-1, "idle", true), engine::SkeletonArgumentError);
  EXPECT_THROW(state.AddAnimation(AnimationState::kMaxTracks, "idle", true, 0),
               engine::SkeletonArgumentError);
  // The last valid index: kMaxTracks itself was refused just above.
  EXPECT_NE(state.SetAnimation(AnimationState::kMaxTracks - 1, "idle", true), nullptr);
  state.ClearTracks();
  // Clearing may empty the list or leave empty slots in it; both are accepted.
  EXPECT_TRUE(state.tracks().empty() || state.GetCurrent(0) == nullptr);
  // That this call throws is checked at the top of the test; this part pins the text, which names
  // the animation asked for.
  try {
    state.SetAnimation(0, "run", true);
  } catch (const engine::SkeletonArgumentError& e) {
    EXPECT_STREQ(e.what(), "Animation not found: run");
  }
}

TEST_F(SkeletonRuntime, BadSkeletonDataGivesNoAssetAndOneError) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Each input breaks one rule, and `error` is a piece of the message expected for it. 1e300 is
  // beyond a float, 5000000000 is beyond the 2147483647 of a 32-bit int, and the event at 2 lies
  // past its animation's length of 1. A bone's parent has to be listed before it, so naming a
  // later one is refused even though it exists.
  const Case cases[] = {
      {"[1, 2", "not JSON"},
      {"[]", "not a JSON object"},
      {R"({"bones": [{"name": "a"}, {"name": "a"}]})", "bone 'a' twice"},
      {R"({"bones": [{"name": "b", "parent": "later"}, {"name": "later"}]})", "earlier bone"},
      {R"({"bones": [{"name": ""}]})", "1 to 1024 bytes"},
      {R"({"bones": [{"name": "a", "x": "1"}]})", "\"x\" is not a number"},
      {R"({"animations": [{"name": "a", "duration": -1}]})", "negative duration"},
      {R"({"animations": [{"name": "a", "duration": 1e300}]})", "out of range"},
      {R"({"animations": [{"name": "a", "duration": 1, "events": [{"name": "e", "time": 2}]}]})",
       "outside the animation"},
      {R"({"animations": [{"name": "a", "duration": 1, "events": [{"name": "e", "int": 5000000000}]}]})",
       "\"int\" is out of range"},
      {R"({"animations": [{"name": "a"}], "mix": [{"from": "a", "to": "b", "duration": 1}]})",
       "unknown animation"},
      {R"({"atlas": [{"name": "x", "materials": [{"name": "m", "textures": {"_MainTex": [0, 4]}}]}]})",
       "1 to 8192 pixels"},
      {R"({"atlas": [{"name": "x", "materials": [{"name": "m", "textures": {"_MainTex": [99999999, 4]}}]}]})",
       "1 to 8192 pixels"},
  };
  const size_t before = engine::AssetStore::Get().count();
  for (const Case& c : cases) {
    std::string error;
    EXPECT_TRUE(engine::LoadSkeletonAssets(c.json, &error).empty()) << c.json;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.json << " gave " << error;
  }
  // The count is compared after one more frame, so anything a refused load left in the store for
  // good would show.
  Step();
  EXPECT_EQ(engine::AssetStore::Get().count(), before);  // nothing adopted and kept

  // A built-in resource: one clear error, no asset.
  velqo::test::WriteText(engine::Folders::Get().builtinResources / "broken.skeleton",
                         R"({"bones": [{"name": "a"}, {"name": "a"}]})");
  velqo::test::WriteText(engine::Folders::Get().builtinResources / "hero.skeleton",
                         velqo::test::kHeroSkeleton);
  // Cleared so that the count below covers this one load.
  log.Clear();
  EXPECT_EQ(engine::Resources::Load("broken", engine::TypeOf<SkeletonDataAsset>()), nullptr);
  EXPECT_EQ(log.Count(engine::LogType::Error), 1u);
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "bone 'a' twice"));
  // The good file lies beside the broken one and is loaded after it, so a refused load must not
  // spoil the next.
  auto* hero =
      dynamic_cast<SkeletonDataAsset*>(engine::Resources::Load("hero", engine::TypeOf<SkeletonDataAsset>()));
  ASSERT_NE(hero, nullptr);
  EXPECT_NE(hero->GetSkeletonData()->FindAnimation("attack"), nullptr);
}

}  // namespace
