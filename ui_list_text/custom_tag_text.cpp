/*
 * Keeps a source text with markup apart from the text its element shows, and links the two through
 * a pair of dirty flags. Setters, size changes and the element's own layout notice only raise
 * flags; the work waits for the late update, where formatting comes before layout because it
 * produces the tag list that layout walks. Mesh rebuilds read the same list to find the
 * placeholder glyphs.
 */
#include "ui_list_text/custom_tag_text.h"

#include "engine/base/scene_object.h"
#include "engine/base/utf.h"
#include "engine/canvas/rect.h"
#include "engine/platform/app.h"
#include "engine/scene/registry.h"

namespace VelqoUI {

void CustomTagText::SetText(std::u16string value) {
  if (value == _text) return;
  _text = std::move(value);
  _textDirty = true;
  _layoutDirty = true;
}

void CustomTagText::SetText(const std::string& utf8) { SetText(engine::Utf8ToUtf16(utf8)); }

void CustomTagText::AddTagFormatter(std::u16string tagName, CustomTextFormatter::TagFormatter formatter) {
  _textFormatter.AddTagFormatter(std::move(tagName), std::move(formatter));
}

void CustomTagText::RegOnTagLayout(std::u16string tagName, TagLayouter callback) {
  // Checked first because emplace would silently keep the old callback and drop the new one.
  if (_tagLayouter.contains(tagName)) throw DuplicateKeyError(tagName);
  _tagLayouter.emplace(std::move(tagName), std::move(callback));
}

engine::UIText* CustomTagText::uiText() {
  if (!_uiText) _uiText = engine::Ref<engine::UIText>(GetComponent<engine::UIText>());
  return _uiText.get();
}

void CustomTagText::OnEnable() {
  UIMeshEffect::OnEnable();
  engine::UIText* text = uiText();
  // A non-zero id means a listener is already in place, so enabling again does not register a
  // second one.
  if (!text || layoutListener_) return;
  engine::Ref<CustomTagText> self(this);
  layoutListener_ = text->RegisterDirtyLayoutCallback([self] {
    if (CustomTagText* c = self.get()) {
      c->_textDirty = true;
      c->_layoutDirty = true;
    }
  });
  // Remembers which element holds the listener, so that OnDisable unregisters from that very one
  // and not from whatever uiText() finds by then.
  listenedText_ = engine::Ref<engine::UIText>(text);
}

void CustomTagText::OnDisable() {
  if (engine::UIText* text = listenedText_.get(); text && layoutListener_)
    text->UnregisterDirtyLayoutCallback(layoutListener_);
  layoutListener_ = 0;
  listenedText_ = {};
  UIMeshEffect::OnDisable();
}

void CustomTagText::OnDestroy() { _tags.clear(); }

void CustomTagText::OnRectSizeChanged() { _layoutDirty = true; }

void CustomTagText::OnLateUpdate() {
  // Flags raised outside play stay up and are served by the first late update in play.
  if (!engine::Application::Get().isPlaying()) return;
  engine::UIText* text = uiText();
  if (!text) return;
  engine::Ref<engine::UIText> keep(text);
  if (_textDirty) FormatStep(*text);
  // Formatters and the text change run outside code, so the element is checked again before layout
  // uses it.
  if (_layoutDirty && keep) LayoutStep(*text);
}

// A markup error leaves the shown text, the tags and the text flag as they were, so the step is
// tried again next frame; the error reaches the frame's handler.
void CustomTagText::FormatStep(engine::UIText& text) {
  TagGenerator::TagList tags;
  std::u16string formatted = _textFormatter.Format(_text, &tags);
  _tags = std::move(tags);
  text.set_text(std::move(formatted));  // raises the flags again through the notice
  // Must follow set_text: its notice raises the text flag again, and clearing earlier would format
  // anew every frame. The layout flag stays up, so layout follows in the same frame.
  _textDirty = false;
}

void CustomTagText::LayoutStep(engine::UIText& text) {
  engine::Ref<CustomTagText> self(this);
  onLayoutBegin_.Invoke();
  // Listeners may destroy this component; from here on members are touched only while the
  // reference still holds.
  if (!self) return;
  const engine::UIRect* r = text.rectTransform();
  const engine::Rect rc = r ? r->rect() : engine::Rect{};
  engine::TextLayout& generator = text.cachedTextGenerator();
  generator.Populate(text.text(), text.GetGenerationSettings({rc.width, rc.height}));
  const float ppu = text.pixelsPerUnit();
  for (size_t i = 0; i < _tags.size(); ++i) {
    TagInfo& tag = *_tags[i];
    const int count = generator.characterCount();
    // Ends the whole pass, whereas a tag without a callback is merely skipped.
    if (tag.formatedPositionIndex < 0 || tag.formatedPositionIndex >= count) break;
    const engine::Vector2 cursor =
        generator.characters()[static_cast<size_t>(tag.formatedPositionIndex)].cursorPos;
    auto it = _tagLayouter.find(tag.tagName);
    if (it == _tagLayouter.end()) continue;
    TagLayouter callback = it->second;  // the callback may register others
    // Cursor positions are in pixels and are handed on in canvas units: x = 50 at 2 pixels per
    // unit arrives as 25.
    callback(tag, {cursor.x / ppu, cursor.y / ppu});
    if (!self) return;
  }
  _layoutDirty = false;
}

void CustomTagText::ModifyMesh(engine::VertexHelper& vh) {
  const int vertices = vh.currentVertCount();
  const int indices = vh.currentIndexCount();
  // Six indices draw one glyph, so 40 vertices with 60 indices give 4 vertices per glyph, and 60
  // with 60 give 6.
  const int perChar = indices > 0 ? 6 * vertices / indices : 0;
  engine::UIText* text = uiText();
  if (!text || perChar <= 0) return;
  const int visible = text->cachedTextGenerator().characterCountVisible();
  if (visible <= 0) return;
  // Counts how often the whole text occurs in the mesh: 80 vertices for 10 visible glyphs of 4
  // make 2 copies. In the second copy the glyph at position 3 then starts at vertex 3 * 4 + 1 * 10
  // * 4 = 52.
  const int copies = vertices / (visible * perChar);
  engine::UIVertex v;
  for (const auto& tag : _tags) {
    if (tag->formatedPositionIndex < 0 || !tag->quad) continue;
    for (int c = 0; c < copies; ++c) {
      const int first = tag->formatedPositionIndex * perChar + c * visible * perChar;
      for (int k = 0; k < perChar && first + k < vertices; ++k) {
        vh.PopulateUIVertex(v, first + k);
        v.uv0 = {0, 0};
        vh.SetUIVertex(v, first + k);
      }
    }
  }
}

namespace {
const engine::Registrar kRegister([] {
  // The _text property writes through SetText, so a loaded value raises the flags too; the cast
  // picks the UTF-8 overload.
  engine::Register<CustomTagText>("CustomTagText")
      .Base<engine::UIMeshEffect>()
      .Property<std::string>(
          "_text", [](const CustomTagText& c) { return engine::Utf16ToUtf8(c._text); },
          [](CustomTagText& c, std::string v) { c.SetText(v); })
      .Method("SetText", static_cast<void (CustomTagText::*)(const std::string&)>(&CustomTagText::SetText));
});
}  // namespace

}  // namespace VelqoUI
