#pragma once
// The account system's static state and the operations behind `VqManager`. Here: the active
// configuration and the user texts of server failures.
#include <memory>
#include <string>
#include <string_view>

#include "account/account_common.h"

namespace VQ::AccountSystem {

class VQAccountApi {
 public:
  // The configuration `Initialize` took; none before.
  static inline std::shared_ptr<Common::InitializeConfig> config;

  // The text a dialog shows for a failed request; "" when the failure has none.
  static std::string GetErrorStrings(int errorCode, std::string_view errorMsg);
};

}  // namespace VQ::AccountSystem
