// Group loaders over templates packed by velqo-pack: the whole path, the load conditions, the
// frame-stepped asynchronous load and its single instance, showing and hiding, Escape through the
// page's escape groups, the assembly's group loads and the action pass-throughs.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/base/scene_object.h"
#include "engine/platform/input.h"
#include "engine/scene/stored_kinds.h"
#include "engine/scene/template.h"
#include "lua/lua_manager.h"
#include "tests/ui/group_fixture.h"
#include "tests/ui/page_fixture.h"
#include "ui/action_selector.h"
#include "ui/ui_group.h"

using namespace velqo::test;
using engine::SceneObject;

namespace {

// Tags in the order they were played. Actions are built by the tests and also created from the
// packed template, where nothing links them to the fixture, so the list is a global that SetUp
// empties.
std::vector<std::string> g_notes;

// Notes its tag when played.
class GroupNoteAction : public BaseAction {
 public:
  void Play(SceneObject*, const std::string&) override { g_notes.push_back(tag); }
  std::string tag;
};

// Runs during static initialisation, so the kind is known before SetUp packs a group template that
// names GroupNoteAction. The tag field has to be registered too, or a template could not set it.
const engine::Registrar kRegister([] {
  engine::RegisterKind<BaseAction, GroupNoteAction>("GroupNoteAction").Field("tag", &GroupNoteAction::tag);
});

// The tests fill this by position, so the field order matters: {kTabsGroup, true, false, "G"} is
// an asynchronous loader that waits for a call and names its group G. Swapping the two flags would
// still compile and would change which loads start by themselves. The defaults give a synchronous
// loader that loads on request.
struct LoaderSpec {
  std::string tmpl = kTabsGroup;
  bool async = false;
  bool autoLoad = false;
  std::string groupName{};
};

class GroupTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    g_notes.clear();
    // A loader makes no group while this is false, as the GameNotRunning case shows, so the tests
    // start with it on.
    LuaManager::GameRunning = true;
    // The Plain template has no components, so its instance carries no UIGroup.
    // TemplateWithoutGroup depends on that.
    const nlohmann::json assets = {
        {{"path", kTabsGroup}, {"type", "template"}, {"json", TabsGroupTemplate("GroupNoteAction")}},
        {{"path", kPlainGroup}, {"type", "template"}, {"json", {{"name", "Plain"}, {"active", true}}}}};
    PackAndLoad(tempDir() / "src", assets, rt());
  }
  void TearDown() override {
    LuaManager::GameRunning = false;
    UIGroupLoader::OnUIGroupAttached = nullptr;
    GameWebRequest::Destroy();
    PageTest::TearDown();
  }

  // The fields are set before any frame is stepped, so an auto-loading loader sees its final
  // values on its first frame.
  UIGroupLoader* MakeLoader(engine::Transform* parent, const std::string& name, const LoaderSpec& spec = {}) {
    auto* l = SceneObject::Create(name, parent)->AddComponent<UIGroupLoader>();
    l->set_groupTemplateName(spec.tmpl);
    l->set_isAsyncLoad(spec.async);
    l->set_isAutoLoad(spec.autoLoad);
    l->set_groupName(spec.groupName);
    return l;
  }
  // A shown page under the scene.
  UIPage* ShownPage(const std::string& name) {
    UIPage* p = MakePage({name});
    // MakePage leaves the object inactive, and a group under an inactive page would not count as
    // shown.
    p->Show(true);
    return p;
  }
  void Listen() {
    // The lambda captures the fixture, so TearDown has to reset this static callback before the
    // fixture goes away.
    UIGroupLoader::OnUIGroupAttached = [this](const std::string& path, UIGroup* g) {
      attached.emplace_back(path, g);
    };
  }
  // Frames until the loader has a group (at most 20); the number stepped.
  int StepUntilLoaded(UIGroupLoader* l) {
    int frames = 0;
    // The cap keeps a load that does not finish from hanging the test; the caller then still finds
    // a null uiGroup(). A loader that already has its group gives 0.
    while (!l->uiGroup() && frames < 20) {
      Step();
      ++frames;
    }
    return frames;
  }
  // The group's own flag is not enough: a group under an inactive parent is active by itself but
  // cannot be seen. Null counts as not shown.
  static bool Shown(UIGroup* g) { return g && g->isActive() && g->sceneObject()->activeInHierarchy(); }

  std::vector<std::pair<std::string, UIGroup*>> attached;
};

// ---- the whole path ----

TEST_F(GroupTest, WholePathFromThePageAndTheLoaderPath) {
  struct Case {
    const char* name;
    const char* page;                // none: no page above
    std::vector<std::string> below;  // objects from the page (or a new root) down to the loader
    const char* groupName;
    const char* pageName;
    const char* loaderName;
    const char* whole;
  };
  // The whole path is the page name, the loader's path and the group name, joined by slashes even
  // when a part is empty. No page gives a leading slash, no group name a trailing one, and a
  // loader on the page's own object a double one, as in Shop//G.
  const Case cases[] = {
      {"PageAbove",
       "ShopPage(Clone)",
       {"Top", "Slot"},
       "Tabs",
       "ShopPage",
       "Top/Slot",
       "ShopPage/Top/Slot/Tabs"},
      {"NoPageRunsToTheRoot",
       nullptr,
       {"Root", "Top", "Slot"},
       "Tabs",
       "",
       "Root/Top/Slot",
       "/Root/Top/Slot/Tabs"},
      {"EveryCloneRemoved", "Shop(Clone)(Clone)", {"Slot"}, "", "Shop", "Slot", "Shop/Slot/"},
      {"TrailingSlashesTrimmed", "Shop", {"Slot//"}, "G", "Shop", "Slot", "Shop/Slot/G"},
      {"LoaderOnThePage", "Shop", {}, "G", "Shop", "", "Shop//G"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UIPage* page = c.page ? MakePage({c.page}) : nullptr;
    engine::Transform* at = page ? page->transform() : nullptr;
    // Creates all entries but the last, which becomes the loader's own object. The test is i + 1 <
    // size() because size() - 1 would wrap to a huge number for an empty list.
    for (size_t i = 0; i + 1 < c.below.size(); ++i) at = SceneObject::Create(c.below[i], at)->transform();
    // An empty list needs a page in the same case, since the loader then goes on the page's own
    // object.
    UIGroupLoader* l =
        c.below.empty() ? page->sceneObject()->AddComponent<UIGroupLoader>() : MakeLoader(at, c.below.back());
    // Must come before the first groupWholePath() call, which fixes the path for good.
    l->set_groupName(c.groupName);
    EXPECT_EQ(l->groupWholePath(), c.whole);
    EXPECT_EQ(l->pageName(), c.pageName);
    EXPECT_EQ(l->loaderName(), c.loaderName);
    EXPECT_EQ(l->uiPage(), page);
    l->set_groupName("Later");
    EXPECT_EQ(l->groupWholePath(), c.whole) << "kept once computed";
  }
}

// ---- the load conditions ----

TEST_F(GroupTest, LoadConditions) {
  enum class Before { Nothing, Loaded, LoadedThenDestroyed };
  struct Case {
    const char* name;
    bool running;
    const char* tmpl;
    const char* groupName;
    Before before;
    bool newInstance;         // the load made the loader's group
    bool asyncAtOnce;         // the asynchronous form calls back within the call
    const char* groupObject;  // the group's object name afterwards; none for no group
  };
  // The first three cases stop before an instance is requested, so their asynchronous callback
  // runs inside the call. TemplateWithoutGroup does request one, so its null result only comes
  // after a frame or more.
  const Case cases[] = {
      {"GameNotRunning", false, kTabsGroup, "", Before::Nothing, false, true, nullptr},
      {"EmptyTemplateName", true, "", "", Before::Nothing, false, true, nullptr},
      {"GroupAlreadyLoaded", true, kTabsGroup, "", Before::Loaded, false, true, "TabsPanel(Clone)"},
      {"TemplateWithoutGroup", true, kPlainGroup, "", Before::Nothing, false, false, nullptr},
      {"DestroyedGroupLoadsAgain", true, kTabsGroup, "", Before::LoadedThenDestroyed, true, false,
       "TabsPanel(Clone)"},
      {"GroupNameRenames", true, kTabsGroup, "Named", Before::Nothing, true, false, "Named"},
      {"EmptyGroupNameKeeps", true, kTabsGroup, "", Before::Nothing, true, false, "TabsPanel(Clone)"},
  };
  for (const Case& c : cases)
    for (const bool async : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (async ? " async" : " sync"));
      // An earlier pass may have left this off. The preparing load below needs it on, and the
      // case's own value is set only after that.
      LuaManager::GameRunning = true;
      SceneObject* holder = SceneObject::Create(c.name);
      UIGroupLoader* l = MakeLoader(holder->transform(), "Slot", {c.tmpl, false, false, c.groupName});
      int32_t beforeId = 0;
      if (c.before != Before::Nothing) {
        l->LoadUIGroupSync();
        UIGroup* before = l->uiGroup();
        ASSERT_NE(before, nullptr);
        // The id is kept rather than the pointer, because a group made after the destruction could
        // be given the same address.
        beforeId = before->GetInstanceID();
        if (c.before == Before::LoadedThenDestroyed) {
          engine::Destroy(before->sceneObject());
          Step();
          ASSERT_EQ(l->uiGroup(), nullptr) << "a destroyed group counts as none";
        }
      }
      LuaManager::GameRunning = c.running;
      if (!async) {
        l->LoadUIGroupSync();
      } else {
        bool called = false;
        // A non-null marker that is only compared. If it started as null, the cases that end
        // without a group would pass even when the callback did not write its argument.
        UIGroup* got = reinterpret_cast<UIGroup*>(1);
        l->LoadUIGroupAsync([&](UIGroup* g) {
          called = true;
          got = g;
        });
        // Checked before any frame is stepped, which is what separates a callback within the call
        // from a later one.
        EXPECT_EQ(called, c.asyncAtOnce);
        for (int i = 0; i < 20 && !called; ++i) Step();
        ASSERT_TRUE(called);
        EXPECT_EQ(got, l->uiGroup());
      }
      Step();  // an instance without a group goes at the end of the frame
      UIGroup* g = l->uiGroup();
      ASSERT_EQ(g != nullptr, c.groupObject != nullptr);
      if (g) {
        EXPECT_EQ(g->sceneObject()->name(), c.groupObject);
        // beforeId stays 0 when nothing was loaded before, so a first load counts as a new
        // instance. Only GroupAlreadyLoaded has to give the same id again.
        EXPECT_EQ(g->GetInstanceID() != beforeId, c.newInstance);
        EXPECT_EQ(g->transform()->parent(), l->transform());
      }
      // Counts objects, not groups: the instance without a group must be gone, and a reload must
      // leave just the new one under the loader.
      EXPECT_EQ(l->transform()->childCount(), c.groupObject ? 1u : 0u);
    }
}

// ---- frame-stepped loads, showing and hiding ----

TEST_F(GroupTest, AutoAsyncLoaderLoadsOnItsFirstFrameAndAttachesLater) {
  Listen();
  // The page is named like an instance, with (Clone), yet the attached path checked below starts
  // with plain ShopPage.
  UIPage* page = ShownPage("ShopPage(Clone)");
  engine::Transform* top = SceneObject::Create("Top", page->transform())->transform();
  // Both flags are on, so no load call appears in this test; stepping frames is enough to get the
  // group.
  UIGroupLoader* l = MakeLoader(top, "Slot", {kTabsGroup, true, true, "Tabs"});
  EXPECT_EQ(l->uiGroup(), nullptr);
  Step();  // first frame: the load starts
  EXPECT_EQ(l->uiGroup(), nullptr);
  EXPECT_TRUE(attached.empty());
  EXPECT_GE(StepUntilLoaded(l), 1) << "arrives in a later frame";
  UIGroup* g = l->uiGroup();
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(attached.size(), 1u);
  EXPECT_EQ(attached[0], std::make_pair(std::string("ShopPage/Top/Slot/Tabs"), g));
  EXPECT_TRUE(g->isGroupAttached);
  EXPECT_TRUE(Shown(g));
  EXPECT_EQ(g->sceneObject()->name(), "Tabs");
  EXPECT_EQ(g->groupLoader(), l);
  EXPECT_EQ(g->uiPage(), page);
  EXPECT_NE(g->groupAction(), nullptr);
  Frames(2);
  EXPECT_TRUE(Shown(g)) << "shown before its first frame, so it stays";

  l->SetGroupActive(false);
  EXPECT_FALSE(Shown(g));
  EXPECT_TRUE(l->sceneObject()->activeSelf()) << "the loader's object stays active";
  l->SetGroupActive(true);
  Step();
  EXPECT_EQ(l->uiGroup(), g) << "the same instance";
  EXPECT_TRUE(Shown(g));
  EXPECT_EQ(l->transform()->childCount(), 1u);
  EXPECT_EQ(attached.size(), 1u) << "attached once per instance";
}

TEST_F(GroupTest, SetGroupActiveWithoutAGroupLoadsAndShowsIt) {
  // Without OnUIGroupAttached the group is shown and its attached flag stays clear.
  SceneObject* holder = SceneObject::Create("Holder");
  UIGroupLoader* l = MakeLoader(holder->transform(), "Slot");
  // Switched off first, so SetGroupActive(true) has to reactivate the loader's object as well as
  // load. The loader is synchronous by default, so the group is there without a frame.
  l->sceneObject()->SetActive(false);
  l->SetGroupActive(true);
  UIGroup* g = l->uiGroup();
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(l->sceneObject()->activeSelf());
  EXPECT_TRUE(Shown(g));
  EXPECT_FALSE(g->isGroupAttached);
  Step();
  EXPECT_TRUE(Shown(g));
}

// Two asynchronous requests in one frame make one instance; both callbacks get it.
TEST_F(GroupTest, SecondAsyncLoadInFlightWaitsForTheFirst) {
  Listen();
  SceneObject* holder = SceneObject::Create("Holder");
  UIGroupLoader* l = MakeLoader(holder->transform(), "Slot", {kTabsGroup, true});
  std::vector<UIGroup*> got;
  // The loader is set to asynchronous, so LoadUIGroup takes that way and starts the load. The next
  // call joins it, and the synchronous one returns without making a group.
  l->LoadUIGroup([&](UIGroup* g) { got.push_back(g); });
  l->LoadUIGroupAsync([&](UIGroup* g) { got.push_back(g); });
  l->LoadUIGroupSync();  // no instance of its own either
  EXPECT_TRUE(got.empty());
  StepUntilLoaded(l);
  // One more frame gives a second instance, had one been started, time to arrive before the
  // children and the attach calls are counted.
  Step();
  ASSERT_NE(l->uiGroup(), nullptr);
  EXPECT_EQ(got, (std::vector<UIGroup*>{l->uiGroup(), l->uiGroup()}));
  EXPECT_EQ(l->transform()->childCount(), 1u);
  EXPECT_EQ(attached.size(), 1u);
  l->LoadUIGroupAsync([&](UIGroup* g) { got.push_back(g); });
  EXPECT_EQ(got.size(), 3u) << "a loaded group is reported at once";
}

TEST_F(GroupTest, InstanceArrivingAfterItsLoaderWentIsDestroyed) {
  struct Case {
    const char* name;
    bool wholeObject;  // the loader's object goes, or only the loader
  };
  for (const Case c : {Case{"LoaderOnly", false}, Case{"LoaderObject", true}}) {
    SCOPED_TRACE(c.name);
    SceneObject* holder = SceneObject::Create("Holder");
    UIGroupLoader* l = MakeLoader(holder->transform(), "Slot", {kTabsGroup, true});
    SceneObject* slot = l->sceneObject();
    bool called = false;
    UIGroup* got = nullptr;
    l->LoadUIGroupAsync([&](UIGroup* g) {
      called = true;
      got = g;
    });
    // Destroyed before any frame is stepped, so the instance is still on its way. The cast gives
    // the conditional a common type, since a loader pointer converts to an engine::Object pointer
    // but not to a SceneObject pointer.
    engine::Destroy(c.wholeObject ? static_cast<engine::Object*>(slot) : l);
    for (int i = 0; i < 20 && !called; ++i) Step();
    // The caller still gets its callback, with null, so code waiting for the load is not left
    // hanging.
    EXPECT_TRUE(called);
    EXPECT_EQ(got, nullptr);
    Step();
    // In the LoaderObject case slot itself has been destroyed and must not be read. The search
    // from holder below covers both cases.
    if (!c.wholeObject) {
      EXPECT_EQ(slot->transform()->childCount(), 0u);
    }
    std::vector<UIGroup*> groups;
    holder->GetComponentsInChildren(groups, true);
    EXPECT_TRUE(groups.empty());
  }
}

// ---- Escape ----

TEST_F(GroupTest, ShownGroupsTakeThePageEscapeNewestFirst) {
  std::vector<std::string> pageEscapes, groupEscapes;
  // Both static callbacks capture locals of this test, so PageTest::TearDown has to clear them
  // before another test presses Escape.
  UIPage::OnPageEscape = [&](const std::string& n) { pageEscapes.push_back(n); };
  UIPage::OnGroupEscape = [&](UIGroup* g) { groupEscapes.push_back(g->sceneObject()->name()); };
  MakePage({"P"});
  scene->ShowPage("P");
  UIPage* page = scene->GetPage("P");
  ASSERT_TRUE(page && page->isActive());
  UIGroupLoader* a = MakeLoader(page->transform(), "A", {kTabsGroup, false, false, "GA"});
  UIGroupLoader* b = MakeLoader(page->transform(), "B", {kTabsGroup, false, false, "GB"});
  a->LoadUIGroup();
  b->LoadUIGroup();
  ASSERT_TRUE(a->uiGroup() && b->uiGroup());
  // The groups exist only after their loads, so their listeners are added here; MakePage already
  // did this for P. That is why one event list can show GB, GA and P in order.
  Record(a->uiGroup());
  Record(b->uiGroup());
  EXPECT_TRUE(a->uiGroup()->isEscapeRegisted);
  // The release gets a frame of its own, so the key is up again before the next press.
  auto press = [&] {
    engine::Input::Get().PressKey(engine::Key::Escape);
    Step();
    engine::Input::Get().ReleaseKey(engine::Key::Escape);
    Step();
  };
  press();
  EXPECT_EQ(groupEscapes, std::vector<std::string>{"GB"});
  EXPECT_EQ(Events("OnEscape"), "GB");
  b->SetGroupActive(false);
  EXPECT_FALSE(b->uiGroup()->isEscapeRegisted);
  press();
  EXPECT_EQ(groupEscapes, (std::vector<std::string>{"GB", "GA"})) << "a hidden group stops taking Escape";
  engine::Destroy(a->uiGroup()->sceneObject());
  Step();
  EXPECT_TRUE(page->_escGroupList.empty()) << "a destroyed group leaves the page's list";
  press();
  EXPECT_EQ(pageEscapes, std::vector<std::string>{"P"});
  EXPECT_EQ(Events("OnEscape"), "GB,GA,P");
  b->SetGroupActive(true);
  EXPECT_TRUE(b->uiGroup()->isEscapeRegisted);
  // Takes the group off the page's list while it is still shown. The call that follows therefore
  // shows a group that is already visible, and it must register all the same.
  page->RemoveEscapeGroup(b->uiGroup());
  b->SetGroupActive(true);
  EXPECT_TRUE(b->uiGroup()->isEscapeRegisted) << "a show-back registers again";
}

// ---- the assembly's group loads and the action pass-throughs ----

TEST_F(GroupTest, AssemblyLoadsItsAutoLoadersInHierarchyOrder) {
  Listen();
  struct Case {
    const char* name;
    bool isAsync;
    bool deactivateAfterFirst;
    std::vector<std::string> perFrame;  // attached paths after the call and after each frame
  };
  // The digits are group names. Loaders A, B/C and D qualify; 3 does not auto-load and 5 sits
  // under an inactive object, so neither appears. In OnePerFrame the call itself attaches 1, the
  // first frame adds 2 and the second adds 4.
  const Case cases[] = {
      {"AtOnce", false, false, {"Pg/A/1,Pg/B/C/2,Pg/D/4", "Pg/A/1,Pg/B/C/2,Pg/D/4"}},
      {"OnePerFrame", true, false, {"Pg/A/1", "Pg/A/1,Pg/B/C/2", "Pg/A/1,Pg/B/C/2,Pg/D/4"}},
      {"StoppedByDeactivation", true, true, {"Pg/A/1", "Pg/A/1", "Pg/A/1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The entries of the previous case point at groups that went with its page, and their paths
    // would be joined into this case's result.
    attached.clear();
    UIPage* page = ShownPage("Pg");
    MakeLoader(page->transform(), "A", {kTabsGroup, false, true, "1"});
    engine::Transform* b = SceneObject::Create("B", page->transform())->transform();
    MakeLoader(b, "C", {kTabsGroup, false, true, "2"});
    SceneObject* off = SceneObject::Create("Off", page->transform());
    MakeLoader(off->transform(), "E", {kTabsGroup, false, true, "5"});
    off->SetActive(false);
    MakeLoader(page->transform(), "X", {kTabsGroup, false, false, "3"});  // not auto-loading
    MakeLoader(page->transform(), "D", {kTabsGroup, false, true, "4"});
    // The loaders' own first frame loads nothing before the scripted game runs.
    LuaManager::GameRunning = false;
    Step();
    LuaManager::GameRunning = true;
    ASSERT_TRUE(attached.empty());
    page->LoadAllUIGroup(c.isAsync);
    // Entry 0 is compared right after the call, before any frame, and entry i after i frames.
    for (size_t i = 0; i < c.perFrame.size(); ++i) {
      std::string paths;
      for (const auto& [p, g] : attached) paths += (paths.empty() ? "" : ",") + p;
      EXPECT_EQ(paths, c.perFrame[i]) << "step " << i;
      // Comes after the first comparison, so group 1 is already attached; the frames that follow
      // must not add 2 or 4.
      if (i == 0 && c.deactivateAfterFirst) page->sceneObject()->SetActive(false);
      Step();
    }
    // The next case makes another page named Pg under the same scene, so this one and its loaders
    // have to be gone at once rather than at a later frame.
    engine::DestroyImmediate(page->sceneObject());
  }
}

TEST_F(GroupTest, AssemblyLoadsTheLoaderAtAChildPath) {
  UIPage* page = ShownPage("Pg");
  engine::Transform* top = SceneObject::Create("Top", page->transform())->transform();
  UIGroupLoader* l = MakeLoader(top, "Slot");
  SceneObject::Create("Bare", page->transform());
  int calls = 0;
  UIGroup* got = nullptr;
  // Calls are counted apart from the result, so a callback that came with null for a missing path
  // would still be noticed.
  auto done = [&](UIGroup* g) {
    ++calls;
    got = g;
  };
  page->LoadUIGroup("Top/Missing", "X", done);
  page->LoadUIGroup("Bare", "X", done);
  EXPECT_EQ(calls, 0) << "nothing for a missing path or a child without a loader";
  EXPECT_EQ(l->groupName(), "");
  // The loader is synchronous, so the callback has run by the time the call returns. The name is
  // given to the loader and to the new group's object.
  page->LoadUIGroup("Top/Slot", "Renamed", done);
  EXPECT_EQ(calls, 1);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got, l->uiGroup());
  EXPECT_EQ(got->sceneObject()->name(), "Renamed");
  EXPECT_EQ(l->groupName(), "Renamed");
  page->LoadUIGroup("Top/Slot");
  EXPECT_EQ(l->groupName(), "Renamed") << "an empty name keeps the loader's";
}

TEST_F(GroupTest, ActionPassThroughsReachTheSelectors) {
  SceneObject* holder = SceneObject::Create("Holder");
  UIGroupLoader* l = MakeLoader(holder->transform(), "Slot");
  auto* selector = l->sceneObject()->AddComponent<ActionSelector>();
  auto& way = selector->wayList()->AddNewActionWay();
  // The loader's selector knows only pulse. Nothing here adds flash, so it has to come from the
  // packed group template, whose action notes the tag group.
  way->name = "pulse";
  way->isNeedWaitOrCancel = false;
  auto action = std::make_shared<GroupNoteAction>();
  action->tag = "loader";
  way->AddAction(action);
  UIGroupLoader* bare = MakeLoader(holder->transform(), "Bare");

  l->SelectAction("pulse");
  l->SelectGroupAction("flash");
  EXPECT_TRUE(g_notes.empty()) << "the loader's selector is found at its first frame; no group yet";
  Step();
  l->LoadUIGroup();
  bare->LoadUIGroup();
  UIGroup* g = l->uiGroup();
  ASSERT_NE(g, nullptr);
  // Each tag tells which selector was reached. The loader reaches its own and then its group's,
  // and the group reaches its own and then its loader's, which gives loader, group, group, loader.
  l->SelectAction("pulse");
  l->SelectGroupAction("flash");
  g->SelectAction("flash");
  g->SelectLoaderAction("pulse");
  EXPECT_EQ(g_notes, (std::vector<std::string>{"loader", "group", "group", "loader"}));
  g_notes.clear();
  // bare has a group but no selector on its own object, while loose has neither a loader nor a
  // selector. Both must be ignored without a failure.
  bare->SelectAction("pulse");
  bare->uiGroup()->SelectLoaderAction("pulse");
  auto* loose = SceneObject::Create("Loose")->AddComponent<UIGroup>();
  loose->SelectAction("flash");
  loose->SelectLoaderAction("pulse");
  EXPECT_TRUE(g_notes.empty()) << "nothing without a selector or a loader";
}

// Loaders and groups placed from a template keep their stored fields.
TEST_F(GroupTest, StoredFieldsFromATemplate) {
  nlohmann::json tmpl = {{"name", "Slot"},
                         {"components",
                          {{{"type", "UIGroupLoader"},
                            {"fields",
                             {{"_isAutoLoad", true},
                              {"_isAsyncLoad", true},
                              {"_groupName", "Tabs"},
                              {"_groupTemplateName", kTabsGroup}}}}}}};
  auto t = engine::Template::Parse(tmpl.dump(), "Slot");
  ASSERT_TRUE(t);
  // No setter and no load call follows, so the automatic start, the asynchronous way and the
  // group's template all come from the stored fields.
  auto* l = engine::Instantiate(*t)->GetComponent<UIGroupLoader>();
  ASSERT_NE(l, nullptr);
  EXPECT_TRUE(l->isAutoLoad());
  EXPECT_TRUE(l->isAsyncLoad());
  EXPECT_EQ(l->groupName(), "Tabs");
  EXPECT_EQ(l->groupTemplateName(), kTabsGroup);
  EXPECT_EQ(StepUntilLoaded(l) > 0, true);
  ASSERT_NE(l->uiGroup(), nullptr);
  EXPECT_TRUE(l->uiGroup()->isSupportEscape()) << "from the group template";
}

}  // namespace
