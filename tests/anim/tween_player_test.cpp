// Tween players over frames: stored action calls resolved by type text and method name, their
// parameters, presets merged with entries, playing forwards and backwards, script overrides, and a
// player authored in a template whose preset comes from a packed bundle.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "anim/ease.h"
#include "anim/tween.h"
#include "anim/tween_ext.h"
#include "anim/tween_player.h"
#include "engine/base/scene_object.h"
#include "engine/content/bundle.h"
#include "engine/platform/folders.h"
#include "engine/scene/template.h"
#include "tests/anim/tween_fixture.h"
#include "tests/engine/pack_helpers.h"

using namespace velqo::test;
using namespace UAnimation;
using engine::Boxed;
using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;
using FuncParam = TweenPlayerInternal::FuncParam;
using TweenFunc = TweenPlayerInternal::TweenFunc;
using ActionRecord = TweenPlayerInternal::TweenActionSerialized;
using Util = TweenPlayerInternal::TweenInternalUtil;

namespace {

// Drives tween players through whole plays and looks at the tweens they make, the position of the
// target and the log. Stored records name an action type and its calls as text; parameters turn
// their JSON into boxed values, and playing an entry merges it with its preset and applies those
// calls to a new tween. The helpers build such records in code, and the last test reads the same
// data from a template and a packed bundle. Entries made by the fixture step on its loop with a
// linear ease, so positions follow from the elapsed time.
constexpr const char* kMoveTo = "UAnimation.MoveTo, VelqoGame";
constexpr const char* kVector3 = "engine.Vector3, VelqoEngine";
constexpr const char* kFloat = "float32, VelqoCore";

FuncParam Param(const char* type, std::string json) {
  FuncParam p;
  p._typename = type;
  p._json = std::move(json);
  // Turns the stored type text and JSON into the boxed value. A field changed after this has no
  // effect on the value until it is called again.
  p.OnAfterDeserialize();
  return p;
}
TweenFunc Call(const char* name, std::vector<FuncParam> params) {
  TweenFunc f;
  f._funcName = name;
  f._params = std::move(params);
  return f;
}
std::string V3(float x, float y, float z) {
  // std::to_string writes six decimals, so 10 becomes 10.000000, which still parses as the same
  // number.
  return "{\"x\": " + std::to_string(x) + ", \"y\": " + std::to_string(y) + ", \"z\": " + std::to_string(z) +
         "}";
}
std::shared_ptr<ActionRecord> Record(const char* type, std::vector<TweenFunc> calls) {
  auto r = std::make_shared<ActionRecord>();
  r->_typename = type;
  r->_funcs = std::move(calls);
  return r;
}
// The target is (0, y, 0), so tests that start at the origin only need to look at the height.
std::shared_ptr<ActionRecord> MoveToY(float y) {
  return Record(kMoveTo, {Call("To", {Param(kVector3, V3(0, y, 0))})});
}

// Starts the loop for each test and hands out players whose entries are named e0, e1 and so on.
// The entries all move the same object, so two of them playing at once write to the same
// transform.
class TweenPlayerTest : public TweenTest {
 protected:
  void SetUp() override {
    TweenTest::SetUp();
    // Must run before NewPlayer, which stores the loop in its entries.
    StartLoop();
  }
  TweenPlayer* NewPlayer(int entries = 1) {
    TweenPlayer* p = engine::SceneObject::Create("player")->AddComponent<TweenPlayer>();
    for (int i = 0; i < entries; ++i) {
      auto e = std::make_shared<TweenPlayerInternal>();
      e->_name = "e" + std::to_string(i);
      e->_target = engine::Ref<SceneObject>(obj);
      // With a loop set, a tween takes whole loop steps instead of capped frame steps.
      e->_looper = engine::Ref<GameLoop>(loop);
      e->_ease.codeImplements = true;
      // A linear ease keeps the arithmetic simple: half the duration is half the way.
      e->_ease.funcLongName = "VelqoGame/UAnimation.EaseFunc/EaseLinear";
      p->_tweenPlayerList.push_back(e);
    }
    return p;
  }
  float y() const { return obj->transform()->localPosition().y; }
  float x() const { return obj->transform()->localPosition().x; }
};

// A type text is a name, optionally followed by a comma and a module. Further parts after the
// module and blanks around it are ignored, and when the module is unknown or lacks the type, a
// fixed set of fallback modules is tried. A name that is still not found gives null and one logged
// error, while an empty text gives null silently.
TEST_F(TweenPlayerTest, TypeTextsResolveThroughTheFallbackModules) {
  const auto* moveTo = engine::TypeRegistry::Get().Find<MoveTo>();
  const auto* vector3 = engine::TypeRegistry::Get().Find<Vector3>();
  // Without this, a missing registration would make the expected pointers null and let failed
  // lookups pass.
  ASSERT_TRUE(moveTo && vector3);
  struct Case {
    std::string text;
    const engine::RegisteredType* found;
    bool logged;
  };
  const Case cases[] = {
      {"UAnimation.MoveTo, VelqoGame", moveTo, false},
      {"UAnimation.MoveTo, VelqoGame, Version=1.0.0.0, Culture=neutral", moveTo, false},
      {"UAnimation.MoveTo, Assembly-CSharp", moveTo, false},      // no such module
      {"UAnimation.MoveTo, VelqoGame-firstpass", moveTo, false},  // a module without it
      {"UAnimation.MoveTo", moveTo, false},                       // no comma: fallbacks only
      {"engine.Vector3,   VelqoEngine  ", vector3, false},
      {"engine.Vector3", nullptr, true},  // not in the fallback modules
      {"", nullptr, false},
      {"UAnimation.Nothing, VelqoGame", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The counts below are for one case, so messages from the case before must go.
    log.Clear();
    EXPECT_EQ(Util::GetType(c.text), c.found);
    // The message is compared as it is spelled in the log, with the whole type text at its end.
    EXPECT_EQ(log.Contains(engine::LogType::Error, "Cant find type witht name = " + c.text), c.logged);
    EXPECT_EQ(log.Count(engine::LogType::Error), c.logged ? 1u : 0u);
  }
}

// Checks both directions of a parameter: stored fields to value, and value back to stored fields.
// Empty or unparsable input gives the default of the type, but an unknown type gives no value at
// all.
TEST_F(TweenPlayerTest, ParametersRebuildTheirValuesFromStoredFields) {
  SceneObject* ref = SceneObject::Create("ref");
  FuncParam object = Param("engine.Transform, VelqoEngine", "");
  object._refValue = engine::Ref<engine::Object>(ref->transform());
  // Param has already built a value without the reference, so it has to be rebuilt once the
  // reference is set.
  object.OnAfterDeserialize();

  struct Case {
    const char* what;
    FuncParam param;
    // std::any_cast throws when the boxed type differs, so every check that casts also proves the
    // exact type held, not just its content.
    std::function<bool(const Boxed&)> check;
  };
  const Case cases[] = {
      {"float empty", Param(kFloat, ""), [](const Boxed& b) { return std::any_cast<float>(b) == 0; }},
      {"float", Param(kFloat, "2.5"), [](const Boxed& b) { return std::any_cast<float>(b) == 2.5f; }},
      {"int 42", Param("int32, VelqoCore", "42"),
       [](const Boxed& b) { return std::any_cast<int32_t>(b) == 42; }},
      {"int abc", Param("int32, VelqoCore", "abc"),
       [](const Boxed& b) { return std::any_cast<int32_t>(b) == 0; }},
      {"Vector3", Param(kVector3, R"({"x": 1, "y": 2, "z": 3})"),
       [](const Boxed& b) {
         return std::any_cast<Vector3>(b) == Vector3{1, 2, 3};
       }},
      {"colour", Param("engine.Color, VelqoEngine", R"({"r": 1, "g": 0.5, "b": 0.25, "a": 0.5})"),
       [](const Boxed& b) {
         auto c = std::any_cast<engine::Color>(b);
         return c.r == 1 && c.g == 0.5f && c.b == 0.25f && c.a == 0.5f;
       }},
      {"bad JSON gives the default", Param(kVector3, "{x"),
       [](const Boxed& b) { return std::any_cast<Vector3>(b) == Vector3{}; }},
      {"engine object", object,
       [ref](const Boxed& b) {
         // Engine objects are boxed as a reference to the base Object, whatever type the text
         // names; casting to a reference to Transform would throw.
         return std::any_cast<engine::Ref<engine::Object>>(b).get() == ref->transform();
       }},
      {"text verbatim", Param("string, VelqoCore", R"({"x": 1})"),
       [](const Boxed& b) { return std::any_cast<std::string>(b) == R"({"x": 1})"; }},
      {"enumeration number", Param("UAnimation.RectTransformSize+Restriction, VelqoGame", "2"),
       [](const Boxed& b) {
         // Enumerations are stored by number: 2 reads as Width here, and Height is written as 1
         // further down.
         return std::any_cast<RectTransformSize::Restriction>(b) == RectTransformSize::Restriction::Width;
       }},
      {"unknown type", Param("Nope, VelqoGame", "1"), [](const Boxed& b) { return !b.has_value(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(c.check(c.param.value));
  }
  // Before-write: the stored fields from the value, which read back the same.
  FuncParam f = Param(kFloat, "");
  f.value = Boxed(0.1f);
  f.OnBeforeSerialize();
  // The float is written in its short form; widening 0.1f to a double first would give digits such
  // as 0.10000000149.
  EXPECT_EQ(f._json, "0.1");
  FuncParam v = Param(kVector3, "");
  v.value = Boxed(Vector3{0, 50, 0});
  v.OnBeforeSerialize();
  // Rebuilds from the JSON just written, so the comparison covers the full round trip.
  v.OnAfterDeserialize();
  EXPECT_EQ(std::any_cast<Vector3>(v.value), (Vector3{0, 50, 0}));
  FuncParam e = Param("UAnimation.RectTransformSize+Restriction, VelqoGame", "");
  e.value = Boxed(RectTransformSize::Restriction::Height);
  e.OnBeforeSerialize();
  EXPECT_EQ(e._json, "1");
  // Set gives one parameter of each type with its default value.
  TweenFunc set;
  const auto* moveTo = engine::TypeRegistry::Get().Find<MoveTo>();
  const auto* vector3 = engine::TypeRegistry::Get().Find<Vector3>();
  // The operation is looked up by name and exact parameter types. Set then derives the type text
  // of each parameter from the signature, which is why it must equal the text used in stored data.
  set.Set(*moveTo->FindOperation("To", std::vector<const engine::RegisteredType*>{vector3}));
  ASSERT_EQ(set.paramsCount(), 1);
  EXPECT_EQ(set.GetParam(0)._typename, kVector3);
  EXPECT_EQ(std::any_cast<Vector3>(set.GetParam(0).value), Vector3{});
}

// Applying a record looks up every call by name and exact parameter types. Calls that match
// nothing are passed over without stopping the ones after them.
TEST_F(TweenPlayerTest, CallsAreMadeByNameAndExactTypes) {
  // Two calls To: both are made in order, the second wins; GetFunc finds the first.
  auto record = Record(
      kMoveTo, {Call("To", {Param(kVector3, V3(0, 10, 0))}), Call("To", {Param(kVector3, V3(0, 20, 0))}),
                Call("To", {Param("engine.Vector2, VelqoEngine", R"({"x": 0, "y": 99})")}), Call("Nope", {}),
                Call("To", {Param("Missing.Type, VelqoGame", "")}),
                // not registered: stored data never hands an action to another tween
                Call("OnInit", {Param("UAnimation.Tween, VelqoGame", "")})});
  EXPECT_EQ(std::any_cast<Vector3>(record->GetFunc("To")->GetParam(0).value), (Vector3{0, 10, 0}));
  EXPECT_EQ(record->GetFunc("Absent"), nullptr);
  Tween* t = Tween::Make(obj)->Duration(1)->Ease(EaseFunc::Linear());
  t->set_loop(loop);
  record->ApplyTo(t);
  // All the calls of a record go to one action on the tween, so two calls To still make one
  // MoveTo.
  EXPECT_EQ(t->actionCount(), 1u);
  t->Go();
  // 70 steps of 16 ms are 1.12 s, enough for the 1 s tween to reach its end.
  Frames(70, 16);
  EXPECT_FLOAT_EQ(y(), 20);
  // A record of no action type, or of an unknown one, is skipped.
  Tween* u = Tween::Make(obj);
  // Vector3 is a known type but not an action, so it must be refused just like the unknown type on
  // the next line.
  Record("engine.Vector3, VelqoEngine", {Call("To", {})})->ApplyTo(u);
  Record("UAnimation.Gone, VelqoGame", {})->ApplyTo(u);
  EXPECT_EQ(u->actionCount(), 0u);
  // An inherited operation reaches the action through its base.
  Tween* w = Tween::Make(obj)->Duration(1);
  // The tween before left the object at y = 20; this one starts from the origin again.
  obj->transform()->set_localPosition(Vector3{});
  Record(kMoveTo, {Call("To", {Param(kVector3, V3(8, 0, 0))}), Call("OnComplete", {})})->ApplyTo(w);
  EXPECT_FLOAT_EQ(x(), 8);  // OnComplete applies the end state at once
}

// Each case plays one entry and reads the merged result from its tween. An own duration other than
// 0 wins, the preset's mode wins, delays add up, time scales multiply with an own 0 counting as 1,
// and the preset's ease is used only when the entry has none.
TEST_F(TweenPlayerTest, EntriesMergeWithTheirPreset) {
  auto preset = [](float duration, TweenMode mode, float delay, float scale) {
    TweenSerialized d;
    d._duration = duration;
    d._mode = mode;
    d._delay = delay;
    d._timeScale = scale;
    d._ease.codeImplements = true;
    // A quadratic ease differs from the fixture's linear one at the halfway point, 0.25 against
    // 0.5, which tells whose ease was taken.
    d._ease.funcLongName = "VelqoGame/UAnimation.EaseFunc/EaseInQuad";
    return TweenDataObject::Create(std::move(d));
  };
  struct Case {
    const char* what;
    float duration, delay, scale;
    TweenMode mode;
    bool ownEase;
    TweenDataObject* preset;
    float wantDuration, wantDelay, wantScale;
    TweenMode wantMode;
    // The ease of the tween evaluated at 0.5; the functions are compared by result.
    float easeAtHalf;
    // What the entry itself reports as its scale, before the preset's factor: a stored 0 reads as
    // 1.
    float scaleReads;
  };
  const Case cases[] = {
      {"own 0 takes the preset's 2 s", 0, 0, 1, TweenMode::Once, true, preset(2, TweenMode::Once, 0, 1), 2, 0,
       1, TweenMode::Once, 0.5f, 1},
      {"own 0.5 s", 0.5f, 0, 1, TweenMode::Once, true, preset(2, TweenMode::Once, 0, 1), 0.5f, 0, 1,
       TweenMode::Once, 0.5f, 1},
      {"own Loop, preset Once", 1, 0, 1, TweenMode::Loop, true, preset(1, TweenMode::Once, 0, 1), 1, 0, 1,
       TweenMode::Once, 0.5f, 1},
      {"delays add", 1, 0.2f, 1, TweenMode::Once, true, preset(1, TweenMode::Once, 0.3f, 1), 1, 0.5f, 1,
       TweenMode::Once, 0.5f, 1},
      {"scale 0 reads 1 times the preset's 2", 1, 0, 0, TweenMode::Once, true,
       preset(1, TweenMode::Once, 0, 2), 1, 0, 2, TweenMode::Once, 0.5f, 1},
      {"no own ease: the preset's", 1, 0, 1, TweenMode::Once, false, preset(1, TweenMode::Once, 0, 1), 1, 0,
       1, TweenMode::Once, 0.25f, 1},
      {"no preset: all own", 3, 0.1f, 0, TweenMode::PingPong, false, nullptr, 3, 0.1f, 1, TweenMode::PingPong,
       0.5f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TweenPlayer* p = NewPlayer();
    auto e = p->GetTweenPlayerInternal(0);
    e->_duration = c.duration;
    e->_delay = c.delay;
    e->_timeScale = c.scale;
    e->_mode = c.mode;
    // An empty ease counts as having none, which lets the preset's come through.
    if (!c.ownEase) e->_ease = {};
    e->_tweenInheritedData = engine::Ref<TweenDataObject>(c.preset);
    p->Play();
    // The tween exists only once the entry plays, so this has to follow Play.
    Tween* t = e->tween();
    ASSERT_TRUE(t);
    EXPECT_FLOAT_EQ(t->duration(), c.wantDuration);
    // Read before any frame passes, because the remaining delay counts down as the tween steps.
    // For example, an own 0.2 and a preset's 0.3 read 0.5 here.
    EXPECT_FLOAT_EQ(t->delaySeconds(), c.wantDelay);
    EXPECT_FLOAT_EQ(t->timeScale(), c.wantScale);
    EXPECT_EQ(t->mode(), c.wantMode);
    EXPECT_FLOAT_EQ(t->easeFunc()(0.5f), c.easeAtHalf);
    EXPECT_FLOAT_EQ(e->timeScale(), c.scaleReads);
    EXPECT_EQ(e->hasInheritedTweenData(), c.preset != nullptr);
    // All cases share one target object, so each run is stopped before the next begins.
    p->StopAll();
  }
}

// The preset's calls are applied first and the entry's after them. Both records name MoveTo and so
// meet in one action, where the last call To decides.
TEST_F(TweenPlayerTest, TheEntrysOwnCallsOverrideThePresets) {
  TweenSerialized d;
  d._duration = 1;
  d._actions.push_back(MoveToY(100));
  TweenPlayer* p = NewPlayer();
  auto e = p->GetTweenPlayerInternal(0);
  e->_tweenInheritedData = engine::Ref<TweenDataObject>(TweenDataObject::Create(std::move(d)));
  e->AddAction(MoveToY(50));
  p->Play();
  // One action, not two: the entry's record reused the MoveTo that the preset's record had added.
  EXPECT_EQ(e->tween()->actionCount(), 1u);
  Frames(70, 16);
  EXPECT_FLOAT_EQ(y(), 50);
  EXPECT_EQ(e->tween(), nullptr);  // a Once run ends with its tween
}

// A forward play fires the stored event and then the script callback, both at its start and at its
// completion. A backward play fires none of the four.
TEST_F(TweenPlayerTest, ForwardPlaysFireStartAndCompletionBackwardPlaysNone) {
  TweenPlayer* p = NewPlayer();
  auto e = p->GetTweenPlayerInternal(0);
  // The start must be heard before these 0.5 s have passed, which shows that the player fires it
  // and not the tween's own start.
  e->_delay = 0.5f;
  e->AddAction(MoveToY(10));
  std::vector<std::string> trace;
  e->_startEvent.AddListener([&] { trace.push_back("start event"); });
  e->_completeEvent.AddListener([&] {
    // The entry still holds its tween, and the tween is still bound to the loop, while the
    // completion event runs. A listener may therefore use it; it is cleared afterwards.
    trace.push_back(std::string("complete event, bound ") + (e->tween()->IsUnBinding(loop) ? "no" : "yes"));
  });
  p->SetStartCallBack(0, [&] { trace.push_back("start callback"); });
  // Set by name here and by index above; both reach the same entry.
  p->SetCompleteCallBack("e0", [&] { trace.push_back("complete callback"); });
  p->Play();
  EXPECT_EQ(trace, (std::vector<std::string>{"start event", "start callback"}));  // before the delay
  // 110 steps of 16 ms are 1.76 s, past the 0.5 s delay and the 1 s duration.
  Frames(110, 16);
  EXPECT_EQ(trace, (std::vector<std::string>{"start event", "start callback", "complete event, bound yes",
                                             "complete callback"}));
  EXPECT_EQ(e->tween(), nullptr);

  trace.clear();
  p->PlayInverse(0);
  ASSERT_TRUE(e->tween());
  // Playing backwards is a negative time scale on an ordinary tween.
  EXPECT_FLOAT_EQ(e->tween()->timeScale(), -1);
  Frames(110, 16);
  EXPECT_TRUE(trace.empty());
  EXPECT_FLOAT_EQ(y(), 10);  // backwards from the end state: 10, captured at Go, back to 10

  // Bad index or name: nothing.
  p->Play(5);
  p->Play(-1);
  p->Play("nobody");
  p->PlayInverse("nobody");
  p->Stop(9);
  EXPECT_EQ(p->GetTweenPlayerInternal(3), nullptr);
  EXPECT_EQ(p->GetTweenPlayerInternalByName("E0"), nullptr);
}

// A second Play replaces the running tween with a new one, which captures the current position as
// its start and takes the full duration again.
TEST_F(TweenPlayerTest, ReplayingContinuesFromWhereTheObjectIs) {
  TweenPlayer* p = NewPlayer();
  auto e = p->GetTweenPlayerInternal(0);
  e->AddAction(Record(kMoveTo, {Call("To", {Param(kVector3, V3(100, 0, 0))})}));
  p->Play();
  // A weak reference: it reads null once the tween is destroyed, where a plain pointer would
  // dangle.
  engine::Ref<Tween> first(e->tween());
  Frames(31, 16);  // 0.496 s
  const float mid = x();
  EXPECT_NEAR(mid, 49.6f, 0.5f);
  p->Play();
  EXPECT_NE(e->tween(), first.get());
  Step(16);
  // The replaced tween is gone once a frame has passed.
  EXPECT_FALSE(first.get());
  Frames(30, 16);
  // 1 + 30 steps of 16 ms are again 0.496 s. From about 49.6 the rest is 50.4, so x is near 49.6 +
  // 50.4 x 0.496 = 74.6.
  EXPECT_NEAR(x(), mid + (100 - mid) * 0.496f, 0.5f);
}

// Autoplay happens once, on the first frame of the player; switching the object off stops the
// entry, and switching it on again does not restart it.
TEST_F(TweenPlayerTest, AutoplayRunsOnTheFirstFrameOnlyAndDisableStops) {
  SceneObject* holder = SceneObject::Create("holder");
  auto e = std::make_shared<TweenPlayerInternal>();
  e->_target = engine::Ref<SceneObject>(obj);
  e->_autoPlay = true;
  e->_destroyWhenDisable = true;
  // A looping tween never completes by itself, so its disappearance below can only come from the
  // disable.
  e->_mode = TweenMode::Loop;
  e->AddAction(MoveToY(10));
  TweenPlayer* p = holder->AddComponent<TweenPlayer>();
  // Entries may still be added after the component is created, as long as no frame has passed.
  p->_tweenPlayerList.push_back(e);
  EXPECT_EQ(e->tween(), nullptr);
  Step(16);
  ASSERT_NE(e->tween(), nullptr);
  holder->SetActive(false);
  // Checked without a step between: the disable stops the entry at once.
  EXPECT_EQ(e->tween(), nullptr);
  holder->SetActive(true);
  Frames(3);
  EXPECT_EQ(e->tween(), nullptr);
  EXPECT_EQ(Tween::GetAnimtions(obj).size(), 0u);
  // Destroying the player stops its entries and drops their callbacks.
  p->Play();
  p->SetCompleteCallBack(0, [] {});
  engine::Destroy(p);
  // The destruction is carried out by this frame. The test's own shared pointer keeps the entry
  // alive, so it can still be read afterwards.
  Step(16);
  EXPECT_EQ(e->tween(), nullptr);
  // An emptied callback lets go of whatever it had captured.
  EXPECT_FALSE(static_cast<bool>(e->_onTweenComplete));
}

// Script values overwrite the stored parameters of an entry, so they last for later plays and not
// only for the next one. The record is found by a part of its type text and the call by its name,
// and the first match of each is taken.
TEST_F(TweenPlayerTest, ScriptValuesOverwriteTheFirstMatchingCall) {
  TweenPlayer* p = NewPlayer();
  auto e = p->GetTweenPlayerInternal(0);
  e->AddAction(Record("UAnimation.Fade, VelqoGame", {Call("To", {Param(kFloat, "0.5")})}));
  e->AddAction(Record(
      kMoveTo, {Call("To", {Param(kVector3, V3(0, 10, 0))}), Call("To", {Param(kVector3, V3(0, 20, 0))})}));
  // Index 1, because the Fade record was added first.
  auto moveRecord = e->GetAction(1);
  auto valueOf = [&](int call) {
    return std::any_cast<Vector3>(moveRecord->GetFunc(call).GetParam(0).value);
  };

  // By substring of the type text; the first call of the name; extra values ignored.
  p->SetActionFuncParam("e0", "MoveTo", "To", {Boxed(Vector3{0, 50, 0}), Boxed(1.0)});
  EXPECT_EQ(valueOf(0), (Vector3{0, 50, 0}));
  EXPECT_EQ(valueOf(1), (Vector3{0, 20, 0}));
  // With the second call left in, y would end at 20, since the last call To wins; removing it lets
  // the overwritten value show.
  moveRecord->_funcs.pop_back();
  p->Play();
  Frames(70, 16);
  EXPECT_FLOAT_EQ(y(), 50);
  // Kept for later plays.
  obj->transform()->set_localPosition(Vector3{});
  p->Play();
  Frames(70, 16);
  EXPECT_FLOAT_EQ(y(), 50);
  // No values: nothing changes; an unknown name, type or call: nothing.
  p->SetActionFuncParam("e0", "MoveTo", "To", {});
  p->SetActionFuncParam("nobody", "MoveTo", "To", {Boxed(Vector3{})});
  p->SetActionFuncParam("e0", "Circle", "To", {Boxed(Vector3{})});
  e->SetActionFuncParam("MoveTo", "From", {Boxed(Vector3{})});
  EXPECT_EQ(valueOf(0), (Vector3{0, 50, 0}));
  // Numbers convert between the numeric types.
  e->SetActionFuncParam("Fade", "To", {Boxed(int64_t{1})});
  EXPECT_EQ(std::any_cast<float>(e->GetAction(0)->GetFunc(0).GetParam(0).value), 1.0f);

  // A misfit leaves the stored value; the call is skipped at play with one warning.
  e->SetActionFuncParam("MoveTo", "To", {Boxed(Vector2{1, 2})});
  EXPECT_EQ(valueOf(0), (Vector3{0, 50, 0}));
  obj->transform()->set_localPosition(Vector3{});
  log.Clear();
  p->Play();
  Frames(70, 16);
  // y stays at 0 although 50 is still stored, which shows that the call was not made.
  EXPECT_FLOAT_EQ(y(), 0);
  EXPECT_EQ(log.Count(engine::LogType::Warning), 1u);
  // The warning names the type and the method joined by a dot.
  EXPECT_TRUE(log.Contains(engine::LogType::Warning, "UAnimation.MoveTo.To"));
  // A fitting value again clears it.
  e->SetActionFuncParam("MoveTo", "To", {Boxed(Vector3{0, 7, 0})});
  p->Play();
  Frames(70, 16);
  EXPECT_FLOAT_EQ(y(), 7);
}

// Covers settings that reach every entry of a player, then events that come from a preset.
// Playing, rescaling and stopping all act on the tweens alive at that moment.
TEST_F(TweenPlayerTest, TimeScaleDurationAndPresetEvents) {
  TweenPlayer* p = NewPlayer(2);
  auto a = p->GetTweenPlayerInternal(0);
  auto b = p->GetTweenPlayerInternal(1);
  a->AddAction(MoveToY(10));
  b->AddAction(MoveToY(10));
  p->Play(0);
  p->PlayInverse(1);
  p->SetTimeScale(3);
  EXPECT_FLOAT_EQ(a->tween()->timeScale(), 3);
  // The new scale replaces the -1 of the backward run and is not multiplied with it, or this would
  // read -3.
  EXPECT_FLOAT_EQ(b->tween()->timeScale(), 3);  // the backwards run turns forwards
  p->SetTimeScale(3);
  p->StopAll();
  EXPECT_EQ(a->tween(), nullptr);

  p->Play_Duration(1.5f);
  EXPECT_FLOAT_EQ(a->tween()->duration(), 1.5f);
  // A plain Play keeps the 1.5 s, so the duration given before was stored in the entry.
  p->Play();
  EXPECT_FLOAT_EQ(a->tween()->duration(), 1.5f);
  p->StopAll();

  TweenSerialized d;
  auto hit = std::make_shared<TweenEventSender>();
  hit->_eventName = "hit";
  hit->_time = 0.5f;
  auto miss = std::make_shared<TweenEventSender>();
  miss->_eventName = "miss";
  miss->_time = 0.25f;
  // Preset events only carry a name and a time; what they do depends on the listeners of the entry
  // that plays them.
  d._events = {miss, hit};
  a->_tweenInheritedData = engine::Ref<TweenDataObject>(TweenDataObject::Create(std::move(d)));
  // Puts the entry back to normal speed, so that the event times can be read as seconds.
  a->_timeScale = 1;
  std::vector<std::string> heard;
  a->AddEventListener(
      "hit", [&](std::shared_ptr<TweenEventSender> s) { heard.push_back("first " + s->eventName()); });
  // A second listener for the same name takes the place of the first, which is why no line with
  // "first" is expected.
  a->AddEventListener("hit", [&](std::shared_ptr<TweenEventSender> s) {
    heard.push_back(s->eventName() + " at " + std::to_string(s->time()));
  });
  // An event added to the entry itself runs its action directly and needs no listener.
  a->AddEvent(0.75f, [&] { heard.push_back("own"); });
  p->Play();
  // 1.12 s pass both 0.5 and 0.75. The event at 0.25 passes too but has no listener, so nothing is
  // heard from it.
  Frames(70, 16);
  EXPECT_EQ(heard, (std::vector<std::string>{"hit at 0.500000", "own"}));
}

// Takes the same data the long way: JSON files, the packer, a bundle on disk, a loaded template
// and a copy of it. The preset moves the face to y = 100 over 2 s while the entry's own record
// scales it to 2.
TEST_F(TweenPlayerTest, APlayerFromATemplateWithAPresetFromABundle) {
  const auto work = tempDir();
  // Duration and time scale are 0, so both fall back to the merged defaults. The target is a
  // reference to the child's id, and the preset is named by its asset path.
  WriteText(work / "player.json", R"({"name": "Card", "children": [{"name": "face", "id": "face"}],
    "components": [{"type": "TweenPlayer", "fields": {"_tweenPlayerList": [{
      "_name": "pop", "_duration": 0, "_timeScale": 0, "_target": {"ref": "face"},
      "_tweenInheritedData": {"asset": "Assets/Tween/pop.asset", "type": "SettingsAsset"},
      "_actions": [{"_typename": "UAnimation.ScaleTo, VelqoGame", "_funcs": [
        {"_funcName": "To", "_params": [{"_typename": "engine.Vector3, VelqoEngine", "_json": "{\"x\": 2, \"y\": 2, \"z\": 2}"}]}]}]
    }]}}]})");
  // The action names a module that does not exist, so it also checks that type texts from packed
  // data go through the fallback modules.
  WriteText(work / "content.json", R"({"bundles": [{"name": "tweens", "assets": [
    {"path": "Assets/Tween/pop.asset", "type": "settings", "class": "UAnimation.TweenDataObject", "json": {"tweenData": {
      "_duration": 2, "_mode": 0,
      "_ease": {"codeImplements": true, "funcLongName": "VelqoGame/UAnimation.EaseFunc/EaseLinear"},
      "_actions": [{"_typename": "UAnimation.MoveTo, Assembly-CSharp", "_funcs": [
        {"_funcName": "To", "_params": [{"_typename": "engine.Vector3, VelqoEngine", "_json": "{\"x\": 0, \"y\": 100, \"z\": 0}"}]}]}],
      "_events": [{"_time": 1, "_eventName": "half"}]}}},
    {"path": "Assets/Tween/Card.prefab", "type": "template", "file": "player.json"}]}]})");
  std::string out;
  // The packer writes into the package content folder, where the bundle is then found by its bare
  // name. Its output is printed if it does not return 0.
  ASSERT_EQ(
      RunPacker({"bundles", (work / "content.json").string(), engine::Folders::Get().packageContent.string()},
                &out),
      0)
      << out;
  engine::Bundle* bundle = engine::Bundle::LoadFromFile("tweens");
  ASSERT_TRUE(bundle);
  auto* prefab = dynamic_cast<engine::TemplateAsset*>(
      bundle->LoadAsset("Assets/Tween/Card.prefab", engine::TypeOf<engine::TemplateAsset>()));
  ASSERT_TRUE(prefab && prefab->GetTemplate());
  SceneObject* card = engine::Instantiate(*prefab->GetTemplate());
  ASSERT_TRUE(card);
  // Unresolved type texts log an error, so a count of 0 shows that every type in both files was
  // found.
  EXPECT_EQ(log.Count(engine::LogType::Error), 0u);
  TweenPlayer* p = card->GetComponent<TweenPlayer>();
  ASSERT_TRUE(p);
  auto e = p->GetTweenPlayerInternalByName("pop");
  ASSERT_TRUE(e && e->hasInheritedTweenData());
  SceneObject* face = card->transform()->Find("face")->sceneObject();
  // The reference must point into the new copy and not at the child in the template.
  EXPECT_EQ(e->_target.get(), face);
  // The entry's own 0 gives way to the preset's 2 s.
  EXPECT_FLOAT_EQ(e->preferDuration(), 2);
  int halves = 0;
  // Has to be added before the play, which would otherwise pass the event at 1 s unheard.
  e->AddEventListener("half", [&](std::shared_ptr<TweenEventSender>) { ++halves; });
  p->Play("pop");
  // 130 frames of 16 ms are 2.08 s, just past the 2 s of the preset. Each frame is below the 30 ms
  // cap and counts in full.
  Frames(130, 16);
  EXPECT_FLOAT_EQ(face->transform()->localPosition().y, 100);
  EXPECT_FLOAT_EQ(face->transform()->localScale().x, 2);
  EXPECT_EQ(halves, 1);
  EXPECT_EQ(e->tween(), nullptr);
}

}  // namespace
