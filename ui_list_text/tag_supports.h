#pragma once
// The tag vocabulary of the tagged text: components beside a CustomTagText that register a
// formatter and a layout callback for one tag name when they are created. "Image" places a
// picture on a placeholder glyph, "Link" records clickable ranges and reports presses on them,
// "TimeCount" places a countdown on a placeholder glyph. What they place lives for one layout
// pass: the layout-begin event discards it and the callbacks place it anew.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/base/component.h"
#include "engine/base/math.h"
#include "engine/canvas/pointer.h"
#include "engine/scene/designer_event.h"
#include "ui_list_text/custom_tag_text.h"
#include "ui_list_text/ui_time_counter.h"

namespace engine {
class Sprite;
class UIImage;
class UIText;
class TextLayout;
}  // namespace engine

namespace VelqoUI {

// What the picture and countdown supports share: the registration with the tagged text, the
// measuring of sample texts and the placeholder glyph.
class TagSupportBase : public engine::Component {
 public:
  // "<quad size=H width=W/>" for a box of the height and width (a height of 0 counts 1), the
  // numbers in the general form of a single-precision number; sets the tag's quad flag.
  static std::u16string Placeholder(TagInfo& tag, float height, float width);
  // The general form of a single-precision number: at most 7 significant digits, "." as decimal
  // point, no trailing zeros.
  static std::string NumberText(float v);
  // The preferred width and height of a sample under the text's settings for a 1000 x 1000 area,
  // in local units (the generator's pixels over the text's pixels per unit).
  static float MeasureWidth(engine::TextLayout& generator, const engine::UIText& text,
                            std::u16string_view sample);
  static float MeasureHeight(engine::TextLayout& generator, const engine::UIText& text,
                             std::u16string_view sample);

 protected:
  // Finds the tagged text, listens to its layout begin and registers the tag's formatter and
  // layout callback; without a tagged text on the object nothing is registered.
  void RegisterWith(const char16_t* tagName, CustomTextFormatter::TagFormatter formatter,
                    CustomTagText::TagLayouter layouter);
  void UnregisterLayoutBegin();
  virtual void OnLayoutBegin() {}
  engine::UIText* hostText() const;

  engine::Ref<CustomTagText> tagText_;
  engine::ListenerId layoutBegin_ = 0;
};

class TagImageSupport : public TagSupportBase {
 public:
  using SpriteLoader = std::function<engine::Sprite*(const std::u16string&)>;

  // The loader of every picture support without a picker of its own; by default a sprite from the
  // built-in resources by the text as path.
  static SpriteLoader globalDefaultLoader;
  SpriteLoader spritePicker;
  std::unordered_map<const TagInfo*, engine::Ref<engine::UIImage>> _imageList;

  // The formatter: a placeholder of the tag's height (else one line of the host text) and width
  // (else square).
  std::u16string Format(TagInfo& tag) { return ImageFormat(tag, hostText()); }
  static std::u16string ImageFormat(TagInfo& tag, const engine::UIText* host);
  void OnTagLayout(TagInfo& tag, engine::Vector2 position);
  void DestroyAllImages();
  // The measuring generator shared by all picture supports.
  static engine::TextLayout& textGenerator();

 protected:
  void OnCreate() override;
  void OnDestroy() override;
  void OnLayoutBegin() override { DestroyAllImages(); }
};

class TagLinkSupport : public TagSupportBase,
                       public engine::PointerDownHandler,
                       public engine::PointerUpHandler,
                       public engine::PointerClickHandler {
 public:
  struct HyperLinkInfo {
    int startIndex = 0;
    int endIndex = 0;  // just past the last character
    std::u16string url;
  };
  using LinkPtr = std::shared_ptr<const HyperLinkInfo>;
  struct HyperClickEventData {
    char16_t _c = 0;
    LinkPtr _linkInfo;
    char16_t charValue() const { return _c; }
    const LinkPtr& linkInfo() const { return _linkInfo; }
  };
  using HyperTouchEvent = engine::DesignerEvent<HyperClickEventData>;

  std::vector<LinkPtr> _linkTags;
  HyperTouchEvent onDown, onUp, onClick;
  LinkPtr _pressedLink;

  // The formatter: nothing for a link with content (its content follows), else its value.
  std::u16string Format(TagInfo& tag) { return LinkFormat(tag); }
  static std::u16string LinkFormat(const TagInfo& tag);
  void OnTagLayout(TagInfo& tag, engine::Vector2 position);
  // The link and the character index under the pointer of the event; false (none, 0) when no
  // character box of a link holds it.
  bool TryTouchHyperlink(const engine::PointerData& data, LinkPtr& link, int& charIndex);
  // The line that holds a character: the last one starting at or before it; none before the first.
  static const engine::UILineInfo* GetLineInfo(int charIndex, const std::vector<engine::UILineInfo>& lines);

  void OnPointerDown(engine::PointerData& data) override;
  void OnPointerUp(engine::PointerData& data) override;
  void OnPointerClick(engine::PointerData& data) override;

 protected:
  void OnCreate() override;
  void OnDestroy() override;
  void OnLayoutBegin() override { _linkTags.clear(); }

 private:
  HyperClickEventData EventData(const LinkPtr& link, int charIndex);
};

class TagTimeCountSupport : public TagSupportBase {
 public:
  std::unordered_map<const TagInfo*, engine::Ref<UITimeCounter>> _timeCounterMap;

  // The formatter: a placeholder of the tag's height and width, else those of "00:00:00".
  std::u16string Format(TagInfo& tag) { return CountFormat(tag, hostText()); }
  static std::u16string CountFormat(TagInfo& tag, const engine::UIText* host);
  void OnTagLayout(TagInfo& tag, engine::Vector2 position);
  void DestroyAllTimeCounters();
  // The measuring generator shared by all countdown supports.
  static engine::TextLayout& textGenerator();

 protected:
  void OnCreate() override;
  void OnDestroy() override;
  void OnLayoutBegin() override { DestroyAllTimeCounters(); }
};

// Holds a loader of two texts to a text for designers and scripts; the framework never calls it.
class TagDataSupport : public engine::Component {
 public:
  std::function<std::u16string(const std::u16string&, const std::u16string&)> urlLoader;
};

}  // namespace VelqoUI
