// Text layout: 500 UTF-16 units of Latin and CJK from a table font wrapped at 300 px through the
// generator, beside one hand-written pass over a flat advance array that finds the same breaks and
// writes the same per-character positions and quads.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/layout.h"
#include "engine/canvas/rect.h"
#include "engine/canvas/text_layout.h"
#include "engine/content/font.h"
#include "engine/platform/app.h"

namespace text_bench {

using namespace engine;

const std::u16string kSample = [] {
  const std::u16string words[] = {u"tower ", u"battle ", u"中文字测试，", u"gold ", u"英雄。", u"shield "};
  std::u16string s;
  for (size_t i = 0; s.size() < 500; ++i) s += words[i % 6];
  s.resize(500);
  return s;
}();

FontTable Table() {
  FontTable t;
  t.size = 20;
  t.lineHeight = 24;
  t.ascent = 19;
  for (char32_t c = 'a'; c <= 'z'; ++c) t.advances[c] = 9 + static_cast<int>(c % 3);
  t.advances[' '] = 5;
  for (char32_t c : std::u32string(U"中文字测试，英雄。")) t.advances[c] = 20;
  return t;
}

struct World {
  World() { font = Font::FromTable(Table(), "Bench"); }
  Runtime rt;
  Font* font = nullptr;
};

void BM_TextPopulate(benchmark::State& state) {
  World w;
  TextGenerationSettings s;
  s.font = w.font;
  s.fontSize = 20;
  s.generationExtents = {300, 2000};
  s.pivot = {0, 1};
  TextLayout g;
  for (auto _ : state) {
    g.Invalidate();
    g.Populate(kSample, s);
    benchmark::DoNotOptimize(g.verts().data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSample.size()));
}
BENCHMARK(BM_TextPopulate);

bool BreakAnywhere(char16_t c) { return c >= 0x2E80 && c <= 0xFFEF; }

void BM_TextPopulate_Baseline(benchmark::State& state) {
  World w;
  std::vector<int> advance(0x10000, 0);
  const FontTable t = Table();
  for (auto [c, a] : t.advances) advance[c] = a;
  const float maxWidth = 300;
  std::vector<Vector2> pos(kSample.size());
  std::vector<int> starts;
  std::vector<UIVertex> verts;
  for (auto _ : state) {
    starts.assign(1, 0);
    verts.clear();
    size_t lineStart = 0, lastBreak = 0;
    int x = 0;
    for (size_t i = 0; i < kSample.size(); ++i) {
      const char16_t c = kSample[i];
      const int a = advance[c];
      if (i > lineStart && (BreakAnywhere(c) || BreakAnywhere(kSample[i - 1]))) lastBreak = i;
      if (c != ' ' && i > lineStart && x + a > maxWidth) {
        const size_t next = lastBreak > lineStart ? lastBreak : i;
        starts.push_back(static_cast<int>(next));
        x = 0;
        for (size_t k = next; k < i; ++k) {
          pos[k] = {static_cast<float>(x), -24.f * static_cast<float>(starts.size() - 1)};
          x += advance[kSample[k]];
        }
        lineStart = next;
        lastBreak = 0;
      }
      const float y = -24.f * static_cast<float>(starts.size() - 1);
      pos[i] = {static_cast<float>(x), y};
      x += a;
      if (c == ' ') lastBreak = i + 1;
    }
    for (size_t i = 0; i < kSample.size(); ++i) {
      const float x0 = pos[i].x, x1 = x0 + static_cast<float>(advance[kSample[i]]), y1 = pos[i].y,
                  y0 = y1 - 24;
      verts.push_back({{x0, y1, 0}, {}, {0, 1}});
      verts.push_back({{x1, y1, 0}, {}, {1, 1}});
      verts.push_back({{x1, y0, 0}, {}, {1, 0}});
      verts.push_back({{x0, y0, 0}, {}, {0, 0}});
    }
    benchmark::DoNotOptimize(verts.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSample.size()));
}
BENCHMARK(BM_TextPopulate_Baseline);

}  // namespace text_bench

// A vertical group of 200 children with layout elements, its spacing alternating so every pass
// moves them, beside a hand-written loop that writes the same sizes and positions.
namespace layout_bench {

using namespace engine;

struct Column {
  Column() {
    Application::Get().SetScreenSize(1080, 1920);
    SceneObject* root = SceneObject::Create("Canvas");
    root->AddComponent<UICanvas>();
    group = SceneObject::Create("Group", root->transform())->AddComponent<UIRect>();
    group->set_sizeDelta({400, 8000});
    for (int i = 0; i < 200; ++i) {
      UIRect* r = SceneObject::Create("Child", group->transform())->AddComponent<UIRect>();
      UILayoutElement* e = r->sceneObject()->AddComponent<UILayoutElement>();
      e->set_preferredWidth(100 + i % 7);
      e->set_preferredHeight(20 + i % 5);
      children.push_back(r);
      elements.push_back(e);
    }
  }
  Runtime rt;
  UIRect* group = nullptr;
  std::vector<UIRect*> children;
  std::vector<UILayoutElement*> elements;
};

void BM_LayoutRebuild(benchmark::State& state) {
  Column c;
  auto* g = c.group->sceneObject()->AddComponent<UIVerticalLayoutGroup>();
  g->set_childForceExpandHeight(false);
  g->set_padding({10, 10, 10, 10});
  int flip = 0;
  for (auto _ : state) {
    g->set_spacing(static_cast<float>(5 + (flip ^= 1)));
    LayoutRebuilder::ForceRebuildLayoutImmediate(c.group);
  }
  benchmark::DoNotOptimize(c.children.back()->anchoredPosition());
}
BENCHMARK(BM_LayoutRebuild);

void BM_LayoutRebuild_Baseline(benchmark::State& state) {
  Column c;
  int flip = 0;
  for (auto _ : state) {
    const float spacing = static_cast<float>(5 + (flip ^= 1));
    const float width = c.group->rect().width - 20;
    float y = 10;
    for (size_t i = 0; i < c.children.size(); ++i) {
      UIRect* r = c.children[i];
      const float h = c.elements[i]->preferredHeight_;
      if (r->anchorMin() != Vector2{0, 1}) r->set_anchorMin({0, 1});
      if (r->anchorMax() != Vector2{0, 1}) r->set_anchorMax({0, 1});
      const Vector2 size{width, h};
      if (r->sizeDelta() != size) r->set_sizeDelta(size);
      const Vector2 pos{10 + width * r->pivot().x, -y - h * (1 - r->pivot().y)};
      if (r->anchoredPosition() != pos) r->set_anchoredPosition(pos);
      y += h + spacing;
    }
  }
  benchmark::DoNotOptimize(c.children.back()->anchoredPosition());
}
BENCHMARK(BM_LayoutRebuild_Baseline);

}  // namespace layout_bench
