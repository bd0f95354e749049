#pragma once
// The account system's static state and the operations behind `VqManager`. Here: the active
// configuration and the user texts of server failures.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "account/account_common.h"
#include "account/login_confirm.h"
#include "account/vq_account_network.h"

namespace VQ::AccountSystem {

// What asks for a real-name verification.
enum class RealNameTriggerType : int32_t { Default = 0, TimeLimit = 1, PayLimit = 2 };

class VQAccountApi {
 public:
  // The configuration `Initialize` took; none before.
  static inline std::shared_ptr<Common::InitializeConfig> config;

  // The text a dialog shows for a failed request; "" when the failure has none.
  static std::string GetErrorStrings(int errorCode, std::string_view errorMsg);

  struct RealNameVerifyResult {
    ResultCode code = ResultCode::Success;
  };
  struct RealNameVerifyOptions {
    std::string message;
    std::function<void(const RealNameVerifyResult&)> onComplete;
  };

  // Told true when a limit notice shows and false when the player confirms it.
  static inline std::function<void(bool)> onLimitUIVisibleChanged;

  // True when the current account's fractional age is at least ageLimit; false without a current
  // account or without a recorded birthday.
  static bool CheckAgePass(float ageLimit);

  // Login confirmers, asked in registration order.
  static void RegisterLoginConfirmer(AccountLoginConfirmer confirmer);
  // Removes the first registered copy of confirmer.
  static void UnregisterLoginConfirmer(const AccountLoginConfirmer& confirmer);
  // Runs the registered confirmers from the first: each Pass moves to the next, Success or Cancel
  // goes to confirmAction at once and ends the chain; past the last one confirmAction gets Pass.
  // A confirmer may answer later; an answer after the chain ended does nothing.
  static void TestAccountLoginConfirm(std::string preAccountId, std::string targetAccountId,
                                      ConfirmLoginAction confirmAction);

 private:
  static inline std::vector<AccountLoginConfirmer> _accountLoginConfirmers;
};

}  // namespace VQ::AccountSystem
