// Instantiating a 200-object template with three components per object (values, texts and
// references to siblings and parents), beside a hand-written builder that makes the same tree
// directly. Each iteration also destroys the tree and runs an empty frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/scene/registry.h"
#include "engine/scene/template.h"

// Named namespace: in an anonymous one the compiler would know every override and devirtualise
// the builder's calls away.
namespace engine_bench {

class Mover : public engine::Component {
 public:
  float speed = 0;
  engine::Vector3 direction;
  bool looping = false;

 protected:
  void OnUpdate() override { speed += 0; }
};

class Label : public engine::Component {
 public:
  std::string text;
  int count = 0;
};

class Link : public engine::Component {
 public:
  engine::Ref<engine::SceneObject> target;
  engine::Ref<Mover> mover;
};

const engine::Registrar kRegister([] {
  engine::Register<Mover>("BenchMover")
      .Field("speed", &Mover::speed)
      .Field("direction", &Mover::direction)
      .Field("looping", &Mover::looping);
  engine::Register<Label>("BenchLabel").Field("text", &Label::text).Field("count", &Label::count);
  engine::Register<Link>("BenchLink").Field("target", &Link::target).Field("mover", &Link::mover);
});

}  // namespace engine_bench

namespace {

using engine::SceneObject;
using engine_bench::Label;
using engine_bench::Link;
using engine_bench::Mover;

constexpr int kObjects = 200;
constexpr int kGroups = 10;

// Object 0 is the root, 1..kGroups its children, the rest spread over the groups.
int ParentOf(int i) { return i <= kGroups ? 0 : 1 + (i - kGroups - 1) % kGroups; }
// The link's target: the next object with the same parent, else the parent.
int TargetOf(int i) {
  if (i == 0) return 0;
  const int next = i <= kGroups ? i + 1 : i + kGroups;
  return next < kObjects && ParentOf(next) == ParentOf(i) ? next : ParentOf(i);
}
std::string NameOf(int i) { return i == 0 ? "Tree" : "node" + std::to_string(i); }

std::string TreeJson() {
  using engine::Json;
  std::vector<Json> nodes(kObjects);
  for (int i = 0; i < kObjects; ++i) {
    Json fields = {{"speed", i}, {"direction", {i, 0, 1}}, {"looping", i % 2 == 1}};
    nodes[i] = {{"name", NameOf(i)},
                {"id", i},
                {"transform", {{"position", {i, 0, 0}}}},
                {"components",
                 {{{"type", "BenchMover"}, {"fields", fields}},
                  {{"type", "BenchLabel"}, {"fields", {{"text", "item " + std::to_string(i)}, {"count", i}}}},
                  {{"type", "BenchLink"},
                   {"fields", {{"target", {{"ref", TargetOf(i)}}}, {"mover", {{"ref", ParentOf(i)}}}}}}}}};
  }
  for (int i = kObjects - 1; i > 0; --i) {  // children after their own children, kept in order
    Json& siblings = nodes[ParentOf(i)]["children"];
    if (siblings.is_null()) siblings = Json::array();
    siblings.insert(siblings.begin(), nodes[i]);
  }
  return nodes[0].dump();
}

// The same tree, made by hand.
SceneObject* Build() {
  SceneObject* objects[kObjects];
  Mover* movers[kObjects];
  Link* links[kObjects];
  for (int i = 0; i < kObjects; ++i) {
    SceneObject* o = i == 0 ? SceneObject::Create("Tree(Clone)")
                            : SceneObject::Create(NameOf(i), objects[ParentOf(i)]->transform());
    o->transform()->set_localPosition({static_cast<float>(i), 0, 0});
    auto* m = o->AddComponent<Mover>();
    m->speed = static_cast<float>(i);
    m->direction = {static_cast<float>(i), 0, 1};
    m->looping = i % 2 == 1;
    auto* l = o->AddComponent<Label>();
    l->text = "item " + std::to_string(i);
    l->count = i;
    links[i] = o->AddComponent<Link>();
    objects[i] = o;
    movers[i] = m;
  }
  for (int i = 0; i < kObjects; ++i) {
    links[i]->target = objects[TargetOf(i)];
    links[i]->mover = movers[ParentOf(i)];
  }
  return objects[0];
}

// Names, placement, values and link targets in pre-order, to check that both make the same tree.
void Describe(const SceneObject* o, std::string& out) {
  const Mover* m = o->GetComponent<Mover>();
  const Link* l = o->GetComponent<Link>();
  out += o->name() + " " + std::to_string(o->transform()->localPosition().x) + " " +
         std::to_string(m->speed) + " " + o->GetComponent<Label>()->text + " " +
         (l->target ? l->target->name() : "-") + " " + (l->mover ? l->mover->sceneObject()->name() : "-") +
         "\n";
  for (const engine::Transform* c : o->transform()->children()) Describe(c->sceneObject(), out);
}

struct World {
  engine::Runtime rt;
  std::shared_ptr<engine::Template> tree;
  explicit World(benchmark::State& state) {
    engine::Console::SetOutputLevel(0);
    tree = engine::Template::Parse(TreeJson(), "Tree");
    SceneObject* a = engine::Instantiate(*tree);
    SceneObject* b = Build();
    std::string da, db;
    Describe(a, da);
    Describe(b, db);
    if (da != db || rt.objectCount() != 2 * kObjects)
      state.SkipWithError("the template and the builder differ");
    engine::DestroyImmediate(a);
    engine::DestroyImmediate(b);
    rt.Step(1);
  }
};

void BM_Instantiate(benchmark::State& state) {
  World w(state);
  for (auto _ : state) {
    SceneObject* copy = engine::Instantiate(*w.tree);
    benchmark::DoNotOptimize(copy);
    engine::DestroyImmediate(copy);
    w.rt.Step(1);
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_Instantiate);

void BM_Instantiate_Baseline(benchmark::State& state) {
  World w(state);
  for (auto _ : state) {
    SceneObject* copy = Build();
    benchmark::DoNotOptimize(copy);
    engine::DestroyImmediate(copy);
    w.rt.Step(1);
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_Instantiate_Baseline);

}  // namespace
