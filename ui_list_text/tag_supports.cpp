/*
 * Connects the Image, Link and TimeCount tags to the CustomTagText on the same object. In OnCreate
 * each component registers a formatter, which returns the text that stands in for the tag, and a
 * layouter, which receives the tag's position. Pictures and countdowns reserve room with a quad
 * placeholder and then create a child object there, while links record a character range that
 * pointer events are tested against. Callbacks hold Refs and check them, since they can outlive
 * the component. OnDestroy detaches the layout listener and releases what the component holds.
 */
#include "ui_list_text/tag_supports.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "core/vq_debug.h"
#include "engine/base/console.h"
#include "engine/base/scene_object.h"
#include "engine/base/utf.h"
#include "engine/canvas/image.h"
#include "engine/canvas/rect.h"
#include "engine/canvas/text_layout.h"
#include "engine/content/resources.h"
#include "engine/content/texture.h"
#include "engine/platform/wall_clock.h"
#include "engine/scene/registry.h"

namespace VelqoUI {

namespace {

constexpr std::u16string_view kLineSample = u"l";
// Stands for a countdown's usual extent, so the reserved room does not depend on the time left.
constexpr std::u16string_view kTimeSample = u"00:00:00";

// The result points into the caller's string, which has to outlive it.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The whole text as a number, else an argument error naming what was read.
double ParseNumber(const std::u16string& text, const char* what) {
  const std::string u = engine::Utf16ToUtf8(text);
  std::string_view s = Trimmed(u);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // std::from_chars accepts "inf" and "nan", hence the separate finiteness check. Text left over
  // after the number is an error too.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v))
    throw std::invalid_argument(fmt::format("{} is not a number: '{}'", what, u));
  return v;
}

int ParseWholeNumber(const std::u16string& text, const char* what) {
  const std::string u = engine::Utf16ToUtf8(text);
  std::string_view s = Trimmed(u);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // "12.5" fails because ".5" is left unread, and a number too large for int fails through ec.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size())
    throw std::invalid_argument(fmt::format("{} is not a whole number: '{}'", what, u));
  return v;
}

}  // namespace

// ---- shared ----

std::string TagSupportBase::NumberText(float v) {
  // Seven significant digits without trailing zeros, and always "." as the decimal point, whatever
  // the locale.
  std::string s = fmt::format("{:.7G}", static_cast<double>(v));
  // A negative zero would otherwise put a minus sign into the markup.
  if (s == "-0") s = "0";
  return s;
}

std::u16string TagSupportBase::Placeholder(TagInfo& tag, float height, float width) {
  tag.quad = true;
  // The quad's width is written as a multiple of its size, so height 20 and width 50 give size=20
  // width=2.5. A zero height becomes size 1, which keeps the division defined and the width
  // unchanged.
  const float size = height == 0 ? 1.f : height;
  const std::string s = "<quad size=" + NumberText(size) + " width=" + NumberText(width / size) + "/>";
  return std::u16string(s.begin(), s.end());
}

// The engine's generator gives preferred sizes in local units already: its pixels over the
// settings' scale factor, which is the text's pixels per unit. A generator shared across texts is
// laid out anew each time (its cache compares fonts by address).
float TagSupportBase::MeasureWidth(engine::TextLayout& generator, const engine::UIText& text,
                                   std::u16string_view sample) {
  generator.Invalidate();
  return generator.GetPreferredWidth(sample, text.GetGenerationSettings({1000, 1000}));
}

float TagSupportBase::MeasureHeight(engine::TextLayout& generator, const engine::UIText& text,
                                    std::u16string_view sample) {
  generator.Invalidate();
  return generator.GetPreferredHeight(sample, text.GetGenerationSettings({1000, 1000}));
}

void TagSupportBase::RegisterWith(const char16_t* tagName, CustomTextFormatter::TagFormatter formatter,
                                  CustomTagText::TagLayouter layouter) {
  CustomTagText* tags = GetComponent<CustomTagText>();
  // Without a CustomTagText on the object nothing is registered, and layoutBegin_ is not set.
  if (!tags) return;
  tagText_ = engine::Ref<CustomTagText>(tags);
  // The listener holds a Ref instead of a bare this, so a call that comes after the component is
  // gone does nothing.
  engine::Ref<TagSupportBase> self(this);
  layoutBegin_ = tags->onLayoutBegin().AddListener([self] {
    if (TagSupportBase* s = self.get()) s->OnLayoutBegin();
  });
  tags->AddTagFormatter(tagName, std::move(formatter));
  tags->RegOnTagLayout(tagName, std::move(layouter));
}

void TagSupportBase::UnregisterLayoutBegin() {
  // Either side may go first: if the tag text no longer exists there is nothing to detach from. A
  // zero layoutBegin_ means no listener. The formatter and layouter are not removed here, so they
  // have to check their own Refs.
  if (CustomTagText* tags = tagText_.get(); tags && layoutBegin_)
    tags->onLayoutBegin().RemoveListener(layoutBegin_);
  layoutBegin_ = 0;
}

engine::UIText* TagSupportBase::hostText() const { return GetComponent<engine::UIText>(); }

// ---- pictures ----

TagImageSupport::SpriteLoader TagImageSupport::globalDefaultLoader = [](const std::u16string& path) {
  return engine::Resources::Load<engine::Sprite>(engine::Utf16ToUtf8(path));
};

// One generator serves all picture tags and is created on first use. It keeps no result between
// measurements, as the helpers invalidate it each time.
engine::TextLayout& TagImageSupport::textGenerator() {
  static engine::TextLayout generator;
  return generator;
}

void TagImageSupport::OnCreate() {
  // The formatter needs only the text element, so it keeps working as registered.
  engine::Ref<engine::UIText> text(hostText());
  engine::Ref<TagImageSupport> self(this);
  RegisterWith(
      u"Image", [text](TagInfo& tag) { return ImageFormat(tag, text.get()); },
      [self](TagInfo& tag, engine::Vector2 position) {
        if (TagImageSupport* s = self.get()) s->OnTagLayout(tag, position);
      });
}

std::u16string TagImageSupport::ImageFormat(TagInfo& tag, const engine::UIText* host) {
  float h = tag.height();
  // A tag without a height is as tall as one line of the host text. With no host it stays 0, and
  // Placeholder falls back to size 1.
  if (h == 0 && host) h = MeasureHeight(textGenerator(), *host, kLineSample);
  float w = tag.width();
  // The sprite is not loaded at this stage, so a missing width reserves a square.
  if (w == 0) w = h;
  return Placeholder(tag, h, w);
}

void TagImageSupport::OnTagLayout(TagInfo& tag, engine::Vector2 position) {
  // The default is picked up at the first layout, not at creation, so a loader assigned before
  // then is used.
  if (!spritePicker) spritePicker = globalDefaultLoader;
  if (!tag.tagValue) {
    VQDebug::LogError("source needed for <image>");
    return;
  }
  SpriteLoader picker = spritePicker;  // the picker may replace itself
  engine::Ref<TagImageSupport> self(this);
  engine::Ref<engine::Sprite> sprite(picker ? picker(*tag.tagValue) : nullptr);
  // The picker is foreign code and may destroy this component, so self is checked before any
  // member is touched again.
  if (!self || !sprite) return;
  float h = tag.height();
  if (engine::UIText* text = hostText(); h == 0 && text)
    h = MeasureHeight(textGenerator(), *text, kLineSample);
  float w = tag.width();
  if (w == 0) {
    const engine::Rect r = sprite->rect();
    // A missing width follows the sprite's proportions: height 20 with a 200 by 100 sprite gives
    // 20 * 200 / 100 = 40. A sprite of zero height yields a square instead of a division by zero.
    w = r.height > 0 ? h * r.width / r.height : h;
  }
  engine::SceneObject* o = engine::SceneObject::Create("Image");
  o->transform()->SetParent(transform(), false);
  engine::UIRect* rect = o->AddComponent<engine::UIRect>();
  engine::UIImage* image = o->AddComponent<engine::UIImage>();
  // With the pivot in the lower left corner, position names that corner of the picture.
  rect->set_pivot({0, 0});
  o->transform()->set_localScale({1, 1, 1});
  o->transform()->set_localPosition({position.x, position.y, 0});
  rect->set_sizeDelta({w, h});
  image->set_sprite(sprite.get());
  // Keeps the picture from catching pointer events meant for what lies around or behind it.
  image->set_raycastTarget(false);
  // The tag's address serves only as a key and is not dereferenced on cleanup, so the entry may
  // outlive the tag.
  _imageList[&tag] = engine::Ref<engine::UIImage>(image);
}

// An image destroyed elsewhere yields null from its Ref and is skipped. Clearing the map
// afterwards makes a second call harmless.
void TagImageSupport::DestroyAllImages() {
  for (auto& [tag, image] : _imageList)
    if (engine::UIImage* i = image.get()) engine::Destroy(i->sceneObject());
  _imageList.clear();
}

void TagImageSupport::OnDestroy() {
  UnregisterLayoutBegin();
  DestroyAllImages();
}

// ---- links ----

void TagLinkSupport::OnCreate() {
  engine::Ref<TagLinkSupport> self(this);
  RegisterWith(
      u"Link", [](TagInfo& tag) { return LinkFormat(tag); },
      [self](TagInfo& tag, engine::Vector2 position) {
        if (TagLinkSupport* s = self.get()) s->OnTagLayout(tag, position);
      });
}

std::u16string TagLinkSupport::LinkFormat(const TagInfo& tag) {
  // A link with content shows its content (which follows by the common rule); one without shows
  // its value.
  if (tag.content && !tag.content->empty()) return {};
  // Reached for a self-closing link and also for one with empty content. With no value either, the
  // link shows nothing.
  return tag.tagValue.value_or(std::u16string());
}

void TagLinkSupport::OnTagLayout(TagInfo& tag, engine::Vector2 /*position*/) {
  auto link = std::make_shared<HyperLinkInfo>();
  link->url = tag.tagValue.value_or(std::u16string());
  // The range is half open and counts characters of the formatted text: position 5 with four
  // characters covers 5 up to, but not including, 9. The layout position is not needed, because
  // hits are tested per character.
  link->startIndex = tag.formatedPositionIndex;
  link->endIndex = tag.formatedPositionIndex + static_cast<int>(tag.formatedContent.size());
  _linkTags.push_back(std::move(link));
}

// Expects the lines in ascending order of their start and returns the last one starting at or
// before the index. With starts 0, 10 and 25, index 12 gives the line at 10. An index before the
// first line gives null.
const engine::UILineInfo* TagLinkSupport::GetLineInfo(int charIndex,
                                                      const std::vector<engine::UILineInfo>& lines) {
  const engine::UILineInfo* found = nullptr;
  for (const engine::UILineInfo& line : lines) {
    if (line.startCharIdx > charIndex) break;
    found = &line;
  }
  return found;
}

bool TagLinkSupport::TryTouchHyperlink(const engine::PointerData& data, LinkPtr& link, int& charIndex) {
  link = nullptr;
  charIndex = 0;
  engine::UIText* text = hostText();
  engine::UIRect* rect = GetComponent<engine::UIRect>();
  if (!text || !rect || _linkTags.empty()) return false;
  engine::Vector2 local;
  if (!engine::UIRect::ScreenPointToLocalPointInRectangle(*rect, data.position, data.pressEventCamera.get(),
                                                          local))
    return false;
  const engine::TextLayout& generator = text->cachedTextGenerator();
  const std::vector<engine::UICharInfo>& chars = generator.characters();
  const std::vector<engine::UILineInfo>& lines = generator.lines();
  const engine::Rect extents = generator.generationRect();
  const engine::Rect r = rect->rect();
  // Written as a negated comparison so that NaN is refused along with zero, before the divisions
  // below.
  if (!(extents.width > 0) || !(extents.height > 0)) return false;
  // Converts from the layout's units to those of the rectangle, in which the touched point is
  // given: a layout 200 wide in a rectangle 100 wide gives 0.5.
  const float sx = r.width / extents.width, sy = r.height / extents.height;
  const int count = static_cast<int>(chars.size());
  for (const LinkPtr& l : _linkTags) {
    // The start is clamped because a position can be -1, the default of a tag record. The layout
    // may also hold fewer characters than the link spans, so count limits the end.
    for (int i = std::max(l->startIndex, 0); i < l->endIndex && i < count; ++i) {
      const engine::UILineInfo* line = GetLineInfo(i, lines);
      if (!line) continue;
      const float h = static_cast<float>(line->height);
      const engine::UICharInfo& c = chars[static_cast<size_t>(i)];
      // cursorPos.y is the top edge, and the box reaches one line height down from it: y -10 with
      // height 20 covers -30 to -10. Using the line's height makes low letters as easy to hit as
      // tall ones.
      const engine::Rect box{sx * c.cursorPos.x, sy * c.cursorPos.y - sy * h, sx * c.charWidth, sy * h};
      if (box.Contains(local)) {
        link = l;
        charIndex = i;
        return true;
      }
    }
  }
  return false;
}

// The character is filled in only when the index lies inside the host's text; otherwise _c keeps
// its initial value.
TagLinkSupport::HyperClickEventData TagLinkSupport::EventData(const LinkPtr& link, int charIndex) {
  HyperClickEventData d;
  d._linkInfo = link;
  if (engine::UIText* text = hostText();
      text && charIndex >= 0 && static_cast<size_t>(charIndex) < text->text().size())
    d._c = text->text()[static_cast<size_t>(charIndex)];
  return d;
}

void TagLinkSupport::OnPointerDown(engine::PointerData& data) {
  LinkPtr link;
  int i = 0;
  if (!TryTouchHyperlink(data, link, i)) return;
  // Remembered so that OnPointerClick can require press and click to fall on the same link.
  _pressedLink = link;
  onDown.Invoke(EventData(link, i));
}

void TagLinkSupport::OnPointerUp(engine::PointerData& data) {
  LinkPtr link;
  int i = 0;
  // Reports the link under the pointer at release, whether or not the press began there.
  if (!TryTouchHyperlink(data, link, i)) return;
  onUp.Invoke(EventData(link, i));
}

void TagLinkSupport::OnPointerClick(engine::PointerData& data) {
  LinkPtr link;
  int i = 0;
  // Links are compared by identity, not by url. OnTagLayout creates a new record on each call, so
  // a press on an older record does not match a newer one for the same tag.
  if (!TryTouchHyperlink(data, link, i) || link != _pressedLink) return;
  // Reset before the handlers run, so they already see no pressed link; the local pointer keeps
  // the record alive for the event.
  _pressedLink = nullptr;
  onClick.Invoke(EventData(link, i));
}

void TagLinkSupport::OnDestroy() {
  UnregisterLayoutBegin();
  for (HyperTouchEvent* e : {&onDown, &onUp, &onClick}) {
    // Listeners added at run time and persistent calls are held separately, so both have to be
    // emptied.
    e->RemoveAllListeners();
    e->SetPersistentCalls({});
  }
}

// ---- countdowns ----

engine::TextLayout& TagTimeCountSupport::textGenerator() {
  static engine::TextLayout generator;
  return generator;
}

void TagTimeCountSupport::OnCreate() {
  engine::Ref<engine::UIText> text(hostText());
  engine::Ref<TagTimeCountSupport> self(this);
  RegisterWith(
      u"TimeCount", [text](TagInfo& tag) { return CountFormat(tag, text.get()); },
      [self](TagInfo& tag, engine::Vector2 position) {
        if (TagTimeCountSupport* s = self.get()) s->OnTagLayout(tag, position);
      });
}

std::u16string TagTimeCountSupport::CountFormat(TagInfo& tag, const engine::UIText* host) {
  float h = tag.height();
  if (h == 0 && host) h = MeasureHeight(textGenerator(), *host, kTimeSample);
  float w = tag.width();
  // Without a width the room is that of the time sample in the host's font, so a countdown does
  // not shift the text as its digits change.
  if (w == 0 && host) w = MeasureWidth(textGenerator(), *host, kTimeSample);
  return Placeholder(tag, h, w);
}

void TagTimeCountSupport::OnTagLayout(TagInfo& tag, engine::Vector2 position) {
  if (!tag.tagValue) {
    VQDebug::LogError("targetTime needed for <TimeCount>");
    return;
  }
  engine::UIText* host = hostText();
  // Declared outside the try block so that the handler can destroy a half-built object.
  engine::SceneObject* o = nullptr;
  // Number parsing throws on bad parameters. Catching here confines the failure to this one tag,
  // and the layout of the others can go on.
  try {
    float h = tag.height();
    float w = tag.width();
    const std::u16string* fontSizeText = tag.GetValue(u"fontSize");
    const int fontSize =
        fontSizeText ? ParseWholeNumber(*fontSizeText, "fontSize") : (host ? host->fontSize() : 14);
    // All text is parsed before the object is created, so a malformed number leaves nothing to
    // clean up.
    const double target = ParseNumber(*tag.tagValue, "targetTime");

    o = engine::SceneObject::Create("TimeCount");
    engine::UIRect* rect = o->AddComponent<engine::UIRect>();
    engine::UIText* text = o->AddComponent<engine::UIText>();
    if (host) text->set_font(host->font());
    text->set_fontSize(fontSize);
    text->set_alignment(engine::TextAnchor::LowerLeft);
    UITimeCounter* counter = o->AddComponent<UITimeCounter>();
    // Measured on the new text and not on the host, so the font and the tag's own fontSize have to
    // be set before this.
    if (h == 0) h = MeasureHeight(textGenerator(), *text, kTimeSample);
    if (w == 0) w = MeasureWidth(textGenerator(), *text, kTimeSample);
    rect->set_sizeDelta({w, h});
    // The clock is cut down to whole seconds, as 5999 ms becomes 5. The target is therefore in
    // Unix seconds.
    const double now = std::floor(static_cast<double>(engine::WallClock::Get().unixMilliseconds()) / 1000.0);
    // The subtraction is done in double, since a float cannot hold present-day Unix seconds
    // exactly. Only the much smaller remainder is narrowed: 1000090 - 1000000 gives 90.
    counter->set_totalTime(static_cast<float>(target - now));
    counter->Begin();
    o->transform()->SetParent(transform(), false);
    rect->set_pivot({0, 0});
    o->transform()->set_localScale({1, 1, 1});
    o->transform()->set_localPosition({position.x, position.y, 0});
    // Recorded as the last step, so an earlier failure leaves no entry for an object that the
    // handler destroys.
    _timeCounterMap[&tag] = engine::Ref<UITimeCounter>(counter);
  } catch (...) {
    engine::Console::CurrentException(this);
    if (o) engine::Destroy(o);
  }
}

void TagTimeCountSupport::DestroyAllTimeCounters() {
  // Destroys the whole object that was created for the tag, not just its counter component.
  for (auto& [tag, counter] : _timeCounterMap)
    if (UITimeCounter* c = counter.get()) engine::Destroy(c->sceneObject());
  _timeCounterMap.clear();
}

void TagTimeCountSupport::OnDestroy() {
  UnregisterLayoutBegin();
  DestroyAllTimeCounters();
}

namespace {
// Constructed during static initialization, whose order across source files is not fixed, so the
// lambda should not depend on globals defined elsewhere. The three link events are the only fields
// registered here.
const engine::Registrar kRegister([] {
  engine::Register<TagImageSupport>("TagImageSupport");
  engine::Register<TagLinkSupport>("TagLinkSupport")
      .Field("onDown", &TagLinkSupport::onDown)
      .Field("onUp", &TagLinkSupport::onUp)
      .Field("onClick", &TagLinkSupport::onClick);
  engine::Register<TagTimeCountSupport>("TagTimeCountSupport");
  engine::Register<TagDataSupport>("TagDataSupport");
});
}  // namespace

}  // namespace VelqoUI
