#pragma once
// Canvases, the canvas scaler, canvas groups and the project's sorting layers.
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/component.h"
#include "engine/base/math.h"
#include "engine/base/object.h"
#include "engine/platform/camera.h"

namespace engine {

class UIRect;

// The project's ordered sorting layers ("Default", "UI" unless set). A name outside the list is kept
// as given where it is stored; it sorts like the first layer.
class SortingLayers {
 public:
  static const std::vector<std::string>& names();
  static void Set(std::vector<std::string> names);
  // Position in the list, or -1.
  static int IndexOf(std::string_view name);
  // The sorting value of a layer name (unknown names sort like the first layer).
  static int ValueOf(std::string_view name) {
    const int i = IndexOf(name);
    return i < 0 ? 0 : i;
  }
};

enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

// A canvas: the root of a tree of canvas graphics. A screen canvas (overlay, or camera without a
// world camera) places its own rect over the whole screen: its size is the screen size over the
// scale factor, its scale the scale factor (overlay: world units are screen pixels; camera: in front
// of the camera at the plane distance, scaled to fill its view). A nested canvas sorts by its own
// sorting layer and order.
class UICanvas : public Component {
 public:
  RenderMode renderMode() const { return renderMode_; }
  void set_renderMode(RenderMode m) { renderMode_ = m; }
  Camera* worldCamera() const { return worldCamera_.get(); }
  void set_worldCamera(Camera* c);
  float planeDistance() const { return planeDistance_; }
  void set_planeDistance(float d) { planeDistance_ = d; }
  const std::string& sortingLayerName() const { return sortingLayerName_; }
  void set_sortingLayerName(std::string n) { sortingLayerName_ = std::move(n); }
  int sortingLayerID() const { return SortingLayers::IndexOf(sortingLayerName_); }
  int sortingOrder() const { return sortingOrder_; }
  void set_sortingOrder(int o) { sortingOrder_ = o; }
  bool overrideSorting() const { return overrideSorting_; }
  void set_overrideSorting(bool v) { overrideSorting_ = v; }

  bool isRootCanvas() const { return parentCanvas() == nullptr; }
  UICanvas* parentCanvas() const;
  UICanvas* rootCanvas() const;
  // The camera pointer events and conversions use: none for overlays, the world camera otherwise.
  Camera* eventCamera() const;
  // The scaler's factor on a root screen canvas (1 without a scaler); a nested canvas has its root's.
  float scaleFactor() const;
  // A screen canvas of its own (overlay, or camera mode with a camera).
  bool isScreenSpace() const;

  // Places the canvas over the screen (screen canvases; others keep their placement).
  void UpdatePlacement();
  // Places every enabled root canvas; the pointer step calls it each frame.
  static void ForceUpdatePlacements();
  // Places the canvases, then rebuilds every dirty graphic at once.
  static void ForceUpdateCanvases();
  // Enabled canvases on active objects, in enabling order.
  static const std::vector<UICanvas*>& all();

  // Stored fields.
  RenderMode renderMode_ = RenderMode::ScreenSpaceOverlay;
  Ref<Camera> worldCamera_;
  float planeDistance_ = 100;
  std::string sortingLayerName_ = "Default";
  int sortingOrder_ = 0;
  bool overrideSorting_ = false;

 protected:
  void OnEnable() override;
  void OnDisable() override;
};

// Scales a root screen canvas. ConstantPixelSize uses scaleFactor. ScaleWithScreenSize blends the
// width and height ratios to the reference resolution in log space:
//   factor = 2 ^ ((1 - match) * log2(screenWidth / refWidth) + match * log2(screenHeight / refHeight))
// so match 0 follows the width, match 1 the height.
class UICanvasScaler : public Component {
 public:
  enum class ScaleMode { ConstantPixelSize = 0, ScaleWithScreenSize = 1 };
  float Factor() const;
  static float FactorFor(Vector2 screen, Vector2 reference, float match);

  ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;
  float scaleFactor = 1;
  Vector2 referenceResolution{800, 600};
  float matchWidthOrHeight = 0;
};

// Alpha, interactability and raycast blocking of a subtree; values multiply (alpha) or combine
// (flags) up the parents until a group that ignores its parents.
class UICanvasGroup : public Component {
 public:
  float alpha() const { return alpha_; }
  void set_alpha(float a) { alpha_ = a < 0 ? 0 : (a > 1 ? 1 : a); }
  bool interactable() const { return interactable_; }
  void set_interactable(bool v) { interactable_ = v; }
  bool blocksRaycasts() const { return blocksRaycasts_; }
  void set_blocksRaycasts(bool v) { blocksRaycasts_ = v; }
  bool ignoreParentGroups() const { return ignoreParentGroups_; }
  void set_ignoreParentGroups(bool v) { ignoreParentGroups_ = v; }

  struct Effective {
    float alpha = 1;
    bool interactable = true;
    bool blocksRaycasts = true;
  };
  // The combined values for an object from the enabled groups on it and its parents.
  static Effective Of(const Component* c);

  float alpha_ = 1;
  bool interactable_ = true;
  bool blocksRaycasts_ = true;
  bool ignoreParentGroups_ = false;
};

}  // namespace engine
