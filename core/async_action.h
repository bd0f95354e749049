#pragma once
// A completion object: a value, completion callbacks, and a wait object that a staged routine can
// yield. A routine that yields it waits only while it is held by Wait() and neither completed nor
// cancelled.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/base/routine.h"

class AsyncAction : public engine::WaitObject {
 public:
  using Callback = std::function<void()>;
  using CallbackWithAction = std::function<void(AsyncAction&)>;

  AsyncAction() = default;
  ~AsyncAction() override;
  AsyncAction(const AsyncAction&) = delete;
  AsyncAction& operator=(const AsyncAction&) = delete;

  bool keepWaiting() override { return !completed_ && waiting_ && !canceled_; }

  void Wait() { waiting_ = true; }
  void Pulse() { waiting_ = false; }
  void Cancel() { canceled_ = true; }
  bool completed() const { return completed_; }
  bool canceled() const { return canceled_; }
  bool waiting() const { return waiting_; }

  // Runs action when set.
  void Action();
  // Runs nextAction's action when both are set.
  void NextAction();

  // Adds a completion callback and runs it at once when already completed. Returns an id for
  // OffCompleted.
  int OnCompleted(Callback callback);
  int OnCompleted(CallbackWithAction callback);
  // Removes a callback, but only while not completed.
  void OffCompleted(int id);

  // Marks completed, releases a hold, stores the value, then runs the callbacks registered when
  // the call began. They stay registered: completing again runs them again.
  void Complete(std::any value = {});

  const std::shared_ptr<AsyncAction>& nextAction() const { return nextAction_; }
  void set_nextAction(std::shared_ptr<AsyncAction> next) { nextAction_ = std::move(next); }
  int32_t bindID() const { return bindID_; }
  void set_bindID(int32_t id) { bindID_ = id; }
  const Callback& action() const { return action_; }
  void set_action(Callback action) { action_ = std::move(action); }
  const std::any& value() const { return value_; }
  void set_value(std::any value) { value_ = std::move(value); }

 private:
  struct Listener {
    int id;
    CallbackWithAction fn;
  };

  bool completed_ = false;
  bool waiting_ = false;
  bool canceled_ = false;
  std::shared_ptr<AsyncAction> nextAction_;
  int32_t bindID_ = 0;
  Callback action_;
  // Shared entries, so that Complete runs a snapshot without copying the callbacks.
  std::vector<std::shared_ptr<const Listener>> onCompleted_;
  int nextListenerId_ = 1;
  std::any value_;
};
