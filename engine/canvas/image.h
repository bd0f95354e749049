#pragma once
// The graphic kinds: images of sprites, raw images of textures and text elements.
#include <string>
#include <string_view>

#include "engine/canvas/graphic.h"
#include "engine/canvas/layout_element.h"
#include "engine/canvas/text_layout.h"
#include "engine/content/font.h"
#include "engine/content/texture.h"

namespace engine {

// A sprite drawn over the rect. Filled images show the part given by fillAmount (0..1): horizontal
// and vertical fills cut the quad from the fill origin; radial fills keep the whole quad while any
// of it shows. The hit test filter (IsRaycastLocationValid) accepts everywhere; derived images
// override it.
class UIImage : public UIGraphic, public RaycastFilter {
 public:
  enum class Type { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
  enum class FillMethod { Horizontal = 0, Vertical = 1, Radial90 = 2, Radial180 = 3, Radial360 = 4 };

  Sprite* sprite() const { return sprite_.get(); }
  virtual void set_sprite(Sprite* s);
  Type type() const { return type_; }
  void set_type(Type t);
  FillMethod fillMethod() const { return fillMethod_; }
  void set_fillMethod(FillMethod m);
  float fillAmount() const { return fillAmount_; }
  // Clamped to 0..1; an unchanged value does nothing.
  void set_fillAmount(float v);
  int fillOrigin() const { return fillOrigin_; }
  void set_fillOrigin(int o);
  bool fillClockwise() const { return fillClockwise_; }
  void set_fillClockwise(bool v);
  bool preserveAspect() const { return preserveAspect_; }
  void set_preserveAspect(bool v);
  Texture2D* mainTexture() const override;
  // The rect takes the sprite's pixel size.
  void SetNativeSize();

  bool IsRaycastLocationValid(Vector2 screen, const Camera* eventCamera) override;

  Ref<Sprite> sprite_;
  Type type_ = Type::Simple;
  FillMethod fillMethod_ = FillMethod::Radial360;
  float fillAmount_ = 1;
  int fillOrigin_ = 0;
  bool fillClockwise_ = true;
  bool preserveAspect_ = false;

 protected:
  void OnPopulateMesh(VertexHelper& vh) override;
};

// A texture drawn over the rect with a UV rectangle.
class UIRawImage : public UIGraphic {
 public:
  Texture2D* texture() const { return texture_.get(); }
  void set_texture(Texture2D* t);
  Rect uvRect() const { return uvRect_; }
  void set_uvRect(Rect r);
  Texture2D* mainTexture() const override { return texture_.get(); }
  void SetNativeSize();

  Ref<Texture2D> texture_;
  Rect uvRect_{0, 0, 1, 1};

 protected:
  void OnPopulateMesh(VertexHelper& vh) override;
};

// A text element. Its text is UTF-16 (a character is a code unit). Setting the same text does
// nothing; another text marks the vertices dirty and raises the layout-dirty notice at once. The
// mesh is laid out by its cached generator (without a font of its own it uses the default font), in
// local units: the generator's pixels over pixelsPerUnit. The preferred sizes come from a second
// generator, so asking for them leaves the drawn layout alone. While enabled, a rebuild of its
// font's glyphs (characters newly prepared by anything) regenerates it.
class UIText : public UIGraphic, public ILayoutElement {
 public:
  ~UIText() override;
  const std::u16string& text() const { return text_; }
  virtual void set_text(std::u16string t);
  // The same from a view, reusing the text's storage (no allocation once it is large enough).
  void AssignText(std::u16string_view t);
  Font* font() const { return font_.get(); }
  void set_font(Font* f);
  int fontSize() const { return fontSize_; }
  void set_fontSize(int s);
  FontStyle fontStyle() const { return fontStyle_; }
  void set_fontStyle(FontStyle s);
  TextAnchor alignment() const { return alignment_; }
  void set_alignment(TextAnchor a);
  HorizontalWrapMode horizontalOverflow() const { return horizontalOverflow_; }
  void set_horizontalOverflow(HorizontalWrapMode m);
  VerticalWrapMode verticalOverflow() const { return verticalOverflow_; }
  void set_verticalOverflow(VerticalWrapMode m);
  bool supportRichText() const { return supportRichText_; }
  void set_supportRichText(bool v);
  float lineSpacing() const { return lineSpacing_; }
  void set_lineSpacing(float v);

  std::u16string text_;
  Ref<Font> font_;
  int fontSize_ = 14;
  FontStyle fontStyle_ = FontStyle::Normal;
  TextAnchor alignment_ = TextAnchor::UpperLeft;
  HorizontalWrapMode horizontalOverflow_ = HorizontalWrapMode::Wrap;
  VerticalWrapMode verticalOverflow_ = VerticalWrapMode::Truncate;
  bool supportRichText_ = true;
  float lineSpacing_ = 1;

  // The font the text is laid out with: its own, else the default font.
  Font* fontInUse() const;
  TextLayout& cachedTextGenerator() { return generator_; }
  TextLayout& cachedTextGeneratorForLayout() { return layoutGenerator_; }
  // The settings for an area of the given size (local units), pivot of the rect, scale of the canvas.
  TextGenerationSettings GetGenerationSettings(Vector2 extents) const;
  // The canvas's scale factor (1 outside a canvas).
  float pixelsPerUnit() const;
  // The widest line unwrapped, and the height of the text wrapped at the rect's width (local units).
  float preferredWidth() override;
  float preferredHeight() override;
  float minWidth() override { return 0; }
  float minHeight() override { return 0; }
  // Regenerates the glyphs (the font rebuilt its glyph texture).
  virtual void FontTextureChanged();

 protected:
  void OnPopulateMesh(VertexHelper& vh) override;
  void OnEnable() override;
  void OnDestroy() override;

 private:
  TextLayout generator_;
  TextLayout layoutGenerator_;
  ListenerId fontListener_ = 0;
  bool populating_ = false;
};

}  // namespace engine
