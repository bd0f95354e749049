// The world skeleton helper over skeletons packed by velqo-pack and loaded through the resource
// loader: directions, direction names, pauses, loads with the download fallback, notifications.
#include <gtest/gtest.h>

#include <optional>
#include <tuple>

#include "anim/skeleton_helper.h"
#include "anim/skeleton_ui_helper.h"
#include "core/vq_debug.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/material.h"
#include "engine/scene/template.h"
#include "res/game_download_components.h"
#include "skeleton_helper_fixture.h"
#include "support/engine_fixture.h"
#include "support/http_server.h"
#include "support/pump.h"

using namespace velqo::test;
using Skeleton::SkeletonHelper;
using Skeleton::SkeletonRenderHelper;
using Skeleton::SkeletonUIHelper;

namespace {

std::shared_ptr<SkeletonHelper::SkeletonEvent> Event(const char* name) {
  auto e = std::make_shared<SkeletonHelper::SkeletonEvent>();
  e->eventName = name;
  return e;
}

class SkeletonHelpers : public EngineTest {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadHelperSkeletons(tempDir() / "src", rt())); }

  // An active object with a world skeleton animation and the helper, the asset loaded by name.
  SkeletonRenderHelper* Make(const char* skeleton = "Spine/runner") {
    auto* o = engine::SceneObject::Create("unit");
    o->AddComponent<Skeleton::SkeletonAnimation>();
    auto* h = o->AddComponent<SkeletonRenderHelper>();
    if (skeleton) {
      EXPECT_TRUE(h->SetSkeletonAsset(skeleton, nullptr, false));
    }
    return h;
  }
  static void Tick(SkeletonRenderHelper* h, float seconds) { h->Animation()->Update(seconds); }
  SkeletonUIHelper* MakeUI(const char* skeleton = "Spine/runner") {
    auto* o = engine::SceneObject::Create("ui");
    o->AddComponent<Skeleton::SkeletonGraphic>();
    auto* h = o->AddComponent<SkeletonUIHelper>();
    if (skeleton) {
      EXPECT_TRUE(h->SetSkeletonAsset(skeleton, nullptr, false));
    }
    return h;
  }
};

TEST_F(SkeletonHelpers, DirectionsFromAnglesWrapThroughZero) {
  auto* h = Make(nullptr);
  h->aniDiretionAngles = {{315, 45, 0}, {45, 135, 90}, {135, 225, 180}, {225, 315, 270}};
  h->aniDirectionBulletPositions = {{1, 0, 0}, {0, 2, 0}, {-3, 0, 0}, {0, -4, 0}};
  h->transform()->set_position({10, 20, 5});
  struct Case {
    float angle;
    int direction;
    float representative;
  };
  for (const Case& c : {Case{350, 1, 0}, Case{10, 1, 0}, Case{45, 2, 90}, Case{315, 1, 0}, Case{200, 3, 180},
                        Case{300, 4, 270}}) {
    h->UpdateDirection(3);  // a different start, so each case shows a change
    h->UpdateDirectionByAngle(c.angle);
    EXPECT_EQ(h->_curDirection, c.direction) << c.angle;
    EXPECT_FLOAT_EQ(h->GetCurDirectionAngle(), c.representative) << c.angle;
  }
  // Out of every range: nothing changes.
  h->UpdateDirection(2);
  h->aniDiretionAngles = {{0, 90, 45}};
  h->UpdateDirectionByAngle(400);
  EXPECT_EQ(h->_curDirection, 2);
  EXPECT_FLOAT_EQ(h->GetCurDirectionAngle(), -1);  // outside the table
  h->aniDiretionAngles = {{315, 45, 0}, {45, 135, 90}, {135, 225, 180}, {225, 315, 270}};
  // From positions: (0,0) towards (0,1) is 90 degrees.
  h->UpdateDirection(engine::Vector3{0, 0, 0}, engine::Vector3{0, 1, 0});
  EXPECT_EQ(h->_curDirection, 2);

  // Muzzles: the entry added to the world position, unrotated; 0 is the current direction.
  const engine::Vector3 p = h->GetBulletWorldPosition(0);
  EXPECT_EQ(p, (engine::Vector3{10, 22, 5}));
  EXPECT_EQ(h->GetBulletWorldPosition(3), (engine::Vector3{7, 20, 5}));
  for (int bad : {5, -1}) EXPECT_THROW(h->GetBulletWorldPosition(bad), Skeleton::DirectionOutOfRange) << bad;
  h->UpdateDirection(0);  // no current direction
  EXPECT_THROW(h->GetBulletWorldPosition(0), Skeleton::DirectionOutOfRange);
}

TEST_F(SkeletonHelpers, DirectionNamesPlayAndMapBack) {
  auto* h = Make();
  int runStarts = 0;
  h->aniStartEvents.push_back(Event("Run"));
  h->aniStartEvents.back()->eventAction.AddListener([&] { ++runStarts; });
  h->_isEventRegisted = false;  // hook again with the new entry
  h->UpdateDirection(2);
  h->PlayLoop("Run");
  ASSERT_NE(h->GetCurrentTrackEntry(), nullptr);
  EXPECT_EQ(h->GetCurrentTrackEntry()->animation->name, "Run_2");
  EXPECT_EQ(h->GetCurrentAnimation(), "Run");
  Tick(h, 0.1f);
  EXPECT_EQ(runStarts, 1);

  // Without a suffixed name the base name plays.
  h->UpdateDirection(4);
  EXPECT_EQ(h->GetCurrentTrackEntry()->animation->name, "Run");  // the loop restarted under direction 4
  // A direction change restarts a loop, and only stores after a single play.
  h->UpdateDirection(3);
  EXPECT_EQ(h->GetCurrentTrackEntry()->animation->name, "Run_3");
  h->Play("Shoot");
  Tick(h, 0.01f);
  h->UpdateDirection(2);
  EXPECT_EQ(h->_curDirection, 2);
  EXPECT_EQ(h->_curAniType, SkeletonHelper::AnimationType::NONE);
  EXPECT_EQ(h->GetCurrentTrackEntry()->animation->name, "Shoot");
}

TEST_F(SkeletonHelpers, PausesAndTimeScales) {
  auto* h = Make();
  auto* a = h->Animation();
  h->SetTimeScale(2);
  h->PlayLoop("Idle");
  EXPECT_FLOAT_EQ(a->timeScale, 2);
  h->Pause();
  h->Pause();
  EXPECT_FLOAT_EQ(a->timeScale, 0);
  h->Resume();
  EXPECT_FLOAT_EQ(a->timeScale, 2);  // the scale from before the first pause

  h->Pause();
  h->PlayLoop("Idle");
  EXPECT_FLOAT_EQ(a->timeScale, 0);  // a loop while paused stays frozen
  h->Play("Shoot");
  EXPECT_FLOAT_EQ(a->timeScale, 2);  // a single play ends the pause
  EXPECT_FALSE(h->_isAnimationPause);
  h->Pause();  // and a pause works again
  EXPECT_FLOAT_EQ(a->timeScale, 0);
  h->Resume();

  // During an immediate play the scale is only stored; the next play applies it.
  h->PlayImmediately("Shoot");
  EXPECT_FLOAT_EQ(a->timeScale, 1);
  EXPECT_FLOAT_EQ(h->_timeScale, 2);
  h->SetTimeScale(3);
  EXPECT_FLOAT_EQ(a->timeScale, 1);
  h->PlayLoop("Idle");
  EXPECT_FLOAT_EQ(a->timeScale, 3);
}

TEST_F(SkeletonHelpers, PlayErrorsAreLoggedNotThrown) {
  auto* h = Make();
  h->PlayLoop("Idle");
  VQDebug::openLog = true;
  EXPECT_NO_THROW(h->Play("Missing"));
  EXPECT_NO_THROW(h->PlayLoop("Missing"));
  EXPECT_EQ(h->_curAniName, "Missing");
  // Without a state the play operations do nothing.
  auto* bare = Make(nullptr);
  bare->PlayLoop("Idle");
  bare->Stop();
  EXPECT_EQ(bare->GetCurrentTrackEntry(), nullptr);
  EXPECT_EQ(bare->GetCurrentAnimation(), "");
  EXPECT_FALSE(bare->IsPlaying());
}

TEST_F(SkeletonHelpers, NotificationsInListOrderThenTheScriptCallback) {
  auto* h = Make();
  std::vector<std::string> heard;
  for (const char* tag : {"a", "b"}) {
    h->aniPlayEvents.push_back(Event("step"));
    h->aniPlayEvents.back()->eventAction.AddListener([&heard, tag] { heard.push_back(tag); });
  }
  h->aniPlayEvents.push_back(Event("other"));
  h->aniPlayEvents.back()->eventAction.AddListener([&] { heard.push_back("other"); });
  h->onSkeletonEvent = [&](const std::string& name) { heard.push_back("script " + name); };
  h->_isEventRegisted = false;
  h->UpdateDirection(0);
  h->PlayLoop("Run");
  Tick(h, 0.3f);
  EXPECT_EQ(heard, (std::vector<std::string>{"a", "b", "script step"}));

  // A new asset makes a new state; hooking subscribes on it.
  heard.clear();
  ASSERT_TRUE(h->SetSkeletonAsset("Spine/hero", nullptr, false));
  EXPECT_TRUE(h->_isEventRegisted);
  h->PlayLoop("idle");
  Tick(h, 0.6f);  // the hero's idle raises "step" at 0.5
  EXPECT_EQ(heard, (std::vector<std::string>{"a", "b", "script step"}));
}

TEST_F(SkeletonHelpers, SynchronousLoads) {
  auto* h = Make(nullptr);
  std::vector<bool> done;
  auto onDone = [&](bool ok) { done.push_back(ok); };
  // checkSameSkeleton with the current name reports at once.
  ASSERT_TRUE(h->SetSkeletonAsset("Spine/runner", onDone, false));
  auto* state = h->Animation()->state.get();
  EXPECT_TRUE(h->SetSkeletonAsset("Spine/runner", onDone, true));
  EXPECT_EQ(h->Animation()->state.get(), state);  // not reloaded
  EXPECT_EQ(done, (std::vector<bool>{true, true}));

  // A missing asset with downloads off: hidden, the download fails at once, shown again, false,
  // and the waiting caller hears the failure.
  done.clear();
  EXPECT_FALSE(h->SetSkeletonAsset("Spine/absent", onDone, false));
  EXPECT_TRUE(h->sceneObject()->activeSelf());
  EXPECT_EQ(h->_pendingActive, -1);
  EXPECT_EQ(done, (std::vector<bool>{false}));
  EXPECT_EQ(h->_curSkeletonName, "Spine/runner");

  // No name at all.
  done.clear();
  EXPECT_FALSE(h->SetSkeletonAsset("", onDone, false));
  EXPECT_EQ(done, (std::vector<bool>{false}));
  // An inactive object stays inactive after a load.
  h->sceneObject()->SetActive(false);
  EXPECT_TRUE(h->SetSkeletonAsset("Spine/hero", nullptr, false));
  EXPECT_FALSE(h->sceneObject()->activeSelf());
}

TEST_F(SkeletonHelpers, AsynchronousLoads) {
  auto* h = Make(nullptr);
  std::vector<bool> done;
  auto onDone = [&](bool ok) { done.push_back(ok); };
  EXPECT_FALSE(h->SetSkeletonAssetAsync("", onDone, false));
  EXPECT_EQ(done, (std::vector<bool>{false}));

  done.clear();
  EXPECT_TRUE(h->SetSkeletonAssetAsync("Spine/runner", onDone, false));
  EXPECT_FALSE(h->sceneObject()->activeSelf());  // hidden while loading
  EXPECT_EQ(h->_pendingActive, 1);
  // An overlapping load keeps the first recorded activity.
  EXPECT_TRUE(h->SetSkeletonAssetAsync("Spine/hero", onDone, false));
  EXPECT_EQ(h->_pendingActive, 1);
  PumpUntil(rt(), [&] { return done.size() == 2; });
  EXPECT_EQ(done, (std::vector<bool>{true, true}));
  EXPECT_TRUE(h->sceneObject()->activeSelf());
  EXPECT_EQ(h->_pendingActive, -1);

  // Missing with downloads off: the download fails, the activity comes back, onDone(false).
  done.clear();
  EXPECT_TRUE(h->SetSkeletonAssetAsync("Spine/absent", onDone, false));
  PumpUntil(rt(), [&] { return !done.empty(); });
  EXPECT_EQ(done, (std::vector<bool>{false}));
  EXPECT_TRUE(h->sceneObject()->activeSelf());

  // An object inactive before the load is not activated.
  done.clear();
  h->sceneObject()->SetActive(false);
  EXPECT_TRUE(h->SetSkeletonAssetAsync("Spine/runner", onDone, false));
  PumpUntil(rt(), [&] { return !done.empty(); });
  EXPECT_EQ(done, (std::vector<bool>{true}));
  EXPECT_FALSE(h->sceneObject()->activeSelf());
}

TEST_F(SkeletonHelpers, BonesColoursAndScale) {
  auto* h = Make();
  EXPECT_EQ(h->GetBonePos("muzzle", false), (engine::Vector3{90, -120, 0}));  // _originScale 60
  EXPECT_EQ(h->GetBonePos("muzzle", true), (engine::Vector3{1.5f, -2, 0}));
  EXPECT_EQ(h->GetBonePos("none", false), (engine::Vector3{0, 0, 0}));
  h->SetSkeletonScale(2, true);
  EXPECT_EQ(h->transform()->localScale(), (engine::Vector3{2, 2, 1}));
  EXPECT_EQ(h->GetBonePos("muzzle", false), (engine::Vector3{3, -4, 0}));

  h->colorCachePool = {{1, 0, 0, 1}, {0, 1, 0, 0.5f}};
  h->SetSkeletonCacheColor(1);
  EXPECT_EQ(h->Animation()->skeletonColor(), (engine::Color{0, 1, 0, 0.5f}));
  for (int bad : {-1, 2}) {
    h->SetSkeletonCacheColor(bad);
    EXPECT_EQ(h->Animation()->skeletonColor(), (engine::Color{0, 1, 0, 0.5f})) << bad;
  }
  h->SetSkeletonAlpha(0.25f);
  EXPECT_EQ(h->Animation()->skeletonColor(), (engine::Color{0, 1, 0, 0.25f}));
}

TEST_F(SkeletonHelpers, UIHelperPlaysPausesAndRaises) {
  auto* h = MakeUI();
  auto* g = h->Animation();
  ASSERT_NE(g->state, nullptr);
  h->UpdateDirection(2);
  h->PlayLoop("Run");
  EXPECT_EQ(h->GetCurrentTrackEntry()->animation->name, "Run_2");
  EXPECT_EQ(h->GetCurrentAnimation(), "Run");
  EXPECT_TRUE(h->IsPlaying());
  // The runtime's errors reach the caller.
  EXPECT_THROW(h->Play("Missing"), engine::SkeletonArgumentError);
  EXPECT_THROW(h->PlayLoop("Missing"), engine::SkeletonArgumentError);

  // Two pauses keep the scale the first one saved.
  h->SetTimeScale(1.5f);
  h->Pause();
  h->Pause();
  EXPECT_FLOAT_EQ(g->timeScale, 0);
  h->Resume();
  EXPECT_FLOAT_EQ(g->timeScale, 1.5f);

  EXPECT_EQ(h->GetAllAnimations(), (std::vector<std::string>{"Idle", "Run", "Run_2", "Run_3", "Shoot"}));
  EXPECT_TRUE(h->HasAnimation("Run_2"));
  EXPECT_FALSE(h->HasAnimation("run"));
  h->SetSkeletonInteractable(false);
  EXPECT_FALSE(g->raycastTarget());
  h->SetSkeletonGray(true);
  h->SetSkeletonHighLight(true);
  EXPECT_TRUE(g->isGray && g->isHighLight);
  h->SetSkeletonColor({1, 0, 0, 1});
  EXPECT_EQ(g->color(), (engine::Color{1, 0, 0, 1}));

  // Canvas units: skeleton units times 100.
  h->_originScale = 1;
  EXPECT_EQ(h->GetBonePos("muzzle", false), (engine::Vector3{150, -200, 0}));
  h->_originScale = 60;
  EXPECT_EQ(h->GetBonePos("muzzle", true), (engine::Vector3{150, -200, 0}));
  h->Clear();
  EXPECT_EQ(h->GetBonePos("muzzle", true), (engine::Vector3{0, 0, 0}));
  EXPECT_EQ(h->GetCurrentTrackEntry(), nullptr);
  EXPECT_EQ(h->GetCurrentAnimation(), "");
  h->Play("Run");  // no state: nothing
}

// Counts the material rebuilds of the graphic on its object.
struct MaterialRebuilds : engine::Component, engine::MaterialModifier {
  int count = 0;
  engine::Material* GetModifiedMaterial(engine::Material* base) override {
    ++count;
    return base;
  }
};

TEST_F(SkeletonHelpers, UISwitchesRecalculateTheMaskingOnlyWhenTheyChange) {
  struct Case {
    const char* keyword;
    void (SkeletonUIHelper::*set)(bool);
  };
  for (const Case& c : {Case{"UI_GREY", &SkeletonUIHelper::SetSkeletonGray},
                        Case{"UI_GLOW", &SkeletonUIHelper::SetSkeletonHighLight}}) {
    SCOPED_TRACE(c.keyword);
    auto* h = MakeUI();
    auto* g = h->Animation();
    auto* rebuilds = h->sceneObject()->AddComponent<MaterialRebuilds>();
    g->materialForRendering();
    rebuilds->count = 0;
    for (int i = 0; i < 2; ++i) {
      (h->*c.set)(true);
      ASSERT_NE(g->materialForRendering(), nullptr);
    }
    EXPECT_EQ(rebuilds->count, 1);
    EXPECT_FALSE(g->materialDirty());
    EXPECT_TRUE(g->materialForRendering()->IsKeywordEnabled(c.keyword));
    (h->*c.set)(false);
    EXPECT_FALSE(g->materialForRendering()->IsKeywordEnabled(c.keyword));
    EXPECT_EQ(rebuilds->count, 2);
  }
}

TEST_F(SkeletonHelpers, UIHelperInstallsAndLoads) {
  // An install keeps the object's activity.
  for (bool active : {false, true}) {
    auto* h = MakeUI(nullptr);
    h->sceneObject()->SetActive(active);
    std::vector<bool> done;
    EXPECT_TRUE(h->SetSkeletonAsset(
        "Spine/hero", [&](bool ok) { done.push_back(ok); }, false));
    EXPECT_EQ(h->sceneObject()->activeSelf(), active);
    EXPECT_EQ(done, (std::vector<bool>{true}));
    EXPECT_EQ(h->_curSkeletonName, "Spine/hero");
    EXPECT_TRUE(h->Animation()->valid);
  }
  auto* h = MakeUI(nullptr);
  EXPECT_FALSE(h->SetSkeletonAsset(static_cast<engine::SkeletonDataAsset*>(nullptr)));
  // A missing asset with downloads off reports false through the callback and shows the object.
  std::vector<bool> done;
  EXPECT_FALSE(h->SetSkeletonAsset(
      "Spine/absent", [&](bool ok) { done.push_back(ok); }, false));
  EXPECT_EQ(done, (std::vector<bool>{false}));
  EXPECT_TRUE(h->sceneObject()->activeSelf());
  // SetSkeletonPath with no name loads skeletonName.
  h->skeletonName = "Spine/runner";
  h->SetSkeletonPath("");
  EXPECT_EQ(h->_curSkeletonName, "Spine/runner");
  // Asynchronous: delivered, the object active again.
  done.clear();
  EXPECT_TRUE(h->SetSkeletonAssetAsync(
      "Spine/hero", [&](bool ok) { done.push_back(ok); }, false));
  EXPECT_FALSE(h->sceneObject()->activeSelf());
  PumpUntil(rt(), [&] { return !done.empty(); });
  EXPECT_EQ(done, (std::vector<bool>{true}));
  EXPECT_TRUE(h->sceneObject()->activeSelf());
}

TEST_F(SkeletonHelpers, CheckSkeletonTexts) {
  // A built-in skeleton resource is the fallback when no bundle has the asset.
  WriteText(engine::Folders::Get().builtinResources / "Builtin" / "hero.skeleton", kHeroSkeleton);
  struct Case {
    const char* asset;
    std::vector<std::string> names;
    const char* text;
  };
  const Case cases[] = {
      {"Spine/none", {"Run"}, "Skeleton [Spine/none] Not Found"},
      {"Spine/runner", {"x", "Run", "y"}, "Skeleton Spine/runner Animation x ,y Not Found"},
      {"Spine/runner", {"Shoot"}, ""},
      {"Spine/runner", {}, ""},
      {"Builtin/hero", {"idle", "Run"}, "Skeleton Builtin/hero Animation Run Not Found"},
      {"Builtin/hero", {"attack"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SkeletonUIHelper::CheckSkeleton(c.asset, c.names), c.text) << c.asset;
}

TEST_F(SkeletonHelpers, TemplatesPlaceBothFormsWithTheirStoredFields) {
  auto t = engine::Template::Parse(R"({"name": "Root", "children": [
    {"name": "World", "components": [{"type": "Skeleton.SkeletonAnimation"}, {"type": "SkeletonRenderHelper",
      "fields": {"skeletonName": "Spine/runner", "startingAnimation": "Run", "startingLoop": true,
        "checkLastSame": true, "isSyncPlay": false, "colorCachePool": [[1, 0, 0, 1]],
        "aniStartEvents": [{"eventName": "Run", "eventAction": []}], "aniCompleteEvents": [],
        "aniPlayEvents": [{"eventName": "step", "eventAction": []}],
        "aniDiretionAngles": [[315, 45, 0], [45, 135, 90]], "aniDirectionBulletPositions": [[1, 2, 3]]}}]},
    {"name": "Ui", "components": [{"type": "Skeleton.SkeletonGraphic"}, {"type": "SkeletonUIHelper",
      "fields": {"skeletonName": "Spine/runner", "startingAnimation": "Idle", "startingLoop": false}}]}]})",
                                   "helpers");
  ASSERT_NE(t, nullptr);
  engine::SceneObject* root = engine::Instantiate(*t);
  ASSERT_NE(root, nullptr);
  auto* w = root->transform()->Find("World")->sceneObject()->GetComponent<SkeletonRenderHelper>();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->checkLastSame);
  EXPECT_EQ(w->colorCachePool, (std::vector<engine::Color>{{1, 0, 0, 1}}));
  ASSERT_EQ(w->aniStartEvents.size(), 1u);
  EXPECT_EQ(w->aniStartEvents[0]->eventName, "Run");
  EXPECT_EQ(w->aniPlayEvents[0]->eventName, "step");
  EXPECT_EQ(w->aniDirectionCount(), 2);
  EXPECT_EQ(w->aniDirectionBulletPositions[0], (engine::Vector3{1, 2, 3}));
  // The creation hook loaded the skeleton and started the loop.
  EXPECT_EQ(w->_curSkeletonName, "Spine/runner");
  EXPECT_EQ(w->GetCurrentAnimation(), "Run");
  EXPECT_TRUE(w->_isEventRegisted);

  auto* u = root->transform()->Find("Ui")->sceneObject()->GetComponent<SkeletonUIHelper>();
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->_curSkeletonName, "Spine/runner");
  // The graphic plays the starting animation itself, once, without a direction suffix.
  ASSERT_NE(u->GetCurrentTrackEntry(), nullptr);
  EXPECT_EQ(u->GetCurrentTrackEntry()->animation->name, "Idle");
  EXPECT_FALSE(u->GetCurrentTrackEntry()->loop);
}

// An asset that only an on-demand bundle served by a local HTTP server holds: the helper hides its
// object, downloads the bundle, shows the object again and loads the asset.
class SkeletonDownloads : public SkeletonHelpers {
 protected:
  HttpServer server;
  void SetUp() override {
    SkeletonHelpers::SetUp();
    const auto src = tempDir() / "late";
    WriteText(src / "late.json", kHeroSkeleton);
    WriteText(src / "content.json", R"({"bundles": [{"name": "skellate", "assets": [
      {"path": "Assets/Game/Spine/late.asset", "type": "skeleton", "file": "late.json"}]}], "manifests": []})");
    const auto remote = tempDir() / "remote";
    std::string out;
    ASSERT_EQ(RunPacker({"bundles", (src / "content.json").string(), remote.string()}, &out), 0) << out;
    const auto bytes = ReadBytes(remote / "skellate");
    server.Route("GET", "/skellate", HttpServer::Response::Text(std::string(bytes.begin(), bytes.end())));
    const auto packed = nlohmann::json::parse(ReadBytes(remote / "packed.json"));
    GameAsyncRes::Init(nlohmann::json::array({{{"bundleName", "skellate"},
                                               {"manifestName", "Extra"},
                                               {"size", static_cast<int>(bytes.size())},
                                               {"hash", packed[0]["hash"]},
                                               {"urls", {server.url("/skellate")}}}})
                           .dump());
    GameAsyncRes::InitBundleConfig({{"Assets/Game/Spine/late.asset", "skellate"}});
  }
  void TearDown() override {
    GameResDownloader::Destroy("");
    GameWebRequest::Destroy();
    GameAsyncRes::Init("[]");
    SkeletonHelpers::TearDown();
  }
};

TEST_F(SkeletonDownloads, ASuccessfulDownloadRetriesTheLoad) {
  for (bool async : {false, true}) {
    SCOPED_TRACE(async ? "asynchronous" : "synchronous");
    auto* h = Make(nullptr);
    std::vector<bool> done;
    auto onDone = [&](bool ok) { done.push_back(ok); };
    const bool started = async ? h->SetSkeletonAssetAsync("Spine/late", onDone, false)
                               : h->SetSkeletonAsset("Spine/late", onDone, false);
    EXPECT_EQ(started, async);  // the synchronous form reports that the asset is not in place yet
    if (!async) {
      EXPECT_FALSE(h->sceneObject()->activeSelf());
      EXPECT_EQ(h->_pendingActive, 1);
    }
    PumpUntil(
        rt(), [&] { return !done.empty(); }, 10);
    EXPECT_EQ(done, (std::vector<bool>{true}));
    EXPECT_TRUE(h->sceneObject()->activeSelf());
    EXPECT_EQ(h->_pendingActive, -1);
    EXPECT_EQ(h->_curSkeletonName, "Spine/late");
    h->PlayLoop("idle");
    EXPECT_EQ(h->GetCurrentAnimation(), "idle");
  }
}

// The asynchronous load of an asset no loaded bundle holds goes through the download, for both
// forms, and gives back only the activity it recorded.
class SkeletonAsyncDownloads : public SkeletonDownloads,
                               public testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(SkeletonAsyncDownloads, TheAsynchronousLoadDownloadsThenLoads) {
  const auto [ui, active] = GetParam();
  SkeletonHelper* h = ui ? static_cast<SkeletonHelper*>(MakeUI(nullptr)) : Make(nullptr);
  h->sceneObject()->SetActive(active);
  std::vector<bool> done;
  EXPECT_TRUE(h->SetSkeletonAssetAsync(
      "Spine/late", [&](bool ok) { done.push_back(ok); }, false));
  EXPECT_TRUE(done.empty());  // waiting on the download
  EXPECT_FALSE(h->sceneObject()->activeSelf());
  EXPECT_EQ(h->_pendingActive, active ? 1 : 0);
  PumpUntil(
      rt(), [&] { return !done.empty(); }, 10);
  EXPECT_EQ(server.RequestCount("/skellate"), 1u);
  EXPECT_EQ(done, (std::vector<bool>{true}));
  EXPECT_EQ(h->sceneObject()->activeSelf(), active);
  EXPECT_EQ(h->_pendingActive, -1);
  EXPECT_EQ(h->_curSkeletonName, "Spine/late");
  h->PlayLoop("idle");
  EXPECT_EQ(h->GetCurrentAnimation(), "idle");
}

INSTANTIATE_TEST_SUITE_P(BothFormsActiveOrNot, SkeletonAsyncDownloads,
                         testing::Combine(testing::Bool(), testing::Bool()));

}  // namespace
