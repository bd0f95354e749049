// Firing UI event entries by type and by name, beside a plain vector of (type, name, listeners)
// with the same first-match scan and calls; the scene page cache's insertions and an assembly's
// show and hide, beside the same work done directly; page navigation on a scene's levels and a
// scene's warm-up, beside hand-written loops making the same engine calls; switching a scene's
// connections, beside the same activations and invokes from a plain vector; badge tree checks with
// C++ and with Lua check functions, beside the same tree in plain vectors with a visited bitset.
#include <benchmark/benchmark.h>

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/canvas.h"
#include "luabind/runtime.h"
#include "luabind/state.h"
#include "ui/red_point.h"
#include "ui/scene_connection.h"
#include "ui/ui_assembly.h"
#include "ui/ui_assembly_cache.h"
#include "ui/ui_camera_sorting.h"
#include "ui/ui_event.h"
#include "ui/ui_scene.h"

// Named namespace: in an anonymous one the compiler could inline the baselines away.
namespace ui_bench {

int counter = 0;
void Count() { ++counter; }

// Entry i is of type i (nameless, so it answers its member name) up to the last type, then a named
// Custom entry.
UIEventType TypeOf(int i) {
  return i < VelqoUI::kUIEventTypeCount ? static_cast<UIEventType>(i) : UIEventType::Custom;
}
std::string NameOf(int i) {
  return i < VelqoUI::kUIEventTypeCount ? VelqoUI::UIEventTypeName(TypeOf(i)) : "evt_" + std::to_string(i);
}

struct RawEntry {
  UIEventType type;
  std::string name;
  std::vector<std::function<void()>> listeners;
};

void Invoke(std::vector<RawEntry>& list, UIEventType type) {
  for (RawEntry& e : list)
    if (e.type == type) {
      for (auto& l : e.listeners) l();
      return;
    }
}

void Invoke(std::vector<RawEntry>& list, const std::string& name) {
  for (RawEntry& e : list)
    if (e.name == name) {
      for (auto& l : e.listeners) l();
      return;
    }
}

void BM_UIEventsFire(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  const int listeners = static_cast<int>(state.range(1));
  UIEvents events;
  std::vector<std::string> names;
  for (int i = 0; i < entries; ++i) {
    UIEventEntry& e = events._eventList.emplace_back();
    e._eventType = TypeOf(i);
    if (i >= VelqoUI::kUIEventTypeCount) e._eventName = NameOf(i);
    for (int l = 0; l < listeners; ++l) e.AddListener(&Count);
    names.push_back(NameOf(i));
  }
  for (auto _ : state) {
    for (int i = 0; i < entries; ++i) {
      events.InvokeEvent(TypeOf(i));
      events.InvokeEvent(names[static_cast<size_t>(i)]);
    }
    benchmark::DoNotOptimize(counter);
  }
  state.SetItemsProcessed(state.iterations() * entries * 2);
}
BENCHMARK(BM_UIEventsFire)->ArgsProduct({{4, 16, 32}, {0, 1, 3}});

void BM_UIEventsFire_Baseline(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  const int listeners = static_cast<int>(state.range(1));
  std::vector<RawEntry> list;
  std::vector<std::string> names;
  for (int i = 0; i < entries; ++i) {
    RawEntry e{TypeOf(i), NameOf(i), {}};
    for (int l = 0; l < listeners; ++l) e.listeners.emplace_back(&Count);
    list.push_back(std::move(e));
    names.push_back(NameOf(i));
  }
  for (auto _ : state) {
    for (int i = 0; i < entries; ++i) {
      Invoke(list, TypeOf(i));
      Invoke(list, names[static_cast<size_t>(i)]);
    }
    benchmark::DoNotOptimize(counter);
  }
  state.SetItemsProcessed(state.iterations() * entries * 2);
}
BENCHMARK(BM_UIEventsFire_Baseline)->ArgsProduct({{4, 16, 32}, {0, 1, 3}});

}  // namespace ui_bench

// ---- scene page cache and the assembly show ----

namespace ui_bench {

constexpr int kPages = 50;
constexpr int kCapacity = 10;

// 50 shown Auto pages under a scene with a capacity-10 cache: every insertion past the capacity
// runs the whole cascade of put-backs.
struct CacheSetup {
  engine::Runtime rt;
  UIScene* scene = nullptr;
  std::vector<UIPage*> pages;
  std::vector<std::string> names;
  CacheSetup() {
    engine::SceneObject* o = engine::SceneObject::Create("Scene");
    o->SetActive(false);
    scene = o->AddComponent<UIScene>();
    scene->_uiCacheCapacity = kCapacity;
    o->SetActive(true);
    for (int i = 0; i < kPages; ++i) {
      names.push_back("P" + std::to_string(i));
      engine::SceneObject* p = engine::SceneObject::Create(names.back(), o->transform());
      auto* page = p->AddComponent<UIPage>();
      page->_unLoadType = UIPageUnLoadType::Auto;
      page->Show(0.0f);
      pages.push_back(page);
    }
  }
};

void BM_UICacheSet(benchmark::State& state) {
  CacheSetup s;
  UICache& cache = s.scene->uiCache();
  int i = 0;
  for (auto _ : state) {
    cache.Set(s.names[i], s.pages[i]);
    i = (i + 1) % kPages;
  }
  benchmark::DoNotOptimize(cache._lruCache.size());
}
BENCHMARK(BM_UICacheSet);

// The same look-ups and moves on a map and a list: the insertion, then `capacity` moves of the
// last entry to the front (each with its map look-up and a check that the page is shown).
void BM_UICacheSet_Baseline(benchmark::State& state) {
  CacheSetup s;
  std::unordered_map<std::string, engine::Ref<UIAssembly>> map;
  std::list<std::string> order;
  std::unordered_map<std::string, std::pair<std::list<std::string>::iterator, engine::Ref<UIPage>>> index;
  auto front = [&](const std::string& name, UIPage* page) {
    auto it = index.find(name);
    if (it != index.end()) {
      order.splice(order.begin(), order, it->second.first);
      it->second.second = engine::Ref<UIPage>(page);
    } else {
      order.push_front(name);
      index.emplace(name, std::make_pair(order.begin(), engine::Ref<UIPage>(page)));
    }
  };
  int i = 0;
  for (auto _ : state) {
    const std::string& name = s.names[i];
    map[name] = engine::Ref<UIAssembly>(s.pages[i]);
    front(name, s.pages[i]);
    for (int tries = 0; static_cast<int>(order.size()) > kCapacity && tries < kCapacity; ++tries) {
      const std::string last = order.back();
      auto it = index.find(last);
      UIPage* page = it->second.second.get();
      if (page && page->sceneObject()->activeInHierarchy()) {
        order.splice(order.begin(), order, it->second.first);
      } else {
        order.pop_back();
        index.erase(it);
      }
    }
    i = (i + 1) % kPages;
  }
  benchmark::DoNotOptimize(order.size());
}
BENCHMARK(BM_UICacheSet_Baseline);

struct ShowSetup {
  engine::Runtime rt;
  UIAssembly* a = nullptr;
  ShowSetup() {
    engine::SceneObject* o = engine::SceneObject::Create("A");
    o->SetActive(false);
    a = o->AddComponent<UIAssembly>();
    for (auto t : {UIAssembly::UIEventType::OnShowBegin, UIAssembly::UIEventType::OnShowEnd,
                   UIAssembly::UIEventType::OnHideBegin, UIAssembly::UIEventType::OnHideEnd})
      a->uiEvents().AddEventListener(t, Count, true);
    UIAssemblyCache::INSTANCE();
  }
};

// A staged show without hold or delay, then a hide.
void BM_AssemblyShowHide(benchmark::State& state) {
  ShowSetup s;
  for (auto _ : state) {
    s.a->Show(0.0f);
    s.a->Hide();
  }
  benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_AssemblyShowHide);

// Activation, the four designer events invoked directly, deactivation.
void BM_AssemblyShowHide_Baseline(benchmark::State& state) {
  ShowSetup s;
  std::vector<engine::DesignerEvent<>*> events;
  for (auto& e : s.a->uiEvents()._eventList) events.push_back(&e.evt());
  engine::SceneObject* o = s.a->sceneObject();
  for (auto _ : state) {
    events[0]->Invoke();
    o->SetActive(true);
    events[1]->Invoke();
    events[2]->Invoke();
    o->SetActive(false);
    events[3]->Invoke();
  }
  benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_AssemblyShowHide_Baseline);

struct ConnectionSetup {
  static constexpr int kObjects = 200;
  engine::Runtime rt;
  engine::SceneObject* ui = nullptr;
  std::vector<std::pair<engine::SceneObject*, UIEvent*>> plain;
  ConnectionSetup() {
    ui = engine::SceneObject::Create("UI");
    auto* scene = ui->AddComponent<UIScene>();
    for (int i = 0; i < kObjects; ++i) {
      engine::SceneObject* o = engine::SceneObject::Create("Conn");
      auto* e = o->AddComponent<UIEvent>();
      e->AddEventListener(UIEventType::OnActive, Count, true);
      e->AddEventListener(UIEventType::OnInActive, Count, true);
      auto* c = o->AddComponent<SceneConnectionObject>();
      c->_uiEvent = e;
      SceneConnection::INSTANCE()->RegisterConnection("S", c, scene);
      plain.emplace_back(o, e);
    }
  }
  ~ConnectionSetup() { SceneConnection::INSTANCE()->Clear(); }
};

// The scene's connections and its UI scene switched off and on again.
void BM_SceneConnectionsActive(benchmark::State& state) {
  ConnectionSetup s;
  SceneConnection& sc = *SceneConnection::INSTANCE();
  for (auto _ : state) {
    sc.SetSceneConnectionsActive("S", false);
    sc.SetSceneConnectionsActive("S", true);
  }
  benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_SceneConnectionsActive);

// The same activations and event invokes from a plain vector.
void BM_SceneConnectionsActive_Baseline(benchmark::State& state) {
  ConnectionSetup s;
  for (auto _ : state) {
    s.ui->SetActive(false);
    for (auto& [o, e] : s.plain) {
      e->FireUIEvent(UIEventType::OnInActive);
      o->SetActive(false);
    }
    s.ui->SetActive(true);
    for (auto& [o, e] : s.plain) {
      o->SetActive(true);
      e->FireUIEvent(UIEventType::OnActive);
    }
  }
  benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_SceneConnectionsActive_Baseline);

}  // namespace ui_bench

// ---- page navigation ----

namespace ui_bench {

constexpr int kLevels = 6;
constexpr int kPagesPerLevel = 40;
constexpr int kCanvases = 20;
constexpr int kOps = 10000;

enum class NavOp { Single, Replace, Additive, Back };
struct Step {
  NavOp op;
  int page;  // index into the pages; its level for Back
};

// 6 levels of 40 pages (unload Never, a sorting group of span 10 bound to 20 canvases each),
// loaded and placed on their levels before timing, and a fixed mix of operations: 20 % Single,
// 10 % Additive, 30 % Replace and 40 % BackPage on random levels and pages.
struct NavSetup {
  engine::Runtime rt;
  UIScene* scene = nullptr;
  std::vector<UIPage*> pages;
  std::vector<std::string> names;
  std::vector<Step> steps;
  NavSetup() {
    UIAssemblyCache::INSTANCE();
    engine::SceneObject* o = engine::SceneObject::Create("Scene");
    o->SetActive(false);
    for (int level = 0; level < kLevels; ++level)
      for (int i = 0; i < kPagesPerLevel; ++i) {
        names.push_back("P" + std::to_string(level) + "_" + std::to_string(i));
        engine::SceneObject* p = engine::SceneObject::Create(names.back(), o->transform());
        p->SetActive(false);
        p->AddComponent<UICameraSortingGroup>();
        for (int c = 0; c < kCanvases; ++c) {
          engine::SceneObject* child = engine::SceneObject::Create("c", p->transform());
          child->AddComponent<engine::UICanvas>();
          child->AddComponent<UICameraCanvas>();
        }
        auto* page = p->AddComponent<UIPage>();
        page->set_pageLevel(level);
        pages.push_back(page);
      }
    scene = o->AddComponent<UIScene>();
    o->SetActive(true);
    for (const std::string& n : names) scene->ShowPage(n, UIPageShowType::Additive);
    Reset();
    uint32_t x = 12345;
    auto next = [&x] { return x = x * 1664525u + 1013904223u; };
    for (int i = 0; i < kOps; ++i) {
      // Backs outnumber the shows that deepen a stack, so stacks stay a few pages deep.
      const uint32_t r = (next() >> 8) % 10;
      const NavOp op = r < 2 ? NavOp::Single : r < 3 ? NavOp::Additive : r < 6 ? NavOp::Replace : NavOp::Back;
      const int level = static_cast<int>((next() >> 8) % kLevels);
      steps.push_back({op, op == NavOp::Back
                               ? level
                               : level * kPagesPerLevel + static_cast<int>((next() >> 8) % kPagesPerLevel)});
    }
  }
  // Every level emptied and every page hidden.
  void Reset() {
    for (int level = 0; level < kLevels; ++level) scene->BackPageUntil(level, std::string());
  }
};

void BM_PageNavigation(benchmark::State& state) {
  NavSetup s;
  for (auto _ : state) {
    for (const Step& st : s.steps) {
      switch (st.op) {
        case NavOp::Single:
          s.scene->ShowPage(s.names[st.page], UIPageShowType::Single);
          break;
        case NavOp::Replace:
          s.scene->ShowPage(s.names[st.page], UIPageShowType::Replace);
          break;
        case NavOp::Additive:
          s.scene->ShowPage(s.names[st.page], UIPageShowType::Additive);
          break;
        case NavOp::Back:
          s.scene->BackPage(st.page);
          break;
      }
    }
    state.PauseTiming();
    s.Reset();
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(s.scene->topPageUrl());
}
BENCHMARK(BM_PageNavigation)->Unit(benchmark::kMillisecond);

// The same activations and sorting-order writes by index: per level a vector of page indexes, a
// page shown by moving it last and activating it, hidden by deactivating it, and after every stack
// change each stacked page's group given the running base order.
struct RawNavigator {
  NavSetup& s;
  std::vector<std::vector<int>> stacks = std::vector<std::vector<int>>(kLevels);
  std::vector<char> shown;
  std::vector<engine::SceneObject*> objects;
  std::vector<UICameraSortingGroup*> groups;
  engine::Camera* camera;
  explicit RawNavigator(NavSetup& setup)
      : s(setup), shown(setup.pages.size(), 0), camera(setup.scene->uiCamera()) {
    for (UIPage* p : s.pages) {
      objects.push_back(p->sceneObject());
      groups.push_back(p->sortingGroup());
    }
  }
  void Reassign() {
    int32_t order = 0;
    for (const auto& stack : stacks)
      for (int i : stack) {
        groups[i]->UpdateGroup(order, camera);
        order += groups[i]->sortingOrderMax();
      }
  }
  void Activate(int i) {
    objects[i]->transform()->SetAsLastSibling();
    if (!shown[i]) {
      objects[i]->SetActive(true);
      shown[i] = 1;
    }
  }
  void Deactivate(int i) {
    if (shown[i]) {
      objects[i]->SetActive(false);
      shown[i] = 0;
    }
  }
  static void Erase(std::vector<int>& v, int i) { std::erase(v, i); }
  void Show(int i, NavOp op) {
    Activate(i);
    auto& stack = stacks[i / kPagesPerLevel];
    if (!stack.empty()) {
      const int top = stack.back();
      if (top == i) return;
      if (op == NavOp::Replace) {
        Erase(stack, top);
        Reassign();
        Deactivate(top);
      } else if (op == NavOp::Single) {
        Deactivate(top);
      }
    }
    Erase(stack, i);
    stack.push_back(i);
    Reassign();
  }
  void Back(int level) {
    auto& stack = stacks[level];
    if (stack.empty()) return;
    const int top = stack.back();
    Erase(stack, top);
    Reassign();
    Deactivate(top);
    if (!stack.empty()) Activate(stack.back());
  }
  void Reset() {
    for (int level = 0; level < kLevels; ++level)
      while (!stacks[level].empty()) {
        const int top = stacks[level].back();
        Erase(stacks[level], top);
        Reassign();
        Deactivate(top);
      }
  }
};

void BM_PageNavigation_Baseline(benchmark::State& state) {
  NavSetup s;
  RawNavigator nav(s);
  for (auto _ : state) {
    for (const Step& st : s.steps) {
      if (st.op == NavOp::Back)
        nav.Back(st.page);
      else
        nav.Show(st.page, st.op);
    }
    state.PauseTiming();
    nav.Reset();
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(nav.stacks.data());
}
BENCHMARK(BM_PageNavigation_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace ui_bench

// ---- scene warm-up ----

namespace ui_bench {

constexpr int kWarmObjects = 5000;
constexpr int kFanOut = 8;

class Probe : public engine::Component {
 protected:
  void OnCreate() override { ++counter; }
};
class ProbeB : public Probe {};
class ProbeC : public Probe {};

// 5,000 objects under one root, eight children each breadth first, three components on each and
// 30 % of them inactive by themselves; the root's component hooks have not run.
engine::SceneObject* BuildWarmTree() {
  engine::SceneObject* root = engine::SceneObject::Create("UIRoot");
  root->SetActive(false);
  std::vector<engine::SceneObject*> all{root};
  for (int i = 1; i < kWarmObjects; ++i) {
    engine::SceneObject* o = engine::SceneObject::Create("o", all[(i - 1) / kFanOut]->transform());
    if (i % 10 < 3) o->SetActive(false);
    o->AddComponent<Probe>();
    o->AddComponent<ProbeB>();
    o->AddComponent<ProbeC>();
    all.push_back(o);
  }
  root->SetActive(true);
  return root;
}

// The warm-up's activate and deactivate calls, in its order, from a list made before timing.
void CollectWarmCalls(engine::SceneObject* o, std::vector<std::pair<engine::SceneObject*, bool>>& calls) {
  const bool inactive = !o->activeSelf();
  if (inactive) calls.emplace_back(o, true);
  for (engine::Transform* child : o->transform()->children()) CollectWarmCalls(child->sceneObject(), calls);
  if (inactive) calls.emplace_back(o, false);
}

// The scene's registration writes a log line; its terminal output is no part of the warm-up.
struct QuietConsole {
  int level = engine::Console::OutputLevel();
  QuietConsole() { engine::Console::SetOutputLevel(-1); }
  ~QuietConsole() { engine::Console::SetOutputLevel(level); }
};

void BM_SceneWarmUp(benchmark::State& state) {
  QuietConsole quiet;
  engine::Runtime rt;
  std::vector<std::pair<engine::SceneObject*, bool>> calls;
  for (auto _ : state) {
    state.PauseTiming();
    engine::SceneObject* root = BuildWarmTree();
    calls.clear();
    CollectWarmCalls(root, calls);  // as the baseline does, so both start from the same caches
    state.ResumeTiming();
    root->AddComponent<UIScene>();
    state.PauseTiming();
    engine::DestroyImmediate(root);
    UISceneManager::_Scenes.clear();
    rt.Step(16);  // frees what was destroyed
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_SceneWarmUp)->Unit(benchmark::kMillisecond);

void BM_SceneWarmUp_Baseline(benchmark::State& state) {
  QuietConsole quiet;
  engine::Runtime rt;
  std::vector<std::pair<engine::SceneObject*, bool>> calls;
  for (auto _ : state) {
    state.PauseTiming();
    engine::SceneObject* root = BuildWarmTree();
    calls.clear();
    CollectWarmCalls(root, calls);
    state.ResumeTiming();
    for (const auto& [o, active] : calls) o->SetActive(active);
    state.PauseTiming();
    engine::DestroyImmediate(root);
    rt.Step(16);
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_SceneWarmUp_Baseline)->Unit(benchmark::kMillisecond);

// Badge tree: a forest of 4 roots, fan-out 8, 4 levels, 2,000 keys (1,750 leaves), 3,000 views
// bound round-robin. One run checks 16 pseudo-random leaves and then every leaf.
struct BadgeSetup {
  static constexpr int kKeys = 2000, kRoots = 4, kFan = 8, kViews = 3000, kChecks = 16;
  engine::Runtime rt;
  luabind::Runtime lua;
  std::vector<int> parent;  // -1 for roots
  std::vector<std::vector<int>> children;
  std::vector<int> leaves, picks;
  std::vector<RedPointManager::CheckFunc> fns;  // C++ functions, by key
  std::vector<int> luaRefs;                     // Lua functions in the registry, by key
  std::vector<std::vector<RedPointItem*>> views;

  static std::string Key(int i) { return "k" + std::to_string(i); }
  static int32_t Value(int i) { return i % 3 == 0 ? i % 5 : 0; }

  explicit BadgeSetup(bool withLua) {
    parent.resize(kKeys);
    children.resize(kKeys);
    for (int i = 0; i < kKeys; ++i) {
      parent[i] = i < kRoots ? -1 : (i - kRoots) / kFan;
      if (parent[i] >= 0) children[parent[i]].push_back(i);
    }
    for (int i = 0; i < kKeys; ++i)
      if (children[i].empty()) leaves.push_back(i);
    uint32_t seed = 12345;
    for (int c = 0; c < kChecks; ++c) {
      seed = seed * 1664525u + 1013904223u;
      picks.push_back(leaves[(seed >> 8) % leaves.size()]);
    }
    if (withLua) {
      lua.Init(nullptr, nullptr);
      lua.FinishBinding();
      lua_State* L = lua.L();
      luaL_dostring(L,
                    "fns = {} for i = 0, 1999 do local v = (i % 3 == 0) and (i % 5) or 0 "
                    "fns[i] = function(d) return v end end");
      lua_getglobal(L, "fns");
      for (int i = 0; i < kKeys; ++i) {
        lua_rawgeti(L, -1, i);
        luabind::LuaFunctionRef ref(L, -1);
        fns.emplace_back(luabind::ScriptCallback<int32_t(const luabind::LuaRef&)>{ref});
        luaRefs.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
      }
      lua_pop(L, 1);
    } else {
      for (int i = 0; i < kKeys; ++i) fns.emplace_back([v = Value(i)](const luabind::LuaRef&) { return v; });
    }
    for (int i = 0; i < kKeys; ++i) {
      std::vector<std::string> parents;
      if (parent[i] >= 0) parents.push_back(Key(parent[i]));
      RedPointManager::BindKey(Key(i), fns[i], &parents, nullptr);
    }
    views.resize(kKeys);
    for (int v = 0; v < kViews; ++v) {
      engine::SceneObject* o = engine::SceneObject::Create("badge");
      auto* item = o->AddComponent<RedPointItem>();
      item->_txtCount = engine::SceneObject::Create("count", o->transform())->AddComponent<engine::UIText>();
      RedPointManager::BindPointItem(o, Key(v % kKeys));
      views[v % kKeys].push_back(item);
    }
    rt.Step(16);  // the views' first frame binds them
  }
};

void BadgeRun(BadgeSetup& s) {
  for (int leaf : s.picks) RedPointManager::Check(BadgeSetup::Key(leaf), "", luabind::LuaRef(), true);
  RedPointManager::CheckAll();
}

void BM_RedPointCheck(benchmark::State& state) {
  BadgeSetup s(false);
  for (auto _ : state) BadgeRun(s);
  benchmark::DoNotOptimize(RedPointManager::INSTANCE()->GetPointCount("k0"));
}
BENCHMARK(BM_RedPointCheck)->Unit(benchmark::kMicrosecond);

// The same walk over index vectors; call(i) runs key i's function and gives its value.
struct PlainBadgeTree {
  const BadgeSetup& s;
  std::vector<bool> visited;
  std::vector<uint8_t> result, own;
  std::vector<int32_t> count, ownCount;
  explicit PlainBadgeTree(const BadgeSetup& setup)
      : s(setup),
        visited(BadgeSetup::kKeys),
        result(BadgeSetup::kKeys),
        own(BadgeSetup::kKeys),
        count(BadgeSetup::kKeys),
        ownCount(BadgeSetup::kKeys) {}

  template <class Call>
  void Eval(int k, Call& call) {
    if (visited[k]) return;
    visited[k] = true;
    const int32_t v = call(k);
    own[k] = v != 0;
    ownCount[k] = v < 0 ? 0 : v;
    if (s.children[k].empty()) {
      result[k] = own[k];
      count[k] = ownCount[k];
    } else {
      bool r = own[k];
      int32_t c = ownCount[k];
      for (int ch : s.children[k]) {
        Eval(ch, call);
        r = r || result[ch];
        c += count[ch];
      }
      result[k] = r;
      count[k] = c;
    }
    if (s.parent[k] >= 0) Eval(s.parent[k], call);
    for (RedPointItem* item : s.views[k]) item->Refresh(result[k] != 0, count[k]);
  }
  template <class Call>
  void Run(Call& call) {
    for (int leaf : s.picks) {
      std::fill(visited.begin(), visited.end(), false);
      Eval(leaf, call);
    }
    std::fill(visited.begin(), visited.end(), false);
    for (int leaf : s.leaves) Eval(leaf, call);
  }
};

void BM_RedPointCheck_Baseline(benchmark::State& state) {
  BadgeSetup s(false);
  PlainBadgeTree t(s);
  const luabind::LuaRef none;
  auto call = [&](int k) { return s.fns[k](none); };
  for (auto _ : state) t.Run(call);
  benchmark::DoNotOptimize(t.count[0]);
}
BENCHMARK(BM_RedPointCheck_Baseline)->Unit(benchmark::kMicrosecond);

void BM_RedPointCheckLua(benchmark::State& state) {
  BadgeSetup s(true);
  for (auto _ : state) BadgeRun(s);
  benchmark::DoNotOptimize(RedPointManager::INSTANCE()->GetPointCount("k0"));
}
BENCHMARK(BM_RedPointCheckLua)->Unit(benchmark::kMicrosecond);

void BM_RedPointCheckLua_Baseline(benchmark::State& state) {
  BadgeSetup s(true);
  PlainBadgeTree t(s);
  lua_State* L = s.lua.L();
  auto call = [&](int k) {
    lua_pushcfunction(L, luabind::MessageHandler);
    lua_rawgeti(L, LUA_REGISTRYINDEX, s.luaRefs[k]);
    lua_pushnil(L);
    int32_t v = 0;
    if (lua_pcall(L, 1, 1, -3) == LUA_OK) v = static_cast<int32_t>(lua_tointeger(L, -1));
    lua_pop(L, 2);
    return v;
  };
  for (auto _ : state) t.Run(call);
  benchmark::DoNotOptimize(t.count[0]);
}
BENCHMARK(BM_RedPointCheckLua_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace ui_bench
