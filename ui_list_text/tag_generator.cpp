/*
 * Turns tag markup into a tree of TagInfo records in one forward pass. Parse drives it: with no
 * tag open it looks for the next opening tag, and inside a tag it takes the next opening or
 * closing tag, whichever starts first. ReadParameters fills in the key and value pairs, and a
 * closing tag completes the innermost open record. Records join the tree before their end is
 * known, so an error can leave incomplete ones behind. Child positions are stored relative to the
 * parent's content, and globalCharIndex adds them up again.
 */
#include "ui_list_text/tag_generator.h"

#include <unicode/uchar.h>

#include <boost/container/small_vector.hpp>
#include <charconv>
#include <cmath>

#include "engine/base/utf.h"

namespace VelqoUI {

namespace {

std::string Utf8(std::u16string_view s) { return engine::Utf16ToUtf8(s); }

// "<" name ("=" value)?: the opening pattern; value is a run of characters other than "/", ">"
// and space.
struct OpenMatch {
  size_t start = 0, end = 0;
  size_t nameEnd = 0;
  size_t valueStart = 0;  // == end when there is no value
  bool hasValue = false;
};

// Returns i itself when no word character stands there, which ReadParameters uses to detect a
// missing key. Units are tested one by one, so characters stored as surrogate pairs end the run.
size_t WordRun(std::u16string_view t, size_t i) {
  while (i < t.size() && TagGenerator::IsWordChar(t[i])) ++i;
  return i;
}

// The opening pattern at exactly position i.
bool OpenAt(std::u16string_view t, size_t i, OpenMatch& m) {
  // Reads t[i] unchecked, so i must lie inside the text; both callers pass a position that find
  // returned.
  if (t[i] != u'<' || i + 1 >= t.size() || !TagGenerator::IsWordChar(t[i + 1])) return false;
  m.start = i;
  m.nameEnd = WordRun(t, i + 1);
  m.end = m.nameEnd;
  m.hasValue = false;
  if (m.nameEnd < t.size() && t[m.nameEnd] == u'=') {
    size_t v = m.nameEnd + 1;
    while (v < t.size() && t[v] != u'/' && t[v] != u'>' && t[v] != u' ') ++v;
    // An "=" with nothing after it is no value: for "<a=>" end stays at the "=", and Parse later
    // skips it on the way to ">". A "/" also ends the value, so a slash inside one has to be
    // written %2F.
    if (v > m.nameEnd + 1) {
      m.hasValue = true;
      m.valueStart = m.nameEnd + 1;
      m.end = v;
    }
  }
  return true;
}

// A "<" that opens no tag is passed over as plain text, and so is a closing tag, since "/" is no
// word character.
bool FindOpen(std::u16string_view t, size_t from, OpenMatch& m) {
  for (size_t i = t.find(u'<', from); i != std::u16string_view::npos; i = t.find(u'<', i + 1))
    if (OpenAt(t, i, m)) return true;
  return false;
}

// The nested search: an opening tag or a closing tag "</" word ">", whichever begins first.
struct NestedMatch {
  bool closing = false;
  OpenMatch open;
  size_t start = 0, nameStart = 0, nameEnd = 0, end = 0;  // closing tag
};

bool FindNested(std::u16string_view t, size_t from, NestedMatch& m) {
  for (size_t i = t.find(u'<', from); i != std::u16string_view::npos; i = t.find(u'<', i + 1)) {
    if (OpenAt(t, i, m.open)) {
      m.closing = false;
      return true;
    }
    // The ">" must follow the name directly: "</b >" is not a closing tag and stays part of the
    // content.
    if (i + 2 < t.size() && t[i + 1] == u'/' && TagGenerator::IsWordChar(t[i + 2])) {
      const size_t e = WordRun(t, i + 2);
      if (e < t.size() && t[e] == u'>') {
        m.closing = true;
        m.start = i;
        m.nameStart = i + 2;
        m.nameEnd = e;
        m.end = e + 1;
        return true;
      }
    }
  }
  return false;
}

[[noreturn]] void FormatError(std::u16string_view text) {
  throw TagFormatError("Formate error:" + Utf8(text));
}

bool IsTrimmed(char16_t c) { return c == u' ' || c == u'"'; }

// Reads "key=value" pairs from p; returns where they end.
size_t ReadParameters(std::u16string_view t, size_t p, TagInfo& tag) {
  for (;;) {
    size_t k = p;
    while (k < t.size() && t[k] == u' ') ++k;
    const size_t keyEnd = WordRun(t, k);
    // Returning p rather than k leaves the spaces unread; Parse skips them while looking for the
    // end of the tag.
    if (keyEnd == k || keyEnd >= t.size() || t[keyEnd] != u'=') return p;
    // The value: quotes toggle; outside them a space, ">" or "/>" ends it.
    size_t v = keyEnd + 1;
    bool quoted = false;
    for (;; ++v) {
      // An unclosed quote ends here too, because inside quotes neither a space nor ">" stops the
      // value.
      if (v >= t.size()) FormatError(t);  // runs to the end of the text
      const char16_t c = t[v];
      if (c == u'"') {
        quoted = !quoted;
        continue;
      }
      if (quoted) continue;
      // A lone "/" belongs to the value, unlike in the tag's own value: "src=a/b/>" gives "a/b".
      if (c == u' ' || c == u'>' || (c == u'/' && v + 1 < t.size() && t[v + 1] == u'>')) break;
    }
    // Trimming removes quotes and spaces from both ends, even spaces that were inside the quotes.
    // Quotes in the middle stay.
    size_t a = keyEnd + 1, b = v;
    while (a < b && IsTrimmed(t[a])) ++a;
    while (b > a && IsTrimmed(t[b - 1])) --b;
    std::u16string_view key = t.substr(k, keyEnd - k);
    if (!tag.parameters.emplace(std::u16string(key), std::u16string(t.substr(a, b - a))).second)
      throw DuplicateKeyError(key);
    p = v;
  }
}

}  // namespace

DuplicateKeyError::DuplicateKeyError(std::u16string_view key)
    : TagMarkupError("An item with the same key has already been added. Key: " + Utf8(key)) {}

// ---- TagInfo ----

TagInfo::~TagInfo() {
  // Move grandchildren up into one pending list so that no destructor recurses.
  TagList pending = std::move(subTags);
  while (!pending.empty()) {
    std::unique_ptr<TagInfo> t = std::move(pending.back());
    pending.pop_back();
    for (auto& c : t->subTags) pending.push_back(std::move(c));
    // The moves leave null pointers in the list. Without this clear, the destructor of t would
    // queue them and then dereference null.
    t->subTags.clear();
  }
}

// Each ancestor adds its own start plus the length of its opening tag. In "ab<A>x<B/></A>" B has
// local index 1, and A adds 2 + 3, which gives 6.
int TagInfo::globalCharIndex() const {
  int index = localStartCharIndex;
  for (const TagInfo* p = _parent; p; p = p->_parent) index += p->localStartCharIndex + p->contentOffset;
  return index;
}

void TagInfo::AddChild(std::unique_ptr<TagInfo> child) {
  child->_parent = this;
  subTags.push_back(std::move(child));
}

std::unique_ptr<TagInfo> TagInfo::RemoveChild(TagInfo* child) {
  for (auto it = subTags.begin(); it != subTags.end(); ++it) {
    if (it->get() != child) continue;
    std::unique_ptr<TagInfo> out = std::move(*it);
    // The pointer has been moved out first, so erasing destroys only an empty slot. The iterator
    // is invalid afterwards, which is why the loop ends here.
    subTags.erase(it);
    out->_parent = nullptr;
    return out;
  }
  return nullptr;
}

// The pointer refers to the string inside the map; a later SetValue on the same key changes what
// it points at.
const std::u16string* TagInfo::GetValue(std::u16string_view key) const {
  auto it = parameters.find(key);
  return it == parameters.end() ? nullptr : &it->second;
}

void TagInfo::SetValue(std::u16string_view key, std::u16string value) {
  auto it = parameters.find(key);
  if (it == parameters.end())
    parameters.emplace(std::u16string(key), std::move(value));
  else
    it->second = std::move(value);
}

std::u16string TagInfo::text() const {
  const std::u16string* v = GetValue(u"text");
  return v ? *v : std::u16string();
}

float TagInfo::Number(std::u16string_view key) const {
  const std::u16string* v = GetValue(key);
  // A missing parameter reads as 0, so callers cannot tell it from an explicit "0".
  if (!v) return 0;
  const std::string s = Utf8(*v);
  float out = 0;
  const char* first = s.data();
  // std::from_chars does not accept a leading plus sign.
  if (!s.empty() && s[0] == '+') ++first;
  auto [end, ec] = std::from_chars(first, s.data() + s.size(), out);
  // The whole text has to be used up, so "12px" is refused. The exception is no TagMarkupError,
  // and handlers for markup errors do not catch it.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty())
    throw std::invalid_argument("Tag parameter '" + Utf8(key) + "' is not a number: '" + s + "'");
  return out;
}

void TagInfo::SetNumber(std::u16string_view key, float v) {
  char buf[32];
  // Writes the shortest text that reads back as the same float, which fits easily in 32
  // characters, so ec is not examined.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::u16string s(buf, end);  // ASCII
  SetValue(key, std::move(s));
}

// ---- TagGenerator ----

bool TagGenerator::IsWordCharBeyondAscii(char16_t c) { return u_isalpha(c) || u_isdigit(c); }

namespace {
int Hex(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}
// Expects a "%" at i. One without two hex digits after it is no escape and stays in the result as
// it is.
bool EscapeAt(std::u16string_view v, size_t i) {
  return i + 2 < v.size() && Hex(v[i + 1]) >= 0 && Hex(v[i + 2]) >= 0;
}
}  // namespace

std::u16string TagGenerator::UrlUnescape(std::u16string_view value) {
  if (value.find_first_of(u"+%") == std::u16string_view::npos) return std::u16string(value);
  // Escaped bytes below 0x80 are characters of their own; others are read as UTF-8 with the rest.
  bool wide = false;
  for (size_t i = 0; i < value.size() && !wide; ++i)
    wide = value[i] == u'%' && EscapeAt(value, i) && Hex(value[i + 1]) >= 8;
  // Without bytes from 0x80 up, each escape is exactly one UTF-16 unit, so no UTF-8 round trip is
  // needed: "%41" is 4 * 16 + 1 = 65, "A".
  if (!wide) {
    std::u16string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
      if (value[i] == u'+') {
        out += u' ';
      } else if (value[i] == u'%' && EscapeAt(value, i)) {
        out += static_cast<char16_t>(Hex(value[i + 1]) * 16 + Hex(value[i + 2]));
        // The loop's own increment steps over the third character of the escape.
        i += 2;
      } else {
        out += value[i];
      }
    }
    return out;
  }
  // Escapes may be pieces of one character, so all bytes are gathered before decoding: "%C3%A9"
  // becomes the single character U+00E9.
  std::string bytes;
  bytes.reserve(value.size());
  size_t i = 0;
  while (i < value.size()) {
    const char16_t c = value[i];
    if (c == u'+') {
      bytes += ' ';
      ++i;
    } else if (c == u'%' && EscapeAt(value, i)) {
      bytes += static_cast<char>(Hex(value[i + 1]) * 16 + Hex(value[i + 2]));
      i += 3;
    } else {
      // Other characters pass through as their own UTF-8 (a surrogate pair together).
      size_t n = (c >= 0xD800 && c < 0xDC00 && i + 1 < value.size()) ? 2 : 1;
      bytes += Utf8(value.substr(i, n));
      i += n;
    }
  }
  return engine::Utf8ToUtf16(bytes);
}

TagGenerator::TagList& TagGenerator::FetchTagsV2(std::u16string_view text) {
  Parse(text, _resutTags);
  return _resutTags;
}

bool TagGenerator::FetchTagsV2(std::u16string_view text, TagList& tags) {
  try {
    Parse(text, tags);
  } catch (const TagMarkupError&) {
  }
  // Tags that were in the list before the call count as well.
  return !tags.empty();
}

// Appends to top and never clears it. The only normal way out is at the top level, when no further
// opening tag is found.
void TagGenerator::Parse(std::u16string_view text, TagList& top) {
  struct Open {
    // Stays valid while the lists grow, because the records live on the heap and only their owning
    // pointers move.
    TagInfo* tag;
    size_t global;
  };
  boost::container::small_vector<Open, 8> stack;  // tags whose content is being read, innermost last
  size_t pos = 0;
  OpenMatch open;
  NestedMatch nested;
  for (;;) {
    if (stack.empty()) {
      if (!FindOpen(text, pos, open)) return;
    } else {
      if (!FindNested(text, pos, nested)) throw TagEndNotFoundError("Can not find tag end!");
      if (nested.closing) {
        TagInfo& t = *stack.back().tag;
        const size_t global = stack.back().global;
        std::u16string_view name = text.substr(nested.nameStart, nested.nameEnd - nested.nameStart);
        if (name != t.tagName)
          throw TagNameMismatchError("Tag Name does not match. start with " + Utf8(t.tagName) +
                                     ",but end with " + Utf8(name));
        const size_t contentStart = global + static_cast<size_t>(t.contentOffset);
        // The content is the raw source between the two tags, nested markup included. For
        // "<A>hi</A>" it runs from 3 to 5, and length is 9, counting both tags.
        t.content = std::u16string(text.substr(contentStart, nested.start - contentStart));
        t.length = static_cast<int>(nested.end - global);
        stack.pop_back();
        pos = nested.end;
        continue;
      }
      open = nested.open;
    }
    // The start of a tag.
    auto tag = std::make_unique<TagInfo>();
    TagInfo* t = tag.get();
    size_t base = 0;
    if (!stack.empty()) base = stack.back().global + static_cast<size_t>(stack.back().tag->contentOffset);
    t->localStartCharIndex = static_cast<int>(open.start - base);
    t->tagName = std::u16string(text.substr(open.start + 1, open.nameEnd - open.start - 1));
    if (open.hasValue) t->tagValue = UrlUnescape(text.substr(open.valueStart, open.end - open.valueStart));
    // Runs before the record is attached, so a duplicate key or an endless value drops this tag,
    // while a missing ">" found below leaves it in the tree.
    const size_t paramsEnd = ReadParameters(text, open.end, *t);
    if (stack.empty()) {
      if (top.capacity() == 0) top.reserve(8);
      top.push_back(std::move(tag));
    } else
      stack.back().tag->AddChild(std::move(tag));
    // The end of the opening tag: ">" or "/>", whichever comes first.
    size_t close = paramsEnd;
    // Starting after the parameters keeps a ">" inside a quoted value from ending the tag.
    // Anything else in between, such as a word without "=", is ignored.
    while (close < text.size() && text[close] != u'>' &&
           !(text[close] == u'/' && close + 1 < text.size() && text[close + 1] == u'>'))
      ++close;
    if (close >= text.size()) FormatError(text);
    const bool selfClosing = text[close] == u'/';
    const size_t end = close + (selfClosing ? 2 : 1);
    t->contentOffset = static_cast<int>(end - open.start);
    if (selfClosing) {
      // No closing tag is expected, so the record is not pushed and its content stays unset, which
      // differs from the empty content of "<A></A>".
      t->isEnd = true;
      t->length = static_cast<int>(end - open.start);
    } else {
      stack.push_back({t, open.start});
    }
    pos = end;
  }
}

}  // namespace VelqoUI
