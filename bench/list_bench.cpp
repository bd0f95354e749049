// The recycling list's position store: lookups by position and by index over 1,000,000 items with
// sizes set once, beside a prefix-sum vector of the same sizes searched with std::upper_bound. A
// fling through a list of 10,000 items of random heights on the manual clock, beside a
// hand-written virtualiser fed with the container positions recorded from the list's run, which
// activates, places and deactivates item objects from plain vectors over a prefix-sum array.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/rect.h"
#include "engine/canvas/scroll_view.h"
#include "engine/platform/app.h"
#include "engine/scene/template.h"
#include "ui_list_text/list_item_pos.h"
#include "ui_list_text/loop_list_view.h"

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

// ---- the fling ----

constexpr int kFlingItems = 10000;
constexpr int kFrames = 180;  // 3 s at 60 frames a second
constexpr double kFrameMs = 1000.0 / 60;
constexpr float kPadding = 10;
constexpr float kViewHeight = 1920;

std::vector<float> Heights() {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> d(80, 300);
  std::vector<float> h(kFlingItems);
  for (float& v : h) v = static_cast<float>(d(rng));
  return h;
}

// A 1080 x 1920 viewport (pivot at its top left) and a content container anchored to its top.
struct View {
  engine::SceneObject* root;
  engine::UIRect* viewport;
  engine::UIRect* content;
};
View MakeView() {
  engine::Application::Get().SetScreenSize(1080, 1920);
  engine::SceneObject* canvas = engine::SceneObject::Create("Canvas");
  canvas->AddComponent<engine::UICanvas>();
  engine::SceneObject* root = engine::SceneObject::Create("List", canvas->transform());
  root->AddComponent<engine::UIRect>()->set_sizeDelta({1080, kViewHeight});
  engine::SceneObject* vp = engine::SceneObject::Create("Viewport", root->transform());
  auto* viewport = vp->AddComponent<engine::UIRect>();
  viewport->set_anchorMin({0, 0});
  viewport->set_anchorMax({1, 1});
  viewport->set_pivot({0, 1});
  auto* content = engine::SceneObject::Create("Content", vp->transform())->AddComponent<engine::UIRect>();
  content->set_anchorMin({0, 1});
  content->set_anchorMax({1, 1});
  content->set_pivot({0, 1});
  return {root, viewport, content};
}

engine::SceneObject* MakeTemplate(engine::UIRect* parent) {
  engine::SceneObject* t = engine::SceneObject::Create("Item", parent->transform());
  auto* r = t->AddComponent<engine::UIRect>();
  r->set_anchorMin({0, 1});
  r->set_anchorMax({0, 1});
  r->set_pivot({0, 1});
  r->set_sizeDelta({1080, 100});
  return t;
}

struct FlingList {
  View view;
  engine::UIScrollView* scroll;
  UILoopListView* list;
};
FlingList MakeFlingList(const std::vector<float>& heights) {
  FlingList f{MakeView(), nullptr, nullptr};
  f.scroll = f.view.root->AddComponent<engine::UIScrollView>();
  f.scroll->set_viewport(f.view.viewport);
  f.scroll->set_content(f.view.content);
  f.list = f.view.root->AddComponent<UILoopListView>();
  LoopListItemConfig config;
  config.mItemTemplate = MakeTemplate(f.view.content);
  config.mPadding = kPadding;
  f.list->mItemTemplateConfigList.push_back(config);
  // The refresh gives each item its height; the other callbacks do nothing.
  f.list->InitListView(
      0, nullptr, [](UILoopListViewItem*, std::string, int, bool) {},
      [&heights](UILoopListViewItem* item, int index, bool) {
        item->cachedRect()->set_sizeDelta({1080, heights[static_cast<size_t>(index)]});
      },
      nullptr, nullptr, nullptr, nullptr);
  f.list->SetListItemCount(kFlingItems, -1, false, false, 0);
  return f;
}

// One fling from the top: the container positions of each frame.
std::vector<float> Fling(engine::Runtime& rt, FlingList& f, bool record) {
  std::vector<float> positions;
  f.list->MoveToItemIndex(0, 0);
  f.scroll->set_velocity({0, 5000});
  for (int i = 0; i < kFrames; ++i) {
    rt.Step(kFrameMs);
    if (record) positions.push_back(f.view.content->transform()->localPosition().y);
  }
  return positions;
}

void BM_LoopListFling(benchmark::State& state) {
  engine::Runtime rt;
  const std::vector<float> heights = Heights();
  FlingList f = MakeFlingList(heights);
  rt.Step(kFrameMs);
  Fling(rt, f, false);  // warm the pools
  for (auto _ : state) Fling(rt, f, false);
  state.counters["per_frame"] = benchmark::Counter(
      kFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoopListFling)->Unit(benchmark::kMillisecond);

// The hand-written virtualiser: item i spans [start[i], start[i] + height[i]] below the top; shown
// are the items reaching into the viewport widened by the list's create distance (200) at each
// end, held in a window of plain vectors.
struct Virtualiser {
  std::vector<float> start;  // prefix sums with padding
  std::vector<engine::SceneObject*> free;
  std::vector<engine::SceneObject*> shown;  // items first..first + shown.size() - 1
  int first = 0;
  engine::UIRect* content = nullptr;
  const std::vector<float>* heights = nullptr;

  engine::SceneObject* Take(int index) {
    engine::SceneObject* o = free.back();
    free.pop_back();
    o->SetActive(true);
    o->GetComponent<engine::UIRect>()->set_sizeDelta({1080, (*heights)[static_cast<size_t>(index)]});
    o->transform()->set_localPosition({0, -start[static_cast<size_t>(index)], 0});
    return o;
  }
  void Give(engine::SceneObject* o) {
    o->SetActive(false);
    free.push_back(o);
  }
  void Frame(float y) {
    content->transform()->set_localPosition({0, y, 0});
    const float top = y - 200, bottom = y + kViewHeight + 200;
    // First item whose end reaches the top, and one past the last whose start is above the bottom.
    const int n = static_cast<int>(start.size());
    int a = static_cast<int>(std::upper_bound(start.begin(), start.end(), top) - start.begin()) - 1;
    a = std::max(a, 0);
    int b = static_cast<int>(std::lower_bound(start.begin(), start.end(), bottom) - start.begin());
    b = std::min(b, n);
    const int last = first + static_cast<int>(shown.size());
    // Give back what left the window, take what entered it.
    std::vector<engine::SceneObject*> next;
    next.reserve(static_cast<size_t>(b - a));
    for (int i = first; i < last; ++i)
      if (i < a || i >= b) Give(shown[static_cast<size_t>(i - first)]);
    for (int i = a; i < b; ++i)
      next.push_back(i >= first && i < last ? shown[static_cast<size_t>(i - first)] : Take(i));
    shown.swap(next);
    first = a;
  }
};

void BM_LoopListFling_Baseline(benchmark::State& state) {
  std::vector<float> positions;
  const std::vector<float> heights = Heights();
  {
    engine::Runtime rt;
    FlingList f = MakeFlingList(heights);
    rt.Step(kFrameMs);
    positions = Fling(rt, f, true);
  }
  engine::Runtime rt;
  View view = MakeView();
  engine::SceneObject* tpl = MakeTemplate(view.content);
  tpl->SetActive(false);
  Virtualiser v;
  v.content = view.content;
  v.heights = &heights;
  float run = 0;
  for (float h : heights) {
    v.start.push_back(run);
    run += h + kPadding;
  }
  for (int i = 0; i < 64; ++i) v.free.push_back(engine::Instantiate(tpl, view.content->transform(), false));
  rt.Step(kFrameMs);
  auto fling = [&] {
    for (float y : positions) {
      v.Frame(y);
      rt.Step(kFrameMs);
    }
    v.Frame(0);
  };
  fling();
  for (auto _ : state) fling();
  state.counters["per_frame"] = benchmark::Counter(
      kFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoopListFling_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace list_bench
