#include "core/async_action.h"

#include <algorithm>

AsyncAction::~AsyncAction() {
  // Unlinks a long chain of successors one at a time instead of destroying it recursively.
  std::shared_ptr<AsyncAction> next = std::move(nextAction_);
  while (next && next.use_count() == 1) next = std::move(next->nextAction_);
}

void AsyncAction::Action() {
  if (action_) action_();
}

void AsyncAction::NextAction() {
  // Hold the successor: its action may unlink it from this one.
  if (std::shared_ptr<AsyncAction> next = nextAction_)
    if (next->action_) next->action_();
}

int AsyncAction::OnCompleted(Callback callback) {
  if (!callback) return 0;
  return OnCompleted(CallbackWithAction([fn = std::move(callback)](AsyncAction&) { fn(); }));
}

int AsyncAction::OnCompleted(CallbackWithAction callback) {
  if (!callback) return 0;
  const int id = nextListenerId_++;
  auto listener = std::make_shared<const Listener>(Listener{id, std::move(callback)});
  onCompleted_.push_back(listener);
  if (completed_) listener->fn(*this);
  return id;
}

void AsyncAction::OffCompleted(int id) {
  if (completed_) return;
  auto it =
      std::find_if(onCompleted_.begin(), onCompleted_.end(), [id](const auto& l) { return l->id == id; });
  if (it != onCompleted_.end()) onCompleted_.erase(it);
}

void AsyncAction::Complete(std::any value) {
  completed_ = true;
  waiting_ = false;
  value_ = std::move(value);
  if (onCompleted_.empty()) return;
  // The callbacks may add or remove callbacks; they run as registered when the call began.
  const auto snapshot = onCompleted_;
  for (const auto& l : snapshot) l->fn(*this);
}
