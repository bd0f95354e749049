#include "ui/ui_actions.h"

#include "core/object_extensions.h"
#include "engine/base/scene_object.h"
#include "engine/scene/stored_kinds.h"
#include "ui/scene_jump_manager.h"
#include "ui/ui_assembly_cache.h"

namespace VelqoUI {

void UIPageShowAction::Play(engine::SceneObject* target, const std::string& param) {
  (void)target;
  if (UIScene* scene = UISceneManager::Current())
    scene->ShowPage(param, showType, true, 0, nullptr, -1, false);
}

void UIPageAsyncShowAction::Play(engine::SceneObject* target, const std::string& param) {
  (void)target;
  if (UIScene* scene = UISceneManager::Current()) scene->ShowPageAsync(param, showType, true, 0, nullptr, -1);
}

void UIPageHideAction::Play(engine::SceneObject* target, const std::string& param) {
  (void)target;
  if (UIScene* scene = UISceneManager::Current()) scene->HidePage(param, popStack);
}

void UIPageBackAction::Play(engine::SceneObject* target, const std::string& param) {
  (void)target;
  if (UIScene* scene = UISceneManager::Current())
    scene->BackPage(param.empty() ? 0 : ObjectExtensions::ToInt(param));
}

void UIAssemblyShowAction::Play(engine::SceneObject* target, const std::string& param) {
  (void)target;
  if (UIScene* scene = UISceneManager::Current()) scene->ShowUIAssembly(param, -1);
}

void UIAssemblyHideAction::Play(engine::SceneObject* target, const std::string& param) {
  (void)target;
  if (UIScene* scene = UISceneManager::Current()) scene->HideUIAssembly(param);
}

void UIAssemblyLoadAction::Play(engine::SceneObject* target, const std::string& param) {
  const std::optional<std::string> path = uiassembly.assetPath();
  if (!path || path->empty()) return;
  const std::shared_ptr<AsyncAction> request = UIAssemblyCache::LoadAsync(*path, nullptr);
  if (!request) return;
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
  engine::RegisterKind<BaseAction, UIPageShowAction>("UIPageShowAction")
      .Field("showType", &UIPageShowAction::showType);
  engine::RegisterKind<BaseAction, UIPageAsyncShowAction>("UIPageAsyncShowAction")
      .Field("showType", &UIPageAsyncShowAction::showType);
  engine::RegisterKind<BaseAction, UIPageHideAction>("UIPageHideAction")
      .Field("popStack", &UIPageHideAction::popStack);
  engine::RegisterKind<BaseAction, UIPageBackAction>("UIPageBackAction");
  engine::RegisterKind<BaseAction, UIAssemblyShowAction>("UIAssemblyShowAction");
  engine::RegisterKind<BaseAction, UIAssemblyHideAction>("UIAssemblyHideAction");
  engine::RegisterKind<BaseAction, UIAssemblyLoadAction>("UIAssemblyLoadAction")
      .Field("uiassembly", &UIAssemblyLoadAction::uiassembly)
      .Field("onCompleteAction", &UIAssemblyLoadAction::onCompleteAction);
  engine::RegisterKind<BaseAction, SceneJumpAction>("SceneJumpAction");
  engine::RegisterKind<BaseAction, SceneBackAction>("SceneBackAction");
});
}  // namespace

}  // namespace VelqoUI
