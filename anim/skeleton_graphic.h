#pragma once
// The canvas skeleton graphic: a skeleton drawn by the canvas UI, advanced in its late per-frame
// hook, with grey and highlight switches and a separate alpha texture from the atlas material. It
// has no loop; its clock for in-phase starts is the engine's time.
#include <memory>
#include <string>

#include "anim/skeleton_state.h"
#include "engine/canvas/graphic.h"
#include "engine/content/texture.h"
#include "engine/media/skeleton.h"
#include "engine/scene/designer_event.h"

namespace Skeleton {

class SkeletonGraphic : public engine::UIGraphic {
 public:
  // Stored fields.
  engine::Ref<engine::SkeletonDataAsset> skeletonDataAsset;
  bool isGray = false;       // material keyword "UI_GREY"
  bool isHighLight = false;  // material keyword "UI_GLOW"
  bool isSyncPlay = false;   // carried with the template only
  std::string startingAnimation;
  bool startingLoop = false;
  float timeScale = 1;
  bool freeze = false;
  bool unscaledTime = false;

  engine::Ref<engine::Material> _modifiedMaterial;
  engine::Ref<engine::Texture2D> _alphaTexture;
  std::shared_ptr<engine::Skeleton> skeleton;
  std::shared_ptr<AnimationState> state;
  bool valid = false;
  // Raised after each mesh rebuild of the late hook.
  engine::Event<SkeletonGraphic*> OnRebuild;

  // Makes the skeleton and the state (again with overwrite); the atlas material's alpha texture.
  void Initialize(bool overwrite);
  void Clear();
  // Advances by delta seconds times timeScale.
  void Update(float delta);
  // Runs the material hook again at the next rebuild.
  void RecalculateMasking() { SetMaterialDirty(); }

 protected:
  void OnCreate() override { Initialize(false); }
  void OnLateUpdate() override;
  void OnDestroy() override;
  engine::Material* GetModifiedMaterial(engine::Material* base) override;
};

}  // namespace Skeleton
