#include "ui_list_text/custom_text_formatter.h"

#include <fmt/format.h>

#include <boost/container/small_vector.hpp>

#include <algorithm>

namespace VelqoUI {

void CustomTextFormatter::AddTagFormatter(std::u16string tagName, TagFormatter formatter) {
  _formatters[std::move(tagName)].push_back(std::move(formatter));
}

const std::vector<CustomTextFormatter::TagFormatter>* CustomTextFormatter::FormattersOf(
    std::u16string_view name) const {
  if (_formatters.empty()) return nullptr;
  auto it = _formatters.find(name);
  return it == _formatters.end() ? nullptr : &it->second;
}

bool CustomTextFormatter::HasFormatter(std::u16string_view tagName) const {
  return FormattersOf(tagName) != nullptr;
}

// Walks the list by index; a tag without a formatter gives its place to its children (counted in
// the text that held it), which are examined in turn. Kept tags have their children filtered too.
void CustomTextFormatter::DropUnformatted(TagGenerator::TagList& list) const {
  boost::container::small_vector<TagGenerator::TagList*, 8> pending{&list};
  while (!pending.empty()) {
    TagGenerator::TagList& tags = *pending.back();
    pending.pop_back();
    for (size_t i = 0; i < tags.size();) {
      TagInfo& t = *tags[i];
      if (FormattersOf(t.tagName)) {
        if (!t.subTags.empty()) pending.push_back(&t.subTags);
        ++i;
        continue;
      }
      std::unique_ptr<TagInfo> removed = std::move(tags[i]);
      TagGenerator::TagList children = std::move(removed->subTags);
      removed->subTags.clear();
      for (auto& c : children) {
        c->localStartCharIndex += removed->localStartCharIndex + removed->contentOffset;
        c->_parent = removed->_parent;
      }
      tags.erase(tags.begin() + static_cast<std::ptrdiff_t>(i));
      tags.insert(tags.begin() + static_cast<std::ptrdiff_t>(i), std::make_move_iterator(children.begin()),
                  std::make_move_iterator(children.end()));
    }
  }
}

// Writes the formatted text into out: the text between tags as it is, and for each tag its
// formatters' outputs, then its content formatted with its children. A child's position counts in
// its parent's formatted content.
void CustomTextFormatter::Build(std::u16string_view text, TagGenerator::TagList& tags,
                                std::u16string& out) const {
  struct Frame {
    std::u16string_view text;
    TagGenerator::TagList* tags;
    size_t next = 0;
    size_t cursor = 0;
    size_t base = 0;           // where this text's output begins
    TagInfo* owner = nullptr;  // the tag whose content this is
    size_t ownerStart = 0;     // where the owner's output begins
  };
  boost::container::small_vector<Frame, 8> stack;
  stack.push_back({text, &tags, 0, 0, out.size(), nullptr, 0});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.tags->size()) {
      if (f.cursor < f.text.size()) out.append(f.text.substr(f.cursor));
      if (f.owner) f.owner->formatedContent.assign(out, f.ownerStart);
      stack.pop_back();
      continue;
    }
    TagInfo& t = *(*f.tags)[f.next++];
    const size_t start = std::min(static_cast<size_t>(std::max(t.localStartCharIndex, 0)), f.text.size());
    if (start > f.cursor) out.append(f.text.substr(f.cursor, start - f.cursor));
    t.formatedPositionIndex = static_cast<int>(out.size() - f.base);
    const size_t tagStart = out.size();
    if (const auto* formatters = FormattersOf(t.tagName))
      for (const TagFormatter& fn : *formatters) out += fn(t);
    f.cursor = std::max(f.cursor, start + static_cast<size_t>(std::max(t.length, 0)));
    if (t.content && !t.content->empty()) {
      // f may move when the stack grows; nothing below uses it.
      stack.push_back({*t.content, &t.subTags, 0, 0, out.size(), &t, tagStart});
    } else {
      t.formatedContent.assign(out, tagStart);
    }
  }
}

std::u16string CustomTextFormatter::Format(std::u16string_view text, TagGenerator::TagList* outTags) {
  TagGenerator generator;
  TagGenerator::TagList& tags = generator.FetchTagsV2(text);
  DropUnformatted(tags);
  if (tags.empty()) return std::u16string(text);
  std::u16string out;
  out.reserve(text.size());
  Build(text, tags, out);
  if (outTags)
    outTags->insert(outTags->end(), std::make_move_iterator(tags.begin()),
                    std::make_move_iterator(tags.end()));
  return out;
}

std::u16string CustomTextFormatter::QuadGenerater(const TagInfo& tag) {
  const float height = tag.height();
  if (!(height > 0)) return {};
  float ratio = tag.width() / height;
  if (!(ratio > 0)) ratio = 1;
  // The general form of a single-precision number: at most 7 significant digits.
  const std::string s = fmt::format("<quad size={:.7G} width={:.7G}/>", static_cast<double>(height),
                                    static_cast<double>(ratio));
  return std::u16string(s.begin(), s.end());
}

}  // namespace VelqoUI
