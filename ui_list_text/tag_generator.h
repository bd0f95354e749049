#pragma once
// The tag markup parser: `<Name=value k=v>content</Name>` and `<Name=value k=v/>`, nested, into a
// tree of tag records. Every index counts UTF-16 code units. The parser keeps its own stack, so the
// depth of the machine stack does not grow with the number of tags.
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace VelqoUI {

// Malformed markup.
class TagMarkupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// An opening tag without a later ">" or "/>", or a parameter value that never ends.
class TagFormatError : public TagMarkupError {
 public:
  using TagMarkupError::TagMarkupError;
};
// A tag with content and no closing tag.
class TagEndNotFoundError : public TagMarkupError {
 public:
  using TagMarkupError::TagMarkupError;
};
// A closing tag whose name is not the open tag's.
class TagNameMismatchError : public TagMarkupError {
 public:
  using TagMarkupError::TagMarkupError;
};
// A key given twice in one map (a tag's parameters, the layout callbacks).
class DuplicateKeyError : public TagMarkupError {
 public:
  explicit DuplicateKeyError(std::u16string_view key);
};

class TagGenerator {
 public:
  class TagInfo;
  using TagList = std::vector<std::unique_ptr<TagInfo>>;

  // One parsed tag, owned by the list or the parent that holds it.
  class TagInfo {
   public:
    TagInfo() = default;
    TagInfo(const TagInfo&) = delete;
    TagInfo& operator=(const TagInfo&) = delete;
    // Frees deep subtrees without recursion.
    ~TagInfo();

    std::u16string tagName;
    std::optional<std::u16string> tagValue;
    int localStartCharIndex = 0;
    int length = 0;
    int contentOffset = 0;
    std::optional<std::u16string> content;
    std::u16string formatedContent;
    int formatedPositionIndex = -1;
    bool quad = false;
    TagList subTags;
    std::map<std::u16string, std::u16string, std::less<>> parameters;
    TagInfo* _parent = nullptr;
    bool isEnd = false;

    TagInfo* parent() const { return _parent; }
    // Index of the tag's "<" in the whole text.
    int globalCharIndex() const;
    // Takes ownership of the child and sets its parent.
    void AddChild(std::unique_ptr<TagInfo> child);
    // Removes the child and hands it back (none when it is not a child), its parent cleared.
    std::unique_ptr<TagInfo> RemoveChild(TagInfo* child);

    const std::u16string* GetValue(std::u16string_view key) const;
    const std::u16string* TryGet(std::u16string_view key) const { return GetValue(key); }
    void SetValue(std::u16string_view key, std::u16string value);

    std::u16string text() const;
    void set_text(std::u16string value) { SetValue(u"text", std::move(value)); }
    float width() const { return Number(u"width"); }
    void set_width(float v) { SetNumber(u"width", v); }
    float height() const { return Number(u"height"); }
    void set_height(float v) { SetNumber(u"height", v); }

   private:
    float Number(std::u16string_view key) const;
    void SetNumber(std::u16string_view key, float v);
  };

  // Parses the text into the top-level list of this generator and returns it; malformed markup
  // throws a TagMarkupError.
  TagList& FetchTagsV2(std::u16string_view text);
  // Parses into the given list, catching markup errors; whether the list holds a tag afterwards
  // (tags recorded before an error stay).
  bool FetchTagsV2(std::u16string_view text, TagList& tags);

  // Letters, digits and the underscore, by Unicode's properties.
  static bool IsWordChar(char16_t c) {
    if (c < 0x80)
      return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
    return IsWordCharBeyondAscii(c);
  }
  // "+" is a space, "%xx" a byte; the bytes are read as UTF-8.
  static std::u16string UrlUnescape(std::u16string_view value);

  TagList _resutTags;

 private:
  static bool IsWordCharBeyondAscii(char16_t c);
  static void Parse(std::u16string_view text, TagList& top);
};

using TagInfo = TagGenerator::TagInfo;

}  // namespace VelqoUI
