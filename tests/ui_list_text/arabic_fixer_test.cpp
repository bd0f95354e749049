// Arabic shaping and right-to-left ordering: code points in and out, diacritics, the table against
// ICU's character names, and a differential test against ICU's own shaping and bidi order.
#include <gtest/gtest.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/ushape.h>

#include <random>
#include <string>
#include <vector>

#include "engine/base/console.h"
#include "support/engine_fixture.h"
#include "ui_list_text/arabic_fixer.h"

using namespace VelqoUI;

namespace {

// Printable ASCII stays as it is and every other UTF-16 unit becomes its code in angle brackets,
// so {u'O', kBeh} reads "O<0628>". It works unit by unit, so a lone surrogate can be shown too,
// and a failed comparison lists code points instead of reordered Arabic.
std::string Hex(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    // The longest output, "<FFFF>", takes six characters and the terminator, so eight bytes hold
    // it.
    char b[8];
    std::snprintf(b, sizeof b, c < 0x80 && c >= 0x20 ? "%c" : "<%04X>", static_cast<unsigned>(c));
    out += b;
  }
  return out;
}

// Letters by name.
constexpr char16_t kSeen = 0x0633, kLam = 0x0644, kAlef = 0x0627, kMeem = 0x0645, kBeh = 0x0628,
                   kDal = 0x062F, kJeem = 0x062C;
constexpr char16_t kFatha = 0x064E, kDamma = 0x064F, kKasra = 0x0650, kShadda = 0x0651;

// The two flags are static members of the tool and outlive a fixture object, so they are cleared
// on both sides of each test.
class ArabicFixerTest : public velqo::test::EngineTest {
 protected:
  void SetUp() override {
    ArabicFixerTool::showTashkeel = false;
    ArabicFixerTool::useHinduNumbers = false;
  }
  void TearDown() override {
    ArabicFixerTool::showTashkeel = false;
    ArabicFixerTool::useHinduNumbers = false;
    EngineTest::TearDown();
  }
  // Both flags are written on each call, so an omitted argument means off and not whatever the
  // call before it left.
  std::u16string Fix(const std::u16string& in, bool hindu = false, bool tashkeel = false) {
    ArabicFixerTool::useHinduNumbers = hindu;
    ArabicFixerTool::showTashkeel = tashkeel;
    return ArabicFixerTool::FixLineAdvance(in);
  }
};

// Logical order, as the text is typed and read.
const std::u16string kSalam = {kSeen, kLam, kAlef, kMeem};
// Visual order, leftmost character first. Lam and alef merge into the one ligature 0xFEFC, so four
// letters give three. Alef does not join the letter after it, which leaves meem isolated with its
// ordinary code, while seen takes its initial form 0xFEB3.
const std::u16string kSalamShown = {kMeem, 0xFEFC, 0xFEB3};

TEST_F(ArabicFixerTest, CodePointsInAndOut) {
  struct Case {
    const char* name;
    std::u16string in;
    bool hindu;
    std::u16string out;
  };
  // Inputs are in logical order and outputs in visual order. For dal, beh, dal: the first dal
  // cannot join forward and keeps its code, beh therefore starts a new joined group as 0xFE91, and
  // the last dal ends that group as 0xFEAA; reversed, this reads 0xFEAA, 0xFE91, kDal.
  const Case cases[] = {
      {"a single letter between spaces keeps its code", {u' ', kBeh, u' '}, false, {u' ', kBeh, u' '}},
      {"seen lam alef meem", kSalam, false, kSalamShown},
      {"lam alef at a word's start", {kLam, kAlef}, false, {0xFEFB}},
      {"lam alef after a joining letter", {kBeh, kLam, kAlef}, false, {0xFEFC, 0xFE91}},
      {"lam alef with madda, isolated", {kLam, 0x0622}, false, {0xFEF5}},
      {"lam alef with madda, final", {kBeh, kLam, 0x0622}, false, {0xFEF6, 0xFE91}},
      {"lam alef with hamza above, isolated", {kLam, 0x0623}, false, {0xFEF7}},
      {"lam alef with hamza above, final", {kBeh, kLam, 0x0623}, false, {0xFEF8, 0xFE91}},
      {"lam alef with hamza below, isolated", {kLam, 0x0625}, false, {0xFEF9}},
      {"lam alef with hamza below, final", {kBeh, kLam, 0x0625}, false, {0xFEFA, 0xFE91}},
      {"a non-joining letter is never initial", {kDal, kBeh, kDal}, false, {0xFEAA, 0xFE91, kDal}},
      {"a non-joining letter is never medial", {kBeh, kDal, kBeh}, false, {kBeh, 0xFEAA, 0xFE91}},
      {"a word, a space and OK", kSalam + u" OK", false, u" OK" + kSalamShown},
      {"brackets are mirrored", {kBeh, u'(', kJeem, u')'}, false, {u'(', kJeem, u')', kBeh}},
      {"square brackets too", {u'['}, false, {u']'}},
      {"digits stay a left-to-right run",
       {kBeh, u' ', u'1', u'2', u'3'},
       false,
       {u' ', u'1', u'2', u'3', kBeh}},
      {"Arabic-Indic digits are reversed",
       {kBeh, u' ', u'1', u'2', u'3'},
       true,
       {0x0663, 0x0662, 0x0661, u' ', kBeh}},
      {"the empty text", u"", false, u""},
      // A ">" that closes no tag stays, as an ordinary left-to-right character.
      {"a lone >", {u'O', u'K', u' ', u'>', u' ', kBeh}, false, {kBeh, u'O', u'K', u' ', u'>', u' '}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Hex(Fix(c.in, c.hindu)), Hex(c.out));
  }
}

TEST_F(ArabicFixerTest, TagGroups) {
  struct Case {
    const char* name;
    std::u16string in, out;
    // How many Log lines the call must write: one for each pair of tags formed, so none for a tag
    // without a partner.
    size_t consoleLines;
  };
  const std::u16string open = u"<color=#ff0000>", close = u"</color>";
  const Case cases[] = {
      {"a colour pair around a word", open + kSalam + close, open + kSalamShown + close, 1},
      // Recorded as the pairing steps give them: each tag pairs with the tag met before it.
      {"nested pairs", u"<b>" + open + kSalam + close + u"</b>",
       close + u"</b>" + kSalamShown + u"<b>" + open, 2},
      {"two self-closing tags", u"<quad size=1/>" + kSalam + u"<quad size=2/>",
       u"<quad size=1/>" + kSalamShown + u"<quad size=2/>", 1},
      {"a lone tag stays at its mirrored place", kSalam + u"<br/>", u"<br/>" + kSalamShown, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log gathers over the whole test, so it is emptied here to make the count below belong to
    // this case alone.
    log.Clear();
    EXPECT_EQ(Hex(Fix(c.in)), Hex(c.out));
    EXPECT_EQ(log.Count(engine::LogType::Log), c.consoleLines);
    if (c.consoleLines) {
      EXPECT_TRUE(log.Contains(engine::LogType::Log, "lableGroup: 2"));
    }
  }
}

TEST_F(ArabicFixerTest, Diacritics) {
  // Removed and put back, in logical order, then shaped and reversed with the letters.
  std::vector<TashkeelLocation> at;
  // The marks leave the text and go into the list, each with its index in the original text: the
  // fatha stood between beh (0) and the next letter (2), hence position 1.
  EXPECT_EQ(Hex(ArabicFixerTool::RemoveTashkeel(std::u16string{kBeh, kFatha, 0x062A}, at)),
            Hex({kBeh, 0x062A}));
  ASSERT_EQ(at.size(), 1u);
  EXPECT_EQ(at[0].tashkeel, kFatha);
  EXPECT_EQ(at[0].position, 1);
  // The two letters join across the mark, as initial 0xFE91 and final 0xFE96, because shaping sees
  // them without it. The fatha is then put back between them before the order is reversed.
  EXPECT_EQ(Hex(Fix({kBeh, kFatha, 0x062A}, false, true)), Hex({0xFE96, kFatha, 0xFE91}));
  EXPECT_EQ(Hex(Fix({kAlef, 0x0653}, false, true)), Hex({0x0653, kAlef}));  // maddah above
  // Without the flag the diacritics stay in the text, as joining neighbours.
  EXPECT_EQ(Hex(Fix({kBeh, kFatha}, false, false)), Hex({kFatha, 0xFE91}));

  // Shadda combines with a fatha, damma or kasra in either order.
  struct Combo {
    char16_t vowel, combined;
  };
  for (const Combo& c : {Combo{kFatha, 0xFC60}, Combo{kDamma, 0xFC61}, Combo{kKasra, 0xFC62}}) {
    for (bool shaddaFirst : {true, false}) {
      // The trace shows the combined code in decimal: 0xFC60 appears as 64608.
      SCOPED_TRACE(std::to_string(c.combined) + (shaddaFirst ? " shadda first" : " vowel first"));
      const std::u16string in =
          shaddaFirst ? std::u16string{kBeh, kShadda, c.vowel} : std::u16string{kBeh, c.vowel, kShadda};
      // The list still holds records from the calls before. The size check that follows therefore
      // also proves that each call starts the list anew instead of appending to it.
      EXPECT_EQ(Hex(ArabicFixerTool::RemoveTashkeel(in, at)), Hex({kBeh}));
      ASSERT_EQ(at.size(), 1u);
      EXPECT_EQ(at[0].tashkeel, c.combined);
      EXPECT_EQ(at[0].position, 1);
      EXPECT_EQ(Hex(ArabicFixerTool::ReturnTashkeel(std::u16string{kBeh}, at)), Hex({kBeh, c.combined}));
    }
  }

  // A combination stores one record for two characters: the record after it no longer meets its
  // position and follows at the end, and no position stays empty.
  const std::u16string in = {kBeh, kShadda, kFatha, 0x062A, kKasra};
  EXPECT_EQ(Hex(ArabicFixerTool::RemoveTashkeel(in, at)), Hex({kBeh, 0x062A}));
  // Shadda and fatha share the record at position 1, so the rebuilt text is beh, 0xFC60, teh. That
  // is three characters, while the kasra stood at index 4 of the input, so it is appended last.
  EXPECT_EQ(Hex(ArabicFixerTool::ReturnTashkeel(std::u16string{kBeh, 0x062A}, at)),
            Hex({kBeh, 0xFC60, 0x062A, kKasra}));
  EXPECT_EQ(Hex(Fix(in, false, true)), Hex({kKasra, 0xFE96, 0xFC60, 0xFE91}));
}

TEST_F(ArabicFixerTest, TableAgainstCharacterNames) {
  const ArabicTable& t = ArabicTable::ArabicMapper();
  // The loop below checks only the entries it finds, so the size is fixed here to make a lost or
  // added entry show up.
  ASSERT_EQ(t.mapList.size(), 41u);
  // A failed lookup gives an empty string. That cannot equal a name ending in " ISOLATED FORM", so
  // an unnamed target code fails the check rather than passing it.
  auto name = [](int c) {
    char buf[128];
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n = u_charName(c, U_UNICODE_CHAR_NAME, buf, sizeof buf, &err);
    return U_SUCCESS(err) ? std::string(buf, static_cast<size_t>(n)) : std::string();
  };
  for (const ArabicMapping& m : t.mapList) {
    SCOPED_TRACE(name(m.from));
    EXPECT_EQ(t.Convert(m.from), m.to);
    // The one entry whose target is not named after its source, so the naming rule of the other
    // branch cannot apply.
    if (m.from == 0x0649) {
      EXPECT_EQ(m.to, 0xFBFC);
      EXPECT_EQ(name(m.to), "ARABIC LETTER FARSI YEH ISOLATED FORM");
    } else {
      EXPECT_EQ(name(m.to), name(m.from) + " ISOLATED FORM");
    }
  }
  // Codes outside the table come back unchanged, and so does 0xFEB1, which is itself an isolated
  // form. The comparison with ICU relies on this when it converts text that is already shaped.
  EXPECT_EQ(t.Convert(u'a'), u'a');
  EXPECT_EQ(t.Convert(0xFEB1), 0xFEB1);
}

// ICU shapes letters into presentation forms (lam-alef ligatures included) and orders the line at
// a right-to-left paragraph level.
std::u16string IcuVisual(const std::u16string& in) {
  UErrorCode err = U_ZERO_ERROR;
  std::u16string shaped(in.size() + 8, u'\0');
  // The return value is the length after shaping, which shrinks by one for each lam-alef pair
  // merged. The buffer is cut to it before the bidi step, so no padding is ordered as text.
  const int32_t n = u_shapeArabic(
      in.data(), static_cast<int32_t>(in.size()), shaped.data(), static_cast<int32_t>(shaped.size()),
      U_SHAPE_LETTERS_SHAPE | U_SHAPE_TEXT_DIRECTION_LOGICAL | U_SHAPE_LENGTH_GROW_SHRINK, &err);
  if (U_FAILURE(err)) return u"<shape failed>";
  shaped.resize(static_cast<size_t>(n));
  UBiDi* bidi = ubidi_openSized(n, 0, &err);
  // The paragraph level is forced to right-to-left rather than detected from the text, so leading
  // and trailing spaces change sides as well.
  ubidi_setPara(bidi, shaped.data(), n, UBIDI_RTL, nullptr, &err);
  std::u16string out(static_cast<size_t>(n) + 8, u'\0');
  const int32_t m = ubidi_writeReordered(bidi, out.data(), static_cast<int32_t>(out.size()), 0, &err);
  ubidi_close(bidi);
  // ICU functions return at once when the error code already holds a failure, so this single check
  // covers opening, analysing and writing.
  if (U_FAILURE(err)) return u"<reorder failed>";
  out.resize(static_cast<size_t>(m));
  return out;
}

// Where the shaping rules coincide with the standard ones: letters of the table (without alef
// maksura and teh marbuta) and spaces.
TEST_F(ArabicFixerTest, AgreesWithIcuOnLettersAndSpaces) {
  const ArabicTable& t = ArabicTable::ArabicMapper();
  std::vector<char16_t> letters;
  for (const ArabicMapping& m : t.mapList)
    if (m.from != 0x0649 && m.from != 0x0629) letters.push_back(static_cast<char16_t>(m.from));
  // The fixed seed makes a failing line come up again on the next run.
  std::mt19937 rng(20261228);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int failures = 0;
  // Stops after five mismatches, since one broken rule would otherwise fill the output with
  // thousands of similar reports.
  for (int round = 0; round < 3000 && failures < 5; ++round) {
    std::u16string in(static_cast<size_t>(pick(0, 2)), u' ');
    const int words = pick(1, 4);
    for (int w = 0; w < words; ++w) {
      if (w) in.append(static_cast<size_t>(pick(1, 3)), u' ');
      for (int k = pick(1, 6); k > 0; --k)
        in.push_back(letters[static_cast<size_t>(pick(0, static_cast<int>(letters.size()) - 1))]);
    }
    in.append(static_cast<size_t>(pick(0, 2)), u' ');
    // Isolated letters: ours keep their ordinary codes, ICU keeps hamza's; both as isolated forms.
    std::u16string ours = ArabicFixerTool::FixLineAdvance(in), icu = IcuVisual(in);
    // Convert turns ordinary codes into isolated forms on both sides and leaves joined forms
    // alone. A lone beh kept as 0x0628 thus matches ICU's isolated beh, while a wrong initial,
    // medial or final form still differs.
    for (std::u16string* s : {&ours, &icu})
      for (char16_t& c : *s) c = t.Convert(c);
    if (ours != icu) {
      ++failures;
      ADD_FAILURE() << "input " << Hex(in) << "\n ours " << Hex(ours) << "\n  icu " << Hex(icu);
    }
  }
}

// The work lists are shared and the flags read at each call: calls in a row give what each gives
// alone.
TEST_F(ArabicFixerTest, CallsInARowAreIndependent) {
  const std::u16string a = u"<b>" + kSalam + u" 12</b>";
  const std::u16string b = {kBeh, u' ', u'4', u'5', u'(', u'>'};
  // The declarators run from left to right, so each result is already produced right after a call
  // with other text or flags. The calls below repeat the same inputs in further orders.
  const std::u16string aHindu = Fix(a, true), bPlain = Fix(b, false), aTashkeel = Fix(a, false, true);
  const std::u16string alone[] = {Fix(a, true), Fix(b, false), Fix(a, false, true)};
  EXPECT_EQ(Hex(Fix(b, false)), Hex(bPlain));
  EXPECT_EQ(Hex(Fix(a, true)), Hex(aHindu));
  EXPECT_EQ(Hex(alone[0]), Hex(aHindu));
  EXPECT_EQ(Hex(alone[1]), Hex(bPlain));
  EXPECT_EQ(Hex(alone[2]), Hex(aTashkeel));
  // Shows that the digit flag really changes this text; without that, the equalities above could
  // hold even if the flag were ignored.
  EXPECT_NE(Hex(aHindu), Hex(Fix(a, false)));
  // The shared work list must be left empty, or its entries would carry over into the next call.
  EXPECT_TRUE(ArabicFixerTool::m_orderList.empty());
}

// Any UTF-16 text shapes without a fault: lone surrogates, markup fragments, every class.
TEST_F(ArabicFixerTest, AnyTextShapes) {
  const std::u16string texts[] = {{0xD800},
                                  {0xDC00, kBeh},
                                  {kBeh, 0xD83D, 0xDE00, kLam},
                                  u"<<>>",
                                  u">",
                                  u"<",
                                  u"</",
                                  {kLam},
                                  {kLam, 0xFFFF, kAlef},
                                  {kShadda, kShadda, kFatha, kFatha},
                                  {0xFC60, kBeh},
                                  u"\n(:)[]\r"};
  for (const std::u16string& s : texts)
    for (bool flag : {false, true}) {
      const std::u16string out = Fix(s, flag, flag);
      // Shaping may merge characters but never adds any, so the result is at most as long as the
      // input, with the flags both off or both on.
      EXPECT_LE(out.size(), s.size()) << Hex(s);
    }
  // Random lines over the characters the steps treat apart.
  const std::u16string pool = {kBeh,   kLam, kAlef, 0x0622, 0x0621, kDal,   kShadda, kFatha, kKasra, 0x0653,
                               0xFC61, u'<', u'>',  u'/',   u'(',   u']',   u':',    u'\n',  u' ',   u'*',
                               u'A',   u'a', u'7',  u'#',   0xD800, 0xDC00, 0xFFFF,  0x0661};
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    // Lengths run from 0 to 39, so empty lines occur too.
    std::u16string s(static_cast<size_t>(rng() % 40), u' ');
    for (char16_t& c : s) c = pool[rng() % pool.size()];
    // The two low bits of the round step through the four flag combinations: round 1 sets only the
    // digits flag, round 2 only the diacritics flag, round 3 both.
    const std::u16string out = Fix(s, round & 1, round & 2);
    ASSERT_LE(out.size(), s.size()) << Hex(s);
  }
  // The two predicates differ on presentation forms: the ligature 0xFEFC counts as right-to-left
  // but not as an Arabic character, which the digit 0x0660 does.
  EXPECT_TRUE(ArabicFixerTool::IsRTL(0xFEFC));
  EXPECT_TRUE(ArabicFixerTool::IsArabicChar(0x0660));
  EXPECT_FALSE(ArabicFixerTool::IsArabicChar(0xFEFC));
  EXPECT_TRUE(ArabicFixerTool::IsOrderChar(u'!'));
  EXPECT_FALSE(ArabicFixerTool::IsOrderChar(kBeh));
}

}  // namespace
