// The facade's animation, queue, event and loop rows, driven from a script.
#include <gtest/gtest.h>

#include "anim/ease.h"
#include "anim/roll_over_animation.h"
#include "anim/skeleton_components.h"
#include "anim/skeleton_helper.h"
#include "anim/tween.h"
#include "anim/tween_ext.h"
#include "anim/tween_player.h"
#include "core/game_loop.h"
#include "core/game_queue_task.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/selectable.h"
#include "lua/go_utils.h"
#include "support/lua_fixture.h"
#include "tests/anim/skeleton_helper_fixture.h"
#include "ui/action_selector.h"
#include "ui/ui_drag_event.h"
#include "ui/ui_event.h"
#include "ui/ui_press_event.h"

using namespace velqo::test;
using engine::SceneObject;
using engine::Vector3;

namespace {

// The tests build objects and components in C++, let a script find them by name, then read the
// effect back in C++. Chunks assign globals, not locals, so a later chunk of the same test can use
// what an earlier one stored.
class FacadeAnim : public LuaTest {
 protected:
  void SetUp() override { Open(); }
  // Runs a chunk and reads the global `result` as text.
  std::string Eval(const std::string& code) {
    // A failing chunk is recorded but does not stop the helper, so the text returned may then be
    // left from an earlier chunk.
    EXPECT_TRUE(RunText("eval", code)) << code << AllErrors();
    return lua.GetGlobal<std::string>("result");
  }
  // The assertion returns from this helper only; the calling test goes on after a failed chunk.
  void Run(const std::string& code) { ASSERT_TRUE(RunText("run", code)) << code << AllErrors(); }
};

// The entry comes without a tween, and tween() stays null until the entry is played, which is how
// the test below tells played entries from untouched ones.
std::shared_ptr<TweenPlayerInternal> Entry(const char* name, float duration, SceneObject* target) {
  auto e = std::make_shared<TweenPlayerInternal>();
  e->_name = name;
  e->_duration = duration;
  e->_target = engine::Ref<SceneObject>(target);
  return e;
}

TEST_F(FacadeAnim, PlayTweenChoosesTheEntryAndItsDuration) {
  SceneObject* target = SceneObject::Create("target");
  auto* player = SceneObject::Create("player")->AddComponent<TweenPlayer>();
  auto first = Entry("first", 1, target);
  auto second = Entry("second", 2, target);
  // The order matters: an empty name in PlayTween picks the first entry of this list.
  player->_tweenPlayerList = {first, second};
  Run(R"(player = SceneObject.Find('player')
         events = ''
         GOUtils.SetTweenEvent(player, 'first', function() events = events .. 'done ' end,
                               function() events = events .. 'start ' end)
         GOUtils.PlayTween(player, '', false, 0))");
  // Duration 0 in the call means no replacement, so the entry keeps the 1 it was built with.
  ASSERT_NE(first->tween(), nullptr);
  EXPECT_FLOAT_EQ(first->duration(), 1);  // its own duration
  EXPECT_EQ(second->tween(), nullptr);
  Run("GOUtils.PlayTween(player, 'second', true, 3); GOUtils.PlayTween(player, 'missing', false, 5)");
  ASSERT_NE(second->tween(), nullptr);
  // The call for 'missing' ran after this one with 5, so a 3 here also shows that an unknown name
  // does not touch this entry.
  EXPECT_FLOAT_EQ(second->duration(), 3);  // replaced
  Run("GOUtils.StopTween(player, 'second')");
  // The stop may drop the tween or keep it halted; either passes.
  EXPECT_FALSE(second->tween() && second->tween()->isRunning());
  // 60 frames of 25 ms make 1.5 s, enough for the first entry's 1 s to run out and its end
  // callback to fire.
  Frames(60, 25);
  EXPECT_EQ(lua.GetGlobal<std::string>("events"), "start done ");
  // The tween-player form takes the component itself.
  Run("GOUtils.PlayTween(player:GetComponent(TweenPlayer), 'second', false, 4)");
  // The 4 takes the place of the 3 from the earlier call, so an entry's duration can be replaced
  // more than once.
  EXPECT_FLOAT_EQ(second->duration(), 4);
  EXPECT_EQ(AllErrors(), "");
}

TEST_F(FacadeAnim, TweenMoveToByCoordinates) {
  SceneObject* o = SceneObject::Create("mover");
  // Three different values, so each axis checked below shows where its number came from.
  o->transform()->set_localPosition({1, 2, 3});
  // An earlier tween on the same object gives the script's call something to remove; the pointer
  // is not used after that call.
  UAnimation::Tween* old = UAnimation::Tween::Make(o);
  ASSERT_NE(old, nullptr);
  Run(R"(done = false
         tween = GOUtils.TweenMoveTo(SceneObject.Find('mover'), -1, 5, 10, -1, 0.5, 0, 'EaseInQuad', true,
                                     function() done = true end)
         result = tostring(tween ~= nil))");
  EXPECT_EQ(lua.GetGlobal<std::string>("result"), "true");
  // Only one tween may be left, so index 0 below is surely the one the script made.
  const std::vector<UAnimation::Tween*> tweens = UAnimation::Tween::GetAnimtions(o);
  ASSERT_EQ(tweens.size(), 1u);  // the earlier tween was removed
  auto* move = tweens[0]->GetAction<UAnimation::MoveTo>();
  // The script passes from x, from y, to x, to y as -1, 5, 10, -1. The start takes x = 1 from the
  // object and y = 5 from the call.
  EXPECT_EQ(move->_fromPos, (Vector3{1, 5, 3}));  // -1 takes x, z stays
  // The missing end y is the object's own 2 and not the start's 5, so the move runs from y = 5
  // back to y = 2.
  EXPECT_EQ(move->_toPos, (Vector3{10, 2, 3}));   // -1 takes y
  EXPECT_FLOAT_EQ(tweens[0]->duration(), 0.5f);
  // Sampled halfway, where EaseInQuad gives 0.25 and a linear ease 0.5, so a name that fell back
  // to linear would be noticed.
  EXPECT_FLOAT_EQ(tweens[0]->easeFunc()(0.5f), UAnimation::EaseFunc::EaseInQuad(0.5f));
  // 40 frames of 25 ms are 1 s, twice the tween's length, so the end callback has had time to run.
  Frames(40, 25);
  EXPECT_TRUE(lua.GetGlobal<bool>("done"));
  EXPECT_EQ(o->transform()->localPosition(), (Vector3{10, 2, 3}));
  EXPECT_EQ(AllErrors(), "");
}

TEST_F(FacadeAnim, TweenMoveToBetweenObjects) {
  SceneObject* o = SceneObject::Create("mover");
  SceneObject* target = SceneObject::Create("target");
  // This form works on world positions, unlike the coordinate form, which sets local ones.
  target->transform()->set_position({4, 5, 6});
  Run(R"(result = tostring(GOUtils.TweenMoveTo(SceneObject.Find('mover'), nil, SceneObject.Find('target'), 0, 0,
                                               '', false, nil)))");
  // With duration 0 there is no tween to hand back, so the script gets nil and no frames are
  // needed before the next check.
  EXPECT_EQ(lua.GetGlobal<std::string>("result"), "nil");
  EXPECT_EQ(o->transform()->position(), (Vector3{4, 5, 6}));  // at once
  // The mover already stands on the target after the jump; moving the target gives the second call
  // a distance to cover.
  target->transform()->set_position({-2, 0, 1});
  Run(R"(result = tostring(GOUtils.TweenMoveTo(SceneObject.Find('mover'), nil, SceneObject.Find('target'), 0.2, 0,
                                               'EaseLinear', false, nil) ~= nil))");
  EXPECT_EQ(lua.GetGlobal<std::string>("result"), "true");
  // 500 ms of frames for a 0.2 s move.
  Frames(20, 25);
  EXPECT_EQ(o->transform()->position(), (Vector3{-2, 0, 1}));
  EXPECT_EQ(AllErrors(), "");
}

TEST_F(FacadeAnim, QueueRowsAddTheQueueAndKeepUnknownStates) {
  struct Case {
    int state;
    const char* ran;
  };
  // 'a' runs in all rows, and 'b' tells whether the queue went on after the state was set: 5, 0
  // and 2 let it, 3 and 4 hold it for the frames pumped here.
  for (const Case& c : {Case{5, "ab"}, Case{0, "ab"}, Case{2, "ab"}, Case{3, "a"}, Case{4, "a"}}) {
    SceneObject* o = SceneObject::Create("q");
    // Passed as a global, so the chunk does not depend on finding the right object among several
    // that share a name over the rows.
    lua.SetGlobal("q", o);
    Run(R"(ran = ''
           result = tostring(GOUtils.ExecQueueTask(q, function() ran = ran .. 'a'; return 0 end,
                                                   function() ran = ran .. 'b'; return -1 end)))");
    EXPECT_EQ(lua.GetGlobal<std::string>("result"), "true");
    ASSERT_NE(o->GetComponent<GameQueueTask>(), nullptr);  // added
    Run("GOUtils.SetQueueTaskState(q, " + std::to_string(c.state) + ")");
    Frames(3);
    EXPECT_EQ(lua.GetGlobal<std::string>("ran"), c.ran) << c.state;
    // Each row must start with an object that has no queue, and a held 'b' must not be left over
    // for the next row.
    engine::DestroyImmediate(o);
  }
  // A nil object is answered with false and raises no script error.
  EXPECT_EQ(Eval("result = tostring(GOUtils.ExecQueueTask(nil, function() return 0 end))"), "false");
  EXPECT_EQ(AllErrors(), "");
}

TEST_F(FacadeAnim, ClickRows) {
  SceneObject::Create("plain");
  auto* button = SceneObject::Create("button")->AddComponent<engine::UIButton>();
  // The row needs a button already on the object; a plain object and a nil one are both answered
  // with false.
  EXPECT_EQ(Eval("result = tostring(GOUtils.AddClickEvent(SceneObject.Find('plain'), function() end))"),
            "false");
  EXPECT_EQ(Eval("result = tostring(GOUtils.AddClickEvent(nil, function() end))"), "false");
  // The functions are kept in globals because a listener is removed by passing the same function
  // value again; a new closure with the same body would be a different value.
  Run(R"(b = SceneObject.Find('button')
         clicks = ''
         f = function() clicks = clicks .. 'f' end
         g = function() clicks = clicks .. 'g' end
         result = tostring(GOUtils.AddClickEvent(b, f)) .. tostring(GOUtils.AddClickEvent(b, g)))");
  EXPECT_EQ(lua.GetGlobal<std::string>("result"), "truetrue");
  struct Case {
    const char* code;
    const char* clicks;
  };
  // The rows build on each other and cannot be reordered. The listeners go from f and g to g
  // alone, to none, to g alone after f was added and replaced, and to none again.
  const Case cases[] = {
      {"", "fg"},
      {"GOUtils.RemoveClickEvent(b, f)", "g"},                                     // that listener only
      {"GOUtils.AddClickEvent(b, f); GOUtils.RemoveClickEvent(b, nil)", ""},       // every run-time one
      {"GOUtils.AddClickEvent(b, f); GOUtils.SetObjectClickCallBack(b, g)", "g"},  // replaced
      {"GOUtils.SetObjectClickCallBack(b, nil)", ""},
  };
  for (const Case& c : cases) {
    // The text is cleared in the same chunk, after the row's code, so it holds just what the next
    // Invoke produces.
    Run(std::string(c.code) + "; clicks = ''");
    button->onClick().Invoke();
    EXPECT_EQ(lua.GetGlobal<std::string>("clicks"), c.clicks) << c.code;
  }
  EXPECT_EQ(AllErrors(), "");
}

TEST_F(FacadeAnim, PressAndDragRowsReplaceOnlyTimesAboveZero) {
  SceneObject* o = SceneObject::Create("press");
  // The 2 and 0.5 set here are the values that the zero and negative arguments further down must
  // leave alone.
  Run("o = SceneObject.Find('press'); GOUtils.SetLongPressTriggerEvent(o, 2, 0.5, function(i, up) end)");
  auto* p = o->GetComponent<VelqoUI::UIPressEvent>();
  ASSERT_NE(p, nullptr);  // added
  EXPECT_FLOAT_EQ(p->longPressTime(), 2);
  EXPECT_FLOAT_EQ(p->longPressTriggerTime(), 0.5f);
  // Tries 0, -1 and -3, so the limit is above zero and not merely a reserved -1; a nil callback is
  // accepted too.
  Run("GOUtils.SetLongPressTriggerEvent(o, 0, -1, nil); GOUtils.SetPressEvent(o, -3)");
  EXPECT_FLOAT_EQ(p->longPressTime(), 2);
  EXPECT_FLOAT_EQ(p->longPressTriggerTime(), 0.5f);
  Run("GOUtils.SetPressEvent(o, 1.5)");
  // SetPressEvent writes the same long-press time as SetLongPressTriggerEvent, so 1.5 takes the
  // place of the 2.
  EXPECT_FLOAT_EQ(p->longPressTime(), 1.5f);
  // Read from the component instead of written as a number, so the check holds whatever the
  // default distance is.
  const float distance = p->minPressMoveDistance();
  Run("GOUtils.SetPressMoveEvent(o, true, 0, function(up) end, nil)");
  // The direction is applied even when the distance of 0 is ignored.
  EXPECT_TRUE(p->isMoveHorizontal());
  EXPECT_FLOAT_EQ(p->minPressMoveDistance(), distance);
  // The callbacks may be left out altogether, not just passed as nil.
  Run("GOUtils.SetPressMoveEvent(o, false, 12)");
  EXPECT_FALSE(p->isMoveHorizontal());
  EXPECT_FLOAT_EQ(p->minPressMoveDistance(), 12);
  // The ignore call has no check of its own beyond raising no error; the component comes from one
  // of these two calls.
  Run("GOUtils.AddDragEvent(o, function(d, x, y) end); GOUtils.IgnoreDragEndRecover(o)");
  EXPECT_NE(o->GetComponent<VelqoUI::UIDragEvent>(), nullptr);
  EXPECT_EQ(AllErrors(), "");
}

TEST_F(FacadeAnim, CustomAndUIEvents) {
  SceneObject* o = SceneObject::Create("ev");
  auto* e = o->AddComponent<VelqoUI::UIEvent>();
  int opened = 0;
  e->AddEventListener(
      std::string("Open"), [&] { ++opened; }, true);
  // The handler returns true for x alone. Of the five custom events fired, four reach it: the
  // second x is answered from the record, both y get through, and the reset lets the last x
  // through.
  Run(R"(o = SceneObject.Find('ev')
         asked = ''
         GOUtils.SetCustomEvent(o, function(name) asked = asked .. name .. ' '; return name == 'x' end)
         GOUtils.FireCustomEvent(o, 'x'); GOUtils.FireCustomEvent(o, 'x')
         GOUtils.FireCustomEvent(o, 'y'); GOUtils.FireCustomEvent(o, 'y')
         GOUtils.ResetCustomEvent(o, 'x'); GOUtils.FireCustomEvent(o, 'x')
         GOUtils.FireUIEvent(o, 'Open'); GOUtils.FireUIEvent(o, 'open'))");
  // A handled name is asked once until reset; an unhandled one each time.
  EXPECT_EQ(lua.GetGlobal<std::string>("asked"), "x y y x ");
  // 'open' differs from the listener's 'Open' only in case; it fires nothing and is not an error.
  EXPECT_EQ(opened, 1);  // names match exactly
  EXPECT_EQ(AllErrors(), "");
}

TEST_F(FacadeAnim, SelectActionSelectorByName) {
  auto* s = SceneObject::Create("sel")->AddComponent<VelqoUI::ActionSelector>();
  // The two ways differ in nothing but the wait flag and the name, so the flag alone explains the
  // different callbacks below.
  for (const auto& [name, wait] : {std::pair{"direct", false}, std::pair{"staged", true}}) {
    const auto& way = s->wayList()->AddNewActionWay();
    way->name = name;
    way->isNeedWaitOrCancel = wait;
  }
  std::vector<std::string> seen;
  // The operation is null for a way that needs no waiting, so a handler has to test it before use.
  s->onStartSelect = [&](std::shared_ptr<VelqoUI::ActionSelectOp> op) {
    seen.push_back(op ? op->selectName : "none");
  };
  // The second way is selected first, so a choice by position instead of by name would give the
  // wrong order.
  Run("GOUtils.SelectActionSelector(SceneObject.Find('sel'), 'staged')");
  Run("GOUtils.SelectActionSelector(SceneObject.Find('sel'), 'direct')");
  EXPECT_EQ(seen, (std::vector<std::string>{"staged", "none"}));
  EXPECT_EQ(AllErrors(), "");
}

TEST_F(FacadeAnim, FlipRows) {
  SceneObject* card = SceneObject::Create("card");
  auto* roll = card->AddComponent<RollOverAnimation>();
  roll->_objFront = engine::Ref<SceneObject>(SceneObject::Create("front"));
  roll->_objBack = engine::Ref<SceneObject>(SceneObject::Create("back"));
  // At 0.2 s a flip ends well within the 20 frames of 25 ms that follow each call, so no flip
  // starts while another is running.
  roll->_rollTime = 0.2f;
  Run(R"(c = SceneObject.Find('card'); flips = ''
         GOUtils.PlayRollOverAnimation(c, false, function() flips = flips .. 'play ' end))");
  Frames(20, 25);
  Run("GOUtils.RollToFront(c, function() flips = flips .. 'front ' end)");
  Frames(20, 25);
  Run("GOUtils.RollToBack(c, function() flips = flips .. 'back ' end)");
  Frames(20, 25);
  // Each callback appears once, so a later flip does not call the one given to an earlier flip.
  EXPECT_EQ(lua.GetGlobal<std::string>("flips"), "play front back ");
  EXPECT_EQ(AllErrors(), "");
}

TEST_F(FacadeAnim, LoopRows) {
  SceneObject* o = SceneObject::Create("loop");
  // The callback returns the delta it was given and stores it in `last`, which exposes the scaled
  // and capped step to the check below.
  Run(R"(o = SceneObject.Find('loop'); ticks = 0
         GOUtils.SetLoopTimeScale(o, 3)
         GOUtils.SetLoopCallBack(o, function(d, t) ticks = ticks + 1; last = d; return d end)
         GOUtils.SetLoopTimeScale(o, 2); GOUtils.SetLoopMaxDeltaTime(o, 10))");
  auto* loop = o->GetComponent<GameLoop>();
  ASSERT_NE(loop, nullptr);  // added by the callback row, the time scale before it had no loop
  // The 2 was set after the loop existed, so it must have reached the component.
  EXPECT_FLOAT_EQ(loop->timeScale, 2);
  EXPECT_EQ(loop->maxDeltaTime, 10);
  Frames(3);
  EXPECT_GT(lua.GetGlobal<int>("ticks"), 0);
  // The cap applies before the scale: 16 is cut to 10 and then doubled to 20. Capping after the
  // scale would cut 32 to 10.
  EXPECT_EQ(lua.GetGlobal<int>("last"), 20);  // 16 ms at scale 2, capped at 2 * 10
  EXPECT_GT(loop->msGameTime, 0);
  Run("GOUtils.ResetLoop(o)");
  // Checked without pumping a frame in between, since a running loop would add time again.
  EXPECT_EQ(loop->msGameTime, 0);
  EXPECT_EQ(AllErrors(), "");
}

// The script fixture with skeleton assets loaded, for the rows that act on a SkeletonRenderHelper.
class FacadeSkeleton : public FacadeAnim {
 protected:
  void SetUp() override {
    // If the assets fail to load, SetUp ends here without opening Lua, and gtest then skips the
    // test body.
    ASSERT_TRUE(LoadHelperSkeletons(tempDir() / "src", rt()));
    FacadeAnim::SetUp();
  }
  Skeleton::SkeletonRenderHelper* Make(const char* name) {
    auto* o = SceneObject::Create(name);
    o->AddComponent<Skeleton::SkeletonAnimation>();
    auto* h = o->AddComponent<Skeleton::SkeletonRenderHelper>();
    // The configured asset, which a call falls back on when it names no skeleton of its own, as
    // case a does with '0'.
    h->skeletonName = "Spine/hero";
    return h;
  }
};

TEST_F(FacadeSkeleton, PlaySkeletonLoadsThenPlaysAndReports) {
  struct Case {
    const char* object;
    const char* call;  // the arguments after the object
    const char* report;
    const char* playing;  // the current animation afterwards, "" for none
    bool loop;
  };
  // The last argument decides looping: idle with 2 loops, Shoot with 1 does not. Case b reports
  // true with nothing playing, so true means that nothing failed, not that an animation is
  // running.
  const Case cases[] = {
      {"a", "'0', false, 'idle', 2", "true", "idle", true},  // the configured asset reloaded
      {"b", "'', false, '', 0", "true", "", false},          // nothing to do
      {"c", "'Spine/runner', false, 'Shoot', 1", "true", "Shoot", false},
      {"d", "'Spine/nope', false, 'idle', 2", "false", "", false},  // the download fails
      {"none", "'0', false, 'idle', 2", "false", "", false},        // no helper
  };
  for (const Case& c : cases) {
    // The row without a helper still needs an object for the script to find, so a bare one is
    // created under that name.
    Skeleton::SkeletonRenderHelper* h = std::string(c.object) == "none" ? nullptr : Make(c.object);
    if (!h) SceneObject::Create("none");
    // Both real outcomes are 'true' or 'false', so 'unset' marks a callback that has not come yet.
    Run(std::string("report = 'unset'; GOUtils.PlaySkeleton(SceneObject.Find('") + c.object + "'), " +
        c.call + ", function(ok) report = tostring(ok) end)");
    // Works whether the callback comes inside the call or some frames later.
    PumpUntil(rt(), [&] { return lua.GetGlobal<std::string>("report") != "unset"; });
    EXPECT_EQ(lua.GetGlobal<std::string>("report"), c.report) << c.call;
    if (!h) continue;
    // Null when nothing plays, which stands for the empty name in the table; the loop flag is read
    // only when there is an entry.
    engine::TrackEntry* e = h->GetCurrentTrackEntry();
    EXPECT_EQ(e ? e->animation->name : "", c.playing) << c.call;
    if (e) {
      EXPECT_EQ(e->loop, c.loop) << c.call;
    }
  }
  // Asynchronous: reported once loaded.
  Skeleton::SkeletonRenderHelper* h = Make("async");
  Run("report = 'unset'; GOUtils.PlaySkeleton(SceneObject.Find('async'), 'Spine/runner', true, 'Run', 2, "
      "function(ok) report = tostring(ok) end)");
  PumpUntil(rt(), [&] { return lua.GetGlobal<std::string>("report") != "unset"; });
  EXPECT_EQ(lua.GetGlobal<std::string>("report"), "true");
  ASSERT_NE(h->GetCurrentTrackEntry(), nullptr);
  EXPECT_EQ(h->GetCurrentAnimation(), "Run");
}

TEST_F(FacadeSkeleton, EventsKeepMissingCallbacksAndBonesFollow) {
  Skeleton::SkeletonRenderHelper* h = Make("unit");
  // The skeleton has to be there before the rows below use it, so a failure ends the test here.
  ASSERT_TRUE(h->SetSkeletonAsset("", nullptr, false));
  Run(R"(u = SceneObject.Find('unit'); heard = ''
         GOUtils.SetSkeletonEvent(u, function(n) heard = heard .. 'end1:' .. n .. ' ' end,
                                  function(n) heard = heard .. 'ev1:' .. n .. ' ' end)
         GOUtils.SetSkeletonEvent(u, nil, function(n) heard = heard .. 'ev2:' .. n .. ' ' end))");
  // The helper's handlers are called directly, so the check does not depend on animation timing.
  h->OnActionEnd("idle");
  h->OnAniEvent("step");
  // In the second call nil keeps end1, while the new event function replaces ev1 instead of
  // joining it.
  EXPECT_EQ(lua.GetGlobal<std::string>("heard"), "end1:idle ev2:step ");

  SceneObject* src = SceneObject::Create("src");
  // The four flags alternate between false and true, so two neighbours swapped on their way to the
  // component would fail the checks.
  Run(R"(GOUtils.FollowRenderSkeletonBone(SceneObject.Find('src'), u:GetComponent(SkeletonRenderHelper), 'gun', 2,
                                          false, true, false, true))");
  auto* f = src->GetComponent<Skeleton::BoneFollower>();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->boneName, "gun");
  EXPECT_FLOAT_EQ(f->posScale, 2);
  EXPECT_FALSE(f->followZPosition);
  EXPECT_TRUE(f->followBoneRotation);
  EXPECT_FALSE(f->followSkeletonFlip);
  EXPECT_TRUE(f->followBoneScale);
  EXPECT_EQ(f->skeletonRenderer(), h->Animation());
  // Following again with no renderer reuses the component: there is still one follower, and its
  // renderer is cleared.
  Run("GOUtils.FollowRenderSkeletonBone(SceneObject.Find('src'), nil, 'gun', 1, true, true, true, false)");
  std::vector<Skeleton::BoneFollower*> followers;
  src->GetComponents(followers);
  EXPECT_EQ(followers.size(), 1u);
  EXPECT_EQ(f->skeletonRenderer(), nullptr);
  Run("GOUtils.SetSkeletonTimeScale(u, 0.5); GOUtils.SetSkeletonScale(u, 2, false); GOUtils.StopSkeleton(u)");
  // Of the three calls only the time scale is read back; the scale and the stop just have to run
  // without an error.
  EXPECT_FLOAT_EQ(h->_timeScale, 0.5f);
  EXPECT_EQ(AllErrors(), "");
}

}  // namespace
