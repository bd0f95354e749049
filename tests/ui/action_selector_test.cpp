// Action selectors with a recording action kind: the parameter rule, direct and staged play, the
// wait handle, way names and a selector authored in a template.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/base/console.h"
#include "engine/base/scene_object.h"
#include "engine/scene/stored_kinds.h"
#include "engine/scene/template.h"
#include "support/engine_fixture.h"
#include "ui/action_selector.h"

using namespace velqo::test;
using engine::SceneObject;

namespace {

// Record of what has played, in order, which the tests read instead of return values. RecordAction
// appends one text for each Play, and Played() hands the texts over and empties the record, so an
// expectation covers just what has run since the previous drain. Tests build their ways with Make
// or by hand, drive Select, release or cancel the handle they get in onStartSelect, and call Step
// where the selector must wait for a frame.
std::vector<std::string> g_played;

// Notes "<tag>(<param>)" when played.
class RecordAction : public BaseAction {
 public:
  RecordAction() = default;
  explicit RecordAction(std::string t) : tag(std::move(t)) {}
  void Play(SceneObject* target, const std::string& param) override {
    // A null target adds a suffix that no expected text contains, so the plain comparisons also
    // check that a target was passed.
    g_played.push_back(tag + "(" + param + ")" + (target ? "" : " no target"));
  }
  std::string tag;
};

// Counts the persistent calls that reach it.
class PlayCounter : public engine::Component {
 public:
  void Add(int n) { count += n; }
  int count = 0;
};

// Makes both classes reachable by name for the template test: its JSON names RecordAction as a
// stored kind behind BaseAction, and a persistent call finds Add on PlayCounter.
const engine::Registrar kRegister([] {
  engine::RegisterKind<BaseAction, RecordAction>("RecordAction").Field("tag", &RecordAction::tag);
  engine::Register<PlayCounter>("PlayCounter")
      .Field("count", &PlayCounter::count)
      .Method("Add", &PlayCounter::Add);
});

class ActionSelectorTest : public EngineTest {
 protected:
  // The record is global and outlives a fixture, so texts left undrained by an earlier test must
  // be dropped here.
  void SetUp() override { g_played.clear(); }

  // A selector on an active object with ways given as (name, needs the handle, action tags).
  ActionSelector* Make(const std::vector<std::pair<std::string, bool>>& ways) {
    // Each way gets one action tagged with the way's own name, so a played "staged()" tells which
    // way ran and that its parameter was empty.
    auto* s = SceneObject::Create("Selector")->AddComponent<ActionSelector>();
    for (const auto& [name, wait] : ways) {
      const auto& way = s->wayList()->AddNewActionWay();
      way->name = name;
      way->isNeedWaitOrCancel = wait;
      way->AddAction(std::make_shared<RecordAction>(name));
    }
    return s;
  }
  std::vector<std::string> Played() { return std::exchange(g_played, {}); }
};

// The test tags its actions by index, so "1(y)" in played means that the second action received
// "y".
struct ParamCase {
  const char* name;
  std::string param;
  std::vector<std::string> paramList;
  int actions;
  std::vector<std::string> played;
};

// Action i takes entry i of _paramList, or an empty text when the list is shorter. The first
// action alone falls back to param when its entry is missing or empty. With param "x" and list
// {"a"}, three actions get "a", "" and "", and param goes unused; with {"", "y"}, two actions get
// "x" and "y".
TEST_F(ActionSelectorTest, ParameterRule) {
  const std::vector<ParamCase> cases = {
      {"an empty list gives the first action param", "x", {}, 2, {"0(x)", "1()"}},
      {"an empty first entry gives param", "x", {"", "y"}, 2, {"0(x)", "1(y)"}},
      {"a first entry wins over param", "x", {"a", "b"}, 2, {"0(a)", "1(b)"}},
      {"later actions without an entry get an empty text", "x", {"a"}, 3, {"0(a)", "1()", "2()"}},
      {"an empty param and list", "", {}, 1, {"0()"}},
      {"entries past the actions are unused", "", {"a", "b", "c"}, 1, {"0(a)"}},
  };
  for (const ParamCase& c : cases) {
    SCOPED_TRACE(c.name);
    ActionWay way;
    way.param = c.param;
    way._paramList = c.paramList;
    for (int i = 0; i < c.actions; ++i) way.AddAction(std::make_shared<RecordAction>(std::to_string(i)));
    way.AddAction(nullptr);  // an empty entry is skipped
    way.Play(SceneObject::Create("T"));
    EXPECT_EQ(Played(), c.played);
  }
}

TEST_F(ActionSelectorTest, DirectAndStagedPlay) {
  ActionSelector* s = Make({{"direct", false}, {"staged", true}, {"other", true}});
  std::vector<std::shared_ptr<ActionSelectOp>> ops;
  std::vector<std::string> seen;
  std::string rewrite;
  bool hold = false;
  // For a way that needs no handle the callback gets null, which is noted as "none". Wait must be
  // called in here to hold the way, as the selector goes on as soon as the callback returns. The
  // handles are kept so that the test can release or cancel them later.
  s->onStartSelect = [&](std::shared_ptr<ActionSelectOp> op) {
    seen.push_back(op ? op->selectName : "none");
    if (!op) return;
    if (hold) op->Wait();
    if (!rewrite.empty()) op->selectName = rewrite;
    ops.push_back(op);
  };

  s->Select(0);
  EXPECT_EQ(Played(), std::vector<std::string>{"direct()"}) << "plays inside the call";
  s->Select("staged");
  EXPECT_EQ(Played(), std::vector<std::string>{"staged()"}) << "the first step runs inside the call";
  EXPECT_EQ(seen, (std::vector<std::string>{"none", "staged"}));

  hold = true;
  s->Select(1);
  Step();
  EXPECT_TRUE(Played().empty());
  // Pulse plays nothing by itself; the selection notices the release during the next Step.
  ops.back()->Pulse();
  Step();
  EXPECT_EQ(Played(), std::vector<std::string>{"staged()"}) << "plays after the release";

  s->Select(1);
  ops.back()->Cancel();
  Step();
  Step();
  EXPECT_TRUE(Played().empty()) << "a cancelled way never plays";

  // Two held selections at once.
  s->Select(1);
  s->Select(2);
  // The last handle belongs to "other" and the one before it to "staged". Releasing them in
  // reverse shows that the play order follows the Select calls and not the releases.
  ops[ops.size() - 1]->Pulse();
  ops[ops.size() - 2]->Pulse();
  Step();
  EXPECT_EQ(Played(), (std::vector<std::string>{"staged()", "other()"})) << "in the order they were started";

  hold = false;
  // The way to play is looked up by selectName after the callback, so Select(1) starts as "staged"
  // and plays "other".
  rewrite = "other";
  s->Select(1);
  EXPECT_EQ(Played(), std::vector<std::string>{"other()"}) << "the rewritten name plays";
  // A rewritten name that matches no way ends up in the log as an exception; Select itself still
  // returns normally and nothing plays.
  rewrite = "nowhere";
  s->Select(1);
  EXPECT_TRUE(Played().empty());
  EXPECT_TRUE(log.Contains(engine::LogType::Exception, "Can not find action way named:nowhere"));

  // Without this the names noted above would hide whether onStartSelect ran for the two missing
  // ways.
  seen.clear();
  rewrite.clear();
  s->Select("unknown");
  s->Select(7);
  Step();
  EXPECT_TRUE(Played().empty());
  EXPECT_TRUE(seen.empty()) << "a missing way ends the selection before onStartSelect";
  // There are three ways, so index 7 is out of range; it answers true, the same as a way whose
  // flag was never set.
  EXPECT_TRUE(s->IsWayNeedWaitOrCancel(7));
  EXPECT_FALSE(s->IsWayNeedWaitOrCancel(0));
}

TEST_F(ActionSelectorTest, StagedSelectionNeedsAnActiveObject) {
  ActionSelector* s = Make({{"staged", true}, {"direct", false}});
  // The staged selection is not merely late: the Step after it gives it a frame, and still nothing
  // plays while the object is inactive.
  s->sceneObject()->SetActive(false);
  s->Select(0);
  Step();
  EXPECT_TRUE(Played().empty());
  s->Select(1);
  EXPECT_EQ(Played(), std::vector<std::string>{"direct()"}) << "a direct way needs no routine";
}

// The default is kept as an index, and the name is looked up from it. Setting "b" stores 1; an
// unknown name logs a warning and leaves 1 in place; an index past the two ways reads back as an
// empty name.
TEST_F(ActionSelectorTest, DefaultActionName) {
  ActionSelector* s = Make({{"a", false}, {"b", false}});
  EXPECT_EQ(s->defaultActionName(), "a");
  s->set_defaultActionName("b");
  EXPECT_EQ(s->defaultActionIndex, 1);
  s->SelectDefault();
  EXPECT_EQ(Played(), std::vector<std::string>{"b()"});
  s->set_defaultActionName("zzz");
  EXPECT_EQ(s->defaultActionIndex, 1);
  EXPECT_TRUE(log.Contains(engine::LogType::Warning, "Can not find action named:zzz"));
  s->defaultActionIndex = 5;
  EXPECT_EQ(s->defaultActionName(), "");
}

TEST_F(ActionSelectorTest, SelectorFromATemplatePlaysAsOneBuiltInCode) {
  // The null in the middle still takes up its index. "third" is therefore action 2 and gets entry
  // 2, "z", while "first" finds entry 0 empty and falls back to param "p".
  nlohmann::json actions = {
      {{"type", "RecordAction"}, {"fields", {{"tag", "first"}}}},
      nullptr,
      {{"type", "RecordAction"}, {"fields", {{"tag", "third"}}}},
  };
  nlohmann::json way = {{"name", "open"},
                        {"param", "p"},
                        {"isNeedWaitOrCancel", false},
                        {"_actions", actions},
                        {"_paramList", {"", "", "z"}},
                        {"onStartPlay",
                         {{{"target", {{"ref", "root"}}},
                           {"type", "PlayCounter"},
                           {"method", "Add"},
                           {"args", {{{"text", "2"}}}}}}}};
  nlohmann::json tmpl = {
      {"name", "Panel"},
      {"id", "root"},
      {"components",
       {{{"type", "PlayCounter"}},
        {{"type", "ActionSelector"},
         {"fields",
          {{"defaultActionIndex", 1}, {"_wayList", {{"_actionWays", {{{"name", "idle"}}, way}}}}}}}}}};
  auto t = engine::Template::Parse(tmpl.dump(), "Panel");
  ASSERT_TRUE(t);
  EXPECT_EQ(log.Count(engine::LogType::Error), 0u);
  SceneObject* o = engine::Instantiate(*t);
  auto* s = o->GetComponent<ActionSelector>();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->defaultActionName(), "open");
  EXPECT_FALSE(s->IsWayNeedWaitOrCancel(1));
  EXPECT_TRUE(s->IsWayNeedWaitOrCancel(0)) << "a way's flag defaults to true";
  s->SelectDefault();
  EXPECT_EQ(Played(), (std::vector<std::string>{"first(p)", "third(z)"}));
  // The call's argument is stored as the text "2" and reaches Add as a number. Its target, the ref
  // "root", must resolve inside the copy, or the count would land on the template's own component,
  // which the next line expects to stay 0.
  EXPECT_EQ(o->GetComponent<PlayCounter>()->count, 2) << "onStartPlay reaches the copy's own component";
  EXPECT_EQ(t->root()->GetComponent<PlayCounter>()->count, 0);

  // The copy holds its own ways and actions.
  auto* original = t->root()->GetComponent<ActionSelector>();
  // Different pointers for both the list and the stored action: a change made to one instance must
  // not show up in the template or in later copies.
  EXPECT_NE(original->wayList(), s->wayList());
  EXPECT_NE(original->wayList()->GetWay(1)->_actions[0], s->wayList()->GetWay(1)->_actions[0]);

  // Bad kinds are reported with their path and skipped.
  auto bad = engine::Template::Parse(
      nlohmann::json{
          {"name", "Bad"},
          {"components",
           {{{"type", "ActionSelector"},
             {"fields", {{"_wayList", {{"_actionWays", {{{"_actions", {{{"type", "Nope"}}}}}}}}}}}}}}}
          .dump(),
      "Bad");
  // An unknown kind does not make Parse fail. The template still comes back, and the log names the
  // kind and the place where it stood.
  ASSERT_TRUE(bad);
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "no stored kind named 'Nope'"));
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "_actionWays[0]._actions[0]"));
}

}  // namespace
