/*
 * Carries out designer actions that load a UI template, jump to a scene or go back, by handing the
 * work to the assembly cache or the scene jump manager.
 */
#include "ui/ui_actions.h"

#include "engine/base/scene_object.h"
#include "engine/scene/stored_kinds.h"
#include "ui/scene_jump_manager.h"
#include "ui/ui_assembly_cache.h"

namespace VelqoUI {

void UIAssemblyLoadAction::Play(engine::SceneObject* target, const std::string& param) {
  const std::optional<std::string> path = uiassembly.assetPath();
  // Without a path, or without a request below, onCompleteAction does not play either.
  if (!path || path->empty()) return;
  const std::shared_ptr<AsyncAction> request = UIAssemblyCache::LoadAsync(*path, nullptr);
  if (!request) return;
  // The captures are copies and do not include this action, which may be gone when the load ends.
  // The target is a handle, so next receives null if it was destroyed meanwhile.
  request->OnCompleted([next = onCompleteAction, t = engine::Ref<engine::SceneObject>(target), param] {
    if (next) next->Play(t.get(), param);
  });
}

void SceneJumpAction::Play(engine::SceneObject* target, const std::string& param) {
  (void)target;
  SceneJumpManager::JumpTo(param);
}

void SceneBackAction::Play(engine::SceneObject* target, const std::string& param) {
  (void)target;
  (void)param;
  SceneJumpManager::Back();
}

namespace {
const engine::Registrar kRegister([] {
  engine::RegisterKind<BaseAction, UIAssemblyLoadAction>("UIAssemblyLoadAction")
      .Field("uiassembly", &UIAssemblyLoadAction::uiassembly)
      .Field("onCompleteAction", &UIAssemblyLoadAction::onCompleteAction);
  engine::RegisterKind<BaseAction, SceneJumpAction>("SceneJumpAction");
  engine::RegisterKind<BaseAction, SceneBackAction>("SceneBackAction");
});
}  // namespace

}  // namespace VelqoUI
