/*
 * Builds the meshes of sprite images, raw textures and texts, and registers their stored fields.
 * Setters compare first and mark only what a real change affects, and the mesh is made later when
 * the base graphic calls OnPopulateMesh. Images become a single quad whose rect and texture
 * coordinates are fitted and cut together. Texts become one quad per four generated vertices, laid
 * out in canvas pixels and scaled back to local units. A text also listens for font texture
 * rebuilds, since those make its generated vertices stale, but ignores the ones raised during its
 * own generation.
 */
#include "engine/canvas/image.h"

#include <algorithm>
#include <cmath>

#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/base/utf.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/rect.h"
#include "engine/scene/registry.h"

namespace engine {

// Texts are stored as UTF-8 JSON strings.
template <>
struct FieldCodec<std::u16string> {
  // This specialization has to stand before the registration of UIText::text_ below, which makes
  // use of it.
  static constexpr FieldKind kind = FieldKind::String;
  static void Read(std::u16string& value, const Json& j, FieldReader&) {
    // Any other JSON type, null included, throws and leaves the value as it was.
    if (!j.is_string()) throw std::invalid_argument("expected a string");
    value = Utf8ToUtf16(j.get_ref<const std::string&>());
  }
  static void Copy(std::u16string& to, const std::u16string& from, const CloneMap&) { to = from; }
};

namespace {

void Quad(VertexHelper& vh, Rect r, Rect uv, Color32 c) {
  const UIVertex q[4] = {{{r.x, r.y + r.height, 0}, c, {uv.x, uv.y + uv.height}},
                         {{r.x + r.width, r.y + r.height, 0}, c, {uv.x + uv.width, uv.y + uv.height}},
                         {{r.x + r.width, r.y, 0}, c, {uv.x + uv.width, uv.y}},
                         {{r.x, r.y, 0}, c, {uv.x, uv.y}}};
  vh.AddQuad(q);
}

Rect LocalRect(const UIGraphic& g) {
  const UIRect* r = g.rectTransform();
  return r ? r->rect() : Rect{};
}

}  // namespace

// ---- image ----

void UIImage::set_sprite(Sprite* s) {
  // Comparing raw() as well makes setting null over a destroyed sprite count as a change, so the
  // stale reference is dropped. A new sprite may bring another texture, so everything is marked.
  if (sprite_.get() == s && sprite_.raw() == s) return;
  sprite_ = Ref<Sprite>(s);
  SetAllDirty();
}

void UIImage::set_type(Type t) {
  if (t == type_) return;
  type_ = t;
  SetVerticesDirty();
}

void UIImage::set_fillMethod(FillMethod m) {
  if (m == fillMethod_) return;
  fillMethod_ = m;
  SetVerticesDirty();
}

void UIImage::set_fillAmount(float v) {
  // Clamping comes before the comparison, so setting 1.5 on a full image changes nothing and
  // causes no rebuild.
  v = std::clamp(v, 0.f, 1.f);
  if (v == fillAmount_) return;
  fillAmount_ = v;
  SetVerticesDirty();
}

void UIImage::set_fillOrigin(int o) {
  if (o == fillOrigin_) return;
  fillOrigin_ = o;
  SetVerticesDirty();
}

void UIImage::set_fillClockwise(bool v) {
  if (v == fillClockwise_) return;
  fillClockwise_ = v;
  SetVerticesDirty();
}

void UIImage::set_preserveAspect(bool v) {
  if (v == preserveAspect_) return;
  preserveAspect_ = v;
  SetVerticesDirty();
}

Texture2D* UIImage::mainTexture() const {
  const Sprite* s = sprite_.get();
  return s ? s->texture() : nullptr;
}

// Takes one local unit per sprite pixel, without regard to the canvas scale. Without a sprite or a
// rect the size stays as it is.
void UIImage::SetNativeSize() {
  const Sprite* s = sprite_.get();
  UIRect* r = rectTransform();
  if (!s || !r) return;
  r->SetSizeWithCurrentAnchors(UIRect::Axis::Horizontal, s->rect().width);
  r->SetSizeWithCurrentAnchors(UIRect::Axis::Vertical, s->rect().height);
}

// Accepts every point: neither the filled part nor the sprite's transparency affects hits.
bool UIImage::IsRaycastLocationValid(Vector2, const Camera*) { return true; }

void UIImage::OnPopulateMesh(VertexHelper& vh) {
  vh.Clear();
  Rect r = LocalRect(*this);
  Rect uv{0, 0, 1, 1};
  if (const Sprite* s = sprite_.get(); s && s->texture()) {
    const float tw = static_cast<float>(s->texture()->width()),
                th = static_cast<float>(s->texture()->height());
    // Turns the sprite's pixel rect into texture fractions: a 64x64 sprite at (64, 0) in a 256x128
    // texture gives uv (0.25, 0, 0.25, 0.5). A texture without size keeps the full 0 to 1 range.
    if (tw > 0 && th > 0)
      uv = {s->rect().x / tw, s->rect().y / th, s->rect().width / tw, s->rect().height / th};
    if (preserveAspect_ && s->rect().height > 0 && r.height > 0) {
      const float spriteRatio = s->rect().width / s->rect().height, rectRatio = r.width / r.height;
      // A sprite wider in proportion than the rect keeps the full width and loses height,
      // otherwise the reverse, and is centred in what is left. A 200x100 sprite in a 100x100 rect
      // gets h = 50 and moves up by 25.
      if (spriteRatio > rectRatio) {
        const float h = r.width / spriteRatio;
        r.y += (r.height - h) * 0.5f;
        r.height = h;
      } else {
        const float w = r.height * spriteRatio;
        r.x += (r.width - w) * 0.5f;
        r.width = w;
      }
    }
  }
  // Filling comes after the aspect fit, so the amount counts along the fitted picture and not
  // along the whole rect.
  if (type_ == Type::Filled) {
    // The helper is already cleared, so an amount of 0 yields an empty mesh.
    if (fillAmount_ <= 0) return;
    const float f = fillAmount_;
    if (fillMethod_ == FillMethod::Horizontal) {
      // Rect and uv shrink by the same factor, so the picture is cut off and not squeezed. With
      // width 200, amount 0.25 and origin 1, the quad is 50 wide, starts 150 further right and
      // shows the last quarter of the uv range.
      const float w = r.width * f, uw = uv.width * f;
      if (fillOrigin_ == 1) {  // from the right
        r.x += r.width - w;
        uv.x += uv.width - uw;
      }
      r.width = w;
      uv.width = uw;
    } else if (fillMethod_ == FillMethod::Vertical) {
      const float h = r.height * f, uh = uv.height * f;
      if (fillOrigin_ == 1) {  // from the top
        r.y += r.height - h;
        uv.y += uv.height - uh;
      }
      r.height = h;
      uv.height = uh;
    }
  }
  Quad(vh, r, uv, Color32::From(color_));
}

// ---- raw image ----

void UIRawImage::set_texture(Texture2D* t) {
  if (texture_.get() == t && texture_.raw() == t) return;
  texture_ = Ref<Texture2D>(t);
  // The quad comes from the rect and uvRect_, so a new texture does not concern the layout.
  SetVerticesDirty();
  SetMaterialDirty();
}

void UIRawImage::set_uvRect(Rect r) {
  if (r == uvRect_) return;
  uvRect_ = r;
  SetVerticesDirty();
}

void UIRawImage::SetNativeSize() {
  const Texture2D* t = texture_.get();
  UIRect* r = rectTransform();
  if (!t || !r) return;
  // Only the shown part counts: a 256 pixel wide texture with a uv width of 0.5 gives 128.
  r->SetSizeWithCurrentAnchors(UIRect::Axis::Horizontal, t->width() * uvRect_.width);
  r->SetSizeWithCurrentAnchors(UIRect::Axis::Vertical, t->height() * uvRect_.height);
}

void UIRawImage::OnPopulateMesh(VertexHelper& vh) {
  vh.Clear();
  Quad(vh, LocalRect(*this), uvRect_, Color32::From(color_));
}

// ---- text ----

void UIText::set_text(std::u16string t) {
  if (t == text_) return;
  text_ = std::move(t);
  SetVerticesDirty();
  // Layout listeners run inside this call, so the new text has to be in place before it.
  SetLayoutDirty();
}

void UIText::AssignText(std::u16string_view t) {
  if (t == text_) return;
  // Copies into the existing string, which can reuse its capacity; set_text takes over the
  // caller's buffer instead.
  text_.assign(t.data(), t.size());
  SetVerticesDirty();
  SetLayoutDirty();
}

// These properties can alter both the placing of glyphs and the preferred size, so each setter
// marks vertices and layout, and does neither when the value is unchanged.
#define VQ_TEXT_SETTER(name, member, Type) \
  void UIText::set_##name(Type v) {        \
    if (v == member) return;               \
    member = v;                            \
    SetVerticesDirty();                    \
    SetLayoutDirty();                      \
  }
VQ_TEXT_SETTER(fontSize, fontSize_, int)
VQ_TEXT_SETTER(fontStyle, fontStyle_, FontStyle)
VQ_TEXT_SETTER(alignment, alignment_, TextAnchor)
VQ_TEXT_SETTER(horizontalOverflow, horizontalOverflow_, HorizontalWrapMode)
VQ_TEXT_SETTER(verticalOverflow, verticalOverflow_, VerticalWrapMode)
VQ_TEXT_SETTER(supportRichText, supportRichText_, bool)
VQ_TEXT_SETTER(lineSpacing, lineSpacing_, float)
#undef VQ_TEXT_SETTER

void UIText::set_font(Font* f) {
  if (font_.get() == f && font_.raw() == f) return;
  font_ = Ref<Font>(f);
  SetAllDirty();
}

UIText::~UIText() {
  // Acts only if OnDestroy has not already removed the listener and set the id to 0, and only
  // while a runtime exists.
  if (fontListener_ && Runtime::TryGet()) Font::textureRebuilt().RemoveListener(fontListener_);
}

Font* UIText::fontInUse() const {
  // An unset font and a destroyed one both fall back to the default font.
  if (Font* f = font_.get()) return f;
  return Font::Default();
}

float UIText::pixelsPerUnit() const {
  const UICanvas* c = canvas();
  const float f = c ? c->scaleFactor() : 1;
  // A zero, negative or non-finite factor becomes 1, because OnPopulateMesh divides by this value.
  return f > 0 && std::isfinite(f) ? f : 1;
}

// Extents are in local units and scaleFactor carries the pixel scale. Both generators take their
// settings from here, so measuring and drawing agree on font, style and scale.
TextGenerationSettings UIText::GetGenerationSettings(Vector2 extents) const {
  TextGenerationSettings s;
  s.font = fontInUse();
  s.fontSize = fontSize_;
  s.fontStyle = fontStyle_;
  s.lineSpacing = lineSpacing_;
  s.richText = supportRichText_;
  s.textAnchor = alignment_;
  s.horizontalOverflow = horizontalOverflow_;
  s.verticalOverflow = verticalOverflow_;
  s.generationExtents = extents;
  if (const UIRect* r = rectTransform()) s.pivot = r->pivot();
  s.scaleFactor = pixelsPerUnit();
  s.color = color_;
  return s;
}

float UIText::preferredWidth() {
  // The flag makes FontTextureChanged ignore notices raised by this very request; without it,
  // measuring could invalidate the generator at work. Measuring has a generator of its own and
  // leaves the drawn text's generator_ alone.
  populating_ = true;
  const float w = layoutGenerator_.GetPreferredWidth(text_, GetGenerationSettings({}));
  populating_ = false;
  return w;
}

float UIText::preferredHeight() {
  const UIRect* r = rectTransform();
  // The height depends on the rect's present width, so the width must be settled before this is
  // asked.
  const float width = r ? r->rect().width : 0;
  populating_ = true;
  const float h = layoutGenerator_.GetPreferredHeight(text_, GetGenerationSettings({width, 0}));
  populating_ = false;
  return h;
}

void UIText::FontTextureChanged() {
  if (populating_) return;  // characters this text asked for itself
  // Both generators are dropped, but only the vertices are marked; no layout notice goes out.
  generator_.Invalidate();
  layoutGenerator_.Invalidate();
  SetVerticesDirty();
}

void UIText::OnEnable() {
  UIGraphic::OnEnable();
  if (!fontListener_) {
    Ref<UIText> self(this);
    // The listener holds a Ref, not this, and looks up fontInUse() at each notice, so changing the
    // font needs no new subscription.
    fontListener_ = Font::textureRebuilt().AddListener([self](Font* f) {
      UIText* t = self.get();
      if (t && t->isActiveAndEnabled() && f == t->fontInUse()) t->FontTextureChanged();
    });
  }
}

// The font listener stays while the text lives (it passes over a disabled text, which is rebuilt
// when enabled again), so texts shown over and over subscribe once.
void UIText::OnDestroy() {
  if (fontListener_) Font::textureRebuilt().RemoveListener(fontListener_);
  // The zero keeps the destructor from removing the listener a second time.
  fontListener_ = 0;
  UIGraphic::OnDestroy();
}

void UIText::OnPopulateMesh(VertexHelper& vh) {
  vh.Clear();
  const UIRect* r = rectTransform();
  const Rect rc = r ? r->rect() : Rect{};
  populating_ = true;
  const bool ok = generator_.Populate(text_, GetGenerationSettings({rc.width, rc.height}));
  populating_ = false;
  // If generation fails, the mesh stays empty and does not keep the previous text.
  if (!ok) return;
  // At scale factor 2 a glyph corner at pixel x = 30 ends up at local x = 15, and the canvas scale
  // brings it back to 30 on screen.
  const float unit = 1 / pixelsPerUnit();
  const std::vector<UIVertex>& v = generator_.verts();
  UIVertex q[4];
  // Written as i + 3 < size so that an empty list cannot wrap around; a trailing group of fewer
  // than four vertices is skipped.
  for (size_t i = 0; i + 3 < v.size(); i += 4) {
    for (int k = 0; k < 4; ++k) {
      q[k] = v[i + static_cast<size_t>(k)];
      q[k].position.x *= unit;
      q[k].position.y *= unit;
    }
    vh.AddQuad(q);
  }
}

namespace {
const Registrar kRegister([] {
  Register<UIImage>("UIImage")
      .Base<UIGraphic>()
      .Field("sprite", &UIImage::sprite_)
      .Field("type", &UIImage::type_)
      .Field("fillMethod", &UIImage::fillMethod_)
      .Field("fillAmount", &UIImage::fillAmount_)
      .Field("fillOrigin", &UIImage::fillOrigin_)
      .Field("fillClockwise", &UIImage::fillClockwise_)
      .Field("preserveAspect", &UIImage::preserveAspect_);
  Register<UIRawImage>("UIRawImage")
      .Base<UIGraphic>()
      .Field("texture", &UIRawImage::texture_)
      .Field("uvRect", &UIRawImage::uvRect_);
  Register<UIText>("UIText")
      .Base<UIGraphic>()
      .Field("text", &UIText::text_)
      .Field("font", &UIText::font_)
      .Field("fontSize", &UIText::fontSize_)
      .Field("fontStyle", &UIText::fontStyle_)
      .Field("alignment", &UIText::alignment_)
      .Field("horizontalOverflow", &UIText::horizontalOverflow_)
      .Field("verticalOverflow", &UIText::verticalOverflow_)
      .Field("supportRichText", &UIText::supportRichText_)
      .Field("lineSpacing", &UIText::lineSpacing_);
});
}  // namespace

}  // namespace engine
