#pragma once
// A target object, a started game loop on an object of its own, and a probe action that records
// what the tween hands its actions.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "anim/tween.h"
#include "anim/tween_ext.h"
#include "core/game_loop.h"
#include "engine/base/scene_object.h"
#include "support/engine_fixture.h"

namespace velqo::test {

// Records every Update as (transTime, realTime), and Go calls, into lists that outlive it.
class ProbeAction : public UAnimation::IAction {
 public:
  std::vector<std::pair<float, float>>* updates = nullptr;
  int* goes = nullptr;
  std::vector<std::string>* trace = nullptr;
  void Go() override {
    if (goes) ++*goes;
  }
  void Update(float t, float r) override {
    if (updates) updates->emplace_back(t, r);
    if (trace) trace->push_back("update " + std::to_string(t) + " " + std::to_string(r));
  }
};

class TweenTest : public EngineTest {
 protected:
  void SetUp() override { obj = engine::SceneObject::Create("target"); }

  // After this, each Step(ms) gives bound children exactly ms of real time.
  GameLoop* StartLoop() {
    loop = engine::SceneObject::Create("loop")->AddComponent<GameLoop>();
    loop->SetLoopCallBack([](int d, int) { return d; });
    Step(16);
    return loop;
  }
  // A tween on the target with a probe recording into updates, goes and trace (emptied); bound to
  // the loop when one was started.
  UAnimation::Tween* NewTween() {
    UAnimation::Tween* t = UAnimation::Tween::Make(obj);
    updates.clear();
    trace.clear();
    goes = 0;
    ProbeAction* probe = t->GetAction<ProbeAction>();
    probe->updates = &updates;
    probe->goes = &goes;
    probe->trace = &trace;
    if (loop) t->set_loop(loop);
    return t;
  }
  std::pair<float, float> last() const { return updates.empty() ? std::pair{-99.f, -99.f} : updates.back(); }

  engine::SceneObject* obj = nullptr;
  GameLoop* loop = nullptr;
  std::vector<std::pair<float, float>> updates;
  std::vector<std::string> trace;
  int goes = 0;
};

}  // namespace velqo::test
