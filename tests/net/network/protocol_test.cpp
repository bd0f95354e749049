// The older layer's frames, its reply reader, the context pool and the time helpers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "engine/platform/wall_clock.h"
#include "net/network/connection.h"
#include "net/network/protocol.h"
#include "support/engine_fixture.h"
#include "support/frame_peer.h"

namespace {

using namespace Assets::Network;
using Assets::Network::Utility::DateTime;
using Assets::Network::Utility::DateTimeEx;
using Assets::Network::Utility::DateTimeKind;
using velqo::test::Bytes;
using velqo::test::FramePeer;
using velqo::test::ReplySpec;

// Checks the wire format and helpers of the older layer without opening a socket. Requests are
// encoded by RequestProtocol and read back by FramePeer, while replies go the other way, from
// FramePeer or a hand-made header into ResponseProtocol. The context pool and the packet queue are
// driven directly, with a callback standing in for the real send. The time tests share the
// engine's wall clock, which their fixture attaches and detaches.
std::vector<uint8_t> Frame(const Interface::IRequest& r) { return RequestProtocol().Build(r)->Payload(); }

TEST(OlderRequestFrame, PingWithId7IsTwentyBytes) {
  // The first four bytes hold 16, the count of bytes after them, so the frame is 4 + 16 = 20 long.
  // The id follows, low byte first, and the remaining 12 bytes are zero.
  const std::vector<uint8_t> expected = {0x10, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Frame(Ping(7)), expected);
  auto f = FramePeer::ParseOlderRequest(expected);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->messageId, 7);
  EXPECT_EQ(f->type, 0);
}

// User id and token travel together or not at all: a zero user, an empty token or a missing token
// drops both from the frame.
TEST(OlderRequestFrame, AuthenticationFieldsOnlyWithUserAndToken) {
  struct Case {
    const char* name;
    int32_t userId;
    std::optional<std::string> token;
    bool auth;
  } cases[] = {
      {"user 0 with a token", 0, "tok", false},
      {"user 5, empty token", 5, "", false},
      {"user 5, no token", 5, std::nullopt, false},
      {"user 5, two-byte token", 5, "\xC3\xA9", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request r(3, 41, Bytes("abc"));
    r.SetUserId(c.userId);
    r.SetToken(c.token);
    auto bytes = Frame(r);
    int32_t L;
    // Copies the length out in the machine's own byte order, which has to be little-endian for the
    // value to match.
    std::memcpy(&L, bytes.data(), 4);
    // Without authentication L is 16 + 3 payload bytes = 19. With it, 8 more fixed bytes and the 2
    // token bytes give 29. The token is a single character, so this also shows that bytes are
    // counted, not characters.
    EXPECT_EQ(L, c.auth ? 24 + 3 + 2 : 16 + 3);
    EXPECT_EQ(bytes.size(), size_t(L) + 4);
    auto f = FramePeer::ParseOlderRequest(bytes);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, 5);  // RequestV2
    EXPECT_EQ(f->messageId, 3);
    EXPECT_EQ(f->commandId, 41);
    EXPECT_EQ(f->payload, Bytes("abc"));
    // In the first case the request holds "tok", yet the parsed frame has an empty token.
    EXPECT_EQ(f->userId, c.auth ? 5 : 0);
    EXPECT_EQ(f->token, c.auth ? "\xC3\xA9" : "");
  }
}

TEST(OlderRequestFrame, LargePayloadTravelsUnchanged) {
  std::vector<uint8_t> payload(2000);
  // The pattern takes 256 steps to repeat, so a lost or shifted stretch would show. It starts with
  // 0, 7, which cannot be taken for the gzip magic 1F 8B.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i * 7);
  auto f = FramePeer::ParseOlderRequest(Frame(Request(1, 9, payload)));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->payload, payload);
  EXPECT_FALSE(FramePeer::HasGzipMagic(f->payload));
}

TEST(OlderRequestFrame, FieldWriterIsTheTransportCodecs) {
  EXPECT_EQ(RequestProtocol::GetBytes(int32_t(-2)), Assets::Transport::GameCodec::GetBytes(int32_t(-2)));
  try {
    // A 16-bit integer is refused, and the message must name both the type and the value.
    RequestProtocol::GetBytes(std::any(int16_t(3)));
    FAIL();
  } catch (const Assets::Transport::CodecError& e) {
    EXPECT_EQ(std::string(e.what()), "Unsupported type of value. short - 3");
  }
  std::vector<uint8_t> out;
  RequestProtocol::Write(out, std::string("\xC3\xA9"), Assets::Transport::Coding::Unicode);
  EXPECT_EQ(out, (std::vector<uint8_t>{2, 0, 0, 0, 0xC3, 0xA9}));  // text always UTF-8
}

// Takes the first buffer by value, so the caller's frame stays usable; the result looks like two
// frames that arrived in one read.
std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(OlderReplyParse, ConsumedCounts) {
  ResponseProtocol p;
  const auto one = FramePeer::BuildReply(
      {.messageId = 4, .type = 3, .errorCode = 9, .commandId = 12, .payload = Bytes("hello")});
  const auto stamped = FramePeer::BuildReply(
      {.messageId = 5, .type = 3, .commandId = 13, .payload = Bytes("xy"), .timeStamp = 123456789});
  // Starts at -1, so the zeros below prove that Parse sets the count even when it returns nothing.
  int32_t consumed = -1;
  // Fewer than 4 bytes, and L + 3 bytes: nothing.
  EXPECT_EQ(p.Parse(std::span(one).first(3), consumed), nullptr);
  EXPECT_EQ(consumed, 0);
  EXPECT_EQ(p.Parse(std::span(one).first(one.size() - 1), consumed), nullptr);
  EXPECT_EQ(consumed, 0);
  // A whole frame followed by more: only the frame.
  const auto two = Cat(one, stamped);
  auto r = p.Parse(two, consumed);
  ASSERT_TRUE(r);
  EXPECT_EQ(consumed, int32_t(one.size()));
  EXPECT_EQ(r->MessageId(), 4);
  EXPECT_EQ(r->ErrorCode(), 9);
  EXPECT_EQ(r->CommandId(), 12);
  EXPECT_EQ(r->Data(), Bytes("hello"));
  // L = 28 + n: the time stamp is skipped and the next frame starts at L + 4.
  const auto after = Cat(stamped, one);
  r = p.Parse(after, consumed);
  ASSERT_TRUE(r);
  // 20 fixed bytes, 8 for the time stamp and 2 of payload make L = 30, plus the 4 bytes of L
  // itself: 34.
  EXPECT_EQ(consumed, 28 + 2 + 4);
  EXPECT_EQ(r->Data(), Bytes("xy"));
  // The subspan is worked out before Parse runs, so the old count picks the starting point and the
  // same variable then receives the new one.
  r = p.Parse(std::span(after).subspan(size_t(consumed)), consumed);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->MessageId(), 4);
}

// Type 1 loses its payload. Type 6 is unpacked if zipped and passed through if not, while type 3
// stays zipped. Types 4 and 7 both come out as 4, with message id and error code reset to 0,
// whatever the frame carried.
TEST(OlderReplyParse, TypesAndPayloads) {
  ResponseProtocol p;
  int32_t consumed;
  struct Case {
    ReplySpec spec;
    int32_t type;
    int32_t messageId;
    int32_t errorCode;
    std::vector<uint8_t> data;
  } cases[] = {
      {{.messageId = 3, .type = 1, .errorCode = 2, .commandId = 8, .payload = Bytes("ignored")}, 1, 3, 2, {}},
      {{.messageId = 3, .type = 6, .commandId = 8, .payload = Bytes("zipped"), .gzip = true},
       6,
       3,
       0,
       Bytes("zipped")},
      {{.messageId = 3, .type = 6, .commandId = 8, .payload = Bytes("plain")}, 6, 3, 0, Bytes("plain")},
      {{.messageId = 3, .type = 4, .errorCode = 5, .commandId = 8, .payload = Bytes("push")},
       4,
       0,
       0,
       Bytes("push")},
      {{.messageId = 3, .type = 7, .errorCode = 5, .commandId = 8, .payload = Bytes("zpush"), .gzip = true},
       4,
       0,
       0,
       Bytes("zpush")},
      {{.messageId = 3, .type = 3, .commandId = 8, .payload = Bytes("still zipped"), .gzip = true},
       3,
       3,
       0,
       FramePeer::Gzip(Bytes("still zipped"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec.type);
    // The frame is a temporary that is gone after this line, so the checks below also rely on the
    // reply owning its data.
    auto r = p.Parse(FramePeer::BuildReply(c.spec), consumed);
    ASSERT_TRUE(r);
    EXPECT_EQ(int32_t(r->messageType()), c.type);
    EXPECT_EQ(r->MessageId(), c.messageId);
    EXPECT_EQ(r->ErrorCode(), c.errorCode);
    EXPECT_EQ(r->Data(), c.data);
  }
}

// Builds a reply header with any L, even one out of range. The buffer never drops below 24 bytes,
// so writing n at offset 20 stays inside it when L is 19.
std::vector<uint8_t> RawHeader(int32_t L, int32_t type, int32_t n) {
  std::vector<uint8_t> out(size_t(std::max(L, 20)) + 4, 0);
  std::memcpy(out.data(), &L, 4);
  std::memcpy(out.data() + 8, &type, 4);
  std::memcpy(out.data() + 20, &n, 4);
  return out;
}

TEST(OlderReplyParse, MalformedFramesRaise) {
  ResponseProtocol p;
  // L is 20 fixed bytes plus 8 of body, and type 6 is the one that gets unpacked. The body opens
  // like real gzip data, so it is the unpacking that fails and not the detection.
  std::vector<uint8_t> corrupt = RawHeader(20 + 8, 6, 8);
  const uint8_t body[] = {0x1F, 0x8B, 0x08, 0x00, 1, 2, 3, 4};
  std::memcpy(corrupt.data() + 24, body, 8);
  // The limits are hit from just outside: L may run from 20 to 262144, so 19 and 262145 fail. In
  // "n past L", L = 24 leaves 24 - 20 = 4 payload bytes while n claims 5.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string error;
  } cases[] = {
      {"L 19", RawHeader(19, 3, 0), "Bad protocol"},
      {"L 262145", RawHeader(262145, 3, 0), "Bad protocol"},
      {"type 2", RawHeader(20, 2, 0), "Bad message type: Request"},
      {"type 9", RawHeader(20, 9, 0), "Bad message type: 9"},
      {"negative n", RawHeader(20, 3, -1), "Bad payload length: -1"},
      {"n past L", RawHeader(24, 3, 5), "Bad payload length: 5"},
      {"corrupt gzip", corrupt, "Bad compressed payload"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t consumed = -1;
    try {
      p.Parse(c.bytes, consumed);
      ADD_FAILURE() << "no error";
    } catch (const Assets::Transport::CodecError& e) {
      // Compares only the start of the message, so any detail after it may change freely.
      EXPECT_EQ(std::string(e.what()).substr(0, c.error.size()), c.error);
    }
  }
  // L = 262144 is accepted (the frame is simply incomplete here).
  int32_t consumed = -1;
  const auto largest = RawHeader(262144, 3, 0);
  // Only 24 bytes are passed, so null without an exception means the length was accepted and Parse
  // is waiting for the rest.
  EXPECT_EQ(p.Parse(std::span(largest).first(24), consumed), nullptr);
}

TEST(OlderContextPool, DisposesBeyondTenThousand) {
  SocketAsyncEventArgsPool pool(8192);
  // An empty pool makes a new context with a buffer of the pool's size. It is kept aside to be the
  // release that goes over the limit.
  auto fresh = pool.Acquire();
  EXPECT_EQ(fresh->Buffer.size(), 8192u);
  EXPECT_EQ(fresh->Count, 8192);
  std::vector<std::shared_ptr<SocketAsyncEventArgs>> many;
  // These contexts have 16-byte buffers, not the pool's 8192, so filling it takes little memory.
  for (size_t i = 0; i < SocketAsyncEventArgsPool::kMaxPooled; ++i)
    many.push_back(std::make_shared<SocketAsyncEventArgs>(16));
  for (auto& e : many) pool.Release(e);
  EXPECT_EQ(pool.pooled(), 10000u);
  pool.Release(fresh);
  EXPECT_TRUE(fresh->IsDisposed());
  EXPECT_FALSE(many.back()->IsDisposed());
  EXPECT_EQ(pool.pooled(), 10000u);
  EXPECT_EQ(pool.Acquire(), many.back());  // last released, first reused
}

TEST(OlderPacketQueue, StatesAndClose) {
  std::vector<int32_t> started;
  // The callback stands for starting a send, so the started list shows which items left the queue
  // and when.
  PacketQueue q([&](SendingItem item) { started.push_back(item.Request->MessageId()); });
  auto item = [](int32_t id) { return SendingItem{std::make_shared<Ping>(id), nullptr}; };
  EXPECT_EQ(q.state(), PacketQueue::IDLE);
  EXPECT_TRUE(q.TrySend(item(1)));
  EXPECT_EQ(q.state(), PacketQueue::SENDING);
  EXPECT_TRUE(q.TrySend(item(2)));
  EXPECT_TRUE(q.TrySend(item(3)));
  // Items 2 and 3 were accepted but wait, because only one send runs at a time.
  EXPECT_EQ(started, (std::vector<int32_t>{1}));
  // Plays the part of a finished send: the next waiting item starts.
  EXPECT_TRUE(q.TrySendNext());
  EXPECT_EQ(started, (std::vector<int32_t>{1, 2}));
  // Close hands back what was never started. Items 1 and 2 have gone to the callback, so only 3 is
  // returned.
  auto closed = q.Close();
  EXPECT_EQ(closed.BeforeState, PacketQueue::SENDING);
  ASSERT_TRUE(closed.Items);
  ASSERT_EQ(closed.Items->size(), 1u);
  EXPECT_EQ((*closed.Items)[0].Request->MessageId(), 3);
  EXPECT_FALSE(q.TrySend(item(4)));
  EXPECT_FALSE(q.TrySendNext());
  // A second Close returns no list, so the leftovers cannot be handled twice.
  auto again = q.Close();
  EXPECT_EQ(again.BeforeState, PacketQueue::CLOSED);
  EXPECT_FALSE(again.Items);
  EXPECT_THROW(PacketQueue(nullptr), std::invalid_argument);
  EXPECT_THROW(Packet(nullptr), std::invalid_argument);
  EXPECT_THROW(MessageReceivedEventArgs({}, nullptr), std::invalid_argument);
}

// The attached clock is static state, so the destructor detaches it; otherwise later tests would
// go on reading this one. The 90-minute offset makes a missing or doubled shift visible.
class OlderTimeTest : public velqo::test::EngineTest {
 protected:
  OlderTimeTest() {
    engine::WallClock::Get().SetUtcOffset(std::chrono::minutes(90));
    DateTimeEx::AttachClock(&engine::WallClock::Get());
  }
  ~OlderTimeTest() override { DateTimeEx::AttachClock(nullptr); }
};

TEST_F(OlderTimeTest, Conversions) {
  const DateTime min = DateTime::MinValue(), max = DateTime::MaxValue();
  const DateTime epochUtc{DateTime::kEpochTicks, DateTimeKind::Utc};
  const int64_t h = 90LL * 60 * 1000 * DateTime::kTicksPerMs;
  // The division drops any part of a millisecond, yet the "from ms of max" case wants kMaxTicks
  // itself back.
  const int64_t maxMs = (DateTime::kMaxTicks - DateTime::kEpochTicks) / DateTime::kTicksPerMs;
  // The smallest and largest times keep their ticks in both directions and change only their kind,
  // since a shift would push one of them out of range. Other times move by h: epoch + 90 minutes
  // local is the epoch in UTC.
  struct Case {
    const char* name;
    DateTime got, want;
  } cases[] = {
      {"utc stays", DateTimeEx::ToUniversalTime(epochUtc), epochUtc},
      {"min to utc", DateTimeEx::ToUniversalTime(min), {0, DateTimeKind::Utc}},
      {"max to utc", DateTimeEx::ToUniversalTime(max), {DateTime::kMaxTicks, DateTimeKind::Utc}},
      {"local to utc", DateTimeEx::ToUniversalTime({DateTime::kEpochTicks + h, DateTimeKind::Local}),
       epochUtc},
      {"utc to local",
       DateTimeEx::ToLocalTime(epochUtc, DateTimeKind::Local),
       {DateTime::kEpochTicks + h, DateTimeKind::Local}},
      {"same kind stays",
       DateTimeEx::ToLocalTime({5, DateTimeKind::Local}, DateTimeKind::Local),
       {5, DateTimeKind::Local}},
      {"max to local",
       DateTimeEx::ToLocalTime({DateTime::kMaxTicks, DateTimeKind::Utc}, DateTimeKind::Local),
       {DateTime::kMaxTicks, DateTimeKind::Local}},
      {"min to local",
       DateTimeEx::ToLocalTime({0, DateTimeKind::Utc}, DateTimeKind::Local),
       {0, DateTimeKind::Local}},
      {"from ms 0", DateTimeEx::ToDateTimeFromMillisecondsSinceEpoch(0), epochUtc},
      {"from ms of max",
       DateTimeEx::ToDateTimeFromMillisecondsSinceEpoch(maxMs),
       {DateTime::kMaxTicks, DateTimeKind::Utc}},
      {"from seconds",
       DateTimeEx::ToDateTimeFromSecondsSinceEpoch(-1),
       {DateTime::kEpochTicks - 1000 * DateTime::kTicksPerMs, DateTimeKind::Utc}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got.ticks, c.want.ticks);
    EXPECT_EQ(int(c.got.kind), int(c.want.kind));
  }
  EXPECT_EQ(DateTimeEx::ToMillisecondsSinceEpoch(epochUtc), 0);
  // A started millisecond does not count: 15999 ticks give 1, not 2.
  EXPECT_EQ(DateTimeEx::ToMillisecondsSinceEpoch({DateTime::kEpochTicks + 15999, DateTimeKind::Utc}), 1);
  // This is exactly 719162 days of 86400000 ms, so the 90-minute offset was not applied.
  EXPECT_EQ(DateTimeEx::ToMillisecondsSinceEpoch(min), -62135596800000);
  EXPECT_EQ(DateTimeEx::ToMillisecondsSinceEpoch(max), maxMs);
  EXPECT_EQ(DateTimeEx::ToSecondsSinceEpoch(
                {DateTime::kEpochTicks + 1999 * DateTime::kTicksPerMs, DateTimeKind::Utc}),
            1);
  // One millisecond past the maximum is refused. INT64_MAX seconds would not even fit in 64 bits
  // as milliseconds, and must still end in out_of_range.
  EXPECT_THROW(DateTimeEx::ToDateTimeFromMillisecondsSinceEpoch(maxMs + 1), std::out_of_range);
  EXPECT_THROW(DateTimeEx::ToDateTimeFromSecondsSinceEpoch(INT64_MAX), std::out_of_range);
}

TEST_F(OlderTimeTest, UtcNowReadsTheEngineClock) {
  const int64_t at = 1'800'000'000'123;
  engine::WallClock::Get().Set(engine::WallClock::Utc(std::chrono::milliseconds(at)));
  // The cached reading is renewed on the next millisecond tick.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (DateTimeEx::ToMillisecondsSinceEpoch(DateTimeEx::UtcNow()) != at &&
         std::chrono::steady_clock::now() < end) {
  }
  EXPECT_EQ(DateTimeEx::ToMillisecondsSinceEpoch(DateTimeEx::UtcNow()), at);
  EXPECT_EQ(int(DateTimeEx::UtcNow().kind), int(DateTimeKind::Utc));
  Step(1000);
  // Waits for the reading to leave the old value; the check below then wants it exactly 1000 ms
  // on.
  while (DateTimeEx::ToMillisecondsSinceEpoch(DateTimeEx::UtcNow()) == at &&
         std::chrono::steady_clock::now() < end) {
  }
  EXPECT_EQ(DateTimeEx::ToMillisecondsSinceEpoch(DateTimeEx::UtcNow()), at + 1000);
}

}  // namespace
