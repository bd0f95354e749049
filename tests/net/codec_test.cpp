/*
 * Pins the byte layout that GameCodec reads and writes, using frames built by hand or by FramePeer
 * so that the codec is not judged only against itself. Requests go through EncodeRequest and are
 * compared with literal bytes or parsed back by FramePeer; replies are built first and then given
 * to DecodeResponse. That call has three outcomes which the tables keep apart: a null reply while
 * the frame is incomplete, a CodecError for a malformed one, and a reply object otherwise. The
 * last test checks the single-field writers that the same little-endian, length-prefixed layout is
 * made of. Each test makes its own codec, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <any>
#include <cstring>
#include <random>

#include "net/codec.h"
#include "support/frame_peer.h"

namespace {

using namespace Assets::Transport;
using velqo::test::Bytes;
using velqo::test::FramePeer;
using velqo::test::ReplySpec;

// The cast to unsigned comes first so that the shifts bring in zeros and negative values keep
// their two's complement bytes: -2 becomes FE FF FF FF.
std::vector<uint8_t> Le32(int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  return {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}

// Low byte first, like Le32. The value is made unsigned before shifting, and the narrowing cast
// keeps just the lowest eight bits of each shifted value.
std::vector<uint8_t> Le64(int64_t v) {
  std::vector<uint8_t> out;
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(static_cast<uint64_t>(v) >> (8 * i)));
  return out;
}

// Joins the parts in argument order and adds nothing between them, so a caller has to write every
// length prefix itself.
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A reply frame by hand: L, id, type, error, command, n, payload, then `tail` bytes.
std::vector<uint8_t> RawReply(int32_t L, int32_t id, int32_t type, int32_t err, int32_t cmd, int32_t n,
                              std::vector<uint8_t> payload, std::vector<uint8_t> tail = {}) {
  // L and n are written as given and never compared with the payload, which is how the tables
  // below build frames that lie about their size. A truthful L leaves out its own four bytes: five
  // 32-bit fields make 20, plus payload and tail.
  return Cat({Le32(L), Le32(id), Le32(type), Le32(err), Le32(cmd), Le32(n), payload, tail});
}

// The standard fixes the output of mt19937, so the same n and seed give the same bytes on each run
// and platform. The index i % 12 stays within the twelve letters and never reaches the literal's
// closing zero.
std::vector<uint8_t> Seeded(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  // Game-like: repetitive fields with some noise, so gzip has work to do.
  for (size_t i = 0; i < n; ++i) v[i] = (i % 7 == 0) ? uint8_t(rng()) : uint8_t("player_score"[i % 12]);
  return v;
}

TEST(GameCodecTest, PingGoldenFrame) {
  Ping ping(7);
  ping.SetTimeStamp(0x0102030405060708);
  GameCodec codec;
  auto frame = codec.EncodeRequest(ping);
  // L is 0x20, or 32, and does not count itself, so the whole frame is 36 bytes: L and id take 8,
  // the zero fields 20 and the time stamp 8.
  std::vector<uint8_t> expected = {0x20, 0, 0, 0, 7, 0, 0, 0};
  // A ping still carries the five 32-bit fields between id and time stamp, all zero; leaving them
  // out would move the stamp.
  expected.insert(expected.end(), 20, 0);
  for (int i = 0; i < 8; ++i) expected.push_back(uint8_t(8 - i));
  EXPECT_EQ(frame, expected);
  ASSERT_EQ(frame.size(), 36u);
}

TEST(GameCodecTest, RequestZipGoldenFrameWithUserAndUtf8Token) {
  RequestZip req(3, 1001, Bytes("hi"));
  req.SetUserId(5);
  req.SetToken(std::string("t\xC3\xA9\xE4\xB8\xAD"));  // "té中": 6 bytes
  req.SetTimeStamp(1700000000123);
  GameCodec codec;
  auto frame = codec.EncodeRequest(req);
  // The fixed part of L is six 32-bit fields and the 8-byte stamp, 32 in all. Two payload bytes
  // and six token bytes bring it to 40. The token's prefix counts UTF-8 bytes, not its three
  // characters.
  auto expected = Cat({Le32(32 + 2 + 6), Le32(3), Le32(5), Le32(1001), Le32(2), Bytes("hi"), Le32(5), Le32(6),
                       Bytes("t\xC3\xA9\xE4\xB8\xAD"), Le64(1700000000123)});
  EXPECT_EQ(frame, expected);
  auto parsed = FramePeer::ParseRequest(frame);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->token, "t\xC3\xA9\xE4\xB8\xAD");
  EXPECT_EQ(parsed->timeStamp, 1700000000123);
}

// The codec compresses only above 1024 bytes: 1024 goes out as it is, 1025 as gzip. The type field
// is 5 both times, so the receiver has to tell the two apart by the gzip magic at the start of the
// payload.
TEST(GameCodecTest, ZipBoundary) {
  GameCodec codec;
  for (size_t n : {size_t(1024), size_t(1025)}) {
    auto payload = Seeded(n, 9);
    RequestZip req(1, 2, payload);
    auto parsed = FramePeer::ParseRequest(codec.EncodeRequest(req));
    ASSERT_TRUE(parsed) << n;
    EXPECT_EQ(parsed->type, 5) << n;
    EXPECT_EQ(FramePeer::HasGzipMagic(parsed->payload), n == 1025) << n;
    // Only the uncompressed frame can be compared byte for byte; for 1025 the content is checked
    // through PlainPayload, which gives back the original in both cases.
    if (n == 1024) {
      EXPECT_EQ(parsed->payload, payload);
    }
    EXPECT_EQ(parsed->PlainPayload(), payload) << n;
  }
}

// One reply frame and its expected outcome. When error is set the test goes on to the next case
// without looking at none.
struct DecodeCase {
  const char* name;
  std::vector<uint8_t> bytes;
  bool none;          // no whole frame yet
  const char* error;  // message prefix, or null for success
};

TEST(GameCodecTest, DecodeTable) {
  // The largest accepted L: 20 bytes of fields and 262124 of payload make 262144. The next frame
  // is one byte longer in both L and n, so it is consistent in itself and fails on the size limit
  // alone.
  auto max = RawReply(262144, 1, 3, 0, 9, 262124, std::vector<uint8_t>(262124, 'x'));
  auto tooBig = RawReply(262145, 1, 3, 0, 9, 262125, std::vector<uint8_t>(262125, 'x'));
  auto full = RawReply(20, 1, 3, 0, 9, 0, {});
  // A whole frame is L + 4 bytes, so the 24-byte frame less one byte is still incomplete, not
  // wrong. With L 24 there is room for 4 payload bytes, so n = 5 runs past the end. With L 27 and
  // n = 0, seven bytes are left, too few for an 8-byte time stamp. Bytes after L + 4 are ignored.
  std::vector<DecodeCase> cases = {
      {"three bytes", {0x14, 0, 0}, true, nullptr},
      {"L+3 bytes", std::vector<uint8_t>(full.begin(), full.end() - 1), true, nullptr},
      {"L 19", RawReply(19, 1, 3, 0, 9, 0, {}), false, "Bad protocol"},
      {"L 20 empty", full, false, nullptr},
      {"L 262144", max, false, nullptr},
      {"L 262145", tooBig, false, "Bad protocol"},
      {"type Ping", RawReply(20, 1, 0, 0, 9, 0, {}), false, "Bad message type: Ping"},
      {"type Request", RawReply(20, 1, 2, 0, 9, 0, {}), false, "Bad message type: Request"},
      {"type RequestZip", RawReply(20, 1, 5, 0, 9, 0, {}), false, "Bad message type: RequestZip"},
      {"type 9", RawReply(20, 1, 9, 0, 9, 0, {}), false, "Bad message type: 9"},
      {"negative n", RawReply(24, 1, 3, 0, 9, -1, Bytes("abcd")), false, "Bad payload length"},
      {"n past the frame", RawReply(24, 1, 3, 0, 9, 5, Bytes("abcd")), false, "Bad payload length"},
      {"short time stamp", RawReply(27, 1, 3, 0, 9, 0, {1, 2, 3, 4, 5, 6, 7}), false, "Bad time stamp"},
      {"trailing bytes", Cat({full, Bytes("junk")}), false, nullptr},
  };
  GameCodec codec;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.error) {
      try {
        codec.DecodeResponse(c.bytes);
        ADD_FAILURE() << "no error";
      } catch (const CodecError& e) {
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means that the message begins with the expected prefix; the rest of the text may vary.
        EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
      }
      continue;
    }
    auto reply = codec.DecodeResponse(c.bytes);
    EXPECT_EQ(reply == nullptr, c.none);
  }
  auto reply = codec.DecodeResponse(max);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Data()->size(), 262124u);
  // The time stamp is optional. Here it is present and read back as 99; the bare 24-byte frame
  // checked below ends after its payload and yields 0 instead of an error.
  auto withStamp = codec.DecodeResponse(FramePeer::BuildReply(
      {.messageId = 4, .type = 3, .errorCode = -2, .commandId = 8, .payload = Bytes("ok"), .timeStamp = 99}));
  EXPECT_EQ(withStamp->TimeStamp(), 99);
  EXPECT_EQ(withStamp->ErrorCode(), -2);
  EXPECT_EQ(codec.DecodeResponse(full)->TimeStamp(), 0);
}

TEST(GameCodecTest, GzipTable) {
  auto plain = Seeded(3000, 4);
  auto zipped = FramePeer::Gzip(plain);
  // Half of the stream still starts with the gzip magic, so the decoder takes it for compressed
  // data and fails while inflating. Without the magic it would pass through as plain bytes.
  auto corrupt = zipped;
  corrupt.resize(corrupt.size() / 2);
  struct Case {
    const char* name;
    int32_t type;
    std::vector<uint8_t> payload;
    std::vector<uint8_t> expected;
    bool fails;
  };
  // Types 6 and 7 are inflated when the payload is gzip, and a plain payload of type 6 passes
  // unchanged. Type 3 is never inflated: a caller gets the compressed bytes as sent.
  std::vector<Case> cases = {
      {"type 6 gzipped", 6, zipped, plain, false},        {"type 6 plain", 6, plain, plain, false},
      {"type 3 gzipped stays", 3, zipped, zipped, false}, {"type 3 plain", 3, plain, plain, false},
      {"type 7 gzipped", 7, zipped, plain, false},        {"type 6 corrupt", 6, corrupt, {}, true},
      {"type 7 corrupt", 7, corrupt, {}, true},
  };
  GameCodec codec;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto frame = FramePeer::BuildReply(
        {.messageId = 12, .type = c.type, .errorCode = 3, .commandId = 77, .payload = c.payload});
    if (c.fails) {
      EXPECT_THROW(codec.DecodeResponse(frame), CodecError);
      continue;
    }
    auto reply = codec.DecodeResponse(frame);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply->Data(), c.expected);
    EXPECT_EQ(reply->CommandId(), 77);
  }
  // The frames carry message id 12 and error code 3, yet both read as 0 for these two types. The
  // command id survives, as the table above checks for type 7.
  for (int32_t type : {4, 7}) {
    auto reply = codec.DecodeResponse(FramePeer::BuildReply(
        {.messageId = 12, .type = type, .errorCode = 3, .commandId = 77, .payload = zipped}));
    EXPECT_EQ(reply->MessageId(), 0) << type;
    EXPECT_EQ(reply->ErrorCode(), 0) << type;
  }
  // A pong keeps its error code, while the command id 9 and the payload "x" from the frame are
  // dropped.
  auto pong = codec.DecodeResponse(FramePeer::BuildReply(
      {.messageId = 5, .type = 1, .errorCode = 2, .commandId = 9, .payload = Bytes("x")}));
  EXPECT_EQ(pong->messageType(), MessageType::Pong);
  EXPECT_EQ(pong->CommandId(), 0);
  EXPECT_TRUE(pong->Data()->empty());
  EXPECT_EQ(pong->ErrorCode(), 2);
}

TEST(GameCodecTest, CrossCheckThroughFramePeer) {
  GameCodec codec;
  // Client to server: every field the peer reads back.
  for (size_t n : {size_t(0), size_t(17), size_t(5000)}) {
    // The three sizes cover an empty payload, one sent plain and one above the 1024-byte limit
    // that travels compressed.
    auto payload = Seeded(n, unsigned(n));
    RequestZip req(40 + int32_t(n), 300, payload);
    req.SetUserId(77);
    req.SetToken(std::string("tok"));
    auto frame = codec.EncodeRequest(req);
    std::string why;
    auto parsed = FramePeer::ParseRequest(frame, &why);
    ASSERT_TRUE(parsed) << why;
    EXPECT_EQ(size_t(parsed->length) + 4, frame.size());
    EXPECT_EQ(parsed->messageId, 40 + int32_t(n));
    EXPECT_EQ(parsed->commandId, 300);
    EXPECT_EQ(parsed->userId, 77);
    EXPECT_EQ(parsed->token, "tok");
    // No time stamp was set on this request, so the peer's value is compared with what the request
    // itself reports and not with a literal.
    EXPECT_EQ(parsed->timeStamp, req.TimeStamp());
    EXPECT_EQ(parsed->PlainPayload(), payload);
  }
  // Server to client.
  for (int32_t type : {1, 3, 4, 6, 7}) {
    // Only types 6 and 7 are sent compressed, because the decoder would hand a gzip payload of
    // type 3 to the caller still compressed.
    ReplySpec spec{.messageId = 9,
                   .type = type,
                   .errorCode = 0,
                   .commandId = 5,
                   .payload = Seeded(2000, 1),
                   .gzip = type == 6 || type == 7,
                   .timeStamp = 1234567};
    auto reply = codec.DecodeResponse(FramePeer::BuildReply(spec));
    ASSERT_TRUE(reply) << type;
    EXPECT_EQ(int32_t(reply->messageType()), type);
    EXPECT_EQ(reply->TimeStamp(), 1234567);
    if (type != 1) {
      EXPECT_EQ(*reply->Data(), spec.payload) << type;
    }
  }
}

TEST(GameCodecTest, EncodeFailures) {
  GameCodec codec;
  // A missing payload is not the same as an empty one: nullopt is refused, while the empty payload
  // in the test above encodes.
  Request noData(1, 2, std::nullopt);
  EXPECT_THROW(codec.EncodeRequest(noData), CodecError);
  Request noToken(1, 2, Bytes("x"));
  noToken.SetToken(std::nullopt);
  EXPECT_NO_THROW(codec.EncodeRequest(noToken));  // user id 0: an empty token goes out
  // The request is otherwise unchanged, so the throw comes from the user id alone: once it is not
  // 0, a token must be present.
  noToken.SetUserId(3);
  EXPECT_THROW(codec.EncodeRequest(noToken), CodecError);
}

TEST(GameCodecTest, FieldWriterTable) {
  // 258 is 0x0102, so the expected bytes 2, 1, 0, 0 show both the byte order and that an enum is
  // written at the full width of its underlying type.
  enum class Color : int32_t { Red = 258 };
  struct Case {
    const char* name;
    std::vector<uint8_t> got;
    std::vector<uint8_t> want;
  };
  // Text and byte arrays carry a 32-bit prefix that counts encoded bytes, not characters: "aé" is
  // 4 in UTF-16. In ASCII the two-byte é becomes a single '?', one for each character that does
  // not fit. Numbers, bools and enums have no prefix.
  std::vector<Case> cases = {
      {"uint8", GameCodec::GetBytes(uint8_t(0xAB)), {0xAB}},
      {"int32", GameCodec::GetBytes(int32_t(-2)), {0xFE, 0xFF, 0xFF, 0xFF}},
      {"bool true", GameCodec::GetBytes(true), {1}},
      {"bool false", GameCodec::GetBytes(false), {0}},
      {"float", GameCodec::GetBytes(1.0f), {0, 0, 0x80, 0x3F}},
      {"double", GameCodec::GetBytes(1.0), {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"int64", GameCodec::GetBytes(int64_t(0x0102030405060708)), {8, 7, 6, 5, 4, 3, 2, 1}},
      {"bytes", GameCodec::GetBytes(std::vector<uint8_t>{9, 8}), {2, 0, 0, 0, 9, 8}},
      {"text utf8", GameCodec::GetBytes("\xC3\xA9"), {2, 0, 0, 0, 0xC3, 0xA9}},
      {"text unicode", GameCodec::GetBytes("a\xC3\xA9", Coding::Unicode), {4, 0, 0, 0, 'a', 0, 0xE9, 0}},
      {"text ascii", GameCodec::GetBytes("a\xC3\xA9", Coding::ASCII), {2, 0, 0, 0, 'a', '?'}},
      {"enum", GameCodec::GetBytes(Color::Red), {2, 1, 0, 0}},
      {"any int32", GameCodec::GetBytes(std::any(int32_t(1))), {1, 0, 0, 0}},
      {"any text", GameCodec::GetBytes(std::any(std::string("z"))), {1, 0, 0, 0, 'z'}},
      {"with length", GameCodec::GetBytesWithLength({7}), {1, 0, 0, 0, 7}},
      {"string bytes", GameCodec::GetStringBytes("ab"), {2, 0, 0, 0, 'a', 'b'}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;

  std::vector<uint8_t> stream;
  // Write appends to the stream, so the second call continues after the first four bytes.
  GameCodec::Write(stream, int32_t(1));
  GameCodec::Write(stream, std::string("\xC3\xA9"), Coding::Unicode);  // text is always UTF-8 here
  EXPECT_EQ(stream, (std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 0, 0, 0xC3, 0xA9}));

  try {
    // What a std::any holds is known only at run time, so an unsupported type is reported by an
    // exception. Its message names the type and the value.
    GameCodec::GetBytes(std::any(uint16_t(5)));
    ADD_FAILURE();
  } catch (const CodecError& e) {
    EXPECT_STREQ(e.what(), "Unsupported type of value. unsigned short - 5");
  }
}

}  // namespace
