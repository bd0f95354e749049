// The canvas classes scripts use: rects, canvases and groups, graphics (colour, image sprite and
// fill, raw image, text), selectables and the click event, renderers' sorting, materials and
// shaders, sprites and textures, and designer events.
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/base/scene_object.h"
#include "engine/base/utf.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/graphic.h"
#include "engine/canvas/image.h"
#include "engine/canvas/material.h"
#include "engine/canvas/pointer.h"
#include "engine/canvas/rect.h"
#include "engine/canvas/renderer.h"
#include "engine/canvas/selectable.h"
#include "engine/content/font.h"
#include "engine/content/texture.h"
#include "luabind/call.h"
#include "luabind/event_ref.h"
#include "luabind/registry.h"

namespace luabind {
namespace {

using namespace engine;
using Callback = std::function<void()>;

// Registers the canvas side of the engine with the script binder: a global Registrar holds one
// lambda, and that lambda describes each type as a chain of names mapped to engine functions or
// fields. Script calls go through these entries to the engine object, which keeps the state. The
// small lambdas in between adapt arguments, guard null pointers, convert text between UTF-8 and
// UTF-16 and turn output parameters into return values. Events reach scripts as EventRef handles
// that can come up empty, so the methods ask get() before they touch the event.
Registrar reg([](Binder& b) {
  // When get() gives null, the methods below do nothing, return false or count 0 instead of
  // failing, so a script may keep a handle for longer than its event.
  b.Class<EventRef>("DesignerEvent")
      .Method("AddListener",
              [](const EventRef& e, Callback fn) {
                // Checked before the event, so a nil listener is an error even on an empty handle.
                // An empty std::function throws std::bad_function_call when it is called, which
                // would be far from the script line that passed it.
                if (!fn) throw Error("AddListener: the listener is nil");
                if (auto* ev = e.get()) ev->AddListener(std::move(fn));
              })
      // Removes the listeners holding this very function.
      .Method("RemoveListener",
              [](const EventRef& e, Callback fn) {
                auto* ev = e.get();
                // Unlike in AddListener, a nil function is no error here: it matches nothing, so
                // the answer is false, the same as for an empty handle.
                if (!ev || !fn) return false;
                // std::function has no equality test for two functions, so SameCallback decides
                // for each listener. The count becomes a yes or no: two matches give 2 > 0, true,
                // and no match gives 0 > 0, false.
                return ev->RemoveListenersIf([&](const Callback& l) { return SameCallback(l, fn); }) > 0;
              })
      .Method("RemoveAllListeners",
              [](const EventRef& e) {
                if (auto* ev = e.get()) ev->RemoveAllListeners();
              })
      .Method("Invoke",
              [](const EventRef& e) {
                if (auto* ev = e.get()) ev->Invoke();
              })
      .Property("listenerCount",
                [](const EventRef& e) {
                  auto* ev = e.get();
                  // The cast gives scripts a plain int. An empty handle also reads 0, so 0 does
                  // not prove that the event still exists.
                  return ev ? static_cast<int>(ev->listenerCount()) : 0;
                })
      .Property("persistentCallCount", [](const EventRef& e) {
        auto* ev = e.get();
        return ev ? static_cast<int>(ev->persistentCallCount()) : 0;
      });

  // ---- assets ----
  b.Class<Texture2D, Object>("Texture2D")
      .Property("width", &Texture2D::width)
      .Property("height", &Texture2D::height);
  // All four properties have a getter alone, so scripts can read a sprite's data but cannot assign
  // it through this binding.
  b.Class<Sprite, Object>("Sprite")
      .Property("texture", &Sprite::texture)
      .Property("rect", &Sprite::rect)
      .Property("pivot", &Sprite::pivot)
      .Property("pixelsPerUnit", &Sprite::pixelsPerUnit);
  b.Class<Font, Object>("Font")
      .StaticMethod("ByName", [](const std::string& name) { return Font::ByName(name); })
      .Property("fontNames", &Font::fontNames);
  b.Class<Shader, Object>("Shader").StaticMethod("Find",
                                                 [](const std::string& name) { return Shader::Find(name); });
  // The factory and Copy both end in Material::Create, where the argument type picks the overload:
  // a Shader pointer for a new material, a Material reference for one made from another.
  // mainTexture has no setter, so scripts change textures through SetTexture with a property name.
  b.Class<Material, Object>("Material")
      .Factory([](Shader* shader) { return Material::Create(shader); })
      .StaticMethod("Copy", [](const Material& m) { return Material::Create(m); })
      .Property("shader", &Material::shader, &Material::set_shader)
      .Property("color", &Material::color, &Material::set_color)
      .Property("mainTexture", &Material::mainTexture)
      .Method("HasProperty", [](const Material& m, const std::string& n) { return m.HasProperty(n); })
      .Method("GetFloat", [](const Material& m, const std::string& n) { return m.GetFloat(n); })
      .Method("SetFloat", [](Material& m, const std::string& n, float v) { m.SetFloat(n, v); })
      .Method("GetColor", [](const Material& m, const std::string& n) { return m.GetColor(n); })
      .Method("SetColor", [](Material& m, const std::string& n, Color c) { m.SetColor(n, c); })
      .Method("GetTexture", [](const Material& m, const std::string& n) { return m.GetTexture(n); })
      .Method("SetTexture", [](Material& m, const std::string& n, Texture2D* t) { m.SetTexture(n, t); })
      .Method("GetTextureOffset",
              [](const Material& m, const std::string& n) { return m.GetTextureOffset(n); })
      .Method("SetTextureOffset",
              [](Material& m, const std::string& n, Vector2 v) { m.SetTextureOffset(n, v); })
      .Method("GetTextureScale", [](const Material& m, const std::string& n) { return m.GetTextureScale(n); })
      .Method("SetTextureScale",
              [](Material& m, const std::string& n, Vector2 v) { m.SetTextureScale(n, v); })
      .Method("CopyPropertiesFromMaterial",
              [](Material& m, const Material& other) { m.CopyPropertiesFromMaterial(other); });

  // ---- rects and canvases ----
  b.Enum<UIRect::Axis>("UIRect.Axis",
                       {{"Horizontal", UIRect::Axis::Horizontal}, {"Vertical", UIRect::Axis::Vertical}});
  // rect has a getter and no setter: scripts write the anchors, pivot, sizeDelta or offsets and
  // read rect. The corner and screen point functions need lambdas because their engine forms take
  // output parameters or a reference that cannot be null.
  b.Class<UIRect, Component>("UIRect")
      .Property("anchorMin", &UIRect::anchorMin, &UIRect::set_anchorMin)
      .Property("anchorMax", &UIRect::anchorMax, &UIRect::set_anchorMax)
      .Property("pivot", &UIRect::pivot, &UIRect::set_pivot)
      .Property("anchoredPosition", &UIRect::anchoredPosition, &UIRect::set_anchoredPosition)
      .Property("sizeDelta", &UIRect::sizeDelta, &UIRect::set_sizeDelta)
      .Property("offsetMin", &UIRect::offsetMin, &UIRect::set_offsetMin)
      .Property("offsetMax", &UIRect::offsetMax, &UIRect::set_offsetMax)
      .Property("rect", &UIRect::rect)
      .Method("SetSizeWithCurrentAnchors", &UIRect::SetSizeWithCurrentAnchors)
      .Method("GetWorldCorners",
              [](const UIRect& r) {
                Vector3 c[4];
                r.GetWorldCorners(c);
                // The array dies when the lambda returns, so the corners are copied into a vector,
                // from c up to but not including c + 4, in the order the engine wrote them.
                return std::vector<Vector3>(c, c + 4);
              })
      .Method("GetLocalCorners",
              [](const UIRect& r) {
                Vector3 c[4];
                r.GetLocalCorners(c);
                return std::vector<Vector3>(c, c + 4);
              })
      .Method("WorldToLocalPoint", &UIRect::WorldToLocalPoint)
      // ok, local point
      .StaticMethod("ScreenPointToLocalPointInRectangle",
                    [](const UIRect* r, Vector2 screen, const Camera* cam) {
                      Vector2 local;
                      // r is tested first because && stops at a false left side; without that, *r
                      // would dereference null. cam is handed on unchanged, null included.
                      const bool ok = r && UIRect::ScreenPointToLocalPointInRectangle(*r, screen, cam, local);
                      // Both values go back whatever the outcome, and for a nil rect the engine
                      // has not written local, so a script must look at ok before it uses the
                      // point.
                      return std::tuple<bool, Vector2>(ok, local);
                    })
      .StaticMethod("RectangleContainsScreenPoint", [](const UIRect* r, Vector2 screen, const Camera* cam) {
        // A nil rect contains no point: the answer is false and the dereference is not reached.
        return r && UIRect::RectangleContainsScreenPoint(*r, screen, cam);
      });

  // A mode added to the engine enum needs a pair here before scripts can use it by name.
  b.Enum<RenderMode>("RenderMode", {{"ScreenSpaceOverlay", RenderMode::ScreenSpaceOverlay},
                                    {"ScreenSpaceCamera", RenderMode::ScreenSpaceCamera},
                                    {"WorldSpace", RenderMode::WorldSpace}});
  // The sorting layer is chosen by name; its ID can be read but not set. isRootCanvas, rootCanvas
  // and scaleFactor are read-only as well. ForceUpdateCanvases belongs to the class, so scripts
  // call it without a canvas.
  b.Class<UICanvas, Component>("UICanvas")
      .Property("renderMode", &UICanvas::renderMode, &UICanvas::set_renderMode)
      .Property("worldCamera", &UICanvas::worldCamera, &UICanvas::set_worldCamera)
      .Property("planeDistance", &UICanvas::planeDistance, &UICanvas::set_planeDistance)
      .Property("sortingLayerName", &UICanvas::sortingLayerName, &UICanvas::set_sortingLayerName)
      .Property("sortingLayerID", &UICanvas::sortingLayerID)
      .Property("sortingOrder", &UICanvas::sortingOrder, &UICanvas::set_sortingOrder)
      .Property("overrideSorting", &UICanvas::overrideSorting, &UICanvas::set_overrideSorting)
      .Property("isRootCanvas", &UICanvas::isRootCanvas)
      .Property("rootCanvas", &UICanvas::rootCanvas)
      .Property("scaleFactor", &UICanvas::scaleFactor)
      .StaticMethod("ForceUpdateCanvases", &UICanvas::ForceUpdateCanvases);
  // The first three are bound as data members, not as accessor pairs: a script's write lands in
  // the member and no setter runs. Factor is a separate method, not the getter of scaleFactor.
  b.Class<UICanvasScaler, Component>("UICanvasScaler")
      .Field("referenceResolution", &UICanvasScaler::referenceResolution)
      .Field("matchWidthOrHeight", &UICanvasScaler::matchWidthOrHeight)
      .Field("scaleFactor", &UICanvasScaler::scaleFactor)
      .Method("Factor", &UICanvasScaler::Factor);
  b.Class<UICanvasGroup, Component>("UICanvasGroup")
      .Property("alpha", &UICanvasGroup::alpha, &UICanvasGroup::set_alpha)
      .Property("interactable", &UICanvasGroup::interactable, &UICanvasGroup::set_interactable)
      .Property("blocksRaycasts", &UICanvasGroup::blocksRaycasts, &UICanvasGroup::set_blocksRaycasts)
      .Property("ignoreParentGroups", &UICanvasGroup::ignoreParentGroups,
                &UICanvasGroup::set_ignoreParentGroups);

  // ---- graphics ----
  b.Class<UIGraphic, Component>("UIGraphic")
      .Property("color", &UIGraphic::color, [](UIGraphic& g, Color c) { g.set_color(c); })
      .Property(
          "material", [](const UIGraphic& g) { return g.material(); },
          [](UIGraphic& g, Material* m) { g.set_material(m); })
      .Property("materialForRendering", &UIGraphic::materialForRendering)
      .Property("raycastTarget", &UIGraphic::raycastTarget, &UIGraphic::set_raycastTarget)
      .Property("rectTransform", &UIGraphic::rectTransform)
      .Property("canvas", &UIGraphic::canvas)
      .Method("SetAllDirty", [](UIGraphic& g) { g.SetAllDirty(); })
      .Method("SetVerticesDirty", [](UIGraphic& g) { g.SetVerticesDirty(); })
      .Method("SetMaterialDirty", [](UIGraphic& g) { g.SetMaterialDirty(); })
      .Method("CrossFadeColor", &UIGraphic::CrossFadeColor);
  // Each name is tied to its value by the pair, not by position, so the lines can be reordered
  // freely, but a wrong pair would give scripts the wrong mode without an error.
  b.Enum<UIImage::Type>("UIImage.Type", {{"Simple", UIImage::Type::Simple},
                                         {"Sliced", UIImage::Type::Sliced},
                                         {"Tiled", UIImage::Type::Tiled},
                                         {"Filled", UIImage::Type::Filled}});
  b.Enum<UIImage::FillMethod>("UIImage.FillMethod", {{"Horizontal", UIImage::FillMethod::Horizontal},
                                                     {"Vertical", UIImage::FillMethod::Vertical},
                                                     {"Radial90", UIImage::FillMethod::Radial90},
                                                     {"Radial180", UIImage::FillMethod::Radial180},
                                                     {"Radial360", UIImage::FillMethod::Radial360}});
  // Colour, material, raycastTarget and the dirty calls come from the base UIGraphic, so they are
  // not repeated here.
  b.Class<UIImage, UIGraphic>("UIImage")
      .Property("sprite", &UIImage::sprite, [](UIImage& i, Sprite* s) { i.set_sprite(s); })
      .Property("type", &UIImage::type, &UIImage::set_type)
      .Property("fillMethod", &UIImage::fillMethod, &UIImage::set_fillMethod)
      .Property("fillAmount", &UIImage::fillAmount, &UIImage::set_fillAmount)
      .Property("fillOrigin", &UIImage::fillOrigin, &UIImage::set_fillOrigin)
      .Property("fillClockwise", &UIImage::fillClockwise, &UIImage::set_fillClockwise)
      .Property("preserveAspect", &UIImage::preserveAspect, &UIImage::set_preserveAspect)
      .Method("SetNativeSize", &UIImage::SetNativeSize);
  b.Class<UIRawImage, UIGraphic>("UIRawImage")
      .Property("texture", &UIRawImage::texture, &UIRawImage::set_texture)
      .Property("uvRect", &UIRawImage::uvRect, &UIRawImage::set_uvRect)
      .Method("SetNativeSize", &UIRawImage::SetNativeSize);
  // Texts are UTF-8 for scripts; bytes that are not UTF-8 read as U+FFFD.
  b.Class<UIText, UIGraphic>("UIText")
      .Property(
          "text", [](const UIText& t) { return Utf16ToUtf8(t.text()); },
          [](UIText& t, const std::string& s) { t.set_text(Utf8ToUtf16(s)); })
      .Property("font", &UIText::font, &UIText::set_font)
      .Property("fontSize", &UIText::fontSize, &UIText::set_fontSize)
      .Property("supportRichText", &UIText::supportRichText, &UIText::set_supportRichText)
      .Property("lineSpacing", &UIText::lineSpacing, &UIText::set_lineSpacing)
      .Property("preferredWidth", &UIText::preferredWidth)
      .Property("preferredHeight", &UIText::preferredHeight)
      .Property("pixelsPerUnit", &UIText::pixelsPerUnit);

  // ---- selectables ----
  b.Class<UISelectable, Component>("UISelectable")
      .Property("interactable", &UISelectable::interactable, &UISelectable::set_interactable)
      .Method("IsInteractable", &UISelectable::IsInteractable)
      .Property("targetGraphic", &UISelectable::targetGraphic, &UISelectable::set_targetGraphic);
  // onClick hands EventRef::Of both the button and its event, the same pairing of owner and event
  // that the value widgets use. There is no setter, so scripts can add and remove listeners but
  // cannot replace the event.
  b.Class<UIButton, UISelectable>("UIButton")
      .Property("onClick", [](UIButton& btn) { return EventRef::Of(&btn, btn.onClick()); })
      .Method("Press", [](UIButton& btn) { btn.Press(); });

  // ---- pointer data (travels as a shared record) ----
  b.Class<PointerData>("PointerData")
      .Field("position", &PointerData::position)
      .Field("pressPosition", &PointerData::pressPosition)
      .Field("delta", &PointerData::delta)
      .Field("clickCount", &PointerData::clickCount)
      .Field("dragging", &PointerData::dragging)
      .Field("pointerPress", &PointerData::pointerPress)
      .Field("pointerDrag", &PointerData::pointerDrag)
      .Field("pointerEnter", &PointerData::pointerEnter)
      .Field("pressObject", &PointerData::pressObject)
      .Field("currentObject", &PointerData::currentObject)
      .Field("pressEventCamera", &PointerData::pressEventCamera)
      .Field("enterEventCamera", &PointerData::enterEventCamera);

  // ---- renderers ----
  b.Class<Renderer, Component>("Renderer")
      .Property("sortingLayerName", &Renderer::sortingLayerName, &Renderer::set_sortingLayerName)
      .Property("sortingLayerID", &Renderer::sortingLayerID)
      .Property("sortingOrder", &Renderer::sortingOrder, &Renderer::set_sortingOrder)
      .Property("sharedMaterial", &Renderer::sharedMaterial, &Renderer::set_sharedMaterial)
      .Property("material", &Renderer::material, &Renderer::set_material)
      .Method("SetFloat", [](Renderer& r, const std::string& n, float v) { r.SetFloat(n, v); })
      .Method("GetFloat", [](const Renderer& r, const std::string& n) { return r.GetFloat(n); })
      .Method("SetColor", [](Renderer& r, const std::string& n, Color c) { r.SetColor(n, c); })
      .Method("GetColor", [](const Renderer& r, const std::string& n) { return r.GetColor(n); });
  // Sorting, materials and the named float and colour calls come from Renderer, bound just above.
  // color is the sprite renderer's own property, apart from the inherited SetColor, which takes a
  // property name.
  b.Class<SpriteRenderer, Renderer>("SpriteRenderer")
      .Property("sprite", &SpriteRenderer::sprite, &SpriteRenderer::set_sprite)
      .Property("color", &SpriteRenderer::color, &SpriteRenderer::set_color)
      .Property("size", &SpriteRenderer::size, &SpriteRenderer::set_size);
});

}  // namespace
}  // namespace luabind
