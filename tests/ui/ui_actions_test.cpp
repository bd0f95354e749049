// The designer action kinds against a UI scene with pages on two levels, and scene jumps and
// returns through the scene action kinds.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/base/scene_object.h"
#include "engine/scene/scene_manager.h"
#include "engine/scene/stored_kinds.h"
#include "engine/scene/template.h"
#include "page_fixture.h"
#include "ui/action_selector.h"
#include "ui/ui_actions.h"
#include "ui/ui_assembly_cache.h"

using namespace velqo::test;
using engine::SceneObject;
using Back = UIPageBackType;
using Unload = UIPageUnLoadType;

namespace {

// Kept at file level because actions are created apart from the fixture and have no pointer to it.
// SetUp clears it, so notes do not carry over between tests.
std::vector<std::string> g_notes;

// Notes "note(<param>)" and whether it has a target.
class NoteAction : public BaseAction {
 public:
  void Play(SceneObject* target, const std::string& param) override {
    g_notes.push_back("note(" + param + ")" + (target ? "" : " no target"));
  }
};

const engine::Registrar kRegister([] { engine::RegisterKind<BaseAction, NoteAction>("UITestNoteAction"); });

template <class T>
std::shared_ptr<T> Kind() {
  return std::make_shared<T>();
}

// Three pages on level 0, two on level 1 and one assembly outside the page stacks, so an action
// that works on the wrong level or kind shows up in Stack or Shown.
class UIActionsTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    g_notes.clear();
    for (const char* n : {"P1", "P2", "P3"}) MakePage({n});
    // The last value puts these pages on level 1, which has its own stack.
    for (const char* n : {"Q1", "Q2"}) MakePage({n, Back::Support, Unload::Never, 0, 1});
    SceneObject* asmObject = SceneObject::Create("Tip", scene->transform());
    // Deactivated before the assembly is added, so Tip starts hidden and has to be shown by an
    // action.
    asmObject->SetActive(false);
    scene->AddUI(asmObject->AddComponent<UIAssembly>());
    target = SceneObject::Create("Target");
    Step();
    ASSERT_EQ(UISceneManager::Current(), scene);
  }
  void TearDown() override {
    // The scene stack is static and would otherwise reach the next test.
    SceneJumpManager::Reset();
    PageTest::TearDown();
  }
  void Play(BaseAction& action, const std::string& param) { action.Play(target, param); }
  // Extends the page list of the base fixture with Tip, which comes last, with a comma only when a
  // page precedes it.
  std::string Shown() {
    std::string pages = PageTest::Shown({"P1", "P2", "P3", "Q1", "Q2"});
    UIAssembly* tip = scene->FindUIByName("Tip");
    return tip && tip->isActive() ? pages + (pages.empty() ? "" : ",") + "Tip" : pages;
  }

  SceneObject* target = nullptr;
};

// The steps share one scene, so each expectation includes what the earlier actions left behind.
TEST_F(UIActionsTest, PageKinds) {
  auto show = Kind<UIPageShowAction>();
  Play(*show, "P1");
  EXPECT_EQ(Stack(), "P1") << "the staged show completes within the call when nothing holds it";
  show->showType = UIPageShowType::Additive;
  Play(*show, "P2");
  EXPECT_EQ(Shown(), "P1,P2");

  auto async = Kind<UIPageAsyncShowAction>();
  async->showType = UIPageShowType::Replace;
  Play(*async, "P3");
  // The asynchronous show needs frames to finish, unlike the one above.
  Step();
  Step();
  EXPECT_EQ(Stack(), "P1,P3") << "P2 replaced";
  EXPECT_EQ(Shown(), "P1,P3");

  auto hide = Kind<UIPageHideAction>();
  EXPECT_TRUE(hide->popStack);
  // Hides the page but leaves its stack entry, so hidden and popped are separate states.
  hide->popStack = false;
  Play(*hide, "P3");
  EXPECT_EQ(Stack(), "P1,P3");
  EXPECT_EQ(Shown(), "P1");
  hide->popStack = true;
  // P1 is below P3 on the stack. It is taken out from there, and the hidden P3 is not shown in its
  // place.
  Play(*hide, "P1");
  EXPECT_EQ(Stack(), "P3");
  EXPECT_EQ(Shown(), "");

  // Back: "1" on level 1, "" on level 0, a text that is no number on level 0.
  struct BackCase {
    std::string param;
    std::string level0, level1;
  };
  // Each row starts from the stacks the row before left. The first takes Q2 off level 1, the
  // second P2 off level 0, and the third P1, which leaves level 0 empty.
  const std::vector<BackCase> backs = {{"1", "P1,P2", "Q1"}, {"", "P1", "Q1"}, {"x", "", "Q1"}};
  // Clears the P3 left over from the hide steps, so both levels start with known stacks.
  Play(*hide, "P3");
  for (const char* p : {"P1", "P2"}) scene->ShowPage(p, UIPageShowType::Single, true, 0, nullptr, -1, true);
  for (const char* q : {"Q1", "Q2"}) scene->ShowPage(q, UIPageShowType::Single, true, 0, nullptr, -1, true);
  ASSERT_EQ(Stack(0) + " " + Stack(1), "P1,P2 Q1,Q2");
  auto back = Kind<UIPageBackAction>();
  for (const BackCase& c : backs) {
    Play(*back, c.param);
    EXPECT_EQ(Stack(0) + " " + Stack(1), c.level0 + " " + c.level1) << "param '" << c.param << "'";
  }

  auto showAsm = Kind<UIAssemblyShowAction>();
  auto hideAsm = Kind<UIAssemblyHideAction>();
  Play(*showAsm, "Tip");
  EXPECT_EQ(Shown(), "Q1,Tip");
  // The leading space is the empty level 0 stack.
  EXPECT_EQ(Stack(0) + " " + Stack(1), " Q1") << "assemblies stay off the stacks";
  Play(*hideAsm, "Tip");
  EXPECT_EQ(Shown(), "Q1");
}

TEST_F(UIActionsTest, AssemblyLoadThenItsCompletionAction) {
  UseCollection({"Card"});
  std::shared_ptr<AsyncAction> pending;
  // Keeps the request and does not complete it, so the test decides when the load ends.
  UIAssemblyCache::AsyncLoader = [&](const std::string& path, std::shared_ptr<AsyncAction> request,
                                     SceneObject* parent) {
    EXPECT_EQ(path, PathOf("Card"));
    EXPECT_EQ(parent, nullptr) << "loaded without a parent";
    pending = request;
  };
  auto load = Kind<UIAssemblyLoadAction>();
  // The guid resolves to the path the loader checks for "Card".
  load->uiassembly = ObjectLightRef("g-Card");
  load->onCompleteAction = Kind<NoteAction>();
  Play(*load, "card");
  ASSERT_TRUE(pending);
  Step();
  EXPECT_TRUE(g_notes.empty()) << "the completion action waits for the load";
  SceneObject* card = SceneObject::Create("Card");
  // Completing the request hands over the assembly; the scene then lists it under its object's
  // name, "Card".
  pending->Complete(engine::Ref<engine::Object>(card->AddComponent<UIAssembly>()));
  // Allows up to three frames and stops at the first note, so the exact frame does not matter. The
  // note carries the parameter given to the load action.
  for (int i = 0; i < 3 && g_notes.empty(); ++i) Step();
  EXPECT_EQ(g_notes, std::vector<std::string>{"note(card)"});
  EXPECT_TRUE(scene->ContainsUI("Card"));

  // A reference the guid cache does not know loads nothing.
  pending.reset();
  // The old request was dropped just before, so a pending one after this call could only come from
  // a new load.
  load->uiassembly = ObjectLightRef("unknown");
  Play(*load, "x");
  EXPECT_FALSE(pending);
}

TEST_F(UIActionsTest, AStagedActionDoesNotDelayTheNext) {
  // Takes a hold that nothing in this test releases, so the show can never complete.
  scene->GetPage("P1")->onPreShow = [](std::shared_ptr<UIActionOp> op) { op->Wait(); };
  auto* selector = target->AddComponent<ActionSelector>();
  const auto& way = selector->wayList()->AddNewActionWay();
  // With this off, the selector goes on to the next action while the show is still held.
  way->isNeedWaitOrCancel = false;
  way->AddAction(Kind<UIPageShowAction>());
  way->AddAction(Kind<NoteAction>());
  // Parameters match the actions by position: "P1" for the show, "after" for the note.
  way->_paramList = {"P1", "after"};
  selector->Select(0);
  EXPECT_EQ(g_notes, std::vector<std::string>{"note(after)"});
  EXPECT_EQ(Stack(), "") << "the show is still held";
}

TEST_F(UIActionsTest, TemplateSelectorShowsPages) {
  // The JSON library turns a brace list into an object when each element is a pair starting with a
  // string, and into an array otherwise, so the nesting here decides the shape. In "open" the
  // third action stores popStack false, which is why P1 is still on the stack afterwards; the
  // default would remove it.
  nlohmann::json ways = {{{"name", "open"},
                          {"isNeedWaitOrCancel", false},
                          {"_actions",
                           {{{"type", "UIPageShowAction"}, {"fields", {{"showType", 1}}}},
                            {{"type", "UIPageShowAction"}, {"fields", {{"showType", 1}}}},
                            {{"type", "UIPageHideAction"}, {"fields", {{"popStack", false}}}}}},
                          {"_paramList", {"P1", "P2", "P1"}}},
                         {{"name", "load"},
                          {"_actions",
                           {{{"type", "UIAssemblyLoadAction"},
                             {"fields",
                              {{"uiassembly", {{"_guid", "g-Card"}}},
                               {"onCompleteAction", {{"type", "UIPageBackAction"}}}}}}}}}};
  auto t = engine::Template::Parse(
      nlohmann::json{
          {"name", "Buttons"},
          {"components", {{{"type", "ActionSelector"}, {"fields", {{"_wayList", {{"_actionWays", ways}}}}}}}}}
          .dump(),
      "Buttons");
  ASSERT_TRUE(t);
  EXPECT_EQ(log.Count(engine::LogType::Error), 0u);
  auto* selector = engine::Instantiate(*t)->GetComponent<ActionSelector>();
  selector->Select("open");
  EXPECT_EQ(Stack(), "P1,P2");
  EXPECT_EQ(Shown(), "P2");

  // The load action's reference and its nested completion action.
  auto way = selector->wayList()->FindWayByName("load");
  ASSERT_TRUE(way);
  // The "load" way stores no value for this, so it shows the default.
  EXPECT_TRUE(way->isNeedWaitOrCancel);
  // Actions are held by their base type; the cast proves that the stored type name created the
  // right kind.
  auto* load = dynamic_cast<UIAssemblyLoadAction*>(way->_actions.at(0).get());
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(load->uiassembly.guid(), "g-Card");
  EXPECT_NE(dynamic_cast<UIPageBackAction*>(load->onCompleteAction.get()), nullptr);
}

class SceneActionsTest : public EngineTest {
 protected:
  void TearDown() override {
    SceneJumpManager::Reset();
    EngineTest::TearDown();
  }
};

TEST_F(SceneActionsTest, JumpAndReturnKinds) {
  auto& sm = engine::SceneManager::Get();
  for (const char* n : {"Boot", "A", "B"}) sm.AddToBuildList(n, [](engine::Scene&) {});
  sm.LoadScene("A");
  Step();
  // Called while A is the active scene; A is the entry the stack starts with.
  SceneJumpManager::INSTANCE();
  Kind<SceneJumpAction>()->Play(nullptr, "B");
  // The jump is spread over several frames, so the active scene is read after six.
  Frames(6);
  EXPECT_EQ(sm.activeScene()->name(), "B");
  EXPECT_EQ(SceneJumpManager::_SceneStack, (std::vector<std::string>{"A", "B"}));
  Kind<SceneBackAction>()->Play(nullptr, "ignored");
  Frames(6);
  EXPECT_EQ(sm.activeScene()->name(), "A");
  // Going back removes B and does not push A a second time.
  EXPECT_EQ(SceneJumpManager::_SceneStack, std::vector<std::string>{"A"});
}

}  // namespace
