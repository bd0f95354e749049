/*
 * Reports on a state's bindings by walking the records in its StateData: the bound classes, and
 * the recorded results whose class the state lacks. A null state gives an empty list.
 */
#include "luabind/registry_names.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <set>

#include "luabind/class_info.h"
#include "luabind/state.h"

namespace luabind {

std::vector<std::string> BoundClassNames(lua_State* L) {
  std::vector<std::string> names;
  if (!L) return names;
  for (const ClassInfo* c : Data(L)->bound) names.push_back(c->name);
  return names;
}

std::vector<std::string> UnboundResults(lua_State* L) {
  std::vector<std::string> out;
  if (!L) return out;
  const StateData* d = Data(L);
  std::set<std::string> seen;
  for (const auto& [fn, info] : d->results) {
    if (d->classes.count(info)) continue;
    int status = 0;
    // The demangler allocates with malloc, so std::free releases the name; if it fails, the raw
    // type name is used.
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(info->type->name(), nullptr, nullptr, &status), std::free);
    std::string line = fn + " returns " + (status == 0 && name ? name.get() : info->type->name());
    if (seen.insert(line).second) out.push_back(std::move(line));
  }
  return out;
}

}  // namespace luabind
