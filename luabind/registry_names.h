#pragma once
// The full script names of the classes bound in a state, in binding order.
#include <lua.hpp>

#include <string>
#include <vector>

namespace luabind {

std::vector<std::string> BoundClassNames(lua_State* L);

}  // namespace luabind
