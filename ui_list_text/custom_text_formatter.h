#pragma once
// The formatters of the tag markup by tag name. Formatting parses a text, drops the tags that have
// no formatter (their children take their place), and replaces each remaining tag by its
// formatters' outputs followed by its content, formatted the same way.
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui_list_text/tag_generator.h"

namespace VelqoUI {

class CustomTextFormatter {
 public:
  using TagFormatter = std::function<std::u16string(TagInfo&)>;

  // Appends a formatter to the name's list; a name's formatters run in the order added.
  void AddTagFormatter(std::u16string tagName, TagFormatter formatter);
  bool HasFormatter(std::u16string_view tagName) const;

  // The formatted text; the remaining top-level tags are appended to outTags when given. A text
  // with no remaining tag comes back unchanged. Markup errors propagate.
  std::u16string Format(std::u16string_view text, TagGenerator::TagList* outTags = nullptr);

  // "<quad size=H width=W/>" from the tag's width and height ("" when the height is not above 0).
  static std::u16string QuadGenerater(const TagInfo& tag);

  // Looked up by a view of the name, without making a string; names are short.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view s) const {
      size_t h = 14695981039346656037ull;
      for (char16_t c : s) h = (h ^ c) * 1099511628211ull;
      return h;
    }
  };
  std::unordered_map<std::u16string, std::vector<TagFormatter>, NameHash, std::equal_to<>> _formatters;

 private:
  const std::vector<TagFormatter>* FormattersOf(std::u16string_view name) const;
  void DropUnformatted(TagGenerator::TagList& tags) const;
  void Build(std::u16string_view text, TagGenerator::TagList& tags, std::u16string& out) const;
};

}  // namespace VelqoUI
