// Scene-object pools, pool containers, the activer and persistent objects, on object templates
// packed by velqo-pack into a bundle that the resource loader serves.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/persist_objects.h"
#include "core/scene_object_pool.h"
#include "core/scene_object_pool_container.h"
#include "engine/platform/folders.h"
#include "engine/scene/scene_manager.h"
#include "lua/lua_manager.h"
#include "res/game_res_loader.h"
#include "support/engine_fixture.h"
#include "support/lua_fixture.h"
#include "support/packaged_bundles.h"
#include "support/pump.h"
#include "tests/engine/pack_helpers.h"
#include "ui/ui_event.h"
#include "ui/ui_random_events.h"

using namespace velqo::test;
namespace fs = std::filesystem;
using engine::SceneObject;
using Mode = PoolSceneObject::PoolFreeMode;

namespace {

// An object template: root `name` with a PoolSceneObject of the mode and delay, a UIEvent with
// OnBusy and OnFree entries, and a child.
nlohmann::json Tpl(const std::string& root, int mode, int delay = 0) {
  // Both refs name the id "ev", so _uiEvent and _component are the same UIEvent. RequestComponent
  // hands out _component, which is why a request for UIEvent succeeds and one for another type
  // gives null.
  return {{"name", root},
          {"components",
           {{{"type", "UIEvent"},
             {"id", "ev"},
             {"fields", {{"_uiEvents", {{"_eventList", {{{"_eventType", 11}}, {{"_eventType", 10}}}}}}}}},
            {{"type", "PoolSceneObject"},
             {"fields",
              {{"_freeMode", mode},
               {"freeDelay", delay},
               {"_uiEvent", {{"ref", "ev"}}},
               {"_component", {{"ref", "ev"}}}}}}}},
          {"children", {{{"name", "part"}}}}};
}

// Packs the templates into the bundle "pooled" of the manifest "Content" and loads it.
void LoadPoolContent(engine::Runtime& rt, const fs::path& dir) {
  // Writes the bundle description to src, has the packer build it into the package folder, then
  // loads the manifest. The order matters: the loader can serve a template only once the packed
  // files are in place.
  const fs::path src = dir / "src";
  nlohmann::json assets = nlohmann::json::array();
  auto add = [&](const std::string& path, const nlohmann::json& t) {
    assets.push_back({{"path", "Assets/Game/" + path}, {"type", "template"}, {"json", t}});
  };
  // The second argument of Tpl is the free mode, and the first four names tell what each does: 0
  // moves the object under a root, 1 deactivates it, 2 parks it far away, 3 leaves it alone.
  add("ui/other/parent.template", Tpl("parent", 0));
  add("ui/other/active.template", Tpl("active", 1));
  add("ui/other/position.template", Tpl("position", 2));
  add("ui/other/none.template", Tpl("none", 3));
  add("ui/other/delay.template", Tpl("delay", 1, 3));
  add("ui/other/item.template", Tpl("item", 1));
  add("ui/other/other.template", Tpl("other", 1));
  add("ui/other/sub/leaf.template", Tpl("leaf", 1));
  // Same file name as the item template above but another root name, so a test can tell from the
  // instance's name which folder it came from.
  add("two/item.template", Tpl("item from two", 1));
  add("ui/other/bare.template", {{"name", "bare"}});
  WriteText(src / "content.json",
            nlohmann::json{{"bundles", {{{"name", "pooled"}, {"assets", assets}}}},
                           {"manifests", {{{"name", "Content"}, {"bundles", {"pooled"}}}}}}
                .dump());
  const fs::path pkg = engine::Folders::Get().packageContent;
  std::string out;
  ASSERT_EQ(RunPacker({"bundles", (src / "content.json").string(), pkg.string()}, &out), 0) << out;
  auto records = InstallPackagedBundleSetting();
  // Stays empty until the callback runs, which the pump waits for. value_or(false) makes a load
  // that never answered fail like one that answered false.
  std::optional<bool> done;
  GameResLoader::INSTANCE()->LoadManifestBundles("Content", "", {}, {}, {}, [&](bool ok) { done = ok; });
  PumpUntil(rt, [&] { return done.has_value(); });
  ASSERT_TRUE(done.value_or(false));
}

class ScenePoolTest : public EngineTest {
 protected:
  void SetUp() override {
    LoadPoolContent(rt(), tempDir());
    LuaManager::GameRunning = true;
  }
  // GameRunning and the persistent objects are static state, so they are reset here, before the
  // base class takes the engine down; otherwise they would carry over into the next test.
  void TearDown() override {
    LuaManager::GameRunning = false;
    PersistObjects::Clear();
    GameWebRequest::Destroy();
    EngineTest::TearDown();
  }
  SceneObjectPool& pool() { return *SceneObjectPool::INSTANCE(); }
  std::vector<std::string> fired;
  // The callbacks take tag by copy because they run after Listen has returned.
  void Listen(PoolSceneObject* o, std::string tag) {
    UIEvent* e = o->_uiEvent.get();
    e->AddEventListener(
        UIEventType::OnBusy, [this, tag] { fired.push_back(tag + " busy"); }, false);
    e->AddEventListener(
        UIEventType::OnFree, [this, tag] { fired.push_back(tag + " free"); }, false);
  }
};

TEST_F(ScenePoolTest, Requests) {
  LuaManager::GameRunning = false;
  EXPECT_EQ(pool().Request("item", true), nullptr);  // refused, even forced
  EXPECT_EQ(pool().GetPool("item"), nullptr);
  LuaManager::GameRunning = true;
  EXPECT_EQ(pool().Request("item"), nullptr);  // no pool, not forced
  // Forcing creates the pool on first use; once the pool exists, a plain Request makes further
  // instances by itself.
  PoolSceneObject* a = pool().Request("item", true);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->sceneObject()->name(), "item(Clone)");
  EXPECT_EQ(a->templateName, "item");
  EXPECT_EQ(a->transform()->parent(), pool().transform());
  PoolSceneObject* b = pool().Request("item");
  ASSERT_TRUE(b);
  // Another folder for the same name: the pool of the first folder serves.
  PoolSceneObject* c = pool().Request("item", "two/", true, nullptr);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->sceneObject()->name(), "item(Clone)");
  // a, b and c: pools are kept by template name, so the request with the folder two/ drew from the
  // same one.
  EXPECT_EQ(pool().GetPool("item")->busyCount(), 3);
  // A missing template, and a template without the component (it gets one).
  EXPECT_EQ(pool().Request("missing", true), nullptr);
  PoolSceneObject* bare = pool().Request("bare", true);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->templateName, "bare");
  // The service object is kept across loads and is the only instance.
  EXPECT_EQ(pool().sceneObject()->name(), "SceneObjectPool");
  EXPECT_EQ(SceneObjectPool::INSTANCE(), &pool());
  auto* placed = SceneObject::Create("placed")->AddComponent<SceneObjectPool>();
  EXPECT_NE(SceneObjectPool::INSTANCE(), placed);
}

// Each case takes an object out under a holder, frees it and checks what the mode did. It then
// takes the object out again without a parent, which leaves it under the parent that the free gave
// it.
TEST_F(ScenePoolTest, FreeModes) {
  struct Case {
    const char* name;
    bool parentIsRoot, activeWhileFree, parked;
  };
  const engine::Vector3 park{99999, 99999, -99999};
  for (const Case& c : {Case{"parent", true, true, false}, Case{"active", false, false, false},
                        Case{"position", false, true, true}, Case{"none", false, true, false}}) {
    SceneObject* holder = SceneObject::Create("holder");
    PoolSceneObject* o = pool().Request(c.name, {}, true, holder->transform());
    ASSERT_TRUE(o) << c.name;
    EXPECT_EQ(o->transform()->parent(), holder->transform()) << c.name;
    // A position other than zero shows which modes touch it: parent keeps {1, 2, 3}, while
    // position moves the object to park and gives it the origin, not {1, 2, 3}, when it is taken
    // out again.
    o->transform()->set_localPosition({1, 2, 3});
    SceneObjectPool::ReleaseObject(o->sceneObject());
    engine::Transform* parent = o->transform()->parent();
    EXPECT_EQ(parent != holder->transform(), c.parentIsRoot) << c.name;
    if (c.parentIsRoot) {
      EXPECT_EQ(parent->sceneObject()->name(), c.name);
      EXPECT_FALSE(parent->sceneObject()->activeSelf());
      EXPECT_EQ(parent->parent(), pool().transform());
      EXPECT_EQ(o->transform()->localPosition(), (engine::Vector3{1, 2, 3}));
    }
    EXPECT_EQ(o->sceneObject()->activeSelf(), c.activeWhileFree) << c.name;
    EXPECT_EQ(o->transform()->position() == park, c.parked) << c.name;
    // Taken out again without a parent: only the mode's own undoing.
    EXPECT_EQ(pool().Request(c.name), o) << c.name;
    EXPECT_TRUE(o->sceneObject()->activeSelf()) << c.name;
    if (c.parked) {
      EXPECT_EQ(o->transform()->position(), (engine::Vector3{0, 0, 0}));
    }
    EXPECT_EQ(o->transform()->parent(), parent) << c.name;
  }
}

// The root is made by the free and not by the creation of the pool: the same object goes under the
// service while roots are off, and under a new inactive root once they are switched on.
TEST_F(ScenePoolTest, RootsSwitchedOnLaterAreMadeAtTheFree) {
  pool().set_generatePoolRool(false);
  PoolSceneObject* o = pool().Request("parent", true);
  ASSERT_TRUE(o);
  o->Release();
  EXPECT_EQ(o->transform()->parent(), pool().transform());  // roots off: under the service
  EXPECT_EQ(pool().Request("parent"), o);
  pool().set_generatePoolRool(true);
  o->Release();
  engine::Transform* root = o->transform()->parent();
  ASSERT_NE(root, pool().transform());
  EXPECT_EQ(root->sceneObject()->name(), "parent");
  EXPECT_EQ(root->parent(), pool().transform());
  EXPECT_FALSE(root->sceneObject()->activeSelf());
}

// Release parks the object at once and starts a count of 3 frames. The first two Steps change
// nothing; the third moves it back to local zero and deactivates it. A Request during the count
// brings it back and cancels the rest.
TEST_F(ScenePoolTest, FreeDelayCountsDownOverFrames) {
  PoolSceneObject* o = pool().Request("delay", true);
  ASSERT_TRUE(o);
  o->Release();
  EXPECT_TRUE(o->sceneObject()->activeSelf());  // parked, mode not applied yet
  EXPECT_EQ(o->transform()->position(), (engine::Vector3{99999, 99999, -99999}));
  Step();
  Step();
  EXPECT_TRUE(o->sceneObject()->activeSelf());
  Step();  // the third pass applies the mode
  EXPECT_FALSE(o->sceneObject()->activeSelf());
  EXPECT_EQ(o->transform()->localPosition(), (engine::Vector3{0, 0, 0}));

  // Requested again before the count-down ends: local position zero, the mode never applied.
  EXPECT_EQ(pool().Request("delay"), o);
  EXPECT_TRUE(o->sceneObject()->activeSelf());
  o->Release();
  Step();
  EXPECT_EQ(pool().Request("delay"), o);
  EXPECT_EQ(o->transform()->localPosition(), (engine::Vector3{0, 0, 0}));
  Frames(4);
  EXPECT_TRUE(o->sceneObject()->activeSelf());

  // Destroyed from outside while parked: dropped from the delay list, never touched.
  o->Release();
  const int32_t destroyedId = o->GetInstanceID();  // the address may be reused once it is freed
  engine::DestroyImmediate(o->sceneObject());
  Frames(4);
  // The free stack still holds the destroyed entry. This Request takes it off and gives null, and
  // the next one finds the stack empty and makes a new instance.
  EXPECT_EQ(pool().Request("delay"), nullptr);  // the destroyed free entry is gone from the stack
  PoolSceneObject* fresh = pool().Request("delay");
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->GetInstanceID(), destroyedId);
}

TEST_F(ScenePoolTest, ComponentsEventsResetListenersAndClear) {
  // The template's component is its UIEvent: another type gives none and the instance stays busy.
  EXPECT_EQ(pool().RequestComponent<UIRandomEvents>("item", {}, true), nullptr);
  // The instance was taken out even though its component did not match, so it counts as busy
  // although the caller got null.
  EXPECT_EQ(pool().GetPool("item")->busyCount(), 1);
  UIEvent* ev = pool().RequestComponent<UIEvent>("item");
  ASSERT_TRUE(ev);

  std::vector<std::string> resets;
  pool().RegisterResetListener("other", [&](PoolSceneObject* p) { resets.push_back(p->templateName); });
  pool().RegisterResetListener("", [&](PoolSceneObject*) { resets.push_back("empty"); });
  PoolSceneObject* o = pool().Request("other", true);
  ASSERT_TRUE(o);
  Listen(o, "o");
  o->Release();
  EXPECT_EQ(pool().Request("other"), o);
  EXPECT_EQ(fired, (std::vector<std::string>{"o free", "o busy"}));
  EXPECT_EQ(resets, (std::vector<std::string>{"other", "other"}));
  pool().Request("item");  // no listener for this name
  EXPECT_EQ(resets.size(), 2u);

  // Clear("") destroys busy and free instances and forgets the reset listeners.
  PoolSceneObject* free = pool().Request("other");
  free->Release();
  const size_t before = resets.size();
  // An engine::Ref reads as empty once its object is destroyed, so these three can be tested after
  // Clear, when the raw pointers may no longer be used.
  engine::Ref<PoolSceneObject> busyRef(o), freeRef(free);
  engine::Ref<UIEvent> evRef(ev);
  SceneObjectPool::Clear("");
  EXPECT_FALSE(busyRef);
  EXPECT_FALSE(freeRef);
  EXPECT_FALSE(evRef);
  EXPECT_EQ(pool().GetPool("other"), nullptr);
  PoolSceneObject* again = pool().Request("other", true);
  ASSERT_TRUE(again);
  EXPECT_EQ(resets.size(), before);

  // An instance destroyed from outside while busy: releasing the others still works.
  PoolSceneObject* second = pool().Request("other");
  engine::DestroyImmediate(again->sceneObject());
  // again was destroyed while busy; ReleaseAll gets past it and frees second, which the next
  // Request gives back.
  SceneObjectPool::ReleaseAll("other");
  EXPECT_EQ(pool().Request("other"), second);

  // The static forms do nothing without a service.
  SceneObjectPool::Destroy();
  EXPECT_EQ(SceneObjectPool::Existing(), nullptr);
  // None of these calls may bring the service into being; Existing reads it without creating it,
  // so the null check at the end proves that.
  SceneObjectPool::ReleaseObject(nullptr);
  SceneObjectPool::Clear("x");
  SceneObjectPool::AutoClean(true);
  SceneObjectPool::ReleaseAll("other");
  EXPECT_EQ(SceneObjectPool::Existing(), nullptr);
}

// ---- containers ----

class ContainerTest : public ScenePoolTest {
 protected:
  // Builds a box with a UIEvent and a container wired to it, and sets the fields that Request
  // reads; nothing is taken from the pool until a test asks for it. The refresh callback joins its
  // four arguments with bars, so a test can compare a whole call as one string.
  SceneObjectPoolContainer* Make(const std::string& tpl, int count, const std::string& objName = "",
                                 bool forceNameItem = false) {
    SceneObject* o = SceneObject::Create("box");
    auto* ev = o->AddComponent<UIEvent>();
    auto* c = o->AddComponent<SceneObjectPoolContainer>();
    c->_uiEvent = ev;
    c->templateName = tpl;
    c->count = count;
    c->poolObjectName = objName;
    c->forceNameItem = forceNameItem;
    c->onPoolRefresh = [this](const std::string& t, const std::string& f, int index, int id) {
      refreshes.push_back(t + "|" + f + "|" + std::to_string(index) + "|" + std::to_string(id));
    };
    ev->AddEventListener(
        UIEventType::OnDestroy, [this] { ++destroyEvents; }, true);
    return c;
  }
  static std::vector<std::string> Names(SceneObjectPoolContainer* c) {
    std::vector<std::string> n;
    for (auto& r : c->poolObjectList) n.push_back(r ? r->sceneObject()->name() : "<none>");
    return n;
  }
  std::vector<std::string> refreshes;
  int destroyEvents = 0;
};

TEST_F(ContainerTest, Naming) {
  struct Case {
    const char* tpl;
    int count;
    const char* objName;
    bool forceNameItem;
    std::vector<std::string> names;
  };
  // More than one instance gives names numbered from 1. A single instance gets the plain name
  // unless forceNameItem is set, which gives S_1. The object name replaces the template name, and
  // a template in a subfolder uses just its last part: sub/leaf gives leaf.
  for (const Case& c :
       {Case{"item", 3, "", false, {"item_1", "item_2", "item_3"}},
        Case{"item", 3, "S", false, {"S_1", "S_2", "S_3"}}, Case{"sub/leaf", 1, "", false, {"leaf"}},
        Case{"item", 1, "S", false, {"S"}}, Case{"item", 1, "S", true, {"S_1"}}}) {
    SceneObjectPoolContainer* box = Make(c.tpl, c.count, c.objName, c.forceNameItem);
    box->Request(false);
    EXPECT_EQ(Names(box), c.names) << c.tpl << " " << c.count;
    for (auto& r : box->poolObjectList) EXPECT_EQ(r->transform()->parent(), box->transform());
    box->Release();
  }
}

TEST_F(ContainerTest, RefreshReleasesRenamesAndExtends) {
  SceneObjectPoolContainer* box = Make("item", 3);
  // The last argument is the object name, and "0" means keep the current one. The result is the
  // instance id of the first held object.
  const int first = box->RefreshPoolContainer("item", "", 3, "0");
  ASSERT_EQ(box->poolObjectList.size(), 3u);
  EXPECT_EQ(first, box->GetPoolObjectInstanceID(0));
  EXPECT_EQ(refreshes.size(), 3u);
  EXPECT_EQ(refreshes[1], "item||1|" + std::to_string(box->GetPoolObjectInstanceID(1)));
  // 0 stands for no object, and an index outside the list, on either side, gives it too.
  EXPECT_EQ(box->GetPoolObjectInstanceID(3), 0);
  EXPECT_EQ(box->GetPoolObjectInstanceID(-1), 0);

  // Same template and count: rename only, and only for a new name.
  refreshes.clear();
  EXPECT_EQ(box->RefreshPoolContainer("item", "", 3, "0"), first);
  EXPECT_EQ(box->RefreshPoolContainer("item", "", 3, ""), first);  // equals the current name
  EXPECT_TRUE(refreshes.empty());
  EXPECT_EQ(box->RefreshPoolContainer("item", "", 3, "R"), first);
  EXPECT_EQ(Names(box), (std::vector<std::string>{"R_1", "R_2", "R_3"}));
  EXPECT_EQ(refreshes.size(), 3u);

  // RequestExtra adds numbers 4 and 5; Request1Extra returns the one it added.
  box->RequestExtra(2);
  EXPECT_EQ(Names(box), (std::vector<std::string>{"R_1", "R_2", "R_3", "R_4", "R_5"}));
  const int added = box->Request1Extra();
  EXPECT_EQ(added, box->GetPoolObjectInstanceID(5));
  EXPECT_NE(added, 0);

  // Another template releases the held instances first.
  engine::Ref<PoolSceneObject> old = box->poolObjectList[0];
  destroyEvents = 0;
  // The template changes, so all six item instances go back to the pool before two of other are
  // taken; an old instance also loses its link to the box.
  box->RefreshPoolContainer("other", "", 2, "0");
  EXPECT_EQ(box->poolObjectList.size(), 2u);
  EXPECT_EQ(box->poolObjectList[0]->templateName, "other");
  EXPECT_EQ(old->poolContainer.get(), nullptr);
  EXPECT_EQ(pool().GetPool("item")->busyCount(), 0);
  EXPECT_EQ(destroyEvents, 2);  // autoRelease: from forgetting the last one, and from the release
  // Fewer with the same template keeps the held ones and gives 0; an empty name changes nothing.
  EXPECT_EQ(box->RefreshPoolContainer("other", "", 1, "0"), 0);
  EXPECT_EQ(box->poolObjectList.size(), 2u);
  EXPECT_EQ(box->RefreshPoolContainer("", "", 5, "0"), 0);
  // The call for 1 stored the smaller count even though both instances stayed, and the call
  // without a template name did not store its 5.
  EXPECT_EQ(box->count, 1);
}

// Each instance enters the list before its callback runs, so the callback can look it up by index.
// The throw at index 1 ends Request with two held and the third not taken, and the pool counts the
// same two as busy, so Release can give both back.
TEST_F(ContainerTest, ARefreshCallbackThatThrowsLosesNoInstance) {
  SceneObjectPoolContainer* box = Make("item", 3);
  int calls = 0;
  box->onPoolRefresh = [&](const std::string&, const std::string&, int index, int id) {
    ++calls;
    EXPECT_EQ(box->GetPoolObjectInstanceID(index), id);
    if (index == 1) throw std::runtime_error("script error");
  };
  EXPECT_THROW(box->Request(false), std::runtime_error);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(box->poolObjectList.size(), 2u);
  EXPECT_EQ(pool().GetPool("item")->busyCount(), 2);
  box->onPoolRefresh = nullptr;
  box->Release();
  EXPECT_EQ(pool().GetPool("item")->busyCount(), 0);
}

// With openCounter, requests and releases are paired: the second Request only raises the counter
// to 2, the first Release keeps the instances, and the second one frees them.
TEST_F(ContainerTest, CounterEventsAndReleaseWithoutAutoRelease) {
  SceneObjectPoolContainer* box = Make("item", 2);
  box->openCounter = true;
  box->Request(false);
  box->Request(false);
  EXPECT_EQ(box->poolItemCounter(), 2);
  box->Release();
  EXPECT_EQ(box->poolObjectList.size(), 2u);
  box->Release();
  EXPECT_TRUE(box->poolObjectList.empty());

  // Cached object events: Single keeps the last, Multi all in order.
  struct Case {
    SceneObjectPoolContainer::ObjectEventCacheType type;
    std::vector<std::string> expected;
  };
  using CT = SceneObjectPoolContainer::ObjectEventCacheType;
  for (const Case& c :
       {Case{CT::Single, {"B", "B"}}, Case{CT::Multi, {"A", "A", "B", "B"}}, Case{CT::None, {}}}) {
    SceneObjectPoolContainer* b = Make("other", 2);
    b->objectEventCacheType = c.type;
    b->FireObjectEvent(std::string("A"));
    b->FireObjectEvent(std::string("B"));
    std::vector<std::string> got;
    // Reset listeners run as an instance is taken out, before the cached events are delivered, so
    // the A and B listeners are in place in time. got belongs to this pass of the loop: Clear
    // below drops both the reset listener and the instances whose callbacks refer to it.
    pool().RegisterResetListener("other", [&](PoolSceneObject* p) {
      for (const char* n : {"A", "B"})
        p->_uiEvent->AddEventListener(
            std::string(n), [&got, n] { got.push_back(n); }, true);
    });
    b->Request(false);
    // Two instances are held, so each delivered event shows up twice, and Multi goes event by
    // event: A to both, then B to both.
    EXPECT_EQ(got, c.expected);
    EXPECT_TRUE(!b->cachedObjectEvents() || b->cachedObjectEvents()->empty());
    b->Release();
    SceneObjectPool::Clear("other");  // fresh instances, without these listeners, for the next case
  }

  // autoRelease off: OnRelease on each instance, which stay busy, and the container empties.
  SceneObjectPoolContainer* keep = Make("none", 2);
  keep->autoRelease = false;
  keep->Request(false);
  int releases = 0;
  for (auto& r : keep->poolObjectList)
    r->_uiEvent->AddEventListener(
        UIEventType::OnRelease, [&] { ++releases; }, true);
  destroyEvents = 0;
  keep->ReleasePoolContainer();
  EXPECT_EQ(releases, 2);
  EXPECT_TRUE(keep->poolObjectList.empty());
  // The container has let go of them, but the pool never got them back, so both still count as
  // busy.
  EXPECT_EQ(pool().GetPool("none")->busyCount(), 2);
  EXPECT_EQ(destroyEvents, 1);

  // Nothing while the game does not run.
  SceneObjectPoolContainer* held = Make("item", 1);
  held->Request(false);
  LuaManager::GameRunning = false;
  held->ReleasePoolContainer();
  EXPECT_EQ(held->poolObjectList.size(), 1u);
  LuaManager::GameRunning = true;

  // An instance destroyed from outside reads as none and is dropped.
  engine::DestroyImmediate(held->poolObjectList[0]->sceneObject());
  EXPECT_EQ(held->GetPoolObjectInstanceID(0), 0);
  // Request1 leaves out the dead entry and adds its own, so the list holds one entry and not two.
  held->Request1();
  EXPECT_EQ(held->poolObjectList.size(), 1u);
  EXPECT_NE(held->GetPoolObjectInstanceID(0), 0);
}

// b hangs below a and is inactive itself, so the search has to go down the whole tree and include
// inactive objects. page->activeSelf() is read inside b's OnDestroy to prove the order: containers
// are released while the page is still active.
TEST_F(ContainerTest, ActiverReleasesContainersBelowBeforeDeactivating) {
  SceneObject* page = SceneObject::Create("page");
  SceneObjectPoolContainer* a = Make("item", 2);
  SceneObjectPoolContainer* b = Make("other", 1);
  a->transform()->SetParent(page->transform());
  b->transform()->SetParent(a->transform());
  a->Request(false);
  b->Request(false);
  b->sceneObject()->SetActive(false);
  bool activeWhenReleased = false;
  b->_uiEvent->AddEventListener(
      UIEventType::OnDestroy, [&] { activeWhenReleased = page->activeSelf(); }, true);

  LuaManager::GameRunning = false;
  SceneObjectPoolActiver::SetActive(page, false);
  EXPECT_FALSE(page->activeSelf());
  EXPECT_EQ(a->poolObjectList.size(), 2u);  // nothing released while the game does not run
  page->SetActive(true);
  LuaManager::GameRunning = true;

  SceneObjectPoolActiver::SetActive(page, false);
  EXPECT_TRUE(a->poolObjectList.empty());
  EXPECT_TRUE(b->poolObjectList.empty());
  EXPECT_TRUE(activeWhenReleased);
  EXPECT_FALSE(page->activeSelf());
  SceneObjectPoolActiver::SetActive(nullptr, true);
  SceneObjectPoolActiver::SetActive(page, true);
  EXPECT_TRUE(page->activeSelf());
}

// ---- persistent objects ----

TEST_F(ScenePoolTest, PersistentObjects) {
  SceneObject* p = SceneObject::Create("P");
  SceneObject* q = SceneObject::Create("Q");
  engine::Ref<SceneObject> pr(p), qr(q);
  // The returned pointer is the object that holds the key afterwards. Unforced, the holder wins
  // and the newcomer is destroyed; forced, the newcomer takes the key and the holder is destroyed.
  // Callers must go on with the result, as the pointer they passed may be gone.
  EXPECT_EQ(PersistObjects::AddPersist("k", p, false), p);
  EXPECT_EQ(p->name(), "k");
  EXPECT_EQ(PersistObjects::AddPersist("k", q, false), p);  // Q destroyed
  EXPECT_FALSE(qr);
  SceneObject* q2 = SceneObject::Create("Q2");
  EXPECT_EQ(PersistObjects::AddPersist("k", q2, true), q2);  // P destroyed
  EXPECT_FALSE(pr);
  EXPECT_EQ(PersistObjects::GetPersist("k"), q2);
  // The same object again, forced: kept and registered.
  EXPECT_EQ(PersistObjects::AddPersist("k", q2, true), q2);
  EXPECT_TRUE(engine::Ref<SceneObject>(q2));
  // Null, unforced, works as a lookup: the present holder comes back and nothing changes.
  EXPECT_EQ(PersistObjects::AddPersist("k", nullptr, false), q2);
  // Destroyed from outside: none, while the key still counts as present.
  engine::DestroyImmediate(q2);
  EXPECT_EQ(PersistObjects::GetPersist("k"), nullptr);
  // The key outlives its object until RemovePersist is called, so a present key alone does not
  // promise a usable object.
  EXPECT_TRUE(PersistObjects::IsPersistKeyExist("k"));
  PersistObjects::RemovePersist("k");
  EXPECT_FALSE(PersistObjects::IsPersistKeyExist("k"));

  // A PersistObject in a scene loaded twice keeps the newer copy.
  auto& scenes = engine::SceneManager::Get();
  // The builder runs at each load of S, so the second load makes a second keeper under the same
  // key. The newer one takes the key and the earlier one is destroyed, as with a forced
  // AddPersist.
  scenes.AddToBuildList("S", [](engine::Scene&) {
    SceneObject* o = SceneObject::Create("keeper");
    o->AddComponent<PersistObject>();
  });
  scenes.LoadScene("S");
  Step();
  SceneObject* first = PersistObjects::GetPersist("keeper");
  ASSERT_TRUE(first);
  engine::Ref<SceneObject> firstRef(first);
  scenes.LoadScene("S");
  Step();
  SceneObject* second = PersistObjects::GetPersist("keeper");
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_FALSE(firstRef);
  engine::DestroyImmediate(second);
  EXPECT_FALSE(PersistObjects::IsPersistKeyExist("keeper"));  // its component removed its own key
}

}  // namespace

// ---- from scripts ----

namespace {

class PoolLuaTest : public LuaTest {
 protected:
  void SetUp() override { LoadPoolContent(rt(), tempDir()); }
  void TearDown() override {
    LuaManager::GameRunning = false;
    PersistObjects::Clear();
    LuaTest::TearDown();
  }
};

TEST_F(PoolLuaTest, ScriptsRequestRefreshReleaseAndKeep) {
  LuaManager::GameRunning = true;
  SceneObject* box = SceneObject::Create("box");
  auto* c = box->AddComponent<SceneObjectPoolContainer>();
  SceneObject* keep = SceneObject::Create("keep");
  Open();
  // Both objects are handed to the script as globals, so they are set between Open and Start,
  // before scene_pool.lua runs.
  lua.SetGlobal("box", c);
  lua.SetGlobal("keep", keep);
  ASSERT_TRUE(lua.Start("scene_pool.lua")) << AllErrors();
  EXPECT_EQ(lua.GetGlobal<luabind::LuaFunctionRef>("check").Call<std::string>(), "") << AllErrors();
  EXPECT_EQ(AllErrors(), "");
  ASSERT_EQ(c->poolObjectList.size(), 3u);
  const auto ids = lua.GetGlobal<std::vector<int>>("ids");
  ASSERT_EQ(ids.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ids[static_cast<size_t>(i)], c->GetPoolObjectInstanceID(i));
  EXPECT_EQ(SceneObjectPool::INSTANCE()->GetPool("item")->busyCount(), 3);  // the script's own went back
  EXPECT_EQ(PersistObjects::GetPersist("kept"), keep);
}

}  // namespace
