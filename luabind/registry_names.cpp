#include "luabind/registry_names.h"

#include "luabind/class_info.h"
#include "luabind/state.h"

namespace luabind {

std::vector<std::string> BoundClassNames(lua_State* L) {
  std::vector<std::string> names;
  if (!L) return names;
  for (const ClassInfo* c : Data(L)->bound) names.push_back(c->name);
  return names;
}

}  // namespace luabind
