// Effect throttles placed from templates and called by their designer events, on the manual
// real-time clock: the sliding window per key with its unit, interval and space rules, a queue
// shared by filters of one key, and the window running on while the battle clock stands still;
// the per-unit limit counted in the start unit's box and given back when the effect ends.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle/effect_filter.h"
#include "battle/ubattle.h"
#include "battle/ubattle_effect.h"
#include "battle/ubattle_unit.h"
#include "engine/scene/template.h"
#include "lua/object_cache.h"
#include "support/engine_fixture.h"
#include "tests/battle/battle_fixture.h"
#include "ui/ui_event.h"

using namespace velqo::test;
using engine::SceneObject;
using nlohmann::json;

namespace {

json Ref(const std::string& id) { return {{"ref", id}}; }

// A throttle object: a UIEvent whose entry "check" calls the filter's Check, and the filter with
// the given fields.
json FilterObject(const std::string& name, json fields) {
  fields["uiEvent"] = Ref(name + "ev");
  json list = json::array(
      {{{"_eventType", 19},
        {"_eventName", "check"},
        {"_evt", {{{"target", Ref(name)}, {"type", "UBattleEffectFilter"}, {"method", "Check"}}}}},
       {{"_eventType", 24}},
       {{"_eventType", 25}}});
  return {{"name", name},
          {"components",
           {{{"type", "UIEvent"}, {"id", name + "ev"}, {"fields", {{"_uiEvents", {{"_eventList", list}}}}}},
            {{"type", "UBattleEffectFilter"}, {"id", name}, {"fields", fields}}}}};
}

class EffectFilterTest : public BattleFixture {
 protected:
  // Appends the object's answers to heard as "ok" or "no".
  void Listen(SceneObject* o) {
    auto* ev = o->GetComponent<UIEvent>();
    ev->AddEventListener(
        UIEventType::OnSuccess, [this] { heard += "ok "; }, true);
    ev->AddEventListener(
        UIEventType::OnFailed, [this] { heard += "no "; }, true);
  }
  // A throttle whose answers reach heard.
  UBattleEffectFilter* Filter(json fields) {
    SceneObject* o = Make(FilterObject("f" + std::to_string(templates.size()), std::move(fields)));
    if (!o) return nullptr;
    Listen(o);
    return o->GetComponent<UBattleEffectFilter>();
  }
  // The designer event asks the filter, as an effect template's does.
  std::string Ask(UBattleEffectFilter* f) {
    heard.clear();
    f->sceneObject()->GetComponent<UIEvent>()->FireUIEvent(std::string("check"));
    return heard;
  }
  std::string heard;
};

TEST_F(EffectFilterTest, WindowRules) {
  // Effects without an effect component are placed at their own object's position.
  struct Query {
    double afterMs;  // real time advanced before the check
    int filter;      // index into the case's filters
    float x;         // the object's x
    const char* heard;
  };
  struct Case {
    const char* what;
    std::vector<json> filters;
    std::vector<Query> asks;
    size_t queued;  // entries left in the key's queue
  } cases[] = {
      {"defaults: one per second",
       {{{"key", 5}}},
       {{0, 0, 0, "ok "}, {500, 0, 0, "no "}, {600, 0, 0, "ok "}},
       1},
      {"space 0.5: a full queue admits an effect 0.6 away in x, not one 0.4 away",
       {{{"key", 5}, {"checkPositionSpace", 0.5}}},
       {{0, 0, 0, "ok "}, {10, 0, 0.6f, "ok "}, {10, 0, 0.4f, "no "}, {10, 0, -0.6f, "ok "}},
       3},
      {"interval 0.2: older entries stop counting but stay queued",
       {{{"key", 5}, {"checkInterval", 0.2}}},
       {{0, 0, 0, "ok "}, {300, 0, 0, "ok "}, {100, 0, 0, "no "}, {250, 0, 0, "ok "}},
       3},
      {"three at once",
       {{{"key", 5}, {"checkMaxCount", 3}}},
       {{0, 0, 0, "ok "}, {1, 0, 0, "ok "}, {1, 0, 0, "ok "}, {1, 0, 0, "no "}, {1000, 0, 0, "ok "}},
       1},
      {"key 0 fires nothing and records nothing", {{{"key", 0}}}, {{0, 0, 0, ""}, {1, 0, 0, ""}}, 0},
      {"one queue per key, each filter with its own settings",
       {{{"key", 5}}, {{"key", 5}, {"checkMaxCount", 2}}, {{"key", 5}, {"checkPositionSpace", 0.5}}},
       {{0, 0, 0, "ok "},
        {10, 1, 0, "ok "},
        {10, 0, 0, "no "},
        {10, 1, 0, "no "},
        {10, 2, 3, "ok "},
        {10, 2, 0, "no "}},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<UBattleEffectFilter*> filters;
    for (const json& fields : c.filters) filters.push_back(Filter(fields));
    for (const auto& f : filters) ASSERT_TRUE(f);
    for (size_t i = 0; i < c.asks.size(); ++i) {
      const auto& a = c.asks[i];
      rt().AdvanceClock(a.afterMs);
      filters[a.filter]->transform()->set_position({a.x, 7, 0});
      EXPECT_EQ(Ask(filters[a.filter]), a.heard) << "check " << i;
    }
    const auto it = UBattleEffectFilter::AllFilters.find(filters[0]->key);
    EXPECT_EQ(it == UBattleEffectFilter::AllFilters.end() ? 0u : it->second.size(), c.queued);
    for (auto* f : filters) engine::Destroy(f->sceneObject());
    UBattleEffectFilter::ClearAll();
  }
}

TEST_F(EffectFilterTest, WindowRunsWhileTheBattleStandsStill) {
  SceneObject* battle = Make({{"name", "battle"},
                              {"components",
                               {{{"type", "GameLoop"}, {"id", "loop"}},
                                {{"type", "UBattle"}, {"fields", {{"looper", Ref("loop")}}}}}}});
  ASSERT_TRUE(battle);
  battle->GetComponent<UBattle>()->Init([](int, int) { return 0; });
  rt().set_timeScale(0);
  UBattleEffectFilter* f = Filter({{"key", 9}});
  ASSERT_TRUE(f);
  EXPECT_EQ(Ask(f), "ok ");
  Frames(30, 20);
  EXPECT_EQ(UBattle::LOOPER()->msGameTime, 0);
  EXPECT_EQ(Ask(f), "no ");
  Frames(30, 20);
  EXPECT_EQ(Ask(f), "ok ");
  EXPECT_FLOAT_EQ(f->nowTime, static_cast<float>(rt().realtimeSinceStartup()));
}

// A battle unit at x with bones "missile" and "body", and an effect box when asked.
json UnitObject(const std::string& name, float x, bool withBox) {
  json fields = json::object();
  json comps = {{{"type", "UBones"}}};
  if (withBox) {
    comps.push_back({{"type", "UBattleUnitEffectBox"}, {"id", name + "box"}});
    fields["uEffectBox"] = Ref(name + "box");
  }
  comps.push_back({{"type", "UBattleUnit"}, {"fields", fields}});
  return {{"name", name},
          {"transform", {{"position", {x, 0, 0}}}},
          {"components", comps},
          {"children",
           {{{"name", "bones"},
             {"children",
              {{{"name", "missile"}}, {{"name", "body"}, {"transform", {{"position", {0, 1, 0}}}}}}}}}}};
}

// An effect whose start asks the throttle of `type` (and whose end and release give back, for the
// unit throttle); the throttle's answers go to the same UIEvent.
json EffectObject(const std::string& name, const std::string& type, json fields, bool withEffect = true) {
  auto call = [&](const char* method) {
    return json::array({{{"target", Ref(name + "f")}, {"type", type}, {"method", method}}});
  };
  json list = json::array(
      {{{"_eventType", 15}, {"_evt", call("Check")}}, {{"_eventType", 24}}, {{"_eventType", 25}}});
  if (type == "UBattleUnitEffectFilter") {
    list.push_back({{"_eventType", 16}, {"_evt", call("Remove")}});
    list.push_back({{"_eventType", 20}, {"_evt", call("Remove")}});
  }
  fields["uiEvent"] = Ref(name + "ev");
  if (withEffect) fields["uEffect"] = Ref(name);
  return {{"name", name},
          {"components",
           {{{"type", "UIEvent"}, {"id", name + "ev"}, {"fields", {{"_uiEvents", {{"_eventList", list}}}}}},
            {{"type", "UBattleEffect"}, {"id", name}, {"fields", {{"uiEvent", Ref(name + "ev")}}}},
            {{"type", type}, {"id", name + "f"}, {"fields", fields}}}}};
}

class ThrottledEffects : public EffectFilterTest {
 protected:
  void SetUp() override {
    units =
        Make({{"name", "units"},
              {"children",
               {UnitObject("A", 0, true), UnitObject("B", 5, false), UnitObject("C", 9, false),
                UnitObject("D", 2, false), UnitObject("U7", 20, false), UnitObject("U8", 20.2f, false)}}});
    ASSERT_TRUE(units);
    const std::pair<const char*, int> ids[] = {{"A", 10}, {"B", 20}, {"C", 30},
                                               {"D", 40}, {"U7", 7}, {"U8", 8}};
    for (const auto& [n, id] : ids) Unit(n)->set_unitId(id);
  }
  UBattleUnit* Unit(const std::string& name) {
    return units->transform()->Find(name)->sceneObject()->GetComponent<UBattleUnit>();
  }
  UBattleEffect* Effect(const std::string& type, json fields, bool withEffect = true) {
    SceneObject* o =
        Make(EffectObject("fx" + std::to_string(templates.size()), type, std::move(fields), withEffect));
    if (!o) return nullptr;
    Listen(o);
    return o->GetComponent<UBattleEffect>();
  }
  std::string Fire(UBattleEffect* e, const std::string& from, const std::string& to) {
    heard.clear();
    e->Fire(Unit(from), Unit(to), 1000, "");
    return heard;
  }
  SceneObject* units = nullptr;
};

TEST_F(ThrottledEffects, WindowCountsOnlyTheSameTargetUnit) {
  UBattleEffect* e = Effect("UBattleEffectFilter", {{"key", 4}, {"checkMaxCount", 3}, {"isCheckUnit", true}});
  ASSERT_TRUE(e);
  const std::pair<const char*, const char*> fires[] = {{"U7", "ok "}, {"U7", "ok "}, {"U7", "ok "},
                                                       {"U7", "no "}, {"U8", "ok "}, {"U8", "ok "}};
  for (const auto& [to, expected] : fires) {
    rt().AdvanceClock(10);
    EXPECT_EQ(Fire(e, "A", to), expected) << to;
  }
  const auto& q = UBattleEffectFilter::AllFilters[4];
  ASSERT_EQ(q.size(), 5u);
  EXPECT_EQ(q[3].unitId, 8);
  EXPECT_FLOAT_EQ(q[3].position.x, 20.2f);  // the end unit's body bone
  EXPECT_FLOAT_EQ(q[3].position.y, 1);
}

TEST_F(ThrottledEffects, UnitLimitIsGivenBackOncePerAcceptedCheck) {
  const json fields = {{"key", 3}, {"maxCount", 2}};
  std::vector<UBattleEffect*> fx;
  for (int i = 0; i < 6; ++i) fx.push_back(Effect("UBattleUnitEffectFilter", fields));
  for (auto* e : fx) ASSERT_TRUE(e);
  UBattleUnitEffectBox* box = Unit("A")->uEffectBox.get();
  struct Op {
    int effect;
    const char* to;  // none: the effect ends (its end and its release both give back)
    const char* heard;
    int towardB, towardC;  // A's running counts afterwards
  } ops[] = {
      {0, "B", "ok ", 1, 0},  {1, "B", "ok ", 2, 0},  {2, "B", "no ", 2, 0},
      {3, "C", "ok ", 2, 1},  {2, nullptr, "", 2, 1},  // a rejected effect holds nothing
      {0, nullptr, "", 1, 1},                          // given back once, not twice
      {4, "B", "ok ", 2, 1},  {5, "B", "no ", 2, 1},  {3, nullptr, "", 2, 0},
  };
  for (const Op& op : ops) {
    SCOPED_TRACE(std::to_string(op.effect) + (op.to ? op.to : " ends"));
    if (op.to) {
      EXPECT_EQ(Fire(fx[op.effect], "A", op.to), op.heard);
    } else {
      heard.clear();
      fx[op.effect]->Stop(true);
      EXPECT_EQ(heard, op.heard);
    }
    EXPECT_EQ(box->effectBox["20_3"], op.towardB);
    EXPECT_EQ(box->effectBox["30_3"], op.towardC);
  }
  auto* f = fx[4]->sceneObject()->GetComponent<UBattleUnitEffectFilter>();
  EXPECT_EQ(f->realKey, "20_3");
  EXPECT_EQ(fx[5]->sceneObject()->GetComponent<UBattleUnitEffectFilter>()->realKey, "");
}

TEST_F(ThrottledEffects, UnitLimitWithoutItsPartsDoesNothing) {
  struct Case {
    const char* what;
    json fields;
    bool withEffect;
    const char* from;  // none: fired from a scene object
  } cases[] = {
      {"no effect", {{"key", 3}, {"maxCount", 2}}, false, "A"},
      {"no start unit", {{"key", 3}, {"maxCount", 2}}, true, nullptr},
      {"no effect box", {{"key", 3}, {"maxCount", 2}}, true, "D"},
      {"key 0", {{"key", 0}, {"maxCount", 2}}, true, "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UBattleEffect* e = Effect("UBattleUnitEffectFilter", c.fields, c.withEffect);
    ASSERT_TRUE(e);
    auto* f = e->sceneObject()->GetComponent<UBattleUnitEffectFilter>();
    heard.clear();
    if (c.from)
      e->Fire(Unit(c.from), Unit("B"), 1000, "");
    else
      e->Fire(units, Unit("B"), 1000, "");
    e->Stop(true);
    EXPECT_EQ(heard, "");
    EXPECT_EQ(f->realKey, "");
    EXPECT_TRUE(Unit("A")->uEffectBox->effectBox.empty());
  }
}

}  // namespace
