#pragma once
// The designer action kinds. Page and assembly operations act on the current UI scene and do
// nothing without one; `param` names the page, assembly or scene unless said otherwise.
#include <memory>
#include <string>

#include "res/asset_caches.h"
#include "ui/action_selector.h"

namespace VelqoUI {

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
using VelqoUI::UIAssemblyLoadAction;
