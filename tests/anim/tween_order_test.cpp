// Unbound tweens step in the frame's hook order, side by side with other components: what one
// tween's callback does to another (or to a component between them) shows in the same frame exactly
// as the frame's walk of the hooks would show it.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/runtime.h"
#include "tests/anim/tween_fixture.h"

using namespace velqo::test;
using namespace UAnimation;
using engine::SceneObject;

namespace {

// Records its name on every per-frame hook.
class OrderProbe : public engine::Component {
 public:
  std::string label;
  std::vector<std::string>* trace = nullptr;

 protected:
  void OnUpdate() override { trace->push_back(label); }
};

struct Scene {
  Tween* a = nullptr;
  Tween* b = nullptr;
  Tween* c = nullptr;
  OrderProbe* p = nullptr;
  std::vector<std::string>* trace = nullptr;
  std::vector<engine::Ref<SceneObject>> objects;  // every object made, to clear them after
};

std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += (s.empty() ? "" : " ") + x;
  return s;
}

// A tween named label on an object of its own: it records its name on every step.
Tween* Named(const std::string& label, std::vector<std::string>* trace, Scene* scene = nullptr) {
  SceneObject* o = SceneObject::Create(label);
  if (scene) scene->objects.emplace_back(o);
  Tween* t = Tween::Make(o);
  t->Mode(TweenMode::Loop)->Duration(10)->OnUpdate([trace, label](float) { trace->push_back(label); })->Go();
  return t;
}

TEST_F(TweenTest, CallbacksOfOneTweenActOnTheOthersInHookOrder) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> inA;  // run inside A's step of the second frame
    const char* second;
    const char* third;
  };
  const Case cases[] = {
      {"nothing", [](Scene&) {}, "A P B C", "A P B C"},
      {"destroy B", [](Scene& s) { s.b->Destroy(); }, "A P C", "A P C"},
      {"destroy B's object", [](Scene& s) { engine::Destroy(s.b->sceneObject()); }, "A P C", "A P C"},
      {"disable B", [](Scene& s) { s.b->set_enabled(false); }, "A P C", "A P C"},
      {"deactivate B's object", [](Scene& s) { s.b->sceneObject()->SetActive(false); }, "A P C", "A P C"},
      // Enabled again during the walk: listed last, stepped from the next frame on.
      {"disable and enable B",
       [](Scene& s) {
         s.b->set_enabled(false);
         s.b->set_enabled(true);
       },
       "A P C", "A P C B"},
      {"pause B", [](Scene& s) { s.b->Pause(); }, "A P C", "A P C"},
      {"destroy P and C",
       [](Scene& s) {
         engine::Destroy(s.p);
         s.c->Destroy();
       },
       "A B", "A B"},
      {"destroy A itself", [](Scene& s) { s.a->Destroy(); }, "A P B C", "P B C"},
      // Made during the walk: started at the next frame's first-frame pass, stepped after the others.
      {"make E", [](Scene& s) { Named("E", s.trace, &s); }, "A P B C", "A P B C E"},
      {"throw", [](Scene&) { throw std::runtime_error("boom"); }, "A P B C", "A P B C"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<std::string> order;
    Scene s;
    s.trace = &order;
    bool armed = false;
    s.objects.emplace_back(SceneObject::Create("A"));
    s.a = Tween::Make(s.objects.back().get());
    s.a->Mode(TweenMode::Loop)
        ->Duration(10)
        ->OnUpdate([&](float) {
          order.push_back("A");
          if (!armed) return;
          armed = false;
          k.inA(s);
        })
        ->Go();
    s.objects.emplace_back(SceneObject::Create("P"));
    s.p = s.objects.back()->AddComponent<OrderProbe>();
    s.p->label = "P";
    s.p->trace = &order;
    s.b = Named("B", &order, &s);
    s.c = Named("C", &order, &s);
    Step();
    EXPECT_EQ(Joined(order), "A P B C");
    order.clear();
    armed = true;
    Step();
    EXPECT_EQ(Joined(order), k.second);
    order.clear();
    Step();
    EXPECT_EQ(Joined(order), k.third);
    // Clear the scene for the next case.
    for (auto& o : s.objects)
      if (SceneObject* x = o.get()) engine::Destroy(x);
    Step();
  }
}

// A disabled tween enabled again goes to the end of the order, as any component does.
TEST_F(TweenTest, ReenabledTweenStepsAfterTheOthers) {
  std::vector<std::string> order;
  Tween* a = Named("A", &order);
  Named("B", &order);
  Step();
  a->set_enabled(false);
  Step();
  EXPECT_EQ(Joined(order), "A B B");
  order.clear();
  a->set_enabled(true);
  Step();
  EXPECT_EQ(Joined(order), "B A");
}

}  // namespace
