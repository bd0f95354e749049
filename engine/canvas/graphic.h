#pragma once
// Canvas graphics: colour, material, raycast target and a mesh rebuilt when marked dirty. The mesh
// is built by the graphic (OnPopulateMesh), then rewritten by the mesh effects on its object in
// component order; the material it draws with passes through its own masking step, then through
// every material modifier on the object in component order. Dirty graphics rebuild once per frame
// in the render phase, and at once when forced.
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/base/component.h"
#include "engine/base/math.h"
#include "engine/scene/designer_event.h"

namespace engine {

class Camera;
class Material;
class Texture2D;
class UICanvas;
class UIRect;

struct Color32 {
  uint8_t r = 255, g = 255, b = 255, a = 255;
  constexpr bool operator==(const Color32&) const = default;
  // Each channel clamped to 0..1, then rounded to 0..255.
  static Color32 From(Color c);
  Color ToColor() const { return {r / 255.f, g / 255.f, b / 255.f, a / 255.f}; }
};

struct UIVertex {
  Vector3 position;
  Color32 color;
  Vector2 uv0;
};

// Vertices and triangles of a mesh under construction. A quad's corners go in as top left, top
// right, bottom right, bottom left; as a triangle stream each quad is six vertices: top left, top
// right, bottom right, bottom right, bottom left, top left.
class VertexHelper {
 public:
  int currentVertCount() const { return static_cast<int>(vertices_.size()); }
  int currentIndexCount() const { return static_cast<int>(indices_.size()); }
  void Clear() {
    vertices_.clear();
    indices_.clear();
    sequential_ = true;
  }
  void AddVert(const UIVertex& v) { vertices_.push_back(v); }
  void AddVert(Vector3 position, Color32 color, Vector2 uv) { vertices_.push_back({position, color, uv}); }
  void AddTriangle(int a, int b, int c);
  void AddQuad(const UIVertex corners[4]);
  void PopulateUIVertex(UIVertex& v, int i) const { v = vertices_.at(static_cast<size_t>(i)); }
  void SetUIVertex(const UIVertex& v, int i) { vertices_.at(static_cast<size_t>(i)) = v; }
  // The triangles as a vertex stream, three vertices each.
  void GetUIVertexStream(std::vector<UIVertex>& stream) const;
  // Replaces nothing: appends the stream's vertices and one triangle per three of them.
  void AddUIVertexTriangleStream(const std::vector<UIVertex>& stream);
  const std::vector<UIVertex>& vertices() const { return vertices_; }
  const std::vector<int>& indices() const { return indices_; }

 private:
  std::vector<UIVertex> vertices_;
  std::vector<int> indices_;
  bool sequential_ = true;  // indices_[i] == i: the stream is the vertex list itself
};

// A component that decides, for a screen point, whether the graphics at and below its object can be
// hit there.
class RaycastFilter {
 public:
  virtual ~RaycastFilter() = default;
  virtual bool IsRaycastLocationValid(Vector2 screen, const Camera* eventCamera) = 0;
};

// A component that changes the material the graphic on its object draws with.
class MaterialModifier {
 public:
  virtual ~MaterialModifier() = default;
  virtual Material* GetModifiedMaterial(Material* base) = 0;
};

class UIGraphic : public Component {
 public:
  UIGraphic();
  ~UIGraphic() override;

  Color color() const { return color_; }
  virtual void set_color(Color c);
  // The own material, or the default one when none is set.
  Material* material() const;
  virtual void set_material(Material* m);
  bool hasOwnMaterial() const;
  virtual Material* defaultMaterial() const;
  // The material after the masking step and the material modifiers (rebuilt when dirty).
  Material* materialForRendering() {
    if (materialDirty_) UpdateMaterial();
    return renderMaterial_.get();
  }
  virtual Texture2D* mainTexture() const;
  bool raycastTarget() const { return raycastTarget_; }
  void set_raycastTarget(bool v) { raycastTarget_ = v; }

  virtual void SetAllDirty();
  virtual void SetVerticesDirty();
  virtual void SetMaterialDirty();
  // Raises layoutDirty at once (layout groups listen).
  virtual void SetLayoutDirty();
  bool verticesDirty() const { return verticesDirty_; }
  bool materialDirty() const { return materialDirty_; }
  // Moves whenever any graphic's material or vertices dirty flag is cleared, or its place in the
  // rebuild queue: while it holds, marking a graphic again that was marked since changes nothing.
  static uint64_t dirtyClears() { return dirtyClears_; }
  Event<>& layoutDirty() { return layoutDirty_; }
  // Adds and removes a listener of the layout-dirty notice.
  ListenerId RegisterDirtyLayoutCallback(std::function<void()> fn) {
    return layoutDirty_.AddListener(std::move(fn));
  }
  void UnregisterDirtyLayoutCallback(ListenerId id) { layoutDirty_.RemoveListener(id); }

  // Builds what is dirty now.
  void Rebuild();
  // The last built mesh as a triangle stream.
  const std::vector<UIVertex>& mesh() const { return mesh_; }
  // How many times the mesh and the material were built.
  int geometryBuilds() const { return geometryBuilds_; }

  UIRect* rectTransform() const;
  UICanvas* canvas() const;
  // Whether the graphic can be hit at the screen point: raycast filters on the object and its
  // parents (clips among them) all accept.
  virtual bool Raycast(Vector2 screen, const Camera* eventCamera);
  // The colour multiplied by the effective canvas-group alpha.
  float effectiveAlpha() const;

  // Fades the tint (the colour the graphic is drawn with, times color()) to target over duration
  // seconds of real time (ignoreTimeScale) or game time, advanced at each frame's rebuild step; at
  // once for 0 or less. Without useAlpha the tint keeps its alpha.
  void CrossFadeColor(Color target, float duration, bool ignoreTimeScale, bool useAlpha);
  Color tint() const { return tint_; }

  // Rebuilds every dirty graphic of the runtime now.
  static void RebuildAll();
  // Makes sure the runtime runs the rebuild step (layout, then graphics) in its render phase.
  static void InstallRebuildStep();

  // Stored fields.
  Color color_ = Color::white();
  Ref<Material> material_;
  bool raycastTarget_ = true;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void OnRectSizeChanged() override;
  void OnParentChanged() override;

  // Fills the mesh; the default is one quad over the rect in the graphic's colour.
  virtual void OnPopulateMesh(VertexHelper& vh);
  // The masking step, before the modifiers: the default draws with the base material.
  virtual Material* GetModifiedMaterial(Material* base) { return base; }
  virtual void UpdateGeometry();
  virtual void UpdateMaterial();

 private:
  friend struct CanvasUpdates;
  void MarkForRebuild() {
    if (!queued_) Queue();
  }
  void Queue();
  void UpdateTint();

  static inline uint64_t dirtyClears_ = 0;

  // The material modifiers on the object in component order, as found at modifiersVersion_; found
  // again once the engine's structure version moves (a component attached, destroyed, enabled or
  // disabled, an object moved or (de)activated).
  struct ModifierEntry {
    Ref<Component> component;
    MaterialModifier* modifier;
  };
  void FindModifiers(std::vector<ModifierEntry>& out) const;

  std::vector<UIVertex> mesh_;
  VertexHelper work_;  // kept between rebuilds for its capacity
  std::vector<ModifierEntry> modifiers_;
  uint64_t modifiersVersion_ = 0;  // 0: not found yet, or taken by a rebuild in progress
  // Read together on every frame: kept within one cache line.
  alignas(32) Ref<Material> renderMaterial_;
  bool verticesDirty_ = true;
  bool materialDirty_ = true;
  bool queued_ = false;
  Event<> layoutDirty_;
  Color tint_ = Color::white();
  Color tintFrom_ = Color::white();
  Color tintTarget_ = Color::white();
  double tintStart_ = 0;
  float tintDuration_ = 0;
  int geometryBuilds_ = 0;
  bool building_ = false;
};

// Base of the mesh effects: ModifyMesh runs at each rebuild of the object's graphic while the effect
// is enabled on an active object. Enabling or disabling it marks the graphic's vertices dirty.
class UIMeshEffect : public Component {
 public:
  UIGraphic* graphic() const;
  virtual void ModifyMesh(VertexHelper& vh) = 0;

 protected:
  void OnEnable() override;
  void OnDisable() override;
};

// A drop shadow: a copy of every vertex, moved by the distance and coloured, drawn below the mesh.
class UIShadow : public UIMeshEffect {
 public:
  Color effectColor() const { return effectColor_; }
  void set_effectColor(Color c);
  Vector2 effectDistance() const { return effectDistance_; }
  void set_effectDistance(Vector2 d);
  bool useGraphicAlpha() const { return useGraphicAlpha_; }
  void set_useGraphicAlpha(bool v);

  void ModifyMesh(VertexHelper& vh) override;

  Color effectColor_{0, 0, 0, 0.5f};
  Vector2 effectDistance_{1, -1};
  bool useGraphicAlpha_ = true;

 protected:
  // The copy step: each vertex of stream[start, end) is moved by (x, y) and takes the colour (its
  // alpha times the vertex's with useGraphicAlpha), and an unchanged copy of it is appended, so the
  // shadow comes first and the mesh draws over it.
  virtual void ApplyShadow(std::vector<UIVertex>& stream, Color color, size_t start, size_t end, float x,
                           float y);
};

}  // namespace engine
