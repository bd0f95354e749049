/*
 * Places root canvases over the screen or in front of a camera, works out their scale, and
 * combines group settings up the hierarchy. Enabled canvases sit in a list held as a Runtime
 * service, which the forced updates walk. A nested canvas takes its event camera and scale from
 * its root, so those questions climb the parent chain first. Placement depends on the scaler's
 * factor, and graphics are rebuilt only after placement has settled the rect sizes.
 */
#include "engine/canvas/canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/graphic.h"
#include "engine/canvas/pointer.h"
#include "engine/canvas/rect.h"
#include "engine/platform/camera.h"
#include "engine/platform/screen.h"
#include "engine/scene/registry.h"

namespace engine {

namespace {

struct SortingLayerList {
  std::vector<std::string> names{"Default", "UI"};
};

struct CanvasList {
  std::vector<UICanvas*> canvases;
};

CanvasList& Canvases() { return Runtime::Get().Service<CanvasList>(); }

constexpr float kDegToRad = 3.14159265358979323846f / 180.f;

}  // namespace

const std::vector<std::string>& SortingLayers::names() {
  return Runtime::Get().Service<SortingLayerList>().names;
}

// Replaces the whole list, so an index obtained earlier from IndexOf may name another layer
// afterwards.
void SortingLayers::Set(std::vector<std::string> names) {
  Runtime::Get().Service<SortingLayerList>().names = std::move(names);
}

// Returns -1 for an unknown name; with duplicates the first position wins.
int SortingLayers::IndexOf(std::string_view name) {
  const auto& n = names();
  for (size_t i = 0; i < n.size(); ++i)
    if (n[i] == name) return static_cast<int>(i);
  return -1;
}

// ---- canvas ----

void UICanvas::set_worldCamera(Camera* c) { worldCamera_ = Ref<Camera>(c); }

// The rect has to exist before UpdatePlacement runs, because placement returns without doing
// anything when there is none.
void UICanvas::OnEnable() {
  if (!GetComponent<UIRect>()) sceneObject()->AddComponent<UIRect>();
  Canvases().canvases.push_back(this);
  PointerSystem::Get();  // canvases take pointer events from now on
  UpdatePlacement();
}

void UICanvas::OnDisable() { std::erase(Canvases().canvases, this); }

const std::vector<UICanvas*>& UICanvas::all() { return Canvases().canvases; }

// The search starts at the parent object, so a canvas never finds itself. An object whose canvas
// is disabled is passed over and the climb goes on.
UICanvas* UICanvas::parentCanvas() const {
  Transform* p = transform() ? transform()->parent() : nullptr;
  for (; p; p = p->parent())
    if (UICanvas* c = p->sceneObject()->GetComponent<UICanvas>())
      if (c->enabled()) return c;
  return nullptr;
}

UICanvas* UICanvas::rootCanvas() const {
  const UICanvas* c = this;
  while (UICanvas* p = c->parentCanvas()) c = p;
  return const_cast<UICanvas*>(c);
}

bool UICanvas::isScreenSpace() const {
  return renderMode_ == RenderMode::ScreenSpaceOverlay ||
         (renderMode_ == RenderMode::ScreenSpaceCamera && worldCamera_);
}

// The root's mode and camera decide; a nested canvas's own settings are ignored.
Camera* UICanvas::eventCamera() const {
  const UICanvas* root = rootCanvas();
  if (root->renderMode_ == RenderMode::ScreenSpaceOverlay) return nullptr;
  if (root->worldCamera_) return root->worldCamera_.get();
  // Camera mode without a camera draws as an overlay; world canvases fall back to the main camera.
  return root->renderMode_ == RenderMode::WorldSpace ? Camera::main() : nullptr;
}

// A scaler counts only on the root canvas and only while enabled; world-space canvases are not
// scaled by it.
float UICanvas::scaleFactor() const {
  const UICanvas* root = rootCanvas();
  if (root->renderMode_ == RenderMode::WorldSpace) return 1;
  const UICanvasScaler* s = root->GetComponent<UICanvasScaler>();
  return s && s->enabled() ? s->Factor() : 1.f;
}

void UICanvas::UpdatePlacement() {
  if (!isRootCanvas() || !alive()) return;
  UIRect* r = GetComponent<UIRect>();
  Transform* t = transform();
  if (!r || !t) return;
  const bool camera = renderMode_ == RenderMode::ScreenSpaceCamera && worldCamera_;
  if (renderMode_ == RenderMode::WorldSpace) return;
  const float s = scaleFactor();
  float w = static_cast<float>(Screen::Get().width()), h = static_cast<float>(Screen::Get().height());
  // An overlay uses one world unit per screen pixel. With the pivot at the centre, placing it at
  // half the size makes the canvas span from 0 to w and from 0 to h.
  Vector3 position{w * 0.5f, h * 0.5f, 0};
  Quaternion rotation{};
  float scale = s;
  if (camera) {
    const Camera* cam = worldCamera_.get();
    const Rect px = cam->pixelRect();
    w = px.width;
    h = px.height;
    const Transform* ct = cam->transform();
    position = ct->position() + ct->rotation() * Vector3{0, 0, planeDistance_};
    rotation = ct->rotation();
    // Height of the camera's view at the plane distance: a 60 degree field of view at distance 100
    // sees about 115.5 units.
    const float viewHeight = cam->orthographic()
                                 ? cam->orthographicSize() * 2
                                 : 2 * planeDistance_ * std::tan(cam->fieldOfView() * 0.5f * kDegToRad);
    // The rect is h / s units tall, so this scale makes it fill the view height exactly. With h
    // 1080, s 2 and a view height of 10, 540 units times 0.0185 gives 10.
    scale = h > 0 ? s * viewHeight / h : s;
  }
  // The rect size below is divided by s.
  if (s <= 0) return;
  t->set_position(position);
  t->set_rotation(rotation);
  t->set_localScale({scale, scale, scale});
  // A 1920x1080 screen at factor 1.5 gives a canvas of 1280x720 units.
  const Vector2 size{w / s, h / s};
  bool resized = false;
  if (!(r->anchorMin_ == Vector2{0, 0}) || !(r->anchorMax_ == Vector2{0, 0}) ||
      !(r->pivot_ == Vector2{0.5f, 0.5f}) || !(r->sizeDelta_ == size)) {
    r->anchorMin_ = r->anchorMax_ = Vector2{0, 0};
    r->pivot_ = {0.5f, 0.5f};
    r->sizeDelta_ = size;
    resized = true;
  }
  // The canvas's transform is placed in world space: its rect's anchored position follows it. The
  // children are laid out again only when the rect changed.
  r->anchoredPosition_ = {t->localPosition().x, t->localPosition().y};
  r->Place(resized);
}

void UICanvas::ForceUpdatePlacements() {
  // Collects handles first, so a change to the list during placement cannot upset the loop, and a
  // canvas destroyed meanwhile reads none and is skipped.
  std::vector<Ref<UICanvas>> roots;
  for (UICanvas* c : Canvases().canvases)
    if (c->alive() && c->isRootCanvas()) roots.emplace_back(c);
  for (const Ref<UICanvas>& c : roots)
    if (c) c->UpdatePlacement();
}

void UICanvas::ForceUpdateCanvases() {
  ForceUpdatePlacements();
  UIGraphic::RebuildAll();
}

// ---- scaler ----

float UICanvasScaler::FactorFor(Vector2 screen, Vector2 reference, float match) {
  // The logarithms below need positive ratios; an empty screen or reference counts as unscaled.
  if (screen.x <= 0 || screen.y <= 0 || reference.x <= 0 || reference.y <= 0) return 1;
  const float logW = std::log2(screen.x / reference.x);
  const float logH = std::log2(screen.y / reference.y);
  const float m = std::clamp(match, 0.f, 1.f);
  // Blending logarithms makes opposite ratios cancel: a screen twice as wide and half as tall as
  // the reference gives 1 at match 0.5, where a plain average would give 1.25. Match 0 follows the
  // width alone, match 1 the height alone.
  return std::pow(2.f, (1 - m) * logW + m * logH);
}

float UICanvasScaler::Factor() const {
  if (uiScaleMode == ScaleMode::ConstantPixelSize) return scaleFactor > 0 ? scaleFactor : 1.f;
  const UICanvas* c = GetComponent<UICanvas>();
  // Must be the same pixel area that UpdatePlacement divides by this factor, hence the switch to
  // the camera's rectangle in camera mode.
  Vector2 screen{static_cast<float>(Screen::Get().width()), static_cast<float>(Screen::Get().height())};
  if (c && c->renderMode() == RenderMode::ScreenSpaceCamera && c->worldCamera()) {
    const Rect px = c->worldCamera()->pixelRect();
    screen = {px.width, px.height};
  }
  return FactorFor(screen, referenceResolution, matchWidthOrHeight);
}

// ---- groups ----

UICanvasGroup::Effective UICanvasGroup::Of(const Component* c) {
  Effective e;
  const Transform* t = c ? c->transform() : nullptr;
  for (; t; t = t->parent()) {
    const SceneObject* o = t->sceneObject();
    // Tested only after the component loop, so a group that ignores its parents still applies
    // itself, as do the other groups on its object.
    bool stop = false;
    for (size_t i = 0; i < o->componentCount(); ++i) {
      const auto* g = dynamic_cast<const UICanvasGroup*>(o->componentAt(i));
      if (!g || !g->alive() || !g->enabled()) continue;
      e.alpha *= g->alpha_;
      e.interactable = e.interactable && g->interactable_;
      e.blocksRaycasts = e.blocksRaycasts && g->blocksRaycasts_;
      if (g->ignoreParentGroups_) stop = true;
    }
    if (stop) break;
  }
  return e;
}

namespace {
// The strings are the names the fields are registered under and are independent of the member
// names, so renaming a member must not change them.
const Registrar kRegister([] {
  Register<UICanvas>("UICanvas")
      .Field("renderMode", &UICanvas::renderMode_)
      .Field("worldCamera", &UICanvas::worldCamera_)
      .Field("planeDistance", &UICanvas::planeDistance_)
      .Field("sortingLayerName", &UICanvas::sortingLayerName_)
      .Field("sortingOrder", &UICanvas::sortingOrder_)
      .Field("overrideSorting", &UICanvas::overrideSorting_);
  Register<UICanvasScaler>("UICanvasScaler")
      .Field("uiScaleMode", &UICanvasScaler::uiScaleMode)
      .Field("scaleFactor", &UICanvasScaler::scaleFactor)
      .Field("referenceResolution", &UICanvasScaler::referenceResolution)
      .Field("matchWidthOrHeight", &UICanvasScaler::matchWidthOrHeight);
  Register<UICanvasGroup>("UICanvasGroup")
      .Field("alpha", &UICanvasGroup::alpha_)
      .Field("interactable", &UICanvasGroup::interactable_)
      .Field("blocksRaycasts", &UICanvasGroup::blocksRaycasts_)
      .Field("ignoreParentGroups", &UICanvasGroup::ignoreParentGroups_);
});
}  // namespace

}  // namespace engine
