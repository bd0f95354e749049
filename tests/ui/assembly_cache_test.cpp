// The global assembly cache (loads through the script loaders, the path map, attaching) and the
// scene page cache (least-recently-used pages, eviction, unloading).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/scene_object.h"
#include "engine/canvas/canvas.h"
#include "support/engine_fixture.h"
#include "ui/ui_assembly.h"
#include "ui/ui_assembly_cache.h"
#include "ui/ui_scene.h"

using namespace velqo::test;
using engine::SceneObject;
using Unload = UIPageUnLoadType;

namespace {

// Fixture for tests that watch pages through two views of a scene: ContainsUI asks the scene's
// cache by name, and List shows the recency list inside it, which holds the Auto pages that may be
// evicted. Tests make a scene, put pages under it with AddUI, and follow destruction through
// engine::Ref, which turns false once its object is destroyed. The scene manager's registry and
// current scene are static, so TearDown empties them before the base fixture ends; otherwise the
// next test would start with this one's scenes.
class CacheTest : public EngineTest {
 protected:
  void TearDown() override {
    UISceneManager::_Scenes.clear();
    UISceneManager::_Current.Reset();
    EngineTest::TearDown();
  }
  // The object stays inactive until the capacity is set, because activation is what starts the
  // scene: it registers, fills its cache and becomes current. Load tests rely on that last effect
  // when they call this just to have a scene to attach to.
  UIScene* MakeScene(const std::string& name, int32_t capacity = 10) {
    SceneObject* o = SceneObject::Create(name);
    o->SetActive(false);
    auto* s = o->AddComponent<UIScene>();
    s->_uiCacheCapacity = capacity;
    o->SetActive(true);
    return s;
  }
  // A page under the scene, shown (active) or hidden.
  UIPage* MakePage(UIScene* scene, const std::string& name, bool shown, Unload unload = Unload::Auto) {
    SceneObject* o = SceneObject::Create(name, scene ? scene->transform() : nullptr);
    o->SetActive(false);
    auto* p = o->AddComponent<UIPage>();
    p->_unLoadType = unload;
    if (shown) p->Show(0.0f);
    return p;
  }
  // Names from the least to the most recently used, so the front is the next candidate for
  // eviction.
  static std::vector<std::string> List(UIScene* s) { return s->uiCache()._lruCache.KeySet(); }
};

// A and B fill the list. When C arrives, A is at the front but shown, so it moves behind B and C
// follows: B, A, C, three entries against a capacity of two. Adding D passes over the shown A and
// B and destroys the hidden C. The capacity is thus a target, which shown pages may push the list
// beyond.
TEST_F(CacheTest, CapacityTwoRotatesShownPagesAndDestroysTheHiddenOne) {
  UIScene* s = MakeScene("Scene", 2);
  UIPage* a = MakePage(s, "A", true);
  UIPage* b = MakePage(s, "B", true);
  UIPage* c = MakePage(s, "C", false);
  s->AddUI(a);
  s->AddUI(b);
  s->AddUI(c);
  EXPECT_EQ(List(s), (std::vector<std::string>{"B", "A", "C"}));
  engine::Ref<UIPage> cRef(c);
  s->AddUI(MakePage(s, "D", false));
  EXPECT_FALSE(cRef) << "C is destroyed within the call";
  EXPECT_FALSE(s->ContainsUI("C"));
  EXPECT_TRUE(s->ContainsUI("A"));
  EXPECT_TRUE(s->ContainsUI("B"));
}

// The capacity is held both by the scene's cache and by its list, and the setter has to correct
// the two together: 0 and -3 both become 1.
TEST_F(CacheTest, CapacityBelowOneBecomesOne) {
  for (int32_t cap : {0, -3}) {
    SCOPED_TRACE(cap);
    UIScene* s = MakeScene("Scene" + std::to_string(cap));
    s->set_uiCacheCapacity(cap);
    EXPECT_EQ(s->uiCache().capacity(), 1);
    EXPECT_EQ(s->uiCache()._lruCache.capacity(), 1);
  }
}

// With one place, adding Second evicts a hidden First. A shown First survives, and the scene then
// holds two pages.
TEST_F(CacheTest, CapacityOneWithTheFirstPageHiddenOrShown) {
  for (bool firstShown : {false, true}) {
    SCOPED_TRACE(firstShown);
    UIScene* s = MakeScene(firstShown ? "S1" : "S0", 1);
    UIPage* first = MakePage(s, "First", firstShown);
    s->AddUI(first);
    engine::Ref<UIPage> ref(first);
    UIPage* second = MakePage(s, "Second", false);
    s->AddUI(second);
    // The show comes after the add, so it must neither evict the page being shown nor destroy a
    // First that is still visible.
    second->Show(0.0f);  // a show refreshes the entry
    EXPECT_EQ(static_cast<bool>(ref), firstShown);
    EXPECT_EQ(s->ContainsUI("First"), firstShown);
    EXPECT_TRUE(s->ContainsUI("Second"));
  }
}

// With a capacity of one, any of these three hidden pages would be evicted if it took a place in
// the list. Instead Auto2 pushes out just Auto1, and the three others stay alive.
TEST_F(CacheTest, PagesThatDoNotUnloadAutoNeverEnterTheList) {
  UIScene* s = MakeScene("Scene", 1);
  std::vector<engine::Ref<UIPage>> refs;
  for (Unload u : {Unload::Never, Unload::WhenPop, Unload::WhenHide}) {
    UIPage* p = MakePage(s, "P" + std::to_string(static_cast<int>(u)), false, u);
    s->AddUI(p);
    refs.emplace_back(p);
  }
  s->AddUI(MakePage(s, "Auto1", false));
  s->AddUI(MakePage(s, "Auto2", false));
  EXPECT_EQ(List(s), (std::vector<std::string>{"Auto2"}));
  for (auto& r : refs) EXPECT_TRUE(r);
  EXPECT_FALSE(s->ContainsUI("Auto1"));
}

TEST_F(CacheTest, RemoveWithNotifyOfAShownAutoPageKeepsItInTheListOnly) {
  UIScene* s = MakeScene("Scene", 1);
  UIPage* shown = MakePage(s, "Shown", true);
  s->AddUI(shown);
  engine::Ref<UIPage> ref(shown);
  // The name leaves the scene at once, but a shown Auto page is not destroyed. The list entry
  // stays behind so that a later eviction can still reach it.
  s->RemoveUIAssembly("Shown", true);
  EXPECT_TRUE(ref);
  EXPECT_FALSE(s->ContainsUI("Shown"));
  EXPECT_EQ(List(s), (std::vector<std::string>{"Shown"}));
  // Hiding has to come before the next add; a page still shown would be moved back in the list and
  // kept.
  shown->Hide();
  s->AddUI(MakePage(s, "Next", false));
  EXPECT_FALSE(ref) << "evicted while hidden";
  // A hidden Auto page removed with notification is destroyed at once.
  UIPage* hidden = MakePage(s, "Hidden", false);
  s->AddUI(hidden);
  engine::Ref<UIPage> hiddenRef(hidden);
  s->RemoveUIAssembly("Hidden", true);
  EXPECT_FALSE(hiddenRef);
}

// The call with 0 takes the hidden Auto page and leaves the shown one, the Never page and the
// plain assembly. The later call with 1 and both flags set takes the Never page. MakeScene's
// capacity of 10 keeps eviction out of the picture.
TEST_F(CacheTest, UnloadPagesDestroysHiddenPagesOfTheTypeAtTheEndOfTheFrame) {
  UIScene* s = MakeScene("Scene");
  engine::Ref<UIPage> hidden(MakePage(s, "Hidden", false));
  engine::Ref<UIPage> shown(MakePage(s, "Shown", true));
  engine::Ref<UIPage> never(MakePage(s, "Never", false, Unload::Never));
  SceneObject* plainObject = SceneObject::Create("Plain", s->transform());
  engine::Ref<UIAssembly> plain(plainObject->AddComponent<UIAssembly>());
  for (UIAssembly* a : {static_cast<UIAssembly*>(hidden.get()), static_cast<UIAssembly*>(shown.get()),
                        static_cast<UIAssembly*>(never.get()), plain.get()})
    s->AddUI(a);
  engine::Ref<SceneObject> hiddenObject(hidden->sceneObject());
  s->UnloadPages(0, false, false);
  // The logged count is the size before unloading: three pages and one plain assembly.
  EXPECT_TRUE(log.Contains(engine::LogType::Log, "UnloadPages uiCache[4]"));
  EXPECT_FALSE(s->ContainsUI("Hidden"));
  // Counted after the unload but before the frame ends. The reference already reads as gone while
  // the object still hangs under the scene, so the count drops by one only with the Step.
  const size_t children = s->transform()->childCount();
  EXPECT_FALSE(hiddenObject) << "destroy requested";
  Step();
  EXPECT_EQ(s->transform()->childCount(), children - 1) << "gone at the end of the frame";
  EXPECT_FALSE(hiddenObject);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(never);
  EXPECT_TRUE(plain);
  s->UnloadPages(1, true, true);
  EXPECT_FALSE(never);
}

TEST_F(CacheTest, SceneRegistersFillsItsCacheAndBecomesCurrent) {
  SceneObject* o = SceneObject::Create("Main");
  // Kept inactive while the child and the scene component are added, so that the activation below
  // finds the child and puts it in the cache.
  o->SetActive(false);
  SceneObject* child = SceneObject::Create("Child", o->transform());
  child->AddComponent<UIAssembly>();
  auto* s = o->AddComponent<UIScene>();
  o->SetActive(true);
  EXPECT_TRUE(log.Contains(engine::LogType::Log, "RegisterScene: Main"));
  EXPECT_TRUE(s->ContainsUI("Child"));
  EXPECT_EQ(UISceneManager::Current(), s);
  // Forgetting the current scene makes Current() look for one again. It passes over the inactive
  // scene, although that scene stays registered until it is destroyed.
  UISceneManager::_Current.Reset();
  o->SetActive(false);
  EXPECT_EQ(UISceneManager::Current(), nullptr) << "an inactive scene is registered but not made current";
  EXPECT_EQ(UISceneManager::Scenes().size(), 1u);
  engine::DestroyImmediate(o);
  EXPECT_TRUE(log.Contains(engine::LogType::Log, "UnRegisterScene: Main"));
  EXPECT_TRUE(UISceneManager::Scenes().empty());
}

// The page is a child of one scene but is also entered in the other's cache. Its destruction must
// clear both, or the second scene would go on answering with a dead page.
TEST_F(CacheTest, DestroyedAssemblyLeavesEveryScene) {
  UIScene* one = MakeScene("One");
  UIScene* two = MakeScene("Two");
  UIPage* p = MakePage(one, "P", false, Unload::Never);
  one->AddUI(p);
  two->uiCache().Set("P", p);
  engine::DestroyImmediate(p->sceneObject());
  EXPECT_FALSE(one->ContainsUI("P"));
  EXPECT_FALSE(two->ContainsUI("P"));
}

// Adds the global side to the fixture: the two loader hooks and the map from path to assembly, all
// static. The loaders capture the fixture or locals of a test, so they are reset before those can
// be called after their end, and the map is emptied so that no later test gets a hit from this
// one.
class LoadTest : public CacheTest {
 protected:
  void TearDown() override {
    UIAssemblyCache::CustomLoader = nullptr;
    UIAssemblyCache::AsyncLoader = nullptr;
    UIAssemblyCache::_AssemblyCache.clear();
    CacheTest::TearDown();
  }
  // A loader that makes an assembly object named "Made" and counts its calls.
  void CountingLoader() {
    UIAssemblyCache::CustomLoader = [this](const std::string& path) -> UIAssembly* {
      ++calls[path];
      // The object is named "Made" so that a different name after Load proves that the cache
      // renamed it from the path.
      return SceneObject::Create("Made")->AddComponent<UIAssembly>();
    };
  }
  std::map<std::string, int> calls;
};

// Load asks the loader, names the object after the file without folder and extension ("Shop"),
// attaches it to the current scene and remembers it by its full path. The second Load returns the
// same assembly with the call count still 1. Once the object is destroyed, Get answers null and
// the path is gone from the map, so a dead entry cannot block a new load.
TEST_F(LoadTest, LoadNamesCachesAndAttachesToTheCurrentScene) {
  UIScene* s = MakeScene("Scene");
  CountingLoader();
  UIAssembly* a = UIAssemblyCache::Load("Assets/Game/ui/pages/Shop.template");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->sceneObject()->name(), "Shop");
  EXPECT_EQ(a->transform()->parent(), s->transform());
  EXPECT_TRUE(s->ContainsUI("Shop"));
  EXPECT_EQ(UIAssemblyCache::Load("Assets/Game/ui/pages/Shop.template"), a);
  EXPECT_EQ(calls["Assets/Game/ui/pages/Shop.template"], 1);
  EXPECT_EQ(UIAssemblyCache::Get("Assets/Game/ui/pages/Shop.template"), a);
  engine::DestroyImmediate(a->sceneObject());
  EXPECT_EQ(UIAssemblyCache::Get("Assets/Game/ui/pages/Shop.template"), nullptr);
  EXPECT_EQ(UIAssemblyCache::_AssemblyCache.count("Assets/Game/ui/pages/Shop.template"), 0u);
}

// With no UIScene in the test, the canvas takes the role of parent.
TEST_F(LoadTest, WithoutAUISceneTheAssemblyGoesUnderTheCanvas) {
  SceneObject* canvasObject = SceneObject::Create("Canvas");
  canvasObject->AddComponent<engine::UICanvas>();
  CountingLoader();
  UIAssembly* a = UIAssemblyCache::Load("Tip.template");
  EXPECT_EQ(a->sceneObject()->name(), "Tip");
  EXPECT_EQ(a->transform()->parent(), canvasObject->transform());
  EXPECT_EQ(UIAssemblyCache::CurrentCanvas()->sceneObject(), canvasObject);
}

TEST_F(LoadTest, LoadErrors) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::string path;
    std::string message;
  };
  // The cases share the static loader, so each sets what it needs. The empty path comes with a
  // working loader, which leaves the path as the one reason to fail.
  const std::vector<Case> cases = {
      {"empty path", [this] { CountingLoader(); }, "", "Page name can not be null!"},
      {"no custom loader", [] { UIAssemblyCache::CustomLoader = nullptr; }, "a.template",
       "An custom loader should be set for UIManager in runtime"},
      {"a loader giving none",
       [] { UIAssemblyCache::CustomLoader = [](const std::string&) -> UIAssembly* { return nullptr; }; },
       "Assets/none.template", "The custom loader gave no UI assembly for 'Assets/none.template'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup();
    try {
      UIAssemblyCache::Load(c.path);
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // A failed load must leave no entry, or a later Load of the path would find a null one.
    EXPECT_TRUE(UIAssemblyCache::_AssemblyCache.empty());
  }
  UIScene* s = MakeScene("Scene");
  // A failed search by name, unlike a failed Load, throws nothing: it answers null and logs a
  // warning.
  EXPECT_EQ(s->FindUIByName("Nope"), nullptr);
  EXPECT_TRUE(log.Contains(engine::LogType::Warning, "Find UI Failed By Name :Nope, Current Scene Is Scene"));
}

// A caller waiting on the request must be able to go on after a failure, so the request still
// completes. With no loader that happens inside LoadAsync; with a wrong result it happens a frame
// after the loader's answer.
TEST_F(LoadTest, FailedAsyncLoadsCompleteWithNone) {
  MakeScene("Scene");
  // No asynchronous loader.
  auto r1 = UIAssemblyCache::LoadAsync("Assets/a.template");
  EXPECT_TRUE(r1->completed());
  EXPECT_FALSE(r1->value().has_value());
  // A loader whose result is no assembly, completed a frame later.
  std::shared_ptr<AsyncAction> pending;
  // The request given to the loader is not the one returned to the caller: completing the first is
  // what later lets the second complete.
  UIAssemblyCache::AsyncLoader = [&](const std::string&, std::shared_ptr<AsyncAction> req, SceneObject*) {
    pending = std::move(req);
  };
  auto r2 = UIAssemblyCache::LoadAsync("Assets/b.template");
  Step();
  pending->Complete(std::string("not an assembly"));
  EXPECT_TRUE(log.Contains(engine::LogType::Warning, "Load UI Failed: [Assets/b.template]"));
  Step();
  EXPECT_TRUE(r2->completed());
  EXPECT_EQ(UIAssemblyCache::AssemblyOf(r2->value()), nullptr);
}

// The first answer comes between frames 1 and 2, so r1's routine sees it in frame 2 and finishes
// in frame 3. The second answer comes between frames 2 and 3 and replaces the map's entry just
// before r1 reads it. Hence r1 and r2 both end with the second assembly, r2 one frame later in
// frame 4.
TEST_F(LoadTest, AsyncLoadResumesAfterTheReleaseAndAttachesAFrameLater) {
  UIScene* s = MakeScene("Scene");
  std::vector<std::shared_ptr<AsyncAction>> pending;
  std::vector<SceneObject*> parents;
  UIAssemblyCache::AsyncLoader = [&](const std::string&, std::shared_ptr<AsyncAction> req,
                                     SceneObject* parent) {
    pending.push_back(std::move(req));
    parents.push_back(parent);
  };
  // Two overlapping loads of one path: both call the loader; each completes with the assembly the
  // map holds when its routine ends.
  auto r1 = UIAssemblyCache::LoadAsync("Assets/ui/Bag.template");
  auto r2 = UIAssemblyCache::LoadAsync("Assets/ui/Bag.template");
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(parents[0], s->sceneObject());
  Step();  // frame 1
  UIAssembly* first = SceneObject::Create("x", s->transform())->AddComponent<UIAssembly>();
  UIAssembly* second = SceneObject::Create("y", s->transform())->AddComponent<UIAssembly>();
  pending[0]->Complete(engine::Ref<engine::Object>(first));
  Step();  // frame 2: r1's routine sees the release
  EXPECT_FALSE(r1->completed());
  pending[1]->Complete(engine::Ref<engine::Object>(second));
  Step();  // frame 3: r1 attaches the assembly the map holds now
  EXPECT_TRUE(r1->completed());
  EXPECT_EQ(UIAssemblyCache::AssemblyOf(r1->value()), second);
  EXPECT_FALSE(r2->completed());
  Step();  // frame 4
  EXPECT_TRUE(r2->completed());
  EXPECT_EQ(UIAssemblyCache::AssemblyOf(r2->value()), second);
  EXPECT_EQ(second->sceneObject()->name(), "Bag");
  EXPECT_TRUE(s->ContainsUI("Bag"));
  // A mapped live assembly completes at once.
  auto r3 = UIAssemblyCache::LoadAsync("Assets/ui/Bag.template");
  EXPECT_TRUE(r3->completed());
  // Still two entries: the third request was answered from the map without calling the loader.
  EXPECT_EQ(pending.size(), 2u);
}

}  // namespace
