#pragma once
// The transport's hand-over to the main thread. Network threads post actions into a queue that the
// component drains completely once per frame; on the main thread (once the first frame has told
// which thread that is) a post runs at once. While no instance lives, posts are dropped.
#include <any>
#include <functional>

#include "engine/base/component.h"

namespace Assets::Transport::Utility {

class MainThreadContext : public engine::Component {
 public:
  // Creates the scene object "MainThreadContext" with the component, kept across scene loads,
  // unless an instance exists. Throws std::logic_error while the application is not playing.
  static void Initialize();
  // The instance (main thread); null when there is none.
  static MainThreadContext* Instance();
  // Any thread: posts through the instance's queue; dropped while there is none.
  static void Post(std::function<void()> action);
  // Runs callback(state) at once on the main thread once the first frame ran, else queues it.
  void Post(std::function<void(const std::any&)> callback, std::any state);

  // Actions waiting for the next drain (any thread).
  static size_t queuedCount();

 protected:
  void OnCreate() override;
  void OnUpdate() override;
  void OnDestroy() override;
};

}  // namespace Assets::Transport::Utility
