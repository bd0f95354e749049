// The tag markup: parsing, dropping tags without a formatter and building the formatted text.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/utf.h"
#include "ui_list_text/custom_text_formatter.h"
#include "ui_list_text/tag_generator.h"

using namespace VelqoUI;

namespace {

// Expected form of one parsed TagInfo, children included. The members without a default come first
// so that the table rows can leave out params and children.
struct Tag {
  std::u16string name;
  std::optional<std::u16string> value;
  // local is where the tag starts in the source, pos where it lands in the formatted text; both
  // count UTF-16 units from the start of the parent's content, or of the whole text at top level.
  // For the second tag of "<Image=a/><Image=b/>" local is 10 but pos is 1, as the first picture
  // shrank to "@".
  int local, pos, length, contentOffset;
  // Absent for a self-closing tag, but present and empty for a pair with nothing between, such as
  // "<A=1></A>".
  std::optional<std::u16string> content;
  // True for a self-closing tag, false for one closed by a separate "</...>".
  bool isEnd;
  std::map<std::u16string, std::u16string> params = {};
  std::vector<Tag> children = {};
};

enum class Err { None, Format, End, Mismatch, Duplicate };

// One row of the table. With err left at None the output and tags are compared; otherwise only the
// exception's type and message are, and the tag list must stay empty.
struct Case {
  const char* name;
  std::u16string input;
  std::vector<std::u16string> formatters;  // tag names with a formatter
  std::u16string output;
  std::vector<Tag> tags;
  Err err = Err::None;
  std::string message = {};
};

std::string U8(const std::u16string& s) { return engine::Utf16ToUtf8(s); }

// Image shows "@", Link shows "L:", anything else listed shows "".
CustomTextFormatter MakeFormatter(const std::vector<std::u16string>& names) {
  CustomTextFormatter f;
  // Each lambda holds its own copy of the name, because the vector may be a temporary that is gone
  // by the time Format calls the formatter.
  for (const auto& n : names)
    f.AddTagFormatter(n, [n](TagInfo&) -> std::u16string {
      if (n == u"Image") return u"@";
      if (n == u"Link") return u"L:";
      return u"";
    });
  return f;
}

// Compares two tag lists depth first. The ASSERT below leaves only the current call, so a wrong
// count in one branch still lets its siblings be checked.
void ExpectTags(const std::vector<Tag>& want, const TagGenerator::TagList& got, const TagInfo* parent,
                const std::string& where) {
  // Guards the indexing of got in the loop, which runs over the expected size.
  ASSERT_EQ(got.size(), want.size()) << where;
  for (size_t i = 0; i < want.size(); ++i) {
    const Tag& w = want[i];
    const TagInfo& g = *got[i];
    // Builds a path such as "/Link#0/Image#0", so that a failure deep in the tree names the tag it
    // belongs to.
    const std::string at = where + "/" + U8(w.name) + "#" + std::to_string(i);
    EXPECT_EQ(U8(g.tagName), U8(w.name)) << at;
    EXPECT_EQ(g.tagValue.has_value(), w.value.has_value()) << at;
    // The line above already reports a value present on one side only; this avoids reading an
    // empty optional.
    if (g.tagValue && w.value) {
      EXPECT_EQ(U8(*g.tagValue), U8(*w.value)) << at;
    }
    EXPECT_EQ(g.localStartCharIndex, w.local) << at;
    EXPECT_EQ(g.formatedPositionIndex, w.pos) << at;
    EXPECT_EQ(g.length, w.length) << at;
    EXPECT_EQ(g.contentOffset, w.contentOffset) << at;
    EXPECT_EQ(g.content.has_value(), w.content.has_value()) << at;
    if (g.content && w.content) {
      EXPECT_EQ(U8(*g.content), U8(*w.content)) << at;
    }
    EXPECT_EQ(g.isEnd, w.isEnd) << at;
    // Compares addresses, not contents: a top-level tag must have no parent, and a child must
    // point at the very object whose subTags hold it.
    EXPECT_EQ(g.parent(), parent) << at;
    // Copied into an ordered map so that the comparison does not depend on the order in which the
    // tag keeps its parameters.
    std::map<std::u16string, std::u16string> params(g.parameters.begin(), g.parameters.end());
    EXPECT_EQ(params, w.params) << at;
    ExpectTags(w.children, g.subTags, &g, at);
  }
}

TEST(TagMarkup, FormatTable) {
  const std::u16string none;
  // Worked offsets: in "x<A=1></A>y" the tag starts at 1, its opening part is 5 units long
  // (contentOffset) and the whole pair 9 (length); a self-closing tag has both equal. A promoted
  // child is counted from the text it moves up to: in "<color=#ff0000>red <Image=i/></color>" that
  // is 15 + 4 = 19. A child of a kept tag counts from the content, so the picture in the link
  // stands at 4, without the "L:" the formatter puts in front. An emoji takes two units, which
  // puts the tag after it at 2.
  const std::vector<Case> cases = {
      {"picture in a line",
       u"Gold: <Image=gold/> x100",
       {u"Image"},
       u"Gold: @ x100",
       {{u"Image", u"gold", 6, 6, 13, 13, std::nullopt, true}}},
      {"no tag start", u"5 > 3, a<>b, <=, < x, <", {u"Image"}, u"5 > 3, a<>b, <=, < x, <", {}},
      {"a < b and top-level closing tags", u"a < b </Image> </x>", {u"Image"}, u"a < b </Image> </x>", {}},
      {"a tag start without an end", u"1 <x", {}, u"", {}, Err::Format, "Formate error:1 <x"},
      {"unformatted tag kept as written",
       u"<color=#ff0000>red</color>",
       {u"Image"},
       u"<color=#ff0000>red</color>",
       {}},
      {"inner formatted child promoted",
       u"<color=#ff0000>red <Image=i/></color>",
       {u"Image"},
       u"<color=#ff0000>red @</color>",
       {{u"Image", u"i", 19, 19, 10, 10, std::nullopt, true}}},
      {"promoted through two dropped tags",
       u"<b=1>x<i=2><Image=q/></i></b>",
       {u"Image"},
       u"<b=1>x<i=2>@</i></b>",
       {{u"Image", u"q", 11, 11, 10, 10, std::nullopt, true}}},
      {"two pictures",
       u"<Image=a/><Image=b/>",
       {u"Image"},
       u"@@",
       {{u"Image", u"a", 0, 0, 10, 10, std::nullopt, true},
        {u"Image", u"b", 10, 1, 10, 10, std::nullopt, true}}},
      {"link with a picture inside",
       u"<Link=u>see <Image=i/></Link>!",
       {u"Link", u"Image"},
       u"L:see @!",
       {{u"Link",
         u"u",
         0,
         0,
         29,
         8,
         u"see <Image=i/>",
         false,
         {},
         {{u"Image", u"i", 4, 4, 10, 10, std::nullopt, true}}}}},
      {"empty pair", u"x<A=1></A>y", {u"A"}, u"xy", {{u"A", u"1", 1, 1, 9, 5, u"", false}}},
      {"no value",
       u"<Image k=v/>",
       {u"Image"},
       u"@",
       {{u"Image", std::nullopt, 0, 0, 12, 12, std::nullopt, true, {{u"k", u"v"}}}}},
      {"quoted value",
       u"<Image=a k=\"a b\"/>",
       {u"Image"},
       u"@",
       {{u"Image", u"a", 0, 0, 18, 18, std::nullopt, true, {{u"k", u"a b"}}}}},
      {"slash inside a value",
       u"<Image=a k=a/b/>",
       {u"Image"},
       u"@",
       {{u"Image", u"a", 0, 0, 16, 16, std::nullopt, true, {{u"k", u"a/b"}}}}},
      {"value ends before />",
       u"<Image=a k=a/>",
       {u"Image"},
       u"@",
       {{u"Image", u"a", 0, 0, 14, 14, std::nullopt, true, {{u"k", u"a"}}}}},
      {"two parameters and content",
       u"<A=1  w=3 h=\"4\">c</A>",
       {u"A"},
       u"c",
       {{u"A", u"1", 0, 0, 21, 16, u"c", false, {{u"w", u"3"}, {u"h", u"4"}}}}},
      {"unescaped value",
       u"<Image=a%2Fb+c/>",
       {u"Image"},
       u"@",
       {{u"Image", u"a/b c", 0, 0, 16, 16, std::nullopt, true}}},
      {"UTF-8 bytes in a value",
       u"<Image=%D8%A7/>",
       {u"Image"},
       u"@",
       {{u"Image", u"\u0627", 0, 0, 15, 15, std::nullopt, true}}},
      {"mixed escapes and a cut one",
       u"<Image=%41+%D8%A7%4/>",
       {u"Image"},
       u"@",
       {{u"Image", u"A \u0627%4", 0, 0, 21, 21, std::nullopt, true}}},
      {"parameters are not unescaped",
       u"<Image=a k=%41+/>",
       {u"Image"},
       u"@",
       {{u"Image", u"a", 0, 0, 17, 17, std::nullopt, true, {{u"k", u"%41+"}}}}},
      {"emoji before a tag",
       u"\U0001F600<Image=a/>",
       {u"Image"},
       u"\U0001F600@",
       {{u"Image", u"a", 2, 2, 10, 10, std::nullopt, true}}},
      {"non-Latin tag name",
       u"<\u540D=1/>",
       {u"\u540D"},
       u"",
       {{u"\u540D", u"1", 0, 0, 6, 6, std::nullopt, true}}},
      {"names do not match",
       u"<A=1>x</B>",
       {u"A"},
       u"",
       {},
       Err::Mismatch,
       "Tag Name does not match. start with A,but end with B"},
      {"no closing tag", u"<A=1>x", {u"A"}, u"", {}, Err::End, "Can not find tag end!"},
      {"no end of the opening tag", u"<A=1", {u"A"}, u"", {}, Err::Format, "Formate error:<A=1"},
      {"a key twice",
       u"<A k=1 k=2/>",
       {u"A"},
       u"",
       {},
       Err::Duplicate,
       "An item with the same key has already been added. Key: k"},
      {"a runaway quoted value", u"<A k=\"x/>", {u"A"}, u"", {}, Err::Format, "Formate error:<A k=\"x/>"},
      {"a value to the end", u"ab <A k=x", {u"A"}, u"", {}, Err::Format, "Formate error:ab <A k=x"},
      {"= as the last character", u"<A k=", {}, u"", {}, Err::Format, "Formate error:<A k="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CustomTextFormatter f = MakeFormatter(c.formatters);
    TagGenerator::TagList tags;
    // Format has to run before the tags are compared, since it is what fills the list.
    if (c.err == Err::None) {
      EXPECT_EQ(U8(f.Format(c.input, &tags)), U8(c.output));
      ExpectTags(c.tags, tags, nullptr, "");
      continue;
    }
    try {
      f.Format(c.input, &tags);
      // Reached only when Format returned normally, which an error row does not allow.
      ADD_FAILURE() << "no error";
    } catch (const TagMarkupError& e) {
      EXPECT_EQ(e.what(), c.message);
      // The catch takes the common base, so the concrete class is checked here against the kind
      // the row asks for; a right message on the wrong type still fails.
      const bool typed = (c.err == Err::Format && dynamic_cast<const TagFormatError*>(&e)) ||
                         (c.err == Err::End && dynamic_cast<const TagEndNotFoundError*>(&e)) ||
                         (c.err == Err::Mismatch && dynamic_cast<const TagNameMismatchError*>(&e)) ||
                         (c.err == Err::Duplicate && dynamic_cast<const DuplicateKeyError*>(&e));
      EXPECT_TRUE(typed);
    }
    // A failed Format must leave the caller's list untouched, even though parsing may have got as
    // far as a tag, as in "<A=1>x".
    EXPECT_TRUE(tags.empty());
  }
}

TEST(TagMarkup, FormattersRunInOrderAndSeeTheirTag) {
  CustomTextFormatter f;
  // Both formatters are registered under one name and their results are joined in that order:
  // "[1]", then "hi", then the content "b", giving "a[1]hibc".
  f.AddTagFormatter(u"T", [](TagInfo& t) { return u"[" + *t.tagValue + u"]"; });
  f.AddTagFormatter(u"T", [](TagInfo& t) {
    t.quad = true;
    return t.text();
  });
  TagGenerator::TagList tags;
  EXPECT_EQ(U8(f.Format(u"a<T=1 text=hi>b</T>c", &tags)), "a[1]hibc");
  ASSERT_EQ(tags.size(), 1u);
  // A flag set inside a formatter shows on the tag handed out, so formatters can leave marks for
  // later users of the list.
  EXPECT_TRUE(tags[0]->quad);
  // The tag's own formatted text is the formatters' output followed by its content, without the
  // surrounding "a" and "c".
  EXPECT_EQ(U8(tags[0]->formatedContent), "[1]hib");
  // Output tags are appended after those already in the list.
  f.Format(u"<T=2/>", &tags);
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(U8(*tags[1]->tagValue), "2");
}

TEST(TagMarkup, FetchCatchesErrorsAndKeepsTagsRecordedBefore) {
  struct FetchCase {
    std::u16string text;
    // True in the failing rows too: the result goes with tags having been recorded, not with the
    // markup being well formed.
    bool result;
    std::vector<std::u16string> names;
  };
  const std::vector<FetchCase> cases = {
      {u"plain", false, {}},
      {u"<Image=a/><A=1>x", true, {u"Image", u"A"}},
      {u"<A=1", true, {u"A"}},
      {u"<A=1>x</B>", true, {u"A"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.text));
    TagGenerator g;
    TagGenerator::TagList tags;
    // The overload with an output list swallows markup errors. A tag enters the list before its
    // end is found, so "<A=1" still yields A.
    EXPECT_EQ(g.FetchTagsV2(c.text, tags), c.result);
    std::vector<std::u16string> names;
    for (auto& t : tags) names.push_back(t->tagName);
    EXPECT_EQ(names, c.names);
  }
  TagGenerator g;
  // The overload without a list lets the same kind of error through to the caller.
  EXPECT_THROW(g.FetchTagsV2(u"<A=1>"), TagEndNotFoundError);
}

TEST(TagMarkup, TagInfoOperations) {
  TagGenerator g;
  TagGenerator::TagList& tags = g.FetchTagsV2(u"ab<A=1>cd<B=2>e<C=3/></B></A>");
  ASSERT_EQ(tags.size(), 1u);
  TagInfo& a = *tags[0];
  TagInfo& b = *a.subTags.at(0);
  TagInfo& c = *b.subTags.at(0);
  // Global indices add up along the parents: A starts at 2; B at 2 + 5 for "<A=1>" + 2 for "cd" =
  // 9; C at 9 + 5 + 1 = 15.
  EXPECT_EQ(a.globalCharIndex(), 2);
  EXPECT_EQ(b.globalCharIndex(), 9);
  EXPECT_EQ(c.globalCharIndex(), 15);
  EXPECT_EQ(c.parent(), &b);

  // Removal hands ownership to the caller and clears the parent link. The reference c stays valid
  // because taken now keeps the object alive.
  std::unique_ptr<TagInfo> taken = b.RemoveChild(&c);
  ASSERT_EQ(taken.get(), &c);
  EXPECT_EQ(taken->parent(), nullptr);
  EXPECT_TRUE(b.subTags.empty());
  // Removing a tag that is no longer a child gives null instead of failing.
  EXPECT_EQ(b.RemoveChild(&c), nullptr);
  a.AddChild(std::move(taken));
  EXPECT_EQ(a.subTags.back()->parent(), &a);

  // Parameters: text, width and height read and written; absent ones read as "" and 0.
  EXPECT_EQ(a.text(), u"");
  EXPECT_EQ(a.width(), 0);
  EXPECT_EQ(a.GetValue(u"width"), nullptr);
  a.set_width(2.5f);
  a.set_height(40);
  a.set_text(u"hi");
  // Numbers are stored as text in their shortest form: 2.5 becomes "2.5" and 40 becomes "40", with
  // no decimals.
  EXPECT_EQ(*a.TryGet(u"width"), u"2.5");
  EXPECT_EQ(*a.GetValue(u"height"), u"40");
  EXPECT_EQ(a.width(), 2.5f);
  EXPECT_EQ(a.text(), u"hi");
  // Any text can be stored; it is the typed getter that throws when the value is not a number.
  a.SetValue(u"height", u"x");
  EXPECT_THROW(a.height(), std::invalid_argument);
}

TEST(TagMarkup, QuadGenerater) {
  struct QuadCase {
    std::u16string text;
    std::u16string quad;
  };
  // size is the tag's height and width the ratio of width to height: 50 / 20 gives 2.5. A missing
  // or zero height gives no quad at all, while a missing or negative width falls back to a ratio
  // of 1.
  const std::vector<QuadCase> cases = {
      {u"<Q/>", u""},
      {u"<Q width=10 height=0/>", u""},
      {u"<Q height=40/>", u"<quad size=40 width=1/>"},
      {u"<Q width=50 height=20/>", u"<quad size=20 width=2.5/>"},
      {u"<Q width=-5 height=20/>", u"<quad size=20 width=1/>"},
      {u"<Q width=40 height=30/>", u"<quad size=30 width=1.333333/>"},
  };
  for (const auto& c : cases) {
    TagGenerator g;
    auto& tags = g.FetchTagsV2(c.text);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(U8(CustomTextFormatter::QuadGenerater(*tags[0])), U8(c.quad)) << U8(c.text);
  }
}

// Many tags in one text within the default stack; deep nesting too.
TEST(TagMarkup, HundredThousandTags) {
  constexpr int kTags = 100000;
  std::u16string flat;
  // Each piece is 11 units long and shrinks to the two of "a@". The last tag therefore starts at
  // 11 * 99999 + 1 in the source and at 199999 in the output.
  for (int i = 0; i < kTags; ++i) flat += u"a<Image=x/>";
  CustomTextFormatter f = MakeFormatter({u"Image"});
  TagGenerator::TagList tags;
  const std::u16string out = f.Format(flat, &tags);
  EXPECT_EQ(out.size(), 2u * kTags);
  ASSERT_EQ(tags.size(), static_cast<size_t>(kTags));
  EXPECT_EQ(tags.back()->formatedPositionIndex, 2 * kTags - 1);
  EXPECT_EQ(tags.back()->localStartCharIndex, 11 * (kTags - 1) + 1);

  // Each level keeps its content as text, so nesting is kept to a depth a text really has.
  constexpr int kDepth = 1000;
  std::u16string nested;
  for (int i = 0; i < kDepth; ++i) nested += u"<b=1>";
  nested += u"x";
  for (int i = 0; i < kDepth; ++i) nested += u"</b>";
  TagGenerator g;
  TagGenerator::TagList& deep = g.FetchTagsV2(nested);
  ASSERT_EQ(deep.size(), 1u);
  const TagInfo* t = deep[0].get();
  int depth = 1;
  // Follows the first child down from the outermost tag, which already counts as depth 1.
  while (!t->subTags.empty()) {
    t = t->subTags[0].get();
    ++depth;
  }
  EXPECT_EQ(depth, kDepth);
  EXPECT_EQ(*t->content, u"x");
  // Each level starts 5 units after its parent, the length of "<b=1>", so the innermost of 1000
  // starts at 4995.
  EXPECT_EQ(t->globalCharIndex(), 5 * (kDepth - 1));
  // Without formatters every level is dropped and the text comes back as it was.
  TagGenerator::TagList none;
  // The formatter knows only Image, so it has none for the b tags.
  EXPECT_EQ(f.Format(nested, &none), nested);
  EXPECT_TRUE(none.empty());
  // With one, the innermost picture is promoted through every level.
  std::u16string inner = nested;
  // Puts the 10-unit picture tag in the place of the "x" at index 5000. It comes out as a single
  // "@", hence the 9 units less below.
  inner.replace(5 * kDepth, 1, u"<Image=p/>");
  EXPECT_EQ(f.Format(inner, &none).size(), inner.size() - 9);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0]->localStartCharIndex, 5 * kDepth);
}

}  // namespace
