#include "luabind/registry.h"

namespace luabind {

namespace {
// Function-local, so registrars in any translation unit may run first.
std::vector<Registry::BindFn>& Store() {
  static std::vector<Registry::BindFn> entries;
  return entries;
}
}  // namespace

void Registry::Add(BindFn fn) { Store().push_back(std::move(fn)); }

const std::vector<Registry::BindFn>& Registry::Entries() { return Store(); }

}  // namespace luabind
