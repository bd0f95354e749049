#pragma once
// Login confirmers: callbacks that the account system asks, one after another, whether a switch
// from one account to another may go ahead. Each answers through the context it is given, at once
// or later: Pass hands over to the next confirmer, Succeed and Cancel end the chain.
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

namespace VQ::AccountSystem {

enum class ConfirmType : int32_t { Success = 0, Cancel = 1, Pass = 2 };

using ConfirmLoginAction = std::function<void(ConfirmType)>;

class AccountLoginConfirmContext {
 public:
  AccountLoginConfirmContext() = default;
  explicit AccountLoginConfirmContext(ConfirmLoginAction action) : action_(std::move(action)) {}

  std::string preAccountId;
  std::string targetAccountId;

  const ConfirmLoginAction& action() const { return action_; }
  void set_action(ConfirmLoginAction action) { action_ = std::move(action); }

  // Each calls the held action, when there is one, with Pass, Success or Cancel.
  void Pass() const { Answer(ConfirmType::Pass); }
  void Succeed() const { Answer(ConfirmType::Success); }
  void Cancel() const { Answer(ConfirmType::Cancel); }

 private:
  void Answer(ConfirmType type) const {
    if (action_) {
      const ConfirmLoginAction action = action_;  // the action may replace itself
      action(type);
    }
  }
  ConfirmLoginAction action_;
};

// A confirmer. Copies share one callback and compare equal, so the copy given to
// UnregisterLoginConfirmer finds the registered one; separately made confirmers never do.
class AccountLoginConfirmer {
 public:
  using Fn = std::function<void(const std::shared_ptr<AccountLoginConfirmContext>&)>;
  AccountLoginConfirmer() = default;
  template <class F, class = std::enable_if_t<
                         std::is_invocable_v<F&, const std::shared_ptr<AccountLoginConfirmContext>&>>>
  AccountLoginConfirmer(F fn) {
    Fn f(std::move(fn));
    if (f) fn_ = std::make_shared<Fn>(std::move(f));
  }

  explicit operator bool() const { return fn_ != nullptr; }
  void operator()(const std::shared_ptr<AccountLoginConfirmContext>& context) const {
    if (fn_) (*fn_)(context);
  }
  bool operator==(const AccountLoginConfirmer& other) const { return fn_ == other.fn_; }

 private:
  std::shared_ptr<Fn> fn_;
};

}  // namespace VQ::AccountSystem
