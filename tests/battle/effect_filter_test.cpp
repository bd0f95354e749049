// Effect throttles placed from templates and called by their designer events, on the manual
// real-time clock: the sliding window per key with its unit, interval and space rules, a queue
// shared by filters of one key, and the window running on while the battle clock stands still.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle/effect_filter.h"
#include "battle/ubattle.h"
#include "engine/scene/template.h"
#include "lua/object_cache.h"
#include "support/engine_fixture.h"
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

class EffectFilterTest : public EngineTest {
 protected:
  void TearDown() override {
    if (UBattle* b = UBattle::INSTANCE()) b->Destroy();
    UBattleEffectFilter::ClearAll();
    ObjectCache::ResetForTest();
    EngineTest::TearDown();
  }
  SceneObject* Make(const json& t) {
    auto tpl = engine::Template::Parse(t.dump(), t.value("name", "t"));
    EXPECT_TRUE(tpl) << t.dump();
    templates.push_back(tpl);
    return tpl ? engine::Instantiate(*tpl) : nullptr;
  }
  // A throttle whose answers are appended to heard as "ok" or "no".
  UBattleEffectFilter* Filter(json fields) {
    SceneObject* o = Make(FilterObject("f" + std::to_string(templates.size()), std::move(fields)));
    if (!o) return nullptr;
    auto* ev = o->GetComponent<UIEvent>();
    ev->AddEventListener(
        UIEventType::OnSuccess, [this] { heard += "ok "; }, true);
    ev->AddEventListener(
        UIEventType::OnFailed, [this] { heard += "no "; }, true);
    return o->GetComponent<UBattleEffectFilter>();
  }
  // The designer event asks the filter, as an effect template's does.
  std::string Ask(UBattleEffectFilter* f) {
    heard.clear();
    f->sceneObject()->GetComponent<UIEvent>()->FireUIEvent(std::string("check"));
    return heard;
  }
  std::vector<std::shared_ptr<engine::Template>> templates;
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

}  // namespace
