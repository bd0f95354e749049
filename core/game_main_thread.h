#pragma once
// The framework's hand-over of work to the main thread: an action posted on the main thread runs at
// once (once the first per-frame hook has learnt which thread that is); from any other thread it is
// queued and runs in the next per-frame hook. While no instance exists, posts are dropped.
#include <any>
#include <functional>

#include "engine/base/component.h"

class GameMainThread : public engine::Component {
 public:
  // The instance, creating a scene object "GameMainThread" with it when there is none.
  static GameMainThread* INSTANCE();
  static void Init() { INSTANCE(); }
  // Destroys the instance's scene object at once and forgets the instance.
  static void Destroy();
  // Any thread. Dropped without a trace while no instance exists.
  static void Post(std::function<void()> action);
  // Runs callback(state) inline on the main thread, else queues it.
  void Post(std::function<void(const std::any&)> callback, std::any state);

  // Actions waiting for the next drain (any thread).
  static size_t queuedCount();

 protected:
  void OnCreate() override;
  void OnUpdate() override;
  void OnDestroy() override;
};
