// Requesting and freeing 10,000 pooled items beside a plain vector free list with a hash map of
// busy items; LRU cache gets and sets at capacity 1,000 beside an unordered_map plus std::list.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <list>
#include <random>
#include <unordered_map>
#include <vector>

#include "core/lru_cache.h"
#include "core/vq_pool.h"
#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"

// Named namespace: in an anonymous one the compiler would know every override and inline the
// baselines away.
namespace core_pool_bench {

class Item : public VQPoolItem {};

// The baseline pool: free items on a vector, busy ones in a hash map by id.
class RawPool {
 public:
  Item* Request() {
    Item* item = free_.back();
    free_.pop_back();
    busy_.emplace(item->poolItemId, item);
    return item;
  }
  void Release(Item* item) {
    auto it = busy_.find(item->poolItemId);
    if (it == busy_.end()) return;
    busy_.erase(it);
    free_.push_back(item);
  }
  void Add(Item* item) { free_.push_back(item); }

 private:
  std::vector<Item*> free_;
  std::unordered_map<int32_t, Item*> busy_;
};

// The baseline cache: the textbook LRU map.
class RawLru {
 public:
  explicit RawLru(size_t capacity) : capacity_(capacity) {}
  int Get(int key) {
    auto it = map_.find(key);
    if (it == map_.end()) return 0;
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
    if (map_.size() > capacity_) {
      map_.erase(list_.back().first);
      list_.pop_back();
    }
  }

 private:
  size_t capacity_;
  std::list<std::pair<int, int>> list_;
  std::unordered_map<int, std::list<std::pair<int, int>>::iterator> map_;
};

}  // namespace core_pool_bench

namespace {

using core_pool_bench::Item;
using core_pool_bench::RawLru;
using core_pool_bench::RawPool;

struct PoolWorld {
  engine::Runtime rt{engine::Runtime::Options{false}};
  VQPool<Item> pool;
  std::vector<Item*> items;
  std::vector<Item*> taken;
  explicit PoolWorld(int n) {
    engine::Console::SetOutputLevel(0);
    pool.SetNewItemListener([] { return engine::SceneObject::Create("item")->AddComponent<Item>(); });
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
  for (int i = 0; i < capacity; ++i) cache.Set(i, i);
  int64_t sum = 0;
  for (auto _ : state) {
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
