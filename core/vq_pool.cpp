/*
 * At static initialisation, registers VQPoolItem and its two fields under their own names.
 */
#include "core/vq_pool.h"

#include "engine/scene/registry.h"

namespace {

const engine::Registrar kRegister([] {
  engine::Register<VQPoolItem>("VQPoolItem")
      .Field("poolItemId", &VQPoolItem::poolItemId)
      .Field("autoClean", &VQPoolItem::autoClean);
});

}  // namespace
