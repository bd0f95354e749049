#pragma once
// A component that records its hooks into a shared trace, with optional actions run inside hooks.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/base/scene_object.h"

namespace velqo::test {

using Trace = std::vector<std::string>;

class Recorder : public engine::Component {
 public:
  Recorder(Trace* trace, std::string id) : trace_(trace), id_(std::move(id)) {}
  // Runs inside the named hook, after recording it.
  std::map<std::string, std::function<void(Recorder*)>> actions;
  bool recordFrames = true;  // record the per-frame hooks too

 protected:
  void OnCreate() override { Hit("create"); }
  void OnEnable() override { Hit("enable"); }
  void OnDisable() override { Hit("disable"); }
  void OnStart() override { Hit("start"); }
  void OnUpdate() override { Frame("update"); }
  void OnLateUpdate() override { Frame("late"); }
  void OnFixedUpdate() override { Frame("fixed"); }
  void OnGui() override { Frame("gui"); }
  void OnDestroy() override { Hit("destroy"); }
  void OnAppQuit() override { Hit("quit"); }
  void OnAppFocus(bool f) override { Hit(f ? "focus" : "blur"); }
  void OnAppPause(bool p) override { Hit(p ? "pause" : "resume"); }
  void OnParentChanged() override { Hit("parent"); }
  void OnChildrenChanged() override { Hit("children"); }
  void OnVisible() override { Hit("visible"); }
  void OnContactBegin(engine::SceneObject*) override { Hit("contact"); }
  void OnOverlapEnd2D(engine::SceneObject*) override { Hit("overlapEnd2D"); }

 private:
  void Frame(const char* hook) {
    if (recordFrames) Hit(hook);
  }
  void Hit(const std::string& hook) {
    trace_->push_back(id_ + "." + hook);
    if (auto it = actions.find(hook); it != actions.end()) {
      auto action = it->second;  // the action may replace or erase itself
      action(this);
    }
  }
  Trace* trace_;
  std::string id_;
};

// A component with no per-frame hooks.
class Plain : public engine::Component {};

}  // namespace velqo::test
