#include "ui/ui_assembly_cache.h"

namespace VelqoUI {

UIAssemblyLoadMode UIAssemblyCache::_loadMode = UIAssemblyLoadMode::Direct;

UIAssemblyLoadMode UIAssemblyCache::LoadMode() { return _loadMode; }
void UIAssemblyCache::set_LoadMode(UIAssemblyLoadMode mode) { _loadMode = mode; }

}  // namespace VelqoUI
