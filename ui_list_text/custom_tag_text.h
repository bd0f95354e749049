#pragma once
// A mesh effect beside a text element that shows a tagged text: once per frame, after all per-frame
// work and while the application plays, it formats the source text into the element when the text
// changed, then runs the layout callbacks of the top-level tags when the layout changed; at each
// mesh rebuild it blanks the texture of the placeholder glyphs.
#include <functional>
#include <string>
#include <unordered_map>

#include "engine/canvas/graphic.h"
#include "engine/canvas/image.h"
#include "ui_list_text/custom_text_formatter.h"

namespace VelqoUI {

class CustomTagText : public engine::UIMeshEffect {
 public:
  using TagLayouter = std::function<void(TagInfo&, engine::Vector2)>;

  const std::u16string& text() const { return _text; }
  void set_text(std::u16string value) { SetText(std::move(value)); }
  // Another text is stored and marks the text and the layout dirty.
  void SetText(std::u16string value);
  // The same from UTF-8 (designer events).
  void SetText(const std::string& utf8);

  void AddTagFormatter(std::u16string tagName, CustomTextFormatter::TagFormatter formatter);
  // One callback per tag name; a second one is refused with a DuplicateKeyError.
  void RegOnTagLayout(std::u16string tagName, TagLayouter callback);
  engine::Event<>& onLayoutBegin() { return onLayoutBegin_; }
  bool isCharVisible(int /*charIndex*/) const { return true; }

  const TagGenerator::TagList& tags() const { return _tags; }
  bool textDirty() const { return _textDirty; }
  bool layoutDirty() const { return _layoutDirty; }

  void ModifyMesh(engine::VertexHelper& vh) override;

  TagGenerator::TagList _tags;
  bool _layoutDirty = false;
  bool _textDirty = false;
  std::u16string _text;
  engine::Ref<engine::UIText> _uiText;
  std::unordered_map<std::u16string, TagLayouter> _tagLayouter;
  CustomTextFormatter _textFormatter;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void OnRectSizeChanged() override;
  void OnLateUpdate() override;
  void OnDestroy() override;

 private:
  engine::UIText* uiText();
  void FormatStep(engine::UIText& text);
  void LayoutStep(engine::UIText& text);

  engine::Event<> onLayoutBegin_;
  engine::ListenerId layoutListener_ = 0;
  engine::Ref<engine::UIText> listenedText_;
};

}  // namespace VelqoUI
