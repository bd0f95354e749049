// Tagged chat text: 1,000 lines of 20 to 200 UTF-16 units with 0 to 5 tags ("Image", "Link" and
// "TimeCount" with formatters, colour tags without) formatted through the markup formatter, beside
// one hand-written scan per line that finds the same tag spans and writes the same output into a
// string, keeping no records.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "ui_list_text/custom_text_formatter.h"

namespace text_tags_bench {

using VelqoUI::CustomTextFormatter;
using VelqoUI::TagGenerator;
using VelqoUI::TagInfo;

const std::u16string kQuad = u"<quad size=20 width=1/>";
const std::u16string kClock = u"<quad size=20 width=4/>";

std::vector<std::u16string> Lines() {
  // The engine's sequence is fixed by the C++ standard and seeded with 7, so each run formats
  // lines from the same numbers.
  std::mt19937 rng(7);
  const std::u16string words[] = {u"tower ", u"gold ", u"中文字，", u"attack ",
                                  u"英雄。", u"ok ",   u"shield "};
  std::vector<std::u16string> lines;
  for (int i = 0; i < 1000; ++i) {
    const size_t length = 20 + rng() % 181;
    const int tags = static_cast<int>(rng() % 6);
    std::vector<std::u16string> pieces;
    for (int k = 0; k < tags; ++k) {
      switch (rng() % 4) {
        case 0:
          pieces.push_back(u"<Image=icons%2Fgold" + std::u16string(1, u'0' + rng() % 10) + u" height=20/>");
          break;
        case 1:
          pieces.push_back(u"<Link=mail" + std::u16string(1, u'0' + rng() % 10) + u">open it</Link>");
          break;
        case 2:
          pieces.push_back(u"<TimeCount=1767225600 fontSize=18/>");
          break;
        default:
          pieces.push_back(u"<color=#ffcc00>bright <Image=star/></color>");
          break;
      }
    }
    size_t rest = 0;  // units of the pieces not placed yet
    for (const auto& p : pieces) rest += p.size();
    // Drops pieces until the rest fit in 200 units: five colour pieces of 43 units make 215, so
    // one goes and 172 remain.
    while (rest > 200) {
      rest -= pieces.back().size();
      pieces.pop_back();
    }
    const size_t target = std::max(length, rest);
    std::u16string s;
    size_t next = 0;
    while (next < pieces.size() || s.size() < target) {
      // rest is the room the unplaced pieces still need. A piece is forced once words would eat
      // into it, so s.size() + rest never passes target.
      if (next < pieces.size() && (rng() % 3 == 0 || s.size() + rest >= target)) {
        rest -= pieces[next].size();
        s += pieces[next++];
        continue;
      }
      const std::u16string& w = words[rng() % std::size(words)];
      // The cut is at least 1 here, so the subtraction cannot wrap, and the line ends at exactly
      // target units.
      s += w.substr(0, target - rest - s.size());
    }
    lines.push_back(std::move(s));
  }
  return lines;
}

const std::vector<std::u16string>& Sample() {
  // Built at the first call and shared, so both benchmarks format the same lines.
  static const std::vector<std::u16string> lines = Lines();
  return lines;
}

CustomTextFormatter MakeFormatter() {
  CustomTextFormatter f;
  f.AddTagFormatter(u"Image", [](TagInfo& t) {
    t.quad = true;
    return kQuad;
  });
  // With content the tag itself yields nothing, so that only the text between the tags shows;
  // without it the tag's value stands in.
  f.AddTagFormatter(u"Link",
                    [](TagInfo& t) { return t.content ? std::u16string() : t.tagValue.value_or(u""); });
  f.AddTagFormatter(u"TimeCount", [](TagInfo& t) {
    t.quad = true;
    return kClock;
  });
  return f;
}

// The baseline's scan for the shapes the lines hold.
bool At(std::u16string_view s, size_t i, std::u16string_view what) {
  return s.compare(i, what.size(), what) == 0;
}

// Expects each tag to be closed, as Lines writes them, and does not test the result of find. For a
// Link piece with value mail3 and content "open it", open is 12, close is 19 and i moves on by 26.
// Colour tags are copied unit by unit, so an image inside them is still found.
void Scan(std::u16string_view s, std::u16string& out) {
  out.clear();
  for (size_t i = 0; i < s.size();) {
    if (s[i] == u'<') {
      if (At(s, i, u"<Image=")) {
        i = s.find(u"/>", i) + 2;
        out += kQuad;
        continue;
      }
      if (At(s, i, u"<TimeCount=")) {
        i = s.find(u"/>", i) + 2;
        out += kClock;
        continue;
      }
      if (At(s, i, u"<Link=")) {
        const size_t open = s.find(u'>', i) + 1;
        const size_t close = s.find(u"</Link>", open);
        out.append(s.substr(open, close - open));
        i = close + 7;
        continue;
      }
    }
    out += s[i++];
  }
}

void BM_TagFormat(benchmark::State& state) {
  const auto& lines = Sample();
  CustomTextFormatter f = MakeFormatter();
  TagGenerator::TagList tags;
  size_t units = 0;
  for (auto _ : state) {
    for (const auto& line : lines) {
      tags.clear();
      std::u16string out = f.Format(line, &tags);
      units += out.size();
      benchmark::DoNotOptimize(out.data());
    }
  }
  benchmark::DoNotOptimize(units);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}

void BM_TagFormat_Baseline(benchmark::State& state) {
  const auto& lines = Sample();
  {
    // Both sides write the same texts.
    CustomTextFormatter f = MakeFormatter();
    std::u16string out;
    for (const auto& line : lines) {
      Scan(line, out);
      // Checked before the timed loop; on a mismatch the run is skipped, since times for different
      // output could not be compared.
      if (out != f.Format(line)) {
        state.SkipWithError("the scan and the formatter disagree");
        return;
      }
    }
  }
  size_t units = 0;
  for (auto _ : state) {
    for (const auto& line : lines) {
      // A new string per line, as Format returns one, keeps the allocation in both timings.
      std::u16string out;
      Scan(line, out);
      units += out.size();
      benchmark::DoNotOptimize(out.data());
    }
  }
  benchmark::DoNotOptimize(units);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}

BENCHMARK(BM_TagFormat);
BENCHMARK(BM_TagFormat_Baseline);

}  // namespace text_tags_bench
