// Script bindings of the pool item base.
#include "core/vq_pool.h"
#include "luabind/registry.h"

namespace {

luabind::Registrar reg([](luabind::Binder& b) {
  b.Class<VQPoolItem, engine::Component>("VQPoolItem")
      .Field("poolItemId", &VQPoolItem::poolItemId)
      .Field("autoClean", &VQPoolItem::autoClean);
});

}  // namespace
