#pragma once
// The global UI assembly cache. For now only its load mode, which the boot sets before the Lua host
// is set up; assembly loads always go through the loaders the scripts give the cache.
#include <cstdint>

namespace VelqoUI {

enum class UIAssemblyLoadMode : int32_t { Direct = 0, Custom = 1 };

class UIAssemblyCache {
 public:
  static UIAssemblyLoadMode LoadMode();
  static void set_LoadMode(UIAssemblyLoadMode mode);

 private:
  static UIAssemblyLoadMode _loadMode;
};

}  // namespace VelqoUI

using VelqoUI::UIAssemblyCache;
using VelqoUI::UIAssemblyLoadMode;
