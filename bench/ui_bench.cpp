// Firing UI event entries by type and by name, beside a plain vector of (type, name, listeners)
// with the same first-match scan and calls; the scene page cache's insertions, an assembly's show
// and hide, and switching a scene's connections, beside the same work done directly.
#include <benchmark/benchmark.h>

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "ui/scene_connection.h"
#include "ui/ui_assembly.h"
#include "ui/ui_assembly_cache.h"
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
