#pragma once
// The exception bound code throws for misuse: its text reaches the script unchanged as the Lua error
// (any std::exception's what() does too; this type only names the intent).
#include <stdexcept>

namespace luabind {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace luabind
