#pragma once
// Operations that complete on a later frame (scene loads, asynchronous instantiates, later bundle
// loads and web requests). A routine waits for one with `co_await op`; other code polls isDone()
// or adds a completion callback.
#include <functional>
#include <memory>
#include <vector>

#include "engine/base/routine.h"

namespace engine {

class AsyncOperation : public WaitObject {
 public:
  using Callback = std::function<void(AsyncOperation&)>;

  AsyncOperation() = default;
  AsyncOperation(const AsyncOperation&) = delete;
  AsyncOperation& operator=(const AsyncOperation&) = delete;

  bool isDone() const { return done_; }
  // 0 to 1; 1 once done.
  float progress() const { return progress_; }
  // Producers that stage an activation (scene loads) hold at 0.9 until this is true.
  bool allowSceneActivation() const { return allowActivation_; }
  void set_allowSceneActivation(bool allow) { allowActivation_ = allow; }

  // Runs fn when the operation completes, in the order added; at once when it is done already.
  // A throwing callback is logged and the others still run.
  void OnCompleted(Callback fn);

  bool keepWaiting() override { return !done_; }

  // ---- for the producer ----
  // Ignored once done; clamped to [0, 1].
  void SetProgress(float progress);
  // Marks the operation done (progress 1) and runs the completion callbacks once.
  void Complete();

 private:
  std::vector<Callback> callbacks_;
  float progress_ = 0;
  bool done_ = false;
  bool allowActivation_ = true;
};

}  // namespace engine
