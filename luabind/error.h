#pragma once
// The exception bound code throws for misuse: its text reaches the script unchanged as the Lua error
// (any std::exception's what() does too; this type only names the intent).
#include <stdexcept>

#include "engine/base/console.h"

namespace luabind {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A script function called from C++ raised an error: the call throws this after the error went
// through the error path (engine error log, then the error-output hook), so the caller takes the
// path a C++ throw takes there. what() is the reported text, message plus traceback. The engine's
// exception logging passes over it; a bound function it unwinds through raises it on in Lua
// without reporting it twice.
class ScriptError : public engine::LoggedError {
 public:
  using engine::LoggedError::LoggedError;
};

}  // namespace luabind
