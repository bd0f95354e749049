// gzip of byte arrays against files made by the system gzip and zip tools (kept as fixtures).
#include "core/game_compress.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <sstream>

#include "fixture_files.h"
#include "support/engine_fixture.h"

namespace {

using core_fixtures::Bytes;
using core_fixtures::Path;
using core_fixtures::Text;
using core_fixtures::ToBytes;
using core_fixtures::ToText;
using Buf = std::vector<uint8_t>;

class GameCompressTest : public velqo::test::EngineTest {};

// Reads a little-endian 32-bit value, as gzip stores its time, checksum and length. The top byte
// is cast before the shift because a promoted int would overflow for values from 0x80 up. The
// caller must make sure that four bytes exist at the offset.
uint32_t LE32(const Buf& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Inflates with zlib's own gzip decoder, independent of the code under test.
std::string ZlibGunzip(const Buf& gz) {
  z_stream s{};
  // Adding 16 to the window bits tells zlib to expect a gzip header and trailer and to verify the
  // checksum and length.
  inflateInit2(&s, 16 + MAX_WBITS);
  // The output is fixed at 1 MiB. Z_FINISH does the work in a single call, so a longer text would
  // not reach Z_STREAM_END and would come back as the failure marker.
  std::string out(1 << 20, '\0');
  s.next_in = const_cast<Bytef*>(gz.data());
  s.avail_in = static_cast<uInt>(gz.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&s, Z_FINISH);
  out.resize(s.total_out);
  inflateEnd(&s);
  return rc == Z_STREAM_END ? out : "<inflate failed>";
}

// The check wants 1F 8B 08 and a zero flags byte. A valid gzip file that stores its file name has
// flag 08 in that fourth place and therefore counts as plain data.
TEST_F(GameCompressTest, RecognisesOnlyTheFourMagicBytes) {
  struct Case {
    Buf data;
    bool compressed;
  };
  const std::vector<Case> cases = {
      {{}, false},
      {{0x1F}, false},
      {{0x1F, 0x8B}, false},
      {{0x1F, 0x8B, 0x08}, false},
      {{0x1F, 0x8B, 0x08, 0x00}, true},
      {{0x1F, 0x8B, 0x08, 0x00, 0x42, 0x42}, true},
      {{0x1F, 0x8B, 0x08, 0x08}, false},  // a member with a file name
      {{0x1F, 0x8B, 0x07, 0x00}, false},
      {{0x8B, 0x1F, 0x08, 0x00}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(GameCompress::IsCompressed(c.data), c.compressed) << c.data.size();
  EXPECT_FALSE(GameCompress::IsCompressed(Bytes("text_named.gz")));
}

TEST_F(GameCompressTest, PlainDataPassesThroughAsTheSameArray) {
  // The loop variable is a copy, so it can be moved from. The named gzip file belongs here because
  // its flags byte keeps it from being recognised, and it passes through still compressed.
  for (Buf input : {ToBytes("plain text"), Bytes("text_named.gz"), Buf{}}) {
    const Buf copy = input;
    // Taken before the move: an equal address afterwards shows that the same buffer came back and
    // nothing was copied.
    const uint8_t* where = input.data();
    Buf out = GameCompress::DeCompress(std::move(input));
    EXPECT_EQ(out, copy);
    EXPECT_EQ(out.data(), where);
  }
}

TEST_F(GameCompressTest, FixedTimeOutputIsByteIdenticalAndWhatTheSystemGzipAccepted) {
  const Buf text = Bytes("text.txt");
  Buf a = GameCompress::Compress(text, false);
  Buf b = GameCompress::Compress(text, false);
  EXPECT_EQ(a, b);
  // Ten header bytes and eight trailer bytes are the least a member can have, so the offsets used
  // below are in range.
  ASSERT_GE(a.size(), 18u);
  // Bytes 4 to 7 hold the fixed time, lowest byte first: 00 50 70 5D is 0x5D705000, or 1567641600,
  // the value HeaderTime(false) returns.
  EXPECT_EQ(Buf(a.begin(), a.begin() + 10),
            (Buf{0x1F, 0x8B, 0x08, 0x00, 0x00, 0x50, 0x70, 0x5D, 0x00, 0xFF}));
  // The trailer is the CRC-32 of the uncompressed data followed by its length, four bytes each.
  // The checksum is computed here with zlib directly.
  EXPECT_EQ(LE32(a, a.size() - 8), crc32(0, text.data(), static_cast<uInt>(text.size())));
  EXPECT_EQ(LE32(a, a.size() - 4), text.size());
  // text.velqo.gz is this output, checked with `gzip -d` when it was made.
  EXPECT_EQ(a, Bytes("text.velqo.gz"));
  EXPECT_EQ(ZlibGunzip(a), ToText(text));
  EXPECT_EQ(GameCompress::DeCompress(a), text);
}

TEST_F(GameCompressTest, CurrentTimeGoesIntoTheHeader) {
  // The clock is read before and after compressing, so the test holds even if a second ticks over
  // in between.
  int32_t before = GameCompress::HeaderTime(true);
  Buf out = GameCompress::Compress(ToBytes("now"));
  int32_t after = GameCompress::HeaderTime(true);
  auto t = static_cast<int32_t>(LE32(out, 4));
  EXPECT_GE(t, before);
  EXPECT_LE(t, after);
  EXPECT_EQ(GameCompress::HeaderTime(false), 1567641600);
}

TEST_F(GameCompressTest, EmptyInputIsACompleteMember) {
  Buf out = GameCompress::Compress(Buf{}, false);
  // Ten header bytes, then 03 00, which is a final deflate block with nothing in it, then eight
  // zero bytes, since the checksum and the length of empty data are both 0.
  EXPECT_EQ(out, (Buf{0x1F, 0x8B, 0x08, 0x00, 0x00, 0x50, 0x70, 0x5D, 0x00, 0xFF,
                      0x03, 0x00, 0,    0,    0,    0,    0,    0,    0,    0}));
  EXPECT_EQ(GameCompress::DeCompress(out), Buf{});
}

TEST_F(GameCompressTest, ReadsWhatTheSystemGzipWrote) {
  const Buf text = Bytes("text.txt");
  EXPECT_EQ(GameCompress::DeCompress(Bytes("text.gz")), text);
  EXPECT_EQ(GameCompress::DeCompressToString(Bytes("text.gz")), ToText(text));
  // Concatenated members must decode to the joined texts; stopping after the first would lose
  // part2.txt.
  EXPECT_EQ(GameCompress::DeCompress(Bytes("two_members.gz")),
            ToBytes(Text("part1.txt") + Text("part2.txt")));
  std::ifstream named(Path("text_named.gz"), std::ios::binary);  // the stream reader takes any header
  EXPECT_EQ(GameCompress::DeCompressFromStream(named), text);
  std::ifstream two(Path("two_members.gz"), std::ios::binary);
  EXPECT_EQ(ToText(GameCompress::DeCompressFromStream(two)), Text("part1.txt") + Text("part2.txt"));
}

TEST_F(GameCompressTest, CorruptGzipFails) {
  const Buf good = Bytes("text.gz");
  // Copies the good file before changing it, so the damage from one case never reaches another.
  auto with = [&](auto change) {
    Buf b = good;
    change(b);
    return b;
  };
  // Each variant keeps the first four bytes, so DeCompress takes it for gzip and has to fail, not
  // hand it back as plain data. Byte 20 lies beyond the ten-byte header, size - 8 is the first
  // checksum byte and size - 1 the highest length byte. Cutting three bytes leaves five of the
  // eight in the trailer.
  const std::vector<std::pair<const char*, Buf>> cases = {
      {"truncated in the data", Buf(good.begin(), good.begin() + good.size() / 2)},
      {"truncated in the trailer", Buf(good.begin(), good.end() - 3)},
      {"header only", Buf(good.begin(), good.begin() + 10)},
      {"damaged data", with([](Buf& b) { b[20] ^= 0xFF; })},
      {"wrong crc", with([](Buf& b) { b[b.size() - 8] ^= 1; })},
      {"wrong size", with([](Buf& b) { b[b.size() - 1] ^= 1; })},
      {"trailing garbage", with([](Buf& b) {
         b.insert(b.end(), {1, 2, 3, 4, 5});
       })},
  };
  for (const auto& [name, data] : cases) {
    EXPECT_THROW(GameCompress::DeCompress(data), GameCompress::DataError) << name;
    std::istringstream in(ToText(data));
    EXPECT_THROW(GameCompress::DeCompressFromStream(in), GameCompress::DataError) << name;
  }
}

TEST_F(GameCompressTest, TheTwoWritersReadEachOther) {
  const Buf text = Bytes("text.txt");
  Buf ext = CompressExtension::Compress(text);
  // This writer stores a zero time and 03 in the last header byte, where GameCompress writes FF,
  // so the two outputs differ even for equal text.
  EXPECT_EQ(Buf(ext.begin(), ext.begin() + 10), (Buf{0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, 0x00, 0x03}));
  EXPECT_EQ(ext, Bytes("text.ext.gz"));  // checked with `gzip -d` when it was made
  EXPECT_EQ(GameCompress::DeCompress(ext), text);
  EXPECT_EQ(CompressExtension::DeCompress(GameCompress::Compress(text, true)), text);
  EXPECT_EQ(CompressExtension::DeCompress(Bytes("text.gz")), text);
  EXPECT_EQ(GameCompress::DeCompress(CompressExtension::Compress(Buf{})), Buf{});
  // The encoder is reused on a thread: what it compressed before leaves no trace.
  Buf other(70000);
  // The product is formed first, then shifted, and its low byte kept: i = 1 gives 7919 >> 3 = 989,
  // stored as 221. The data is varied and quite unlike the text compressed before it.
  for (size_t i = 0; i < other.size(); ++i) other[i] = static_cast<uint8_t>(i * 7919 >> 3);
  EXPECT_EQ(GameCompress::DeCompress(CompressExtension::Compress(other)), other);
  EXPECT_EQ(CompressExtension::Compress(text), ext);
  EXPECT_EQ(log.Count(engine::LogType::Error), 0u);
}

TEST_F(GameCompressTest, TheSecondDecoderLogsAndKeepsWhatItInflated) {
  // Unlike GameCompress::DeCompress, this decoder does not pass plain data through: it logs an
  // error and returns nothing.
  EXPECT_EQ(CompressExtension::DeCompress(ToBytes("not gzip at all")), Buf{});
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "[Decompress failed]"));
  // Without this, the error from the first call would satisfy the next log check.
  log.Clear();

  const Buf text = Bytes("text.txt");
  Buf gz = CompressExtension::Compress(text);
  Buf cut(gz.begin(), gz.begin() + gz.size() * 2 / 3);
  Buf partial = CompressExtension::DeCompress(cut);
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "[Decompress failed]"));
  EXPECT_LT(partial.size(), text.size());
  // What is kept has to be a true prefix of the text. The size check before it ensures that the
  // comparison stays inside text.
  EXPECT_TRUE(std::equal(partial.begin(), partial.end(), text.begin()));

  std::istringstream stream(ToText(cut));
  EXPECT_EQ(CompressExtension::DeCompress(stream), partial);
}

TEST_F(GameCompressTest, PackedTexts) {
  // Builds one packed record: the length in four bytes, lowest first, then the data. "second"
  // becomes 06 00 00 00 and its six letters.
  auto record = [](const Buf& data) {
    Buf r{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8),
          static_cast<uint8_t>(data.size() >> 16), static_cast<uint8_t>(data.size() >> 24)};
    r.insert(r.end(), data.begin(), data.end());
    return r;
  };
  auto join = [](std::initializer_list<Buf> parts) {
    Buf all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const Buf zipped = record(GameCompress::Compress(ToBytes("first 塔"), false));
  const Buf plain = record(ToBytes("second"));
  struct Case {
    const char* name;
    Buf bytes;
    std::vector<bool> flags;
    std::vector<std::string> texts;
    bool warns;
  };
  // The number of flags sets how many records are asked for. A bad later record ends the list with
  // a warning and keeps the earlier texts, whereas a first length of 255 with one byte left gives
  // an empty list without a warning. FF FF FF FF is read as -1. The replaced UTF-8 text is written
  // as two literals because a hex escape would otherwise swallow the following b.
  const std::vector<Case> cases = {
      {"gzip then plain", join({zipped, plain}), {true, false}, {"first 塔", "second"}, false},
      {"flag says gzip, data is plain", plain, {true}, {"second"}, false},
      {"a third record is missing",
       join({zipped, plain}),
       {true, false, false},
       {"first 塔", "second"},
       true},
      {"first length beyond the array", Buf{0xFF, 0x00, 0x00, 0x00, 'a'}, {false}, {}, false},
      {"negative length", join({plain, Buf{0xFF, 0xFF, 0xFF, 0xFF}}), {false, false}, {"second"}, true},
      {"gzip that does not decode",
       join({plain, record(Buf{0x1F, 0x8B, 0x08, 0x00, 1, 2})}),
       {false, true},
       {"second"},
       true},
      {"invalid UTF-8 replaced",
       record(Buf{'a', 0xFF, 'b'}),
       {false},
       {"a\xEF\xBF\xBD"
        "b"},
       false},
      {"bytes after the last record ignored", join({plain, Buf{9, 9}}), {false}, {"second"}, false},
  };
  for (const auto& c : cases) {
    // Rows that expect no warning would fail on one left behind by the row before.
    log.Clear();
    EXPECT_EQ(GameCompress::MultiDeCompress(c.bytes, c.flags), c.texts) << c.name;
    EXPECT_EQ(log.Contains(engine::LogType::Warning, "[VQDebug] Exception ["), c.warns) << c.name;
  }
}

TEST_F(GameCompressTest, ReadsTextEntriesOfAZipArchive) {
  const std::string zip = Path("archive.zip").string();
  struct Case {
    const char* fileName;
    std::string text;
  };
  // The name is matched with case against the file part of an entry's path, with or without its
  // extension, and a match inside a folder counts. No match gives an empty string. The "wide"
  // entry is stored as UTF-16 and comes back as UTF-8.
  const std::vector<Case> cases = {
      {"settings", R"({"from":"json"})"},                      // the first of two matches, in archive order
      {"settings.txt", "from txt"},       {"settings.d", ""},  // only a folder of an entry's path holds it
      {"readme", "folder only"},          {"wide", "UTF-16 塔防"}, {"missing", ""}, {"Settings", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GameCompress::ReadZipContent(zip, c.fileName), c.text) << c.fileName;
  // A missing archive and a file that is no zip both throw, which sets them apart from an entry
  // that was not found.
  EXPECT_THROW(GameCompress::ReadZipContent(Path("nope.zip").string(), "x"), GameCompress::DataError);
  EXPECT_THROW(GameCompress::ReadZipContent(Path("text.txt").string(), "x"), GameCompress::DataError);
}

}  // namespace
