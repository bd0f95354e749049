#include "engine/base/object.h"

namespace engine {

namespace {
int32_t g_nextRuntimeId = -1;
int32_t g_nextAssetId = 1;
}  // namespace

Object::Object(Kind kind) : life_(new Life()) {
  // Ids wrap around the int32 range without ever producing 0.
  if (kind == Kind::Runtime) {
    id_ = g_nextRuntimeId;
    g_nextRuntimeId = g_nextRuntimeId == INT32_MIN ? -1 : g_nextRuntimeId - 1;
  } else {
    id_ = g_nextAssetId;
    g_nextAssetId = g_nextAssetId == INT32_MAX ? 1 : g_nextAssetId + 1;
  }
}

Object::~Object() {
  life_->alive = false;
  life_->Release();
}

}  // namespace engine
