// Outside data that must not make the engine allocate, nest or read without bound: hand-made
// bundles with forged sizes, inflate caps, deep templates, out-of-range numbers.
#include <gtest/gtest.h>
#include <zlib.h>

#include "engine/base/limits.h"
#include "engine/content/bundle.h"
#include "engine/content/download_cache.h"
#include "engine/content/resources.h"
#include "engine/platform/folders.h"

#include <fstream>
#include "engine/scene/registry.h"
#include "engine/scene/template.h"
#include "support/engine_fixture.h"

using namespace velqo::test;

namespace {

// One entry as the index declares it, with its stored bytes.
struct RawEntry {
  uint8_t kind = 1;  // text
  // Bit 0 says that the stored bytes are deflated: entries built with Deflate() set it, those with
  // plain bytes leave it 0.
  uint8_t flags = 0;
  std::string path = "a.txt";
  std::vector<uint8_t> stored;
  // The length after inflating, as the index will declare it. It is separate from stored.size() so
  // that a case can declare something untrue.
  uint64_t size = 0;
};

void Put(std::vector<uint8_t>& b, uint64_t v, int bytes) {
  // Lowest byte first: 0x0102 in 4 bytes gives 02 01 00 00. Bits above the given width are
  // dropped.
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutStr(std::vector<uint8_t>& b, std::string_view s) {
  // The length takes two bytes and there is no terminator, so a string has to be shorter than
  // 65536 bytes.
  Put(b, s.size(), 2);
  b.insert(b.end(), s.begin(), s.end());
}

// A bundle file in the documented layout with whatever sizes the entries declare.
std::vector<uint8_t> RawBundle(const std::vector<RawEntry>& entries, bool withName = true) {
  std::vector<uint8_t> index, data;
  // With no name and no entries the index is zero bytes long, which is the case the empty-index
  // test is after.
  if (withName) PutStr(index, "raw");
  for (const RawEntry& e : entries) {
    index.push_back(e.kind);
    index.push_back(e.flags);
    PutStr(index, e.path);
    PutStr(index, "");
    // The offset is counted from the start of the data part. It must be written before this
    // entry's bytes are added, while data.size() is still the place where they will begin.
    Put(index, data.size(), 8);
    Put(index, e.stored.size(), 8);
    Put(index, e.size, 8);
    // Taken over the stored bytes, so it is right even when the declared size is forged. The entry
    // then has to be refused for its size and not for its checksum.
    Put(index, crc32_z(0, e.stored.data(), e.stored.size()), 4);
    data.insert(data.end(), e.stored.begin(), e.stored.end());
  }
  // The header is 24 bytes: this mark in 0 to 7, two short numbers, the index size at 12, the
  // index checksum at 16 and the entry count at 20. The index follows, then the data.
  std::vector<uint8_t> b = {'V', 'Q', 'B', 'U', 'N', 'D', 'L', 'E'};
  Put(b, 1, 2);
  Put(b, 0, 2);
  Put(b, index.size(), 4);
  Put(b, crc32_z(0, index.data(), index.size()), 4);
  Put(b, entries.size(), 4);
  b.insert(b.end(), index.begin(), index.end());
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

std::vector<uint8_t> Deflate(const std::string& text) {
  // compressBound gives the worst case, so compress cannot run out of room. n goes in as the
  // capacity and comes back as the length written, to which the vector is then cut.
  std::vector<uint8_t> out(compressBound(text.size()));
  uLongf n = out.size();
  compress(out.data(), &n, reinterpret_cast<const Bytef*>(text.data()), text.size());
  out.resize(n);
  return out;
}

// Restores a limit when the test ends.
struct InflateCap {
  // The cap is set through a static call and outlasts the test, so the destructor must run even
  // when an ASSERT returns early. It puts back the default and not the earlier value, so two of
  // these must not be nested.
  explicit InflateCap(uint64_t bytes) { engine::DataLimits::set_maxInflatedBytes(bytes); }
  ~InflateCap() { engine::DataLimits::set_maxInflatedBytes(engine::DataLimits::kDefaultMaxInflatedBytes); }
};

class BoundedInput : public EngineTest {};

// Sizes are refused in two places. One that cannot be true stops the bundle from opening; one that
// could be true is found out only when the entry is inflated.
TEST_F(BoundedInput, ForgedEntrySizesAreRefusedBeforeAnythingIsAllocated) {
  // Equal letters deflate to very few bytes, yet 2999 and 3001 are still sizes those bytes could
  // give. Only inflating shows that they are wrong.
  const std::string text(3000, 'z');
  const std::vector<uint8_t> packed = Deflate(text);
  struct Case {
    const char* what;
    RawEntry entry;
    bool opens;  // the index is accepted; the entry may still fail to load
    const char* error;
  };
  // Deflate gives at most about 1032 bytes for one, so four stored bytes can never become 2 GiB. A
  // plain entry must declare just what it stores, so 3 bytes declared as 4 fail with the index.
  const Case cases[] = {
      // 63 bytes in all, declaring 2 GiB: more than deflate can give from the stored bytes.
      {"2 GiB from a few bytes",
       {1, 1, "a.txt", {0x78, 0x9c, 0x03, 0x00}, 1ull << 31},
       false,
       "damaged bundle entry"},
      {"declared larger than the stream", {1, 1, "a.txt", packed, text.size() + 1}, true, "damaged data"},
      {"declared smaller than the stream", {1, 1, "a.txt", packed, text.size() - 1}, true, "damaged data"},
      {"stored plain with another size", {1, 0, "a.txt", {1, 2, 3}, 4}, false, "damaged bundle entry"},
  };
  for (const Case& c : cases) {
    // Some cases expect the same text, so a line left from the case before would let the next one
    // pass.
    log.Clear();
    std::vector<uint8_t> bytes = RawBundle({c.entry});
    engine::Bundle* b = engine::Bundle::LoadFromMemory(bytes);
    EXPECT_EQ(b != nullptr, c.opens) << c.what;
    if (b) {
      EXPECT_EQ(b->LoadAsset("a.txt"), nullptr) << c.what;
      // All these bundles carry the name "raw", and a name that is still loaded cannot be loaded
      // again.
      b->Unload(true);
    }
    EXPECT_TRUE(log.Contains(engine::LogType::Error, c.error)) << c.what;
  }

  // The exact declaration loads.
  engine::Bundle* b = engine::Bundle::LoadFromMemory(RawBundle({{1, 1, "a.txt", packed, text.size()}}));
  ASSERT_NE(b, nullptr);
  auto* t = b->LoadAsset<engine::TextAsset>("a.txt");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->text(), text);
}

TEST_F(BoundedInput, EmptyIndexAndEmptyEntriesReadCleanly) {
  EXPECT_EQ(engine::Bundle::LoadFromMemory(RawBundle({}, false)), nullptr);  // no name: refused
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "bad bundle name"));
  // Empty text still deflates to a short zlib stream, so the second entry has stored bytes and a
  // size of 0, while the first has no bytes at all.
  engine::Bundle* b = engine::Bundle::LoadFromMemory(
      RawBundle({{1, 0, "empty.txt", {}, 0}, {1, 1, "deflated.txt", Deflate(""), 0}}));
  ASSERT_NE(b, nullptr);
  for (const char* path : {"empty.txt", "deflated.txt"}) {
    auto* t = b->LoadAsset<engine::TextAsset>(path);
    ASSERT_NE(t, nullptr) << path;
    EXPECT_TRUE(t->bytes().empty()) << path;
  }
}

// The same bytes are loaded under a lowered cap and then under the default, so the cap is the only
// difference between refusal and success.
TEST_F(BoundedInput, InflatingPastTheCapIsRefusedWithTheLimitNamed) {
  const std::string text(5000, 'q');
  // The declared size is honest here: 5000 bytes, which is over the cap of 4096 but not damaged.
  const std::vector<uint8_t> bytes = RawBundle({{1, 1, "big.txt", Deflate(text), text.size()}});
  {
    InflateCap cap(4096);
    engine::Bundle* b = engine::Bundle::LoadFromMemory(bytes);
    // The bundle opens although its entry is over the cap, since the cap is applied when the asset
    // is loaded.
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->LoadAsset("big.txt"), nullptr);
    EXPECT_TRUE(
        log.Contains(engine::LogType::Error, "over the limit of 4096 (DataLimits::maxInflatedBytes)"));

    // A cached bundle file kept gzip-compressed inflates against the same cap.
    std::vector<uint8_t> gz(bytes.size() + 64), out;
    z_stream zs{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of its own.
    deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> large(8192, 7);
    // deflateBound needs the stream set up first. With that much room a single call with Z_FINISH
    // takes all the input and returns Z_STREAM_END.
    gz.resize(deflateBound(&zs, large.size()));
    zs.next_in = large.data();
    zs.avail_in = large.size();
    zs.next_out = gz.data();
    zs.avail_out = gz.size();
    ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    // Cuts off the unused room, so that the gzip stream ends where the buffer ends.
    gz.resize(zs.total_out);
    deflateEnd(&zs);
    std::string error;
    EXPECT_FALSE(engine::detail::GunzipCached(gz, out, error));
    // The reason is read from the string the call fills in, not from the log.
    EXPECT_NE(error.find("limit of 4096 bytes"), std::string::npos) << error;
    // The bundle must go before the same bytes, and with them the same name, are loaded again
    // below.
    b->Unload(true);
  }
  engine::Bundle* b = engine::Bundle::LoadFromMemory(bytes);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(b->LoadAsset("big.txt"), nullptr);  // the default cap is generous
}

TEST_F(BoundedInput, DeepSettingsAndSpriteJsonAreRefusedWhileParsed) {
  // A settings asset keeps the JSON of a class it does not know: copying a 100,000-deep value
  // would recurse past the stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // A sprite entry begins with the length of its JSON in four bytes, lowest first. Here it is
  // 200000, or 0x030D40, so the bytes are 40 0D 03 and the last is 0.
  std::vector<uint8_t> sprite = {static_cast<uint8_t>(deep.size()), static_cast<uint8_t>(deep.size() >> 8),
                                 static_cast<uint8_t>(deep.size() >> 16), 0};
  sprite.insert(sprite.end(), deep.begin(), deep.end());
  // Kind 2 is read as settings and kind 5 as a sprite. Both entries are plain and declare their
  // true size, so the depth is the only thing wrong with them.
  RawEntry settings{2, 0, "deep.asset", std::vector<uint8_t>(deep.begin(), deep.end()), deep.size()};
  RawEntry picture{5, 0, "deep.png", sprite, sprite.size()};
  engine::Bundle* b = engine::Bundle::LoadFromMemory(RawBundle({settings, picture}));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->LoadAsset("deep.asset"), nullptr);
  EXPECT_TRUE(log.Contains(engine::LogType::Error,
                           "deep.asset: the settings are not JSON: nested deeper than 256 levels"));
  EXPECT_EQ(b->LoadAsset("deep.png"), nullptr);
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "deep.png: damaged sprite"));

  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before Load reads it.
  std::ofstream(engine::Folders::Get().builtinResources / "deep.asset")
      << R"({"class": "Unknown", "data": )" << deep << "}";
  EXPECT_EQ(engine::Resources::Load("deep"), nullptr);
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "Resources: cannot load 'deep'"));
}

// A component with integer fields of several widths.
class Counts : public engine::Component {
 public:
  // The defaults of -1 and 9 differ from 0, so a field that was skipped can be told from one that
  // was set to zero.
  int count = -1;
  uint8_t small = 9;
  int64_t wide = 0;
  std::vector<int> list;
  engine::Ref<Counts> other;
};
const engine::Registrar kRegisterCounts([] {
  engine::Register<Counts>("BoundedCounts")
      .Field("count", &Counts::count)
      .Field("small", &Counts::small)
      .Field("wide", &Counts::wide)
      .Field("list", &Counts::list)
      .Field("other", &Counts::other);
});

// A bad number costs only its own field. The template still parses, the component is still made,
// the field keeps its default and the error names it.
TEST_F(BoundedInput, NumbersOutOfAnIntegerFieldsRangeAreReportedAndSkipped) {
  struct Case {
    const char* fields;
    int count;
    int small;
    int64_t wide;
    // A part of the log line is enough: "Counts.count" also matches inside "BoundedCounts.count".
    const char* error;  // none: loads
  };
  // The rows sit at the edges: -2147483649 is one below the smallest 32-bit int and 256 one above
  // the largest uint8_t. 2.9 is in range and loses its fraction, giving 2. 9.2e18 fits under the
  // int64_t maximum of about 9.22e18, and 9.3e18 does not.
  const Case cases[] = {
      {R"({"count": 1e30})", -1, 9, 0, "Counts.count: the number is out of range"},
      {R"({"count": -2147483649})", -1, 9, 0, "Counts.count: the number is out of range"},
      {R"({"count": 2147483647, "small": 255, "wide": -9223372036854775808})", 2147483647, 255, INT64_MIN,
       nullptr},
      {R"({"count": 2.9, "wide": 9.2e18})", 2, 9, 9200000000000000000, nullptr},
      {R"({"small": 256})", -1, 9, 0, "Counts.small: the number is out of range"},
      {R"({"small": -1})", -1, 9, 0, "Counts.small: the number is out of range"},
      {R"({"wide": 9.3e18})", -1, 9, 0, "Counts.wide: the number is out of range"},
      {R"({"wide": 18446744073709551615})", -1, 9, 0, "Counts.wide: the number is out of range"},
      {R"({"count": "3"})", -1, 9, 0, "Counts.count: expected an integer, not string"},
      {R"({"list": [1, 1e10]})", -1, 9, 0, "Counts.list[1]: the number is out of range"},
  };
  for (const Case& c : cases) {
    log.Clear();
    auto t = engine::Template::Parse(
        std::string(R"({"components": [{"type": "BoundedCounts", "fields": )") + c.fields + "}]}", "numbers");
    ASSERT_NE(t, nullptr) << c.fields;
    auto* counts = t->root()->GetComponent<Counts>();
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(counts->count, c.count) << c.fields;
    EXPECT_EQ(counts->small, c.small) << c.fields;
    EXPECT_EQ(counts->wide, c.wide) << c.fields;
    if (c.error)
      EXPECT_TRUE(log.Contains(engine::LogType::Error, c.error)) << c.fields;
    else
      EXPECT_EQ(log.Count(engine::LogType::Error), 0u) << c.fields;
  }

  // The bad layer leaves the root at 0 and does not stop its child from being read. The root has
  // no name of its own, so the error shows it under the template's name.
  auto t = engine::Template::Parse(R"({"layer": 1e30, "children": [{"layer": 7}]})", "layers");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->root()->layer(), 0);
  EXPECT_EQ(t->root()->transform()->GetChild(0)->sceneObject()->layer(), 7);
  EXPECT_TRUE(log.Contains(engine::LogType::Error,
                           "Template 'layers': object 'layers': layer: the number is out of range"));
}

std::string Nested(int levels) {
  std::string s;
  // Nested(1) gives {"children": [{}]}, which is three JSON levels deep; in general it is 2 *
  // levels + 1.
  for (int i = 0; i < levels; ++i) s += R"({"children": [)";
  s += "{}";
  for (int i = 0; i < levels; ++i) s += "]}";
  return s;
}

TEST_F(BoundedInput, TemplateNestingHasALimitNamedInTheError) {
  const int limit = engine::DataLimits::maxJsonDepth();
  // Each level of children is two JSON levels (the object and its array), the leaf one more.
  const int deepest = (limit - 1) / 2;
  auto ok = engine::Template::Parse(Nested(deepest), "fits");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(log.Count(engine::LogType::Error), 0u);
  engine::Transform* t = ok->root()->transform();
  int depth = 0;
  while (t->childCount() > 0) t = t->GetChild(0), ++depth;
  // Counting down the chain shows that the deepest template was read whole and not cut short.
  EXPECT_EQ(depth, deepest);
  EXPECT_NE(engine::Instantiate(*ok), nullptr);

  // One level too many checks the exact edge; 100000 checks that a huge depth is turned away
  // without using up the stack.
  for (int levels : {deepest + 1, 100000}) {
    log.Clear();
    EXPECT_EQ(engine::Template::Parse(Nested(levels), "deep"), nullptr) << levels;
    EXPECT_TRUE(log.Contains(engine::LogType::Error, "Template 'deep': nested deeper than " +
                                                         std::to_string(limit) +
                                                         " levels (DataLimits::maxJsonDepth)"));
  }
  // Deep values inside a field count too, and an error text never prints a deep value.
  std::string deepType(5000, '[');
  deepType += std::string(5000, ']');
  log.Clear();
  EXPECT_EQ(
      engine::Template::Parse(
          R"({"id": "a", "components": [{"type": "BoundedCounts", "fields": {"list": )" + deepType + "}}]}",
          "field"),
      nullptr);
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "nested deeper"));

  log.Clear();
  // Forty levels are well within the limit, so parsing gets as far as the reference and has to
  // report a type that is an array.
  const std::string typeList = std::string(40, '[') + "1" + std::string(40, ']');
  ASSERT_NE(
      engine::Template::Parse(R"({"id": "a", "components": [{"type": "BoundedCounts", "fields": {"other": )"
                              R"({"ref": "a", "type": )" +
                                  typeList + "}}}]}",
                              "field"),
      nullptr);
  EXPECT_TRUE(
      log.Contains(engine::LogType::Error, "reference 'a': a JSON array is not a registered component type"));
  // Three brackets in a row could only come from printing the value itself.
  EXPECT_FALSE(log.Contains(engine::LogType::Error, "[[["));
}

}  // namespace
