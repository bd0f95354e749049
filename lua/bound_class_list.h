#pragma once
// The framework's classes bound for scripts, with the bookkeeping of what is bound so far:
// every listed name is bound, pending (its class is not built yet) or carried by the binding
// layer's own conversions. A binding added later moves its name out of Pending().
#include <lua.hpp>

#include <string>
#include <string_view>
#include <vector>

class BoundClassList {
 public:
  // The 171 names, by subsystem.
  static const std::vector<std::string_view>& Names();
  // Listed names not bound yet.
  static const std::vector<std::string_view>& Pending();
  // Listed names the layer converts instead of binding (texts, lists as tables).
  static const std::vector<std::string_view>& Converted();
  // Bound names outside the list: the engine's classes and helper types of listed classes.
  static const std::vector<std::string_view>& Others();
  // The classes bound in a state.
  static std::vector<std::string> Registered(lua_State* L);
};
