#pragma once
// Shows the mesh of a world mesh renderer inside the canvas UI: the object's canvas draw component
// gets the renderer's mesh and materials (each passed through the registered material modifiers),
// and the object moves to the "IgnoreRender" layer, when the project has one, so the mesh is drawn
// once, by the canvas.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/base/component.h"
#include "engine/canvas/mesh.h"

class SwitchToCanvasMesh : public engine::Component {
 public:
  // Takes a material and gives the one the canvas gets.
  using MaterialModifier = std::function<engine::Material*(engine::Material*)>;

  class ModifierNotRegistered : public std::logic_error {
   public:
    ModifierNotRegistered() : std::logic_error("Modifer has not been registered") {}
  };

  engine::Ref<engine::CanvasRenderer> canvasOutput;
  engine::Ref<engine::MeshFilter> meshHolder;
  engine::Ref<engine::MeshRenderer> meshRenderer;
  int32_t _oldLayer = 0;
  // Made by the first registration.
  std::unique_ptr<std::vector<MaterialModifier>> _materialModifiers;
  bool _materialsDirty = false;

  // The next late hook hands every material to the canvas again.
  void SetMaterialsDirty() { _materialsDirty = true; }
  // Appended; the same modifier twice runs twice.
  void RegisterMaterialModifier(MaterialModifier modifier);
  // Removes the first occurrence (none: nothing); throws ModifierNotRegistered when nothing was
  // ever registered.
  void UnregisterMaterialModifier(const MaterialModifier& modifier);
  // Adds the component to the object of every mesh renderer at and under root (inactive objects
  // included) that has none.
  static void Make(engine::SceneObject* root);
  // Logs the shader name of each material the canvas holds, in order.
  void DebugPrint();

 protected:
  void OnStart() override;
  void OnEnable() override {}
  void OnLateUpdate() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  void SyncMaterials();
  bool switched_ = false;  // the first-frame hook ran: _oldLayer holds the object's layer
};
