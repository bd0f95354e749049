// The recycling list's position store: lookups by position and by index over 1,000,000 items with
// sizes set once, beside a prefix-sum vector of the same sizes searched with std::upper_bound.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "ui_list_text/list_item_pos.h"

// Named namespace: in an anonymous one the compiler could inline the baselines away.
namespace list_bench {

constexpr int kItems = 1000000;
constexpr int kLookups = 10000;

std::vector<float> Sizes() {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> d(80, 300);
  std::vector<float> s(kItems);
  for (float& v : s) v = static_cast<float>(d(rng));
  return s;
}

// Positions and indexes to look up, spread over the whole list.
struct Queries {
  std::vector<float> positions;
  std::vector<int> indexes;
};
Queries MakeQueries(float total) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> p(0, total);
  std::uniform_int_distribution<int> i(0, kItems - 1);
  Queries q;
  for (int k = 0; k < kLookups; ++k) {
    q.positions.push_back(p(rng));
    q.indexes.push_back(i(rng));
  }
  return q;
}

void BM_ItemPosLookup(benchmark::State& state) {
  const std::vector<float> sizes = Sizes();
  UIListViewItemPosMgr store(20);
  store.SetItemMaxCount(kItems);
  for (int i = 0; i < kItems; ++i) store.SetItemSize(i, sizes[static_cast<size_t>(i)]);
  store.Update(true);
  const Queries q = MakeQueries(store.totalSize());
  for (auto _ : state) {
    int64_t sum = 0;
    for (float pos : q.positions) {
      int index = 0;
      float start = 0;
      store.GetItemIndexAndPosAtGivenPos(pos, index, start);
      sum += index;
    }
    float starts = 0;
    for (int index : q.indexes) starts += store.GetItemPos(index);
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(starts);
  }
}
BENCHMARK(BM_ItemPosLookup);

void BM_ItemPosLookup_Baseline(benchmark::State& state) {
  const std::vector<float> sizes = Sizes();
  std::vector<float> ends(kItems);  // ends[i] = start of item i + 1
  float run = 0;
  for (int i = 0; i < kItems; ++i) ends[static_cast<size_t>(i)] = run += sizes[static_cast<size_t>(i)];
  const Queries q = MakeQueries(run);
  for (auto _ : state) {
    int64_t sum = 0;
    for (float pos : q.positions) {
      const auto it = std::upper_bound(ends.begin(), ends.end(), pos);
      const int index = static_cast<int>(it - ends.begin());
      const float start = index == 0 ? 0 : ends[static_cast<size_t>(index - 1)];
      benchmark::DoNotOptimize(start);
      sum += index;
    }
    float starts = 0;
    for (int index : q.indexes) starts += index == 0 ? 0 : ends[static_cast<size_t>(index - 1)];
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(starts);
  }
}
BENCHMARK(BM_ItemPosLookup_Baseline);

}  // namespace list_bench
