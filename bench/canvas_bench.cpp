// Pointer dispatch over 2,000 hit-testable rects in three canvases (one press, move and release at
// a random point per iteration, handlers at several depths) beside a flat loop over the same rects
// with the same screen-to-local test and ordering keys and one virtual call per event; and the
// rebuild of a 1,000-quad graphic through two colour mesh effects beside the same colour arithmetic
// over a plain vertex vector.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/graphic.h"
#include "engine/canvas/image.h"
#include "engine/canvas/pointer.h"
#include "engine/canvas/rect.h"
#include "engine/platform/app.h"

// Named namespace: in an anonymous one the compiler could see every override and devirtualise.
namespace canvas_bench {

using namespace engine;

// Sits on both panels and rects, so a handler may be found on the rect that was hit or on its
// parent.
struct Counter : Component, PointerDownHandler, PointerUpHandler, PointerClickHandler {
  int n = 0;
  void OnPointerDown(PointerData&) override { ++n; }
  void OnPointerUp(PointerData&) override { ++n; }
  void OnPointerClick(PointerData&) override { ++n; }
};

struct Sink {
  virtual ~Sink() = default;
  virtual void Take(UIRect* r) = 0;
};
struct CountingSink : Sink {
  int n = 0;
  // Adds 1 for a hit and 0 for a null rect.
  void Take(UIRect* r) override { n += r != nullptr; }
};

// The same blend as the framework's colour effects: a colour per channel, clamped, back to 8 bits.
inline Color32 Blend(Color32 c, Color k, bool multiply) {
  Color v = c.ToColor();
  if (multiply)
    v = {v.r * k.r, v.g * k.g, v.b * k.b, v.a * k.a};
  else
    v = {v.r + k.r, v.g + k.g, v.b + k.b, v.a + k.a};
  return Color32::From(v);
}

// Replaces a mesh's vertices with recoloured ones. The stream is a member, so its storage lives on
// between rebuilds.
struct ColourEffect : UIMeshEffect {
  Color colour;
  bool multiply = true;
  std::vector<UIVertex> stream;
  void ModifyMesh(VertexHelper& vh) override {
    vh.GetUIVertexStream(stream);
    for (UIVertex& v : stream) v.color = Blend(v.color, colour, multiply);
    // The stream already holds the mesh, so the old content must go first, or the recoloured
    // triangles would be added to the originals.
    vh.Clear();
    vh.AddUIVertexTriangleStream(stream);
  }
};

// Lays quads of 10 by 10 in rows of 40. Quad 41 starts at x = 10, y = 10, and the last of 1,000 at
// x = 390, y = 240.
struct Grid : UIGraphic {
  int quads = 1000;
  void OnPopulateMesh(VertexHelper& vh) override {
    vh.Clear();
    const Color32 c = Color32::From(color_);
    for (int i = 0; i < quads; ++i) {
      const float x = static_cast<float>(i % 40) * 10, y = static_cast<float>(i / 40) * 10;
      const UIVertex q[4] = {{{x, y + 10, 0}, c, {0, 1}},
                             {{x + 10, y + 10, 0}, c, {1, 1}},
                             {{x + 10, y, 0}, c, {1, 0}},
                             {{x, y, 0}, c, {0, 0}}};
      vh.AddQuad(q);
    }
  }
};

}  // namespace canvas_bench

namespace {

using namespace engine;
using canvas_bench::Counter;

constexpr int kRects = 2000;
constexpr int kCanvases = 3;

// Scene shared by both pointer benchmarks, so they test the same rects and points. The runtime is
// declared first, so it exists before the constructor body creates any object.
struct PointerWorld {
  Runtime rt;
  std::vector<UIRect*> rects;
  std::vector<Vector2> points;
  struct Flat {
    UIRect* rect;
    int layer, order, draw;
  };
  std::vector<Flat> flat;
  PointerWorld() {
    Console::SetOutputLevel(0);
    Application::Get().SetScreenSize(1080, 1920);
    // The draw counter runs on across canvases, and panels use up numbers too, though only the
    // rects go into the flat list.
    int made = 0, draw = 0;
    for (int c = 0; c < kCanvases; ++c) {
      SceneObject* co = SceneObject::Create("Canvas" + std::to_string(c));
      UICanvas* canvas = co->AddComponent<UICanvas>();
      canvas->set_sortingOrder(c);
      // The last canvas takes the remainder: 666, 666 and 668 rects.
      const int mine = c == kCanvases - 1 ? kRects - made : kRects / kCanvases;
      // Panels of 20 rects; panels and every fifth rect take pointer notices.
      UIRect* panel = nullptr;
      for (int i = 0; i < mine; ++i) {
        // True at i = 0, so the panel is set before the first rect needs a parent. With 666 rects,
        // the 34th panel holds only 6.
        if (i % 20 == 0) {
          SceneObject* p = SceneObject::Create("panel", co->transform());
          panel = p->AddComponent<UIRect>();
          panel->set_sizeDelta({1080, 1920});
          p->AddComponent<Counter>();
          ++draw;
        }
        SceneObject* o = SceneObject::Create("r", panel->transform());
        UIRect* r = o->AddComponent<UIRect>();
        // Numbers the rects across all canvases, so the position pattern carries on instead of
        // restarting. For k = 30, x is 1110 % 1000 - 500 = 110 - 500 = -390 and y is 1590 - 900 =
        // 690.
        const int k = made + i;
        r->set_anchoredPosition(
            {static_cast<float>((k * 37) % 1000) - 500, static_cast<float>((k * 53) % 1800) - 900});
        r->set_sizeDelta({60, 40});
        // Panels get no image, only a rect and a counter.
        o->AddComponent<UIImage>();
        if (i % 5 == 0) o->AddComponent<Counter>();
        rects.push_back(r);
        flat.push_back({r, 0, c, draw++});
      }
      made += mine;
    }
    // The fixed seed gives both benchmarks the same sequence of points.
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> x(0, 1080), y(0, 1920);
    for (int i = 0; i < 1024; ++i) points.push_back({x(gen), y(gen)});
    rt.Step(16);
  }
};

void BM_PointerDispatch(benchmark::State& state) {
  PointerWorld w;
  PointerSystem& ps = PointerSystem::Get();
  size_t i = 0;
  for (auto _ : state) {
    // 1,024 is a power of two, so the mask wraps the index: 1024 goes back to point 0.
    const Vector2 p = w.points[i++ & 1023];
    // Each step collects the canvases' graphics again, as a step of its own frame does.
    ps.Invalidate();
    ps.ProcessPointer(p, true, false);
    ps.Invalidate();
    // The pointer moves 3 units to the right, and the release below happens at that same spot.
    ps.ProcessPointer(p + Vector2{3, 0}, false, false);
    ps.Invalidate();
    ps.ProcessPointer(p + Vector2{3, 0}, false, true);
  }
  benchmark::DoNotOptimize(ps.pointer()->clickCount);
}
BENCHMARK(BM_PointerDispatch);

void BM_PointerDispatch_Baseline(benchmark::State& state) {
  PointerWorld w;
  canvas_bench::CountingSink counting;
  canvas_bench::Sink* sink = &counting;
  // Hides what the pointer refers to from the optimiser, so the call through it stays virtual.
  benchmark::DoNotOptimize(sink);
  size_t i = 0;
  for (auto _ : state) {
    const Vector2 p0 = w.points[i++ & 1023];
    for (const Vector2 p : {p0, p0 + Vector2{3, 0}, p0 + Vector2{3, 0}}) {
      const PointerWorld::Flat* top = nullptr;
      for (const PointerWorld::Flat& f : w.flat) {
        // The hit test comes first, so ordering keys are compared only among rects under the
        // point.
        if (!UIRect::RectangleContainsScreenPoint(*f.rect, p, nullptr)) continue;
        // Layer decides first, then canvas order, then draw number. Draw numbers are unique, so
        // there are no ties and the list's own order does not affect the result.
        if (!top || f.layer > top->layer || (f.layer == top->layer && f.order > top->order) ||
            (f.layer == top->layer && f.order == top->order && f.draw > top->draw))
          top = &f;
      }
      // Also called when nothing was hit, which keeps the cost at one virtual call per event.
      sink->Take(top ? top->rect : nullptr);
    }
  }
  benchmark::DoNotOptimize(counting.n);
}
BENCHMARK(BM_PointerDispatch_Baseline);

struct RebuildWorld {
  Runtime rt;
  canvas_bench::Grid* grid;
  RebuildWorld() {
    Console::SetOutputLevel(0);
    SceneObject* co = SceneObject::Create("Canvas");
    co->AddComponent<UICanvas>();
    SceneObject* o = SceneObject::Create("grid", co->transform());
    o->AddComponent<UIRect>();
    grid = o->AddComponent<canvas_bench::Grid>();
    auto* a = o->AddComponent<canvas_bench::ColourEffect>();
    a->colour = {0.5f, 0.75f, 1, 1};
    // Added after the multiplying effect, matching the order in the baseline. Order matters: a red
    // of 1 becomes 0.5 and then 0.6, while adding first would clamp at 1 and end at 0.5.
    auto* b = o->AddComponent<canvas_bench::ColourEffect>();
    b->colour = {0.1f, 0.1f, 0.1f, 0};
    b->multiply = false;
    rt.Step(16);
  }
};

void BM_GraphicRebuild(benchmark::State& state) {
  RebuildWorld w;
  for (auto _ : state) {
    // Marked again on each pass, so that every Rebuild has changed vertices to deal with.
    w.grid->SetVerticesDirty();
    w.grid->Rebuild();
    benchmark::DoNotOptimize(w.grid->mesh().data());
  }
  // 1,000 quads, each as two triangles of three vertices, make 6,000. The check stands outside the
  // loop, so it is not timed.
  if (w.grid->mesh().size() != 6000) state.SkipWithError("wrong vertex count");
}
BENCHMARK(BM_GraphicRebuild);

void BM_GraphicRebuild_Baseline(benchmark::State& state) {
  std::vector<UIVertex> vertices(6000);
  const Color a{0.5f, 0.75f, 1, 1}, b{0.1f, 0.1f, 0.1f, 0};
  for (auto _ : state) {
    // Starts each pass from the same colour. Otherwise the blends would pile up: a red of 1 would
    // give 0.6, then 0.4 on the next pass.
    for (UIVertex& v : vertices) v.color = Color32{};
    for (UIVertex& v : vertices) v.color = canvas_bench::Blend(v.color, a, true);
    for (UIVertex& v : vertices) v.color = canvas_bench::Blend(v.color, b, false);
    benchmark::DoNotOptimize(vertices.data());
  }
}
BENCHMARK(BM_GraphicRebuild_Baseline);

}  // namespace
