/*
 * Keeps the meshes and materials of canvas graphics current by deferring the work. Changing a
 * property raises dirty flags and queues the graphic once; the render phase hook then places
 * canvases, rebuilds layout, steps colour fades and rebuilds the queued graphics. A rebuild fills
 * a vertex helper, hands it to the mesh effects and flattens it into a triangle stream, while the
 * material passes through its modifiers. Effects, modifiers, filters and listeners may destroy the
 * graphic or start another rebuild, so the code around them holds a Ref to the graphic and checks
 * it before going on.
 */
#include "engine/canvas/graphic.h"

#include <algorithm>
#include <cmath>

#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/layout.h"
#include "engine/canvas/material.h"
#include "engine/canvas/rect.h"
#include "engine/scene/registry.h"

namespace engine {

// Dirty graphics and running colour fades; rebuilt in the render phase.
struct CanvasUpdates {
  // The hook captures this, so the object must stay at the address it was built at.
  CanvasUpdates() {
    Runtime::Get().AddPhaseHook(Phase::Render, [this] { Perform(); });
  }
  void Perform() {
    // Screen canvases follow the screen's size first, so rebuilt meshes see their final rects.
    UICanvas::ForceUpdatePlacements();
    // Layout before the graphics, so meshes see the placed rects.
    LayoutRebuilder::RebuildPending();
    // Fades first: a fade step marks nothing dirty, it only moves the tint.
    if (!fading.empty()) {
      // The steps walk a copy; entries that are destroyed or have finished leave the list only
      // afterwards.
      std::vector<Ref<UIGraphic>> snapshot = fading;
      for (const Ref<UIGraphic>& g : snapshot)
        if (UIGraphic* x = g.get()) x->UpdateTint();
      std::erase_if(fading, [](const Ref<UIGraphic>& g) { return !g || g->tintDuration_ <= 0; });
    }
    // A graphic a rebuild marks dirty again waits for the next pass.
    std::vector<Ref<UIGraphic>> snapshot;
    // Taking the list leaves dirty empty, so whatever is queued during this pass lands in a fresh
    // list and cannot disturb the loops below.
    snapshot.swap(dirty);
    if (!snapshot.empty()) ++UIGraphic::dirtyClears_;
    // All flags drop before the first rebuild. With a flag left set, MarkForRebuild would skip
    // Queue although the list is already taken, and the graphic could stay dirty but unlisted.
    for (const Ref<UIGraphic>& g : snapshot)
      if (UIGraphic* x = g.get()) x->queued_ = false;
    // A disabled graphic leaves the queue with its dirty flags still set; OnEnable marks and
    // queues it again.
    for (const Ref<UIGraphic>& g : snapshot)
      if (UIGraphic* x = g.get())
        if (x->isActiveAndEnabled()) x->Rebuild();
  }
  std::vector<Ref<UIGraphic>> dirty;
  std::vector<Ref<UIGraphic>> fading;
};

namespace {
CanvasUpdates& Updates() { return Runtime::Get().Service<CanvasUpdates>(); }
float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
}  // namespace

Color32 Color32::From(Color c) {
  // Rounds to nearest, halves upwards: 0.5 gives 127.5 and is stored as 128.
  auto ch = [](float v) { return static_cast<uint8_t>(std::lround(Clamp01(v) * 255.f)); };
  return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

// ---- vertex helper ----

void VertexHelper::AddTriangle(int a, int b, int c) {
  const int next = static_cast<int>(indices_.size());
  // Stays true only while each new triangle names exactly the next three indices. One shared or
  // reordered vertex turns it off until Clear.
  sequential_ = sequential_ && a == next && b == next + 1 && c == next + 2;
  indices_.push_back(a);
  indices_.push_back(b);
  indices_.push_back(c);
}

void VertexHelper::AddQuad(const UIVertex corners[4]) {
  const int start = currentVertCount();
  for (int i = 0; i < 4; ++i) vertices_.push_back(corners[i]);
  // The first quad adds the indices 0 1 2, 2 3 0. The second triangle starts at 2 where 3 would be
  // next, so any quad ends the sequential state.
  AddTriangle(start, start + 1, start + 2);
  AddTriangle(start + 2, start + 3, start);
}

void VertexHelper::GetUIVertexStream(std::vector<UIVertex>& stream) const {
  // With sequential indices the stream is a plain copy of the first vertices. The size check
  // matters because triangles may be added before their vertices; vertices beyond the last index
  // belong to no triangle and are left out.
  if (sequential_ && indices_.size() <= vertices_.size()) {
    stream.assign(vertices_.begin(), vertices_.begin() + static_cast<std::ptrdiff_t>(indices_.size()));
    return;
  }
  stream.clear();
  stream.reserve(indices_.size());
  // Indices outside the vertex list are dropped one by one, not as whole triangles.
  for (int i : indices_)
    if (i >= 0 && static_cast<size_t>(i) < vertices_.size())
      stream.push_back(vertices_[static_cast<size_t>(i)]);
}

void VertexHelper::AddUIVertexTriangleStream(const std::vector<UIVertex>& stream) {
  const int start = currentVertCount();
  // The new indices begin at the vertex count, so they continue the sequence only if every earlier
  // vertex has exactly one index.
  sequential_ = sequential_ && static_cast<size_t>(start) == indices_.size();
  vertices_.insert(vertices_.end(), stream.begin(), stream.end());
  // Rounds down to whole triangles: 8 vertices give 6 indices, and the last two are stored without
  // being drawn.
  const size_t n = stream.size() / 3 * 3;
  const size_t first = indices_.size();
  indices_.resize(first + n);
  for (size_t i = 0; i < n; ++i) indices_[first + i] = start + static_cast<int>(i);
}

// ---- graphic ----

UIGraphic::UIGraphic() = default;
UIGraphic::~UIGraphic() = default;

void UIGraphic::set_color(Color c) {
  if (c == color_) return;
  color_ = c;
  SetVerticesDirty();
}

Material* UIGraphic::material() const {
  if (Material* m = material_.get()) return m;
  return defaultMaterial();
}

void UIGraphic::set_material(Material* m) {
  // A null m equals get() also when the stored material is gone but its reference remains.
  // Checking raw() lets that call through, so the stale reference is really cleared.
  if (material_.get() == m && (m || !material_.raw())) return;
  material_ = Ref<Material>(m);
  SetMaterialDirty();
}

bool UIGraphic::hasOwnMaterial() const { return static_cast<bool>(material_); }

Material* UIGraphic::defaultMaterial() const { return Material::DefaultUI(); }

Texture2D* UIGraphic::mainTexture() const { return nullptr; }

void UIGraphic::Queue() {
  // Without a runtime queued_ stays false, so a later mark tries to queue again.
  if (!Runtime::TryGet()) return;
  queued_ = true;
  Updates().dirty.emplace_back(this);
}

void UIGraphic::SetAllDirty() {
  SetLayoutDirty();
  SetVerticesDirty();
  SetMaterialDirty();
}

void UIGraphic::SetVerticesDirty() {
  verticesDirty_ = true;
  MarkForRebuild();
}

void UIGraphic::SetMaterialDirty() {
  materialDirty_ = true;
  MarkForRebuild();
}

void UIGraphic::SetLayoutDirty() {
  Ref<UIGraphic> self(this);
  // Listeners run inside this call and may destroy the graphic, hence the check before its rect is
  // used.
  layoutDirty_.Invoke();
  if (self) LayoutRebuilder::MarkLayoutForRebuild(rectTransform());
}

void UIGraphic::Rebuild() {
  Ref<UIGraphic> self(this);
  if (verticesDirty_) UpdateGeometry();
  if (self && materialDirty_) UpdateMaterial();
}

void UIGraphic::UpdateGeometry() {
  // The flag is cleared before the mesh is filled, so a change made by OnPopulateMesh or an effect
  // marks the graphic again and is not lost.
  verticesDirty_ = false;
  ++dirtyClears_;
  Ref<UIGraphic> self(this);
  // A rebuild started from inside an effect works on a helper of its own.
  VertexHelper nested;
  // The shared helper is in use while building_ is set; clearing it from a nested build would wipe
  // the outer build's vertices. Only the outermost build resets the flag, on every way out.
  VertexHelper& vh = building_ ? nested : work_;
  struct Building {
    bool& flag;
    bool outer;
    ~Building() {
      if (outer) flag = false;
    }
  } building{building_, !building_};
  building_ = true;
  vh.Clear();
  OnPopulateMesh(vh);
  // Effects in component order, over a snapshot; an effect may destroy or disable anything.
  std::vector<Ref<UIMeshEffect>> effects;
  if (SceneObject* o = sceneObject())
    for (size_t i = 0; i < o->componentCount(); ++i)
      if (auto* e = dynamic_cast<UIMeshEffect*>(o->componentAt(i)); e && e->alive()) effects.emplace_back(e);
  for (const Ref<UIMeshEffect>& e : effects) {
    if (!self) return;
    UIMeshEffect* x = e.get();
    if (!x || !x->isActiveAndEnabled()) continue;
    // An effect that throws is logged and the remaining effects still run, on whatever it had left
    // in the helper.
    try {
      x->ModifyMesh(vh);
    } catch (...) {
      Console::CurrentException(x);
    }
  }
  if (!self) return;
  vh.GetUIVertexStream(mesh_);
  ++geometryBuilds_;
}

void UIGraphic::FindModifiers(std::vector<ModifierEntry>& out) const {
  out.clear();
  if (SceneObject* o = sceneObject())
    for (size_t i = 0; i < o->componentCount(); ++i)
      if (Component* c = o->componentAt(i); c->alive())
        if (auto* m = dynamic_cast<MaterialModifier*>(c)) out.push_back({Ref<Component>(c), m});
}

void UIGraphic::UpdateMaterial() {
  // Cleared first for the same reason as in UpdateGeometry: a mark made by a modifier must
  // survive.
  materialDirty_ = false;
  ++dirtyClears_;
  Ref<UIGraphic> self(this);
  Material* m = GetModifiedMaterial(material());
  if (!self) return;
  // Read before the modifiers run, so the list is stored under the version it was found at or
  // checked against.
  const uint64_t version = Component::structureVersion();
  if (modifiersVersion_ != version) FindModifiers(modifiers_);
  // The walk holds the list; a rebuild a modifier starts on this graphic finds a list of its own.
  std::vector<ModifierEntry> walk = std::move(modifiers_);
  modifiers_.clear();
  modifiersVersion_ = 0;
  for (const ModifierEntry& e : walk) {
    if (!self) return;
    Component* c = e.component.get();
    if (!c || !c->isActiveAndEnabled()) continue;
    // If a modifier throws, m keeps the material from before that modifier and the chain goes on
    // from there.
    try {
      m = e.modifier->GetModifiedMaterial(m);
    } catch (...) {
      Console::CurrentException(c);
    }
  }
  if (!self) return;
  renderMaterial_ = Ref<Material>(m);
  if (modifiersVersion_ == 0) {
    // Kept for the next rebuild unless a nested one stored a newer list; a structure change
    // during the walk leaves the old version, so the next rebuild finds the modifiers again.
    modifiers_ = std::move(walk);
    modifiersVersion_ = version;
  }
}

void UIGraphic::OnPopulateMesh(VertexHelper& vh) {
  vh.Clear();
  const UIRect* r = rectTransform();
  const Rect rc = r ? r->rect() : Rect{};
  const Color32 c = Color32::From(color_);
  const UIVertex q[4] = {{{rc.x, rc.y + rc.height, 0}, c, {0, 1}},
                         {{rc.x + rc.width, rc.y + rc.height, 0}, c, {1, 1}},
                         {{rc.x + rc.width, rc.y, 0}, c, {1, 0}},
                         {{rc.x, rc.y, 0}, c, {0, 0}}};
  vh.AddQuad(q);
}

UIRect* UIGraphic::rectTransform() const { return GetComponent<UIRect>(); }

UICanvas* UIGraphic::canvas() const {
  // Finds the nearest enabled canvas, starting at the graphic's own object; a disabled one is
  // passed over in favour of one further up.
  for (Transform* t = transform(); t; t = t->parent())
    if (UICanvas* c = t->sceneObject()->GetComponent<UICanvas>())
      if (c->isActiveAndEnabled()) return c;
  return nullptr;
}

// Asks the filters from the graphic's own object up to the root and stops at the first refusal.
// raycastTarget_ is not looked at here, so callers have to check it.
bool UIGraphic::Raycast(Vector2 screen, const Camera* eventCamera) {
  Ref<UIGraphic> self(this);
  for (Transform* t = transform(); t; t = t->parent()) {
    SceneObject* o = t->sceneObject();
    for (size_t i = 0; i < o->componentCount(); ++i) {
      Component* c = o->componentAt(i);
      auto* f = dynamic_cast<RaycastFilter*>(c);
      if (!f || !c->alive() || !c->isActiveAndEnabled()) continue;
      if (!f->IsRaycastLocationValid(screen, eventCamera)) return false;
      // A filter may have destroyed the graphic, which then counts as not hit.
      if (!self) return false;
    }
  }
  return true;
}

float UIGraphic::effectiveAlpha() const { return color_.a * tint_.a * UICanvasGroup::Of(this).alpha; }

void UIGraphic::CrossFadeColor(Color target, float duration, bool ignoreTimeScale, bool useAlpha) {
  // A new fade starts from the present tint, even halfway through another one, so the colour does
  // not jump.
  if (!useAlpha) target.a = tint_.a;
  tintTarget_ = target;
  // A fade still listed in fading is ended by the zero duration, and the next pass removes it.
  if (duration <= 0 || !Runtime::TryGet()) {
    tint_ = target;
    tintDuration_ = 0;
    return;
  }
  tintFrom_ = tint_;
  tintDuration_ = duration;
  Runtime& rt = Runtime::Get();
  tintStart_ = ignoreTimeScale ? rt.unscaledTime() : rt.time();
  // The sign of the start says which clock it runs on.
  if (!ignoreTimeScale) tintStart_ = -tintStart_ - 1;
  bool listed = false;
  for (const Ref<UIGraphic>& g : Updates().fading) listed = listed || g.get() == this;
  if (!listed) Updates().fading.emplace_back(this);
}

void UIGraphic::UpdateTint() {
  if (tintDuration_ <= 0) return;
  Runtime& rt = Runtime::Get();
  const bool real = tintStart_ >= 0;
  const double start = real ? tintStart_ : -(tintStart_ + 1);
  const double now = real ? rt.unscaledTime() : rt.time();
  const float t = Clamp01(static_cast<float>((now - start) / tintDuration_));
  tint_ = {tintFrom_.r + (tintTarget_.r - tintFrom_.r) * t, tintFrom_.g + (tintTarget_.g - tintFrom_.g) * t,
           tintFrom_.b + (tintTarget_.b - tintFrom_.b) * t, tintFrom_.a + (tintTarget_.a - tintFrom_.a) * t};
  // A zero duration marks the fade as finished, and Perform then takes it off the list.
  if (t >= 1) tintDuration_ = 0;
}

// Runs the whole pass, so canvas placement, layout and fades move on too, not just the graphics.
void UIGraphic::RebuildAll() { Updates().Perform(); }

// Asking for the service is enough, since its constructor adds the render phase hook.
void UIGraphic::InstallRebuildStep() { (void)Updates(); }

void UIGraphic::OnEnable() { SetAllDirty(); }

// Only the layout has to know: a disabled graphic is not rebuilt, and enabling it marks
// everything.
void UIGraphic::OnDisable() { SetLayoutDirty(); }

void UIGraphic::OnRectSizeChanged() { SetVerticesDirty(); }

void UIGraphic::OnParentChanged() { SetAllDirty(); }

// ---- mesh effects ----

UIGraphic* UIMeshEffect::graphic() const { return GetComponent<UIGraphic>(); }

void UIMeshEffect::OnEnable() {
  if (UIGraphic* g = graphic()) g->SetVerticesDirty();
}

void UIMeshEffect::OnDisable() {
  if (UIGraphic* g = graphic()) g->SetVerticesDirty();
}

void UIShadow::set_effectColor(Color c) {
  effectColor_ = c;
  if (UIGraphic* g = graphic()) g->SetVerticesDirty();
}

void UIShadow::set_effectDistance(Vector2 d) {
  effectDistance_ = d;
  if (UIGraphic* g = graphic()) g->SetVerticesDirty();
}

void UIShadow::set_useGraphicAlpha(bool v) {
  useGraphicAlpha_ = v;
  if (UIGraphic* g = graphic()) g->SetVerticesDirty();
}

void UIShadow::ApplyShadow(std::vector<UIVertex>& stream, Color color, size_t start, size_t end, float x,
                           float y) {
  end = std::min(end, stream.size());
  // The comparison keeps the unsigned difference from wrapping when start lies past end.
  stream.reserve(stream.size() + (end > start ? end - start : 0));
  const Color32 c = Color32::From(color);
  for (size_t i = start; i < end; ++i) {
    // The vertex moves into the shadow; an unchanged copy goes to the end.
    UIVertex v = stream[i];
    stream.push_back(v);
    v.position.x += x;
    v.position.y += y;
    Color32 shade = c;
    // stream[i] still holds the original vertex here, as it is overwritten only at the end of the
    // step. A shadow alpha of 128 over a vertex alpha of 128 gives 128 * 128 / 255 = 64.
    if (useGraphicAlpha_) shade.a = static_cast<uint8_t>(c.a * stream[i].color.a / 255);
    v.color = shade;
    stream[i] = v;
  }
}

// Works on the flattened stream, so one quad of 6 vertices becomes 12: 0 to 5 the shadow, 6 to 11
// the mesh. The helper must be cleared before the stream goes back, because adding a stream
// appends.
void UIShadow::ModifyMesh(VertexHelper& vh) {
  std::vector<UIVertex> stream;
  vh.GetUIVertexStream(stream);
  ApplyShadow(stream, effectColor_, 0, stream.size(), effectDistance_.x, effectDistance_.y);
  vh.Clear();
  vh.AddUIVertexTriangleStream(stream);
}

namespace {
// The tint and its fade are not among the registered fields; they are running state only.
const Registrar kRegister([] {
  Register<UIGraphic>("UIGraphic")
      .Field("color", &UIGraphic::color_)
      .Field("material", &UIGraphic::material_)
      .Field("raycastTarget", &UIGraphic::raycastTarget_);
  Register<UIMeshEffect>("UIMeshEffect");
  Register<UIShadow>("UIShadow")
      .Base<UIMeshEffect>()
      .Field("effectColor", &UIShadow::effectColor_)
      .Field("effectDistance", &UIShadow::effectDistance_)
      .Field("useGraphicAlpha", &UIShadow::useGraphicAlpha_);
});
}  // namespace

}  // namespace engine
