#pragma once
// The designer action kinds. Page and assembly operations act on the current UI scene and do
// nothing without one; `param` names the page, assembly or scene unless said otherwise.
#include <memory>
#include <string>

#include "res/asset_caches.h"
#include "ui/action_selector.h"
#include "ui/ui_scene.h"

namespace VelqoUI {

// ShowPage(param, showType) as a staged show with lastSibling, no delay and the page's own level.
class UIPageShowAction : public BaseAction {
 public:
  void Play(engine::SceneObject* target, const std::string& param) override;

  UIPageShowType showType = UIPageShowType::Single;
};

// ShowPageAsync(param, showType, true, 0, none, -1).
class UIPageAsyncShowAction : public BaseAction {
 public:
  void Play(engine::SceneObject* target, const std::string& param) override;

  UIPageShowType showType = UIPageShowType::Single;
};

// HidePage(param, popStack).
class UIPageHideAction : public BaseAction {
 public:
  void Play(engine::SceneObject* target, const std::string& param) override;

  bool popStack = true;
};

// BackPage on level 0 for an empty param, else on the level param gives (0 when it is no number).
class UIPageBackAction : public BaseAction {
 public:
  void Play(engine::SceneObject* target, const std::string& param) override;
};

// ShowUIAssembly(param, -1).
class UIAssemblyShowAction : public BaseAction {
 public:
  void Play(engine::SceneObject* target, const std::string& param) override;
};

// HideUIAssembly(param).
class UIAssemblyHideAction : public BaseAction {
 public:
  void Play(engine::SceneObject* target, const std::string& param) override;
};

// Loads the referenced template through the assembly cache, without a parent; once loaded,
// onCompleteAction plays with the same target and parameter.
class UIAssemblyLoadAction : public BaseAction {
 public:
  void Play(engine::SceneObject* target, const std::string& param) override;

  ObjectLightRef uiassembly;
  std::shared_ptr<BaseAction> onCompleteAction;
};

// SceneJumpManager.JumpTo(param).
class SceneJumpAction : public BaseAction {
 public:
  void Play(engine::SceneObject* target, const std::string& param) override;
};

// SceneJumpManager.Back().
class SceneBackAction : public BaseAction {
 public:
  void Play(engine::SceneObject* target, const std::string& param) override;
};

}  // namespace VelqoUI

using VelqoUI::SceneBackAction;
using VelqoUI::SceneJumpAction;
using VelqoUI::UIAssemblyHideAction;
using VelqoUI::UIAssemblyLoadAction;
using VelqoUI::UIAssemblyShowAction;
using VelqoUI::UIPageAsyncShowAction;
using VelqoUI::UIPageBackAction;
using VelqoUI::UIPageHideAction;
using VelqoUI::UIPageShowAction;
