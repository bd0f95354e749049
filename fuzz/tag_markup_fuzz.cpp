// Tagged UI texts (chat lines, mails, localised texts) through the markup parser and the formatter:
// the input is UTF-8 text. A parse either fails with one of the markup errors or gives tags whose
// spans lie inside the text; the formatted text places every kept tag inside itself.
#include <cstdio>
#include <cstdlib>

#include "engine/base/utf.h"
#include "fuzz/fuzz_support.h"
#include "ui_list_text/custom_text_formatter.h"
#include "ui_list_text/tag_generator.h"

namespace {

using VelqoUI::TagGenerator;
using VelqoUI::TagInfo;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "tag_markup: %s\n", what);
    std::abort();
  }
}

// Every tag's span lies inside the text that holds it; walked without recursion.
void CheckSpans(const TagGenerator::TagList& tags, size_t textSize) {
  struct Item {
    const TagGenerator::TagList* list;
    size_t size;
  };
  std::vector<Item> pending{{&tags, textSize}};
  while (!pending.empty()) {
    Item it = pending.back();
    pending.pop_back();
    for (const auto& t : *it.list) {
      Check(t->localStartCharIndex >= 0 && t->length > 0 && t->contentOffset > 0, "a negative span");
      Check(static_cast<size_t>(t->localStartCharIndex) + static_cast<size_t>(t->length) <= it.size,
            "a tag past the end of its text");
      Check(t->contentOffset <= t->length || !t->content, "content before the tag's end");
      if (t->content) pending.push_back({&t->subTags, t->content->size()});
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velqo::fuzz::Input in(data, size);
  const std::u16string text = engine::Utf8ToUtf16(in.Rest());

  TagGenerator generator;
  TagGenerator::TagList tags;
  const bool any = generator.FetchTagsV2(text, tags);
  Check(any == !tags.empty(), "the result does not say whether tags were recorded");

  bool parsed = true;
  try {
    TagGenerator strict;
    CheckSpans(strict.FetchTagsV2(text), text.size());
  } catch (const VelqoUI::TagMarkupError&) {
    parsed = false;
  }

  VelqoUI::CustomTextFormatter formatter;
  formatter.AddTagFormatter(u"Image", [](TagInfo& t) {
    t.quad = true;
    return std::u16string(u"<quad size=10 width=1/>");
  });
  formatter.AddTagFormatter(
      u"Link", [](TagInfo& t) { return t.content ? std::u16string() : t.tagValue.value_or(u""); });
  try {
    TagGenerator::TagList kept;
    const std::u16string out = formatter.Format(text, &kept);
    Check(parsed, "the formatter accepted a text the parser refused");
    for (const auto& t : kept) {
      Check(t->formatedPositionIndex >= 0, "a kept tag without a position");
      Check(static_cast<size_t>(t->formatedPositionIndex) + t->formatedContent.size() <= out.size(),
            "a kept tag past the end of the output");
      Check(out.compare(static_cast<size_t>(t->formatedPositionIndex), t->formatedContent.size(),
                        t->formatedContent) == 0,
            "a tag's output is not where its position says");
    }
    if (kept.empty()) Check(out == text, "a text without kept tags changed");
  } catch (const VelqoUI::TagMarkupError&) {
    Check(!parsed, "the formatter refused a text the parser accepted");
  }
  return 0;
}
