#pragma once
// The full script names of the classes bound in a state, in binding order.
#include <lua.hpp>

#include <string>
#include <vector>

namespace luabind {

std::vector<std::string> BoundClassNames(lua_State* L);

// Bound functions whose results (or out-parameters) are pushed as a class that is not bound in the
// state, each as "<function> returns <C++ type>"; such a call would do its work and then fail on
// its result. Empty when every result is reachable.
std::vector<std::string> UnboundResults(lua_State* L);

}  // namespace luabind
