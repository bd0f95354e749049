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
#include "ui_list_text/arabic_fixer.h"

namespace text_bench {

using namespace engine;

// One round of the six words is 34 units, so 14 rounds and four more words make exactly 500; the
// resize trims the tail if the words change. All characters are single UTF-16 units.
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
  // Every wide character of kSample needs an entry here, as the baseline's flat array gives 0 to
  // the rest.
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
    // Text and settings stay the same, so the layout is invalidated first to ask for a new
    // generation each time.
    g.Invalidate();
    g.Populate(kSample, s);
    benchmark::DoNotOptimize(g.verts().data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSample.size()));
}
BENCHMARK(BM_TextPopulate);

// True for CJK characters and for the full-width comma and ideographic stop of the sample; a line
// may break on either side of them.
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
      // This runs before the width test, so a wide character that overflows can itself begin the
      // next line. A break at i needs only one wide neighbour.
      if (i > lineStart && (BreakAnywhere(c) || BreakAnywhere(kSample[i - 1]))) lastBreak = i;
      // A space never wraps and may hang past the edge: on the sample's third line the r of tower
      // ends at 299 and the space at 304.
      if (c != ' ' && i > lineStart && x + a > maxWidth) {
        const size_t next = lastBreak > lineStart ? lastBreak : i;
        starts.push_back(static_cast<int>(next));
        x = 0;
        // Units from the break up to i were placed on the old line and move to the new one. When
        // the e of battle would end at 307, the letters b, a, t, t, l move from 244 onwards to 0,
        // 11, 21, 32 and 43, and e follows at 52.
        for (size_t k = next; k < i; ++k) {
          pos[k] = {static_cast<float>(x), -24.f * static_cast<float>(starts.size() - 1)};
          x += advance[kSample[k]];
        }
        lineStart = next;
        // lastBreak was the latest break, so none lies between it and i, and 0 can stand for none.
        lastBreak = 0;
      }
      const float y = -24.f * static_cast<float>(starts.size() - 1);
      pos[i] = {static_cast<float>(x), y};
      x += a;
      if (c == ' ') lastBreak = i + 1;
    }
    // Quads wait for the finished breaks because wrapping can move units already placed. Corners
    // go clockwise from the top left, 24 units high.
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
  // The group component is added here and not in Column, so the baseline's writes have no layout
  // group beside them.
  auto* g = c.group->sceneObject()->AddComponent<UIVerticalLayoutGroup>();
  g->set_childForceExpandHeight(false);
  g->set_padding({10, 10, 10, 10});
  int flip = 0;
  for (auto _ : state) {
    // flip goes 1, 0, 1, so the spacing is 6, 5, 6 and every pass has positions to change.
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
      // Setters are called only on a difference; after the first pass anchors and sizes match and
      // just positions change.
      if (r->anchorMin() != Vector2{0, 1}) r->set_anchorMin({0, 1});
      if (r->anchorMax() != Vector2{0, 1}) r->set_anchorMax({0, 1});
      const Vector2 size{width, h};
      if (r->sizeDelta() != size) r->set_sizeDelta(size);
      // With the anchors at the top left, going down the column means a more negative y. With
      // pivot 0.5, width 380 and spacing 6, child 1 has y = 10 + 20 + 6 = 36 and h = 21, which
      // gives (200, -46.5).
      const Vector2 pos{10 + width * r->pivot().x, -y - h * (1 - r->pivot().y)};
      if (r->anchoredPosition() != pos) r->set_anchoredPosition(pos);
      y += h + spacing;
    }
  }
  benchmark::DoNotOptimize(c.children.back()->anchoredPosition());
}
BENCHMARK(BM_LayoutRebuild_Baseline);

}  // namespace layout_bench

// Arabic shaping and ordering of 200 lines of 50 to 300 UTF-16 units (Arabic words and spaces, a
// Latin word and digits in some, a colour tag pair in some), beside one hand-written pass per line:
// the table conversion through a flat array, the same form offsets from precomputed neighbour
// classes, and one reversal of the right-to-left characters into a preallocated buffer.
namespace arabic_bench {

using VelqoUI::ArabicFixerTool;
using VelqoUI::ArabicTable;

const std::vector<std::u16string> kLines = [] {
  const std::u16string letters =
      u"\u0627\u0628\u062A\u062B\u062C\u062D\u062E\u062F\u0631\u0633\u0634"
      u"\u0635\u0639\u0641\u0642\u0643\u0644\u0645\u0646\u0647\u0648\u064A\u0623";
  std::vector<std::u16string> lines;
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat quickly, so they are shifted out before the modulo.
    return (seed >> 8) % n;
  };
  for (int i = 0; i < 200; ++i) {
    const size_t target = 50 + next(251);
    std::u16string s;
    const bool tag = i % 4 == 0, latin = i % 3 == 0;
    if (tag) s += u"<color=#ffcc00>";
    // 8 units are kept for the closing tag. A line may still pass its target by up to 17 units: a
    // space, six letters and the 11 of the Latin part, added when it is one unit short.
    while (s.size() < target - (tag ? 8 : 0)) {
      if (!s.empty() && s.back() != u'>') s += u' ';
      for (uint32_t k = 2 + next(5); k > 0; --k) s += letters[next(static_cast<uint32_t>(letters.size()))];
      if (latin && next(8) == 0) s += u" Tower 1250";
    }
    if (tag) s += u"</color>";
    lines.push_back(s);
  }
  return lines;
}();

int64_t Units() {
  int64_t n = 0;
  for (const auto& l : kLines) n += static_cast<int64_t>(l.size());
  return n;
}

void BM_ArabicFixLine(benchmark::State& state) {
  engine::Runtime rt;
  const int level = engine::Console::OutputLevel();
  engine::Console::SetOutputLevel(-1);  // the tag groups' console lines
  ArabicFixerTool::showTashkeel = false;
  ArabicFixerTool::useHinduNumbers = false;
  for (auto _ : state) {
    for (const std::u16string& line : kLines) {
      std::u16string out = ArabicFixerTool::FixLineAdvance(line);
      benchmark::DoNotOptimize(out.data());
    }
  }
  engine::Console::SetOutputLevel(level);
  state.SetItemsProcessed(state.iterations() * Units());
}
BENCHMARK(BM_ArabicFixLine);

void BM_ArabicFixLine_Baseline(benchmark::State& state) {
  engine::Runtime rt;
  // Flat conversion of U+0600..U+06FF and the class of each form: 0 other, 1 joining, 2 joining
  // only the letter before it.
  char16_t flat[256] = {};
  const ArabicTable& table = ArabicTable::ArabicMapper();
  for (int c = 0x600; c < 0x700; ++c) flat[c - 0x600] = static_cast<char16_t>(table.Convert(c));
  auto cls = [](char16_t c) -> uint8_t {
    if (c < 0xFE70 && c < 0xFB50) return 0;
    switch (c) {
      case 0xFE80:
      case 0xFE81:
      case 0xFE83:
      case 0xFE85:
      case 0xFE87:
      case 0xFE8D:
      case 0xFEA9:
      case 0xFEAB:
      case 0xFEAD:
      case 0xFEAF:
      case 0xFEED:
      case 0xFB8A:
        return 2;
      default:
        return 1;
    }
  };
  // The longest possible line is 300 + 17 = 317 units, so 512 slots hold it without a bounds
  // check.
  std::vector<char16_t> converted(512), out(512);
  std::vector<uint8_t> classes(512);
  for (auto _ : state) {
    for (const std::u16string& line : kLines) {
      const size_t n = line.size();
      // Classes are filled for the whole line first, because a form depends on the letters on both
      // sides.
      for (size_t i = 0; i < n; ++i) {
        const char16_t c = line[i];
        converted[i] = c >= 0x600 && c < 0x700 && flat[c - 0x600] ? flat[c - 0x600] : c;
        classes[i] = cls(converted[i]);
      }
      size_t w = 0;
      // Visits n - 1 down to 0 and does nothing for an empty line; writing in that order reverses
      // it.
      for (size_t k = n; k-- > 0;) {
        char16_t c = line[k];
        if (classes[k]) {
          // The offsets from the isolated form are 1 final, 2 initial and 3 medial. Beh with base
          // 0xFE8F between two joining letters becomes 0xFE92; alef, 0xFE8D and class 2, after a
          // joining letter becomes 0xFE8E whatever follows.
          const bool prev = k > 0 && classes[k - 1] == 1, next = k + 1 < n && classes[k + 1] != 0;
          if (prev && next && classes[k] == 1)
            c = static_cast<char16_t>(converted[k] + 3);
          else if (prev)
            c = static_cast<char16_t>(converted[k] + 1);
          else if (next && classes[k] == 1)
            c = static_cast<char16_t>(converted[k] + 2);
        }
        out[w++] = c;
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * Units());
}
BENCHMARK(BM_ArabicFixLine_Baseline);

}  // namespace arabic_bench
