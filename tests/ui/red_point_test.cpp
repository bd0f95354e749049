// Badge tree: evaluation of keys, children and parents, filters, cycles, and badge views stepped
// frame by frame.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/base/scene_object.h"
#include "engine/base/utf.h"
#include "engine/canvas/image.h"
#include "engine/scene/scene_manager.h"
#include "engine/scene/template.h"
#include "support/engine_fixture.h"
#include "ui/red_point.h"

namespace {

using engine::SceneObject;
using Strings = std::vector<std::string>;

// Notes the badge objects that change activation, by name.
class Recorder : public engine::Component {
 public:
  // Set by the test after the component has been added. Until then it is null and changes are
  // dropped, including the enable that comes from adding the component to an active object. The
  // target has to outlive the component.
  std::vector<std::string>* out = nullptr;

 protected:
  // Adds "+name" when the object becomes active; OnDisable adds "-name". The sequence then shows
  // the order in which badges are refreshed, but a refresh that does not change the state leaves
  // no entry.
  void OnEnable() override {
    if (out) out->push_back("+" + sceneObject()->name());
  }
  void OnDisable() override {
    if (out) out->push_back("-" + sceneObject()->name());
  }
};

class RedPointTest : public velqo::test::EngineTest {
 protected:
  // A check function returning returns[key] and noting the call.
  RedPointManager::CheckFunc Fn(const std::string& key) {
    // The value is looked up when the function runs, so a test can change returns between checks
    // without binding again. A key not in the map reads as 0, since operator[] inserts it.
    return [this, key](const luabind::LuaRef&) {
      called.push_back(key);
      return returns[key];
    };
  }
  // Without withFn the key is bound with an empty function and gets its value from its children
  // alone. Both lists are passed by address even when they are empty, while tests that call
  // BindKey themselves pass nullptr.
  void Define(const std::string& key, bool withFn, const Strings& parents = {}, const Strings& filters = {}) {
    RedPointManager::BindKey(key, withFn ? Fn(key) : nullptr, &parents, &filters);
  }
  // A started badge object bound to key, with a count text when asked (texts lay out with a font).
  RedPointItem* View(const std::string& key, const std::string& name = "", bool withText = false) {
    SceneObject* o = SceneObject::Create(name.empty() ? key : name);
    auto* item = o->AddComponent<RedPointItem>();
    if (withText)
      item->_txtCount = SceneObject::Create("count", o->transform())->AddComponent<engine::UIText>();
    // The frame runs before the binding, so the item has already started when it is bound. Such a
    // view keeps its present state until the next check;
    // ViewBoundBeforeStartShowsStateAtFirstFrame covers the other order.
    Step();
    RedPointManager::BindPointItem(o, key);
    return item;
  }
  static std::string Text(RedPointItem* item) { return engine::Utf16ToUtf8(item->txtCount()->text()); }
  // INSTANCE() makes a manager when there is none, so a test that expects none must not call this.
  static RedPointManager& M() { return *RedPointManager::INSTANCE(); }
  // flag decides whether the checked key's own function is called. With false its stored value is
  // kept, while children and parents are still evaluated.
  static void Check(const std::string& key, const std::string& filter = "", bool flag = true) {
    RedPointManager::Check(key, filter, luabind::LuaRef(), flag);
  }

  // What each key's check function returns next.
  std::map<std::string, int32_t> returns;
  // The keys whose functions ran, in call order. Tests compare it exactly, so a function run twice
  // in one check is caught.
  Strings called;
  Strings changes;  // outlives the objects, which note into it until the runtime goes
};

// Checking B calls its function for 2 and goes up to A. A totals its children, which evaluates C
// to 0, but does not call B again. A then has 2 + 0 = 2.
TEST_F(RedPointTest, ChildCheckLightsParentAndRefreshesInWalkOrder) {
  returns = {{"B", 2}, {"C", 0}};
  Define("B", true, {"A"});
  Define("C", true, {"A"});
  for (const char* key : {"A", "B", "C"}) {
    RedPointItem* item = View(key, "", true);
    item->sceneObject()->AddComponent<Recorder>()->out = &changes;
  }
  // Each starts in the state opposite to the one it gets, so that every refresh shows.
  M().tree().Views("A")[0]->sceneObject()->SetActive(false);
  M().tree().Views("B")[0]->sceneObject()->SetActive(false);
  // Drops the entries made by switching A and B off just above.
  changes.clear();

  Check("B");
  EXPECT_TRUE(M().GetPointResult("A"));
  EXPECT_EQ(M().GetPointCount("A"), 2);
  EXPECT_EQ(called, (Strings{"B", "C"}));
  // C ends inside A's walk over its children, A inside B's walk over its parents, B last.
  EXPECT_EQ(changes, (Strings{"-C", "+A", "+B"}));
  EXPECT_EQ(Text(M().tree().Views("A")[0].get()), "2");
}

TEST_F(RedPointTest, EvaluationCases) {
  struct Def {
    std::string key;
    // Whether the key gets a check function at all.
    bool fn;
    Strings parents{}, filters{};
  };
  struct Call {
    std::string key, filter;
    bool flag;
    std::map<std::string, int32_t> set{};  // returns changed before the call
  };
  struct Case {
    const char* name;
    std::vector<Def> defs;
    std::map<std::string, int32_t> returns;
    std::vector<Call> calls;
    // The key whose result and count are read after the last call; often a parent of the checked
    // key.
    std::string probe;
    bool result;
    int32_t count;
    Strings called;
  };
  // With K = 3 and P = 1, checking K gives P the count 1 + 3 = 4. In "leaf keeps its state" the
  // second check skips K's function, so K stays 5 although its value is now 1; P runs again, gives
  // 1 and reaches 6. The three checks of N without its call must not pile up: N keeps its own 1, L
  // gives 3 each time, and the count remains 4. If N was never called, only L's 3 counts.
  const std::vector<Case> cases = {
      {"own value plus child",
       {{"K", true, {"P"}}, {"P", true}},
       {{"P", 1}, {"K", 3}},
       {{"K", "", true}},
       "P",
       true,
       4,
       {"K", "P"}},
      {"negative lights with count 0", {{"K", true}}, {{"K", -5}}, {{"K", "", true}}, "K", true, 0, {"K"}},
      {"filter the entry lacks does nothing",
       {{"K", true, {"P"}, {"bag"}}, {"P", true}},
       {{"K", 1}, {"P", 1}},
       {{"K", "shop", true}},
       "P",
       false,
       0,
       {}},
      {"empty filter evaluates",
       {{"K", true, {}, {"bag"}}},
       {{"K", 1}},
       {{"K", "", true}},
       "K",
       true,
       1,
       {"K"}},
      {"entry without filters evaluates",
       {{"K", true}},
       {{"K", 1}},
       {{"K", "shop", true}},
       "K",
       true,
       1,
       {"K"}},
      {"parent's filters not applied",
       {{"K", true, {"P"}}, {"P", false, {}, {"bag"}}},
       {{"K", 2}},
       {{"K", "shop", true}},
       "P",
       true,
       2,
       {"K"}},
      {"leaf keeps its state, parents re-run",
       {{"K", true, {"P"}}, {"P", true}},
       {{"K", 5}, {"P", 0}},
       {{"K", "", true}, {"K", "", false, {{"K", 1}, {"P", 1}}}},
       "P",
       true,
       6,
       {"K", "P", "P"}},
      {"leaf without the call keeps its own count",
       {{"K", true, {"P"}}},
       {{"K", 5}},
       {{"K", "", true}, {"K", "", false, {{"K", 0}}}},
       "K",
       true,
       5,
       {"K"}},
      {"function and children, checked without the call three times",
       {{"N", true}, {"L", true, {"N"}}},
       {{"N", 1}, {"L", 3}},
       {{"N", "", true}, {"N", "", false}, {"N", "", false}, {"N", "", false}},
       "N",
       true,
       4,
       {"N", "L", "L", "L", "L"}},
      {"first check without the call totals the children",
       {{"N", true}, {"L", true, {"N"}}},
       {{"N", 1}, {"L", 3}},
       {{"N", "", false}},
       "N",
       true,
       3,
       {"L"}},
      {"key without a node", {}, {}, {{"X", "", true}}, "X", false, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with an empty tree, since the same key names are used again and again.
    RedPointManager::Destroy();
    returns = c.returns;
    called.clear();
    for (const Def& d : c.defs) Define(d.key, d.fn, d.parents, d.filters);
    for (const Call& call : c.calls) {
      // Applied just before the call, so a later check can meet other values than the one before
      // it.
      for (const auto& [k, v] : call.set) returns[k] = v;
      Check(call.key, call.filter, call.flag);
    }
    EXPECT_EQ(M().GetPointResult(c.probe), c.result);
    EXPECT_EQ(M().GetPointCount(c.probe), c.count);
    EXPECT_EQ(called, c.called);
  }
}

// Binding K again replaces K's list of parents but leaves K in A's list of children. The link to A
// then works in one direction only: a check of K no longer goes up to A, while a check of A still
// goes down to K and totals its 2.
TEST_F(RedPointTest, RedefinedKeyStaysAmongFormerParentsChildren) {
  returns = {{"K", 2}};
  Define("K", true, {"A"});
  Define("K", true, {"B"});
  EXPECT_EQ(M().GetPointData("A")->childKeyList, Strings{"K"});
  EXPECT_EQ(M().GetPointData("K")->parentKeyList, Strings{"B"});
  Check("K");
  EXPECT_EQ(M().GetPointCount("B"), 2);
  EXPECT_EQ(M().GetPointCount("A"), 0);  // no longer reached from K
  Check("A");
  EXPECT_EQ(M().GetPointCount("A"), 2);  // but still totals it
}

// A and B are each other's parent, so a walk that did not remember the keys it had visited would
// never end. Each function is expected once.
TEST_F(RedPointTest, CycleEndsAndCheckAllRunsEachFunctionOnce) {
  Define("A", true, {"B"});
  Define("B", true, {"A"});
  returns = {{"A", 1}, {"B", 1}};
  Check("A");
  EXPECT_EQ(called, (Strings{"A", "B"}));
  EXPECT_TRUE(M().GetPointResult("A"));

  RedPointManager::Destroy();
  called.clear();
  // Created in the order x, p, r, y; the leaves are x and y.
  Define("x", true, {"p"});
  Define("p", true, {"r"});
  Define("y", true, {"p"});
  Define("r", true);
  returns = {{"x", 1}, {"y", 2}, {"p", 0}, {"r", 0}};
  // Starts at leaf x and goes up to p, whose children bring in y, and then on to r. Leaf y has
  // been evaluated by then and is not run again when its turn comes. The count of r is 0 + 0 + 1 +
  // 2 = 3.
  RedPointManager::CheckAll();
  EXPECT_EQ(called, (Strings{"x", "p", "y", "r"}));
  EXPECT_EQ(M().GetPointCount("r"), 3);
}

TEST_F(RedPointTest, CountTextCases) {
  struct Case {
    int32_t value, maxCount;
    const char* maxText;
    bool lit, textShown;
    const char* text;
  };
  // A count above maxCount shows maxText, or maxCount itself if maxText is empty: 150 becomes
  // "99+" or "99". A maxCount of 0 sets no limit. A negative value lights the badge but hides its
  // number.
  const Case cases[] = {
      {150, 99, "", true, true, "99"}, {150, 99, "99+", true, true, "99+"}, {150, 0, "", true, true, "150"},
      {7, 99, "", true, true, "7"},    {-5, 99, "", true, false, ""},       {0, 99, "", false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    RedPointManager::Destroy();
    returns = {{"K", c.value}};
    Define("K", true);
    RedPointItem* item = View("K", "", true);
    item->maxCount = c.maxCount;
    item->maxText = c.maxText;
    // Emptied first, so that the empty text expected for -5 and 0 proves that nothing was written.
    item->txtCount()->set_text(u"");
    Check("K");
    EXPECT_EQ(item->sceneObject()->activeSelf(), c.lit);
    // The state of the text object is checked only on a lit badge.
    if (c.lit) {
      EXPECT_EQ(item->txtCount()->sceneObject()->activeSelf(), c.textShown);
    }
    EXPECT_EQ(Text(item), c.text);
  }
}

TEST_F(RedPointTest, ViewBoundBeforeStartShowsStateAtFirstFrame) {
  // K is evaluated before any view exists, so the first frame has to show the stored count of 3
  // without another check.
  returns = {{"K", 3}};
  Define("K", true);
  Check("K");
  SceneObject* lit = SceneObject::Create("lit");
  auto* item = lit->AddComponent<RedPointItem>();
  item->_txtCount = SceneObject::Create("count", lit->transform())->AddComponent<engine::UIText>();
  RedPointManager::BindPointItem(lit, "K");
  SceneObject* unknown = SceneObject::Create("unknown");
  RedPointManager::BindPointItem(unknown, "none");
  EXPECT_TRUE(item->isBindPendding);
  EXPECT_FALSE(item->isBind);
  // Binding alone changes nothing visible, not even for a key without a node; that waits for the
  // first frame.
  EXPECT_TRUE(unknown->activeSelf());

  Step();
  EXPECT_TRUE(item->isWarmed && item->isBind && !item->isBindPendding);
  EXPECT_TRUE(lit->activeSelf());
  EXPECT_EQ(Text(item), "3");
  EXPECT_FALSE(unknown->activeSelf());  // a key without a node shows off
  // The view went from pending to bound and must be listed once, not twice.
  EXPECT_EQ(M().tree().Views("K").size(), 1u);
}

TEST_F(RedPointTest, ViewBoundAfterStartWaitsForNextEvaluation) {
  returns = {{"K", 0}};
  Define("K", true);
  Check("K");
  // K is already known to be off, yet a view bound after its start stays lit. Neither the binding
  // nor a further frame applies the stored state; only the next check does.
  RedPointItem* item = View("K");
  EXPECT_TRUE(item->isBind);
  EXPECT_TRUE(item->sceneObject()->activeSelf());
  Step();
  EXPECT_TRUE(item->sceneObject()->activeSelf());
  Check("K");
  EXPECT_FALSE(item->sceneObject()->activeSelf());

  // A key without a node: its views show off when it is checked.
  RedPointItem* loose = View("none");
  EXPECT_TRUE(loose->sceneObject()->activeSelf());
  Check("none");
  EXPECT_FALSE(loose->sceneObject()->activeSelf());
  // Checking a key without a node refreshes its views but does not create the node.
  EXPECT_EQ(M().GetPointData("none"), nullptr);
}

TEST_F(RedPointTest, RebindNeedsForce) {
  returns = {{"A", 1}, {"B", 0}};
  Define("A", true);
  Define("B", true);
  RedPointItem* item = View("A");
  // The item already belongs to A, so without force this call is ignored. The check of B, which
  // evaluates to off, then leaves the view lit.
  RedPointManager::BindPointItem(item->sceneObject(), "B");
  EXPECT_EQ(item->key, "A");
  Check("B");
  EXPECT_TRUE(item->sceneObject()->activeSelf());

  RedPointManager::BindPointItem(item->sceneObject(), "B", true);
  EXPECT_EQ(item->key, "B");
  // A forced binding also has to take the view out of A's list, or checks of A would go on
  // changing it.
  EXPECT_TRUE(M().tree().Views("A").empty());
  EXPECT_EQ(M().tree().Views("B").size(), 1u);
  Check("B");
  EXPECT_FALSE(item->sceneObject()->activeSelf());
}

TEST_F(RedPointTest, UnbindingAndDestroyedViews) {
  // No instance: nothing happens and none is made.
  SceneObject* loose = SceneObject::Create("loose");
  auto* looseItem = loose->AddComponent<RedPointItem>();
  // Set by hand as a marker. It is still true after both calls, which shows that they returned
  // without touching the item.
  looseItem->isBind = true;
  RedPointManager::UnbindPointItem(loose);
  RedPointManager::UnbindPointItem(looseItem);
  EXPECT_TRUE(looseItem->isBind);
  // Searches the scene instead of asking INSTANCE(), which would create the very object that must
  // not be there.
  EXPECT_EQ(SceneObject::FindObjectOfType<RedPointManager>(true), nullptr);

  returns = {{"K", 1}};
  Define("K", true);
  RedPointItem* a = View("K", "a");
  RedPointItem* b = View("K", "b");
  RedPointManager::UnbindPointItem(a);
  EXPECT_FALSE(a->isBind);
  ASSERT_EQ(M().tree().Views("K").size(), 1u);
  // Destroying the object has to remove its view from the tree, just as unbinding does for a.
  engine::DestroyImmediate(b->sceneObject());
  EXPECT_TRUE(M().tree().Views("K").empty());
  Check("K");  // nothing left to refresh
  EXPECT_TRUE(M().GetPointResult("K"));
}

TEST_F(RedPointTest, DestroyGivesFreshTreeKeptAcrossSceneLoads) {
  auto& sm = engine::SceneManager::Get();
  sm.AddToBuildList("One", [](engine::Scene&) {});
  sm.AddToBuildList("Two", [](engine::Scene&) {});
  sm.LoadScene("One");
  Step();
  returns = {{"K", 4}};
  Define("K", true);
  Check("K");
  // Ids are compared rather than addresses, because a new object may be given the memory of the
  // destroyed one.
  const int32_t first = RedPointManager::INSTANCE()->GetInstanceID();
  RedPointManager::Destroy();
  RedPointManager* second = RedPointManager::INSTANCE();
  EXPECT_NE(second->GetInstanceID(), first);
  EXPECT_EQ(second->GetPointData("K"), nullptr);
  EXPECT_EQ(second->sceneObject()->name(), "RedPointManager");
  Define("K", true);
  Check("K");
  // Loading Two replaces the running scene. The manager and its count of 4 are expected to survive
  // that.
  sm.LoadScene("Two");
  Step();
  EXPECT_EQ(RedPointManager::INSTANCE(), second);
  EXPECT_EQ(second->GetPointCount("K"), 4);
}

// Q's function destroys the manager while the walk that called it is still running. M would be the
// next child of Q; that it is not called shows that the walk stops instead of going on in a tree
// that is gone.
TEST_F(RedPointTest, DestroyFromInsideACheckEndsTheWalk) {
  RedPointManager::BindKey(
      "Q",
      [&](const luabind::LuaRef&) {
        called.push_back("Q");
        RedPointManager::Destroy();
        return 1;
      },
      nullptr, nullptr);
  Define("L", true, {"Q"});
  Define("M", true, {"Q"});
  Check("L");
  EXPECT_EQ(called, (Strings{"L", "Q"}));
  EXPECT_EQ(RedPointManager::INSTANCE()->GetPointData("L"), nullptr);
}

TEST_F(RedPointTest, BadgeFromTemplateKeepsItsFields) {
  const auto t = engine::Template::Parse(R"({
    "name": "badge",
    "components": [{"type": "RedPointItem", "fields": {"maxCount": 5, "maxText": "5+", "_txtCount": {"ref": "txt"}}}],
    "children": [{"name": "count", "components": [{"type": "UIText", "id": "txt"}]}]
  })",
                                         "badge");
  ASSERT_TRUE(t);
  returns = {{"K", 9}};
  Define("K", true);
  Check("K");
  SceneObject* copy = engine::Instantiate(*t);
  ASSERT_TRUE(copy);
  // Bound before the copy's first frame, so the text is written when that frame runs. The count of
  // 9 exceeds the template's maxCount of 5 and shows as "5+".
  RedPointManager::BindPointItem(copy, "K");
  auto* item = copy->GetComponent<RedPointItem>();
  ASSERT_TRUE(item);
  // The reference to "txt" has to lead to the text inside this copy.
  EXPECT_EQ(item->txtCount(), copy->transform()->GetChild(0)->sceneObject()->GetComponent<engine::UIText>());
  Step();
  EXPECT_TRUE(item->isBind);
  EXPECT_EQ(Text(item), "5+");
}

TEST_F(RedPointTest, FunctionRedefiningItsKeyWhileItRuns) {
  // Captured by value, so the string lives in the function object itself. Reading it after the key
  // has been bound again works only if the running function is kept alive until it returns.
  const std::string tag = "first";
  RedPointManager::BindKey(
      "K",
      [this, tag](const luabind::LuaRef&) {
        Define("K", true);      // replaces the running function
        called.push_back(tag);  // whose state is still there
        return 2;
      },
      nullptr, nullptr);
  returns = {{"K", 5}};
  Check("K");
  EXPECT_EQ(called, Strings{"first"});
  // The running call's result, 2, still counts for K although its function was replaced meanwhile.
  // The new function, returning 5, is first used by the next check.
  EXPECT_EQ(M().GetPointCount("K"), 2);
  Check("K");
  EXPECT_EQ(called, (Strings{"first", "K"}));
  EXPECT_EQ(M().GetPointCount("K"), 5);
}

}  // namespace
