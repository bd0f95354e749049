#include "engine/base/operation.h"

#include <algorithm>

#include "engine/base/console.h"

namespace engine {

namespace {
void Run(AsyncOperation::Callback& fn, AsyncOperation& op) {
  try {
    fn(op);
  } catch (...) {
    Console::CurrentException();
  }
}
}  // namespace

void AsyncOperation::OnCompleted(Callback fn) {
  if (!fn) return;
  if (done_) {
    Run(fn, *this);
    return;
  }
  callbacks_.push_back(std::move(fn));
}

void AsyncOperation::SetProgress(float progress) {
  if (!done_) progress_ = std::clamp(progress, 0.0f, 1.0f);
}

void AsyncOperation::Complete() {
  if (done_) return;
  done_ = true;
  progress_ = 1;
  // A callback added from inside a callback runs at once (done_ is set). The producer holds the
  // operation while this runs.
  std::vector<Callback> callbacks;
  callbacks.swap(callbacks_);
  for (auto& fn : callbacks) Run(fn, *this);
}

}  // namespace engine
