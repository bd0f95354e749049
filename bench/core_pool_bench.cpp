// Requesting and freeing 10,000 pooled items beside a plain vector free list with a hash map of
// busy items; LRU cache gets and sets at capacity 1,000 beside an unordered_map plus std::list;
// scene-object pool cycles of a 10-object template beside a VQPool of the same instances driven
// directly, with the allocations per cycle counted.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <new>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/alloc_counter.h"
#include "bench/bench_folders.h"
#include "bench/bundle_writer.h"
#include "core/lru_cache.h"
#include "core/scene_object_pool.h"
#include "core/scene_object_pool_container.h"
#include "core/vq_pool.h"
#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/content/bundle_asset.h"
#include "engine/platform/folders.h"
#include "engine/scene/template.h"
#include "lua/lua_manager.h"
#include "res/game_res_loader.h"

// Every allocation of each thread is counted, so a cycle can show that it allocates nothing (the
// engine's own threads allocate on their own counts).

// Named namespace: in an anonymous one the compiler would know every override and inline the
// baselines away.
namespace core_pool_bench {

// Measures reuse in three pairs of benchmarks: component items through a pool, integers through an
// LRU cache, and template instances through the scene-object pool. Each service runs against a
// small hand-made or directly driven counterpart fed with the same kind of items, key sequence or
// template. Pools are filled and released once before timing and caches are filled to capacity, so
// the loops measure reuse rather than creation. For the cycle runs, World writes a bundle and
// loads it before the template is fetched, and allocations are taken as differences of the
// thread's count.
class Item : public VQPoolItem {};

// The baseline pool: free items on a vector, busy ones in a hash map by id.
class RawPool {
 public:
  Item* Request() {
    // The item freed last goes out first. back() on an empty vector is undefined, so enough items
    // must have been added before; nothing is created here.
    Item* item = free_.back();
    free_.pop_back();
    busy_.emplace(item->poolItemId, item);
    return item;
  }
  void Release(Item* item) {
    auto it = busy_.find(item->poolItemId);
    // An item that is not busy is ignored, so freeing it twice cannot put it on the free list
    // twice.
    if (it == busy_.end()) return;
    busy_.erase(it);
    free_.push_back(item);
  }
  void Add(Item* item) { free_.push_back(item); }

 private:
  std::vector<Item*> free_;
  // Keyed by poolItemId, so the ids of the added items must differ. The pointers are not owned.
  std::unordered_map<int32_t, Item*> busy_;
};

// The baseline cache: the textbook LRU map.
class RawLru {
 public:
  explicit RawLru(size_t capacity) : capacity_(capacity) {}
  int Get(int key) {
    auto it = map_.find(key);
    // A miss returns 0, the same as a stored 0.
    if (it == map_.end()) return 0;
    // splice relinks the node without allocating and keeps its iterator valid, so the map needs no
    // change.
    list_.splice(list_.begin(), list_, it->second);
    return it->second->second;
  }
  void Set(int key, int value) {
    auto it = map_.find(key);
    if (it != map_.end()) {
      it->second->second = value;
      list_.splice(list_.begin(), list_, it->second);
      return;
    }
    list_.emplace_front(key, value);
    map_.emplace(key, list_.begin());
    // Checked after the insert, so the cache briefly holds one entry over capacity. With capacity
    // 2, setting 1 and 2, getting 1 and then setting 3 evicts key 2.
    if (map_.size() > capacity_) {
      // The key must be read from the last node before pop_back destroys it.
      map_.erase(list_.back().first);
      list_.pop_back();
    }
  }

 private:
  size_t capacity_;
  // The front is the most recently used entry. Each node carries its key so that eviction can find
  // the map entry.
  std::list<std::pair<int, int>> list_;
  std::unordered_map<int, std::list<std::pair<int, int>>::iterator> map_;
};

}  // namespace core_pool_bench

namespace {

using core_pool_bench::Item;
using core_pool_bench::RawLru;
using core_pool_bench::RawPool;

struct PoolWorld {
  // Declared first and so destroyed last, after the pool.
  engine::Runtime rt{engine::Runtime::Options{false}};
  VQPool<Item> pool;
  std::vector<Item*> items;
  std::vector<Item*> taken;
  explicit PoolWorld(int n) {
    engine::Console::SetOutputLevel(0);
    pool.SetNewItemListener([] { return engine::SceneObject::Create("item")->AddComponent<Item>(); });
    // All n are requested before any is released, so no request can be served with an item freed a
    // moment earlier.
    for (int i = 0; i < n; ++i) items.push_back(pool.Request());
    for (Item* item : items) pool.Release(item);
    taken.resize(static_cast<size_t>(n));
  }
};

void BM_VQPoolRequestFree(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  PoolWorld w(n);
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) w.taken[static_cast<size_t>(i)] = w.pool.Request();
    for (Item* item : w.taken) w.pool.Release(item);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_VQPoolRequestFree)->Arg(10000);

void BM_VQPoolRequestFree_Baseline(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  PoolWorld w(n);
  RawPool raw;
  // Reversed because RawPool takes from the back: items[0] is added last and so handed out first
  // in the first round.
  for (auto it = w.items.rbegin(); it != w.items.rend(); ++it) raw.Add(*it);
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) w.taken[static_cast<size_t>(i)] = raw.Request();
    for (Item* item : w.taken) raw.Release(item);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_VQPoolRequestFree_Baseline)->Arg(10000);

// A fixed sequence of keys over twice the capacity, so about half the sets evict.
std::vector<int> Keys(int capacity) {
  std::mt19937 gen(12345);
  // Both ends are included, so capacity 1000 draws from 0 to 1999. The fixed seed gives both cache
  // runs the same sequence.
  std::uniform_int_distribution<int> dist(0, 2 * capacity - 1);
  std::vector<int> keys(4096);
  for (int& k : keys) k = dist(gen);
  return keys;
}

void BM_LRUCacheGetSet(benchmark::State& state) {
  const int capacity = static_cast<int>(state.range(0));
  engine::Runtime rt{engine::Runtime::Options{false}};
  LRUCache<int, int> cache(capacity);
  int removed = 0;
  cache.onElementRemove.Add([&](const int&, int) { ++removed; });
  const std::vector<int> keys = Keys(capacity);
  // Starts the timed loop at capacity, so setting an absent key has to push another out from the
  // first pass on.
  for (int i = 0; i < capacity; ++i) cache.Set(i, i);
  int64_t sum = 0;
  for (auto _ : state) {
    // Keys are used in pairs, even positions read and odd ones written: 4096 keys make 2048 gets
    // and 2048 sets per iteration.
    for (size_t i = 0; i + 1 < keys.size(); i += 2) {
      sum += cache.Get(keys[i]);
      cache.Set(keys[i + 1], static_cast<int>(i));
    }
  }
  benchmark::DoNotOptimize(sum);
  benchmark::DoNotOptimize(removed);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}
BENCHMARK(BM_LRUCacheGetSet)->Arg(1000);

void BM_LRUCacheGetSet_Baseline(benchmark::State& state) {
  const int capacity = static_cast<int>(state.range(0));
  engine::Runtime rt{engine::Runtime::Options{false}};
  RawLru cache(static_cast<size_t>(capacity));
  const std::vector<int> keys = Keys(capacity);
  for (int i = 0; i < capacity; ++i) cache.Set(i, i);
  int64_t sum = 0;
  for (auto _ : state) {
    for (size_t i = 0; i + 1 < keys.size(); i += 2) {
      sum += cache.Get(keys[i]);
      cache.Set(keys[i + 1], static_cast<int>(i));
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}
BENCHMARK(BM_LRUCacheGetSet_Baseline)->Arg(1000);

}  // namespace

namespace pool_cycle_bench {

using engine::SceneObject;

namespace fs = std::filesystem;

// Serves both as the object count of the template, root included, and as the number of instances
// held at once, so changing it changes both.
constexpr int kInstances = 10;
constexpr int kRounds = 100;  // kInstances * kRounds = 1,000 requests and releases per iteration

// A root with nine children, a PoolSceneObject in free mode Active and a UIEvent with OnBusy and
// OnFree entries.
std::string TemplateJson() {
  std::string children;
  // Starts at 1 because the root is the first object: this yields c1 to c9, with a comma before
  // each but the first.
  for (int i = 1; i < kInstances; ++i)
    children += std::string(i > 1 ? "," : "") + "{\"name\": \"c" + std::to_string(i) + "\"}";
  return R"({"name": "cell", "components": [
    {"type": "UIEvent", "id": "ev", "fields": {"_uiEvents": {"_eventList": [{"_eventType": 11}, {"_eventType": 10}]}}},
    {"type": "PoolSceneObject", "fields": {"_freeMode": 1, "_uiEvent": {"ref": "ev"}}}],
    "children": [)" +
         children + "]}";
}

// A bundle file holding the template at "Assets/Game/ui/other/cell.template".
std::vector<uint8_t> BuildBundle() {
  const std::string body = TemplateJson();
  return bench_bundle::Write("cells", {{3, "Assets/Game/ui/other/cell.template", body}});
}

struct World {
  fs::path dir;
  engine::Runtime rt{engine::Runtime::Options{false}};
  World() {
    engine::Console::SetOutputLevel(0);
    dir = bench_folders::Use("pool_bench");
    const auto bytes = BuildBundle();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // load below.
    std::ofstream(dir / "package" / "cells", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The callback writes to this local by reference, so the loop below steps frames until it has
    // run.
    bool done = false;
    GameResLoader::INSTANCE()->LoadAssetBundle("cells", "Bench", "00112233445566778899aabbccddeeff", {}, true,
                                               [&](bool) { done = true; });
    while (!done) rt.Step(1);
    LuaManager::GameRunning = true;
  }
  ~World() {
    // The flag is static and outlives the World, so it is cleared here rather than left set for
    // the next benchmark.
    LuaManager::GameRunning = false;
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void BM_SceneObjectPoolCycle(benchmark::State& state) {
  World w;
  SceneObjectPool* pool = SceneObjectPool::INSTANCE();
  const std::string name = "cell";
  PoolSceneObject* taken[kInstances];
  for (int i = 0; i < kInstances; ++i) taken[i] = pool->Request(name, true);
  // Only the first is checked, as all ten come from the same template.
  if (!taken[0]) {
    state.SkipWithError("the template did not load");
    return;
  }
  w.rt.Step(1);  // the instances' first frame, as in a running game
  for (PoolSceneObject* p : taken) pool->ReleasePoolObj(p);
  for (int r = 0; r < kRounds; ++r) {  // warm up: the engine's lists reach their size
    for (int i = 0; i < kInstances; ++i) taken[i] = pool->Request(name);
    for (int i = 0; i < kInstances; ++i) pool->ReleasePoolObj(taken[i]);
  }

  // A container refresh that only renames.
  SceneObject* boxObject = SceneObject::Create("box");
  auto* box = boxObject->AddComponent<SceneObjectPoolContainer>();
  box->RefreshPoolContainer(name, "", 3, "A");
  box->RefreshPoolContainer(name, "", 3, "B");
  // The two refreshes above stay out of the count, so neither the setup nor a first rename shows
  // in rename_allocs.
  const uint64_t renameBefore = bench_alloc::ThreadCount();
  box->RefreshPoolContainer(name, "", 3, "A");
  const uint64_t renameAllocations = bench_alloc::ThreadCount() - renameBefore;
  box->ReleasePoolContainer();

  uint64_t allocations = 0;
  for (auto _ : state) {
    const uint64_t before = bench_alloc::ThreadCount();
    for (int r = 0; r < kRounds; ++r) {
      for (int i = 0; i < kInstances; ++i) taken[i] = pool->Request(name);
      for (int i = 0; i < kInstances; ++i) pool->ReleasePoolObj(taken[i]);
    }
    allocations += bench_alloc::ThreadCount() - before;
  }
  // A cycle is one request with its release, 1,000 per iteration: 3,000 allocations over 3
  // iterations would give 1.0.
  state.counters["allocs_per_cycle"] = benchmark::Counter(
      static_cast<double>(allocations) / static_cast<double>(state.iterations()) / (kInstances * kRounds));
  state.counters["rename_allocs"] = static_cast<double>(renameAllocations);
  state.SetItemsProcessed(state.iterations() * kInstances * kRounds);
}
BENCHMARK(BM_SceneObjectPoolCycle);

// The same instances in a VQPool driven directly: the same activations and event invokes.
void BM_SceneObjectPoolCycle_Baseline(benchmark::State& state) {
  World w;
  // Only lends its transform as the parent of the instances; requests and releases go through the
  // local pool.
  SceneObjectPool* service = SceneObjectPool::INSTANCE();
  // The path leaves off the "Assets/Game/" that the bundle entry carries.
  auto* asset = GameResLoader::INSTANCE()->LoadRes<engine::TemplateAsset>("ui/other/cell.template");
  const auto tpl = asset ? asset->GetTemplate() : nullptr;
  if (!tpl) {
    state.SkipWithError("the template did not load");
    return;
  }
  VQPool<PoolSceneObject> pool;
  // The listener holds tpl and service by reference; both are declared before pool and so outlive
  // it.
  pool.SetNewItemListener([&] {
        return engine::Instantiate(*tpl, service->transform(), false)->GetComponent<PoolSceneObject>();
      })
      .SetBusyItemListener([](PoolSceneObject* p, engine::Transform*) {
        // Activation comes before OnBusy; on free the order is reversed, so OnFree fires before
        // the object is deactivated.
        p->sceneObject()->SetActive(true);
        p->_uiEvent->FireUIEvent(UIEventType::OnBusy);
      })
      .SetFreeItemListener([](PoolSceneObject* p) {
        p->_uiEvent->FireUIEvent(UIEventType::OnFree);
        p->sceneObject()->SetActive(false);
      });
  PoolSceneObject* taken[kInstances];
  // These requests instantiate the ten copies; later rounds get them back, which keeps Instantiate
  // out of the timed loop.
  for (int i = 0; i < kInstances; ++i) taken[i] = pool.Request();
  w.rt.Step(1);
  for (PoolSceneObject* p : taken) pool.Release(p);
  for (int r = 0; r < kRounds; ++r) {
    for (int i = 0; i < kInstances; ++i) taken[i] = pool.Request();
    for (int i = 0; i < kInstances; ++i) pool.Release(taken[i]);
  }
  uint64_t allocations = 0;
  for (auto _ : state) {
    const uint64_t before = bench_alloc::ThreadCount();
    for (int r = 0; r < kRounds; ++r) {
      for (int i = 0; i < kInstances; ++i) taken[i] = pool.Request();
      for (int i = 0; i < kInstances; ++i) pool.Release(taken[i]);
    }
    allocations += bench_alloc::ThreadCount() - before;
  }
  state.counters["allocs_per_cycle"] = benchmark::Counter(
      static_cast<double>(allocations) / static_cast<double>(state.iterations()) / (kInstances * kRounds));
  state.SetItemsProcessed(state.iterations() * kInstances * kRounds);
}
BENCHMARK(BM_SceneObjectPoolCycle_Baseline);

}  // namespace pool_cycle_bench
