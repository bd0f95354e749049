// The facade rows for UI group loaders.
#include "lua/go_utils.h"
#include "ui/ui_group.h"

namespace {

// Null for a missing or dying object as well as for one without a loader, so the callers need one
// test.
UIGroupLoader* LoaderOf(engine::SceneObject* object) {
  return object && !object->dying() ? object->GetComponent<UIGroupLoader>() : nullptr;
}

}  // namespace

void GOUtils::LoadUIGroup(engine::SceneObject* object, std::function<void(UIGroup*)> onLoadDone) {
  // Without a loader onLoadDone is not run.
  if (UIGroupLoader* loader = LoaderOf(object)) loader->LoadUIGroup(std::move(onLoadDone));
}

void GOUtils::SetUIGroupActive(engine::SceneObject* object, bool isActive) {
  if (UIGroupLoader* loader = LoaderOf(object)) loader->SetGroupActive(isActive);
}
