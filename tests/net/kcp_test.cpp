// The KCP engine: single engines fed hand-made segments on a manual clock, and pairs of engines on
// the in-memory lossy link (tests/support/kcp_link.h) on a virtual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <iostream>
#include <mutex>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "net/byte_pool.h"
#include "net/kcp_core.h"
#include "support/kcp_link.h"

namespace {

using namespace Assets::Transport::Kcp;
using velqo::test::KcpLink;
using TimePoint = std::chrono::system_clock::time_point;

constexpr uint64_t kStart = 1'700'000'000'000ull;  // ms since 1970
TimePoint At(uint64_t ms) { return TimePoint(std::chrono::milliseconds(ms)); }
// Keeps the low 32 bits, the form in which the engine holds its clock and stamps segments.
uint32_t Ms32(uint64_t ms) { return static_cast<uint32_t>(ms); }

// Test data that differs by position and by seed. The term i >> 8 breaks the 256-byte period that
// i * 131 alone would have, so neighbouring 1000-byte fragments differ and a swapped or repeated
// one shows up in a comparison.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 131 + seed * 7919 + (i >> 8)) & 0xFF);
  return b;
}

// A header as it goes on the wire, optionally followed by data.
std::vector<uint8_t> Seg(uint8_t cmd, uint32_t sn, std::string_view data = {}, uint8_t frg = 0,
                         uint32_t ts = 0, uint32_t una = 0, uint16_t wnd = 128, uint32_t conv = 1001,
                         std::optional<int32_t> len = std::nullopt) {
  // The 24 header bytes are little-endian: conv at 0, cmd at 4, frg at 5, wnd at 6, ts at 8, sn at
  // 12, una at 16, len at 20. In these tests cmd 81 is a push, 82 an acknowledgement, 83 a window
  // ask and 84 a window answer. frg counts the fragments that still follow in the same message.
  std::vector<uint8_t> b(24);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  put(0, conv);
  b[4] = cmd, b[5] = frg, b[6] = uint8_t(wnd), b[7] = uint8_t(wnd >> 8);
  // len follows the data unless a test gives its own, which may disagree with it: -5 goes out as
  // 0xFFFFFFFB.
  put(8, ts), put(12, sn), put(16, una), put(20, uint32_t(len.value_or(int32_t(data.size()))));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct Header {
  uint32_t conv;
  uint8_t cmd, frg;
  uint16_t wnd;
  uint32_t ts, sn, una, len;
};
// Splits a datagram into its headers, stepping 24 + len bytes each time and stopping when less
// than a header is left. It doesn't compare len with the bytes present, so it is meant for what an
// engine sent, not for the malformed input some tests build.
std::vector<Header> Headers(std::span<const uint8_t> d) {
  auto rd = [&](size_t at) {
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
  };
  std::vector<Header> out;
  for (size_t at = 0; at + 24 <= d.size();) {
    Header h{rd(at),     d[at + 4],   d[at + 5],   uint16_t(d[at + 6] | d[at + 7] << 8),
             rd(at + 8), rd(at + 12), rd(at + 16), rd(at + 20)};
    out.push_back(h);
    at += 24 + h.len;
  }
  return out;
}

// A callback that keeps every datagram with the time it went out.
struct Capture : IKcpCallback {
  struct Datagram {
    uint64_t at;
    std::vector<uint8_t> bytes;
  };
  std::vector<Datagram> datagrams;
  uint64_t now = kStart;
  // With rentNone the callback hands back an empty owner. shortBy makes each rented buffer that
  // many bytes smaller than asked. Both start off, so a plain Capture behaves as a normal
  // callback.
  bool rentNone = false;
  int shortBy = 0;
  std::function<void()> onOutput;

  // Copies the first n bytes, since the buffer belongs to this call and is gone after it. The
  // datagram is recorded before onOutput runs, so a hook that disposes the engine still leaves it
  // counted.
  void Output(BufferOwner buffer, int n) override {
    datagrams.push_back({now, std::vector<uint8_t>(buffer.Memory().begin(), buffer.Memory().begin() + n)});
    if (onOutput) onOutput();
  }
  BufferOwner RentBuffer(int n) override {
    if (rentNone) return {};
    return BufferOwner(std::vector<uint8_t>(size_t(n - shortBy)));
  }
  std::vector<Header> All() const {
    std::vector<Header> out;
    for (const auto& d : datagrams)
      for (const auto& h : Headers(d.bytes)) out.push_back(h);
    return out;
  }
};

// One engine with the program's settings, updated once at kStart.
struct Single {
  // Declared before the engine, which is given its address at construction; members are destroyed
  // in reverse order, so the callback outlives the engine.
  Capture cb;
  KcpCore kcp{1001, &cb};
  // The update at kStart starts the flush schedule while nothing is queued. With the channel
  // settings the next flush is due at kStart + 20, which is why so many tests update at that time
  // next.
  explicit Single(bool channelSettings = true) {
    if (channelSettings) ApplyChannelSettings(kcp);
    kcp.Update(At(kStart));
  }
  // Moves the capture's clock first, so datagrams sent during the update carry the right time.
  void UpdateAt(uint64_t ms) {
    cb.now = ms;
    kcp.Update(At(ms));
  }
  // Takes one message as text, or gives the error code in angle brackets, such as "<-1>" when no
  // whole message is ready. Tests can so compare both outcomes as strings.
  std::string TakeText() {
    auto [buffer, n] = kcp.TryRecv();
    if (n < 0) return "<" + std::to_string(n) + ">";
    return std::string(reinterpret_cast<const char*>(buffer.Memory().data()), size_t(n));
  }
};

TEST(KcpCore, CreationDefaultsAndTheProgramSettings) {
  Capture cb;
  KcpCore k(1001, &cb);
  EXPECT_EQ(k.conv, 1001u);
  EXPECT_EQ(k.mtu, 1400u);
  // The largest data per segment is the MTU less the 24-byte header: 1400 - 24 = 1376 here, 1024 -
  // 24 = 1000 after the channel settings.
  EXPECT_EQ(k.mss, 1376u);
  EXPECT_EQ(k.rmt_wnd, 128u);
  EXPECT_EQ(k.snd_wnd, 32u);
  EXPECT_EQ(k.rcv_wnd, 128u);
  EXPECT_EQ(k.interval, 100u);
  EXPECT_EQ(k.ts_flush, 100u);
  EXPECT_EQ(k.ssthresh, 2u);
  EXPECT_EQ(k.rx_rto, 200u);
  EXPECT_EQ(k.rx_minrto, 100u);
  EXPECT_EQ(k.dead_link, 20u);
  EXPECT_EQ(k.state, 0);
  EXPECT_EQ(k.BufferNeedSize(), 1400);

  ApplyChannelSettings(k);
  EXPECT_EQ(k.nodelay, 1u);
  EXPECT_EQ(k.interval, 20u);
  EXPECT_EQ(k.fastresend, 2);
  EXPECT_EQ(k.nocwnd, 1);
  EXPECT_EQ(k.rx_minrto, 30u);
  EXPECT_EQ(k.snd_wnd, 64u);
  EXPECT_EQ(k.rcv_wnd, 128u);  // asked 64: the receive window keeps room for a whole message
  EXPECT_EQ(k.mtu, 1024u);
  EXPECT_EQ(k.mss, 1000u);
  EXPECT_EQ(k.BufferNeedSize(), 1024);
}

// Each case applies one setting to a new engine and then checks all seven values, so a setter that
// touches a neighbouring value fails too.
TEST(KcpCore, SettingsAsTheyClamp) {
  struct Case {
    const char* name;
    std::function<void(KcpCore&)> apply;
    uint32_t interval, nodelay, minrto, snd, rcv;
    int32_t fastresend, nocwnd;
  };
  // The interval is held within 0 and 5000. A -1 to NoDelay leaves that value as it was, and a
  // window of 0 leaves the window as it was. The receive window doesn't fall below 128: 64 gives
  // 128, while 300 is taken as it is.
  const Case cases[] = {
      {"interval below 0", [](KcpCore& k) { k.Interval(-5); }, 0, 0, 100, 32, 128, 0, 0},
      {"interval above 5000", [](KcpCore& k) { k.Interval(6000); }, 5000, 0, 100, 32, 128, 0, 0},
      {"nodelay 0 changes neither", [](KcpCore& k) { k.NoDelay(0, 30, -1, -1); }, 30, 0, 100, 32, 128, 0, 0},
      {"nodelay 2", [](KcpCore& k) { k.NoDelay(2, 9000, 3, 0); }, 5000, 2, 30, 32, 128, 3, 0},
      {"windows of 0", [](KcpCore& k) { k.WndSize(0, 0); }, 100, 0, 100, 32, 128, 0, 0},
      {"windows of 64", [](KcpCore& k) { k.WndSize(64, 64); }, 100, 0, 100, 64, 128, 0, 0},
      {"windows of 300", [](KcpCore& k) { k.WndSize(300, 300); }, 100, 0, 100, 300, 300, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Capture cb;
    KcpCore k(1001, &cb);
    c.apply(k);
    EXPECT_EQ(k.interval, c.interval);
    EXPECT_EQ(k.nodelay, c.nodelay);
    EXPECT_EQ(k.rx_minrto, c.minrto);
    EXPECT_EQ(k.snd_wnd, c.snd);
    EXPECT_EQ(k.rcv_wnd, c.rcv);
    EXPECT_EQ(k.fastresend, c.fastresend);
    EXPECT_EQ(k.nocwnd, c.nocwnd);
  }
  Capture cb;
  KcpCore k(1001, &cb);
  // An MTU under 50 is refused and the old one kept; 50 is the smallest accepted and leaves 50 -
  // 24 = 26 bytes of data per segment.
  EXPECT_EQ(k.SetMtu(49), -1);
  EXPECT_EQ(k.mtu, 1400u);
  EXPECT_EQ(k.SetMtu(50), 0);
  EXPECT_EQ(k.mss, 26u);
}

TEST(KcpCore, MessagesAreCutIntoFragments) {
  struct Case {
    size_t size;
    int result;
    int segments;
  };
  // At 1000 bytes per segment, 1001 bytes need two and 128000 need 128, the most a message may
  // have. 128001 would need 129 and is refused with -2, an empty message with -1; neither leaves a
  // segment queued.
  const Case cases[] = {{0, -1, 0}, {1, 0, 1}, {1000, 0, 1}, {1001, 0, 2}, {128000, 0, 128}, {128001, -2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Single s;
    const auto message = Pattern(c.size, 3);
    EXPECT_EQ(s.kcp.Send(message), c.result);
    EXPECT_EQ(s.kcp.WaitSnd(), c.segments);
    s.UpdateAt(kStart + 20);
    // The first flush sends as much as the send window allows, fragment counts falling to 0.
    const auto sent = s.cb.All();
    // The send window is 64 segments, so of the 128 fragments of the largest message half go out
    // in this flush and the rest wait for acknowledgements.
    const int out = std::min(c.segments, 64);
    ASSERT_EQ(int(sent.size()), out);
    size_t bytes = 0;
    for (int i = 0; i < out; ++i) {
      EXPECT_EQ(sent[size_t(i)].cmd, 81);
      EXPECT_EQ(sent[size_t(i)].frg, c.segments - 1 - i);
      EXPECT_EQ(sent[size_t(i)].sn, uint32_t(i));
      // Every fragment is full except the last, which holds what remains: for 1001 bytes, 1001 -
      // 1000 * 1 = 1.
      EXPECT_EQ(sent[size_t(i)].len, i + 1 < c.segments ? 1000u : c.size - 1000 * size_t(c.segments - 1));
      bytes += sent[size_t(i)].len;
    }
    // The sizes add up to the message only when all its fragments fit the send window; for 128000
    // bytes the first flush carries 64000.
    if (c.segments > 0 && c.segments <= 64) {
      EXPECT_EQ(bytes, c.size);
    }
    for (const auto& d : s.cb.datagrams) EXPECT_LE(d.bytes.size(), 1024u);
  }
}

TEST(KcpCore, GoldenPushSegments) {
  Capture cb;
  KcpCore k(1001, &cb);
  ApplyChannelSettings(k);
  // Both messages are queued before the first update, which flushes at once. They stay separate
  // segments, sn 0 and 1, yet share one datagram of 27 + 26 = 53 bytes.
  ASSERT_EQ(k.Send(std::vector<uint8_t>{'a', 'b', 'c'}), 0);
  ASSERT_EQ(k.Send(std::vector<uint8_t>{'d', 'e'}), 0);
  k.Update(At((5ull << 32) + 0x11223344));  // the clock is the low 32 bits of UTC ms
  ASSERT_EQ(cb.datagrams.size(), 1u);
  const std::vector<uint8_t> golden = {0xE9, 0x03, 0x00, 0x00,  // conv 1001
                                       81,   0,    0x80, 0x00,  // push, last fragment, window 128
                                       0x44, 0x33, 0x22, 0x11,  // ts
                                       0,    0,    0,    0,     // sn 0
                                       0,    0,    0,    0,     // una 0
                                       3,    0,    0,    0,    'a', 'b', 'c',  // len 3, data
                                       0xE9, 0x03, 0x00, 0x00, 81,  0,   0x80, 0x00, 0x44,
                                       0x33, 0x22, 0x11, 1,    0,   0,   0,    0,    0,
                                       0,    0,    2,    0,    0,   0,   'd',  'e'};
  EXPECT_EQ(cb.datagrams[0].bytes, golden);
}

// Acknowledgements are written first and the reply joins them if the datagram has room. With 42
// acknowledgements, 42 * 24 + 24 + 16 = 1048 is over 1024, so the reply goes alone; with 40 and a
// full 1000-byte segment, 960 + 1024 is over as well.
TEST(KcpCore, AcknowledgementsAndDataShareDatagramsUpToTheMtu) {
  struct Case {
    int pushes;                           // one-byte messages the peer sent
    size_t reply;                         // then this engine sends a message of this size
    std::vector<size_t> acksPerDatagram;  // the last datagram also carries the reply when it fits
    bool replyAlone;
  };
  const Case cases[] = {
      {3, 100, {3}, false},
      {41, 16, {41}, false},  // 41 x 24 + 24 + 16 = 1024: exactly one MTU
      {42, 16, {42}, true},
      {40, 1000, {40}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pushes);
    Single peer, s;
    for (int i = 0; i < c.pushes; ++i) peer.kcp.Send(std::vector<uint8_t>{uint8_t(i)});
    peer.UpdateAt(kStart + 20);
    // The peer may need more than one datagram: 41 pushes of 25 bytes make 1025. All are fed in
    // before the single flush, so the acknowledgements gather into one.
    for (const auto& d : peer.cb.datagrams) ASSERT_EQ(s.kcp.Input(d.bytes), 0);
    ASSERT_EQ(s.kcp.Send(Pattern(c.reply, 1)), 0);
    s.UpdateAt(kStart + 20);
    const size_t datagrams = c.acksPerDatagram.size() + (c.replyAlone ? 1 : 0);
    ASSERT_EQ(s.cb.datagrams.size(), datagrams);
    for (size_t i = 0; i < datagrams; ++i) {
      const auto& bytes = s.cb.datagrams[i].bytes;
      EXPECT_LE(bytes.size(), 1024u);
      const auto hs = Headers(bytes);
      // Datagrams past the listed ones carry no acknowledgements, and the reply is expected at the
      // end of the last one, whether shared or alone.
      const size_t acks = i < c.acksPerDatagram.size() ? c.acksPerDatagram[i] : 0;
      const bool reply = i + 1 == datagrams;
      ASSERT_EQ(hs.size(), acks + (reply ? 1 : 0));
      for (size_t j = 0; j < acks; ++j) {
        EXPECT_EQ(hs[j].cmd, 82);
        EXPECT_EQ(hs[j].sn, uint32_t(j));
        // una is already the count of pushes in the first acknowledgement, since they all arrived
        // in order before the flush that writes it.
        EXPECT_EQ(hs[j].una, uint32_t(c.pushes));
      }
      if (reply) {
        EXPECT_EQ(hs.back().cmd, 81);
      }
    }
  }
}

// Input works through a datagram segment by segment and stops at the first bad one, keeping what
// came before. A datagram shorter than a header gives -1, as does a foreign conv; a bad len gives
// -2, an unknown cmd -3. Leftover bytes too few for a header after a valid segment are ignored.
TEST(KcpCore, InputErrorsKeepEarlierSegmentsAndTheNextDatagramIsServed) {
  struct Case {
    const char* name;
    std::vector<uint8_t> tail;  // after a valid push of "ok"
    bool validFirst;
    int result;
  };
  const Case cases[] = {
      {"under 24 bytes", std::vector<uint8_t>(23, 0), false, -1},
      {"trailing bytes shorter than a header", std::vector<uint8_t>(10, 0), true, 0},
      {"wrong conv", Seg(81, 1, "x", 0, 0, 0, 128, 7), true, -1},
      {"negative len", Seg(81, 1, "", 0, 0, 0, 128, 1001, -5), true, -2},
      {"len past the end", Seg(81, 1, "", 0, 0, 0, 128, 1001, 10), true, -2},
      {"cmd 80", Seg(80, 1, "x"), true, -3},
      {"cmd 85", Seg(85, 1, "x"), true, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Single s;
    const auto datagram = c.validFirst ? Cat({Seg(81, 0, "ok"), c.tail}) : c.tail;
    EXPECT_EQ(s.kcp.Input(datagram), c.result);
    if (c.validFirst) {
      EXPECT_EQ(s.TakeText(), "ok");
      // The kept segment must also be acknowledged although Input returned an error for its
      // datagram; otherwise the sender would repeat it.
      s.UpdateAt(kStart + 20);
      const auto acks = s.cb.All();
      ASSERT_EQ(acks.size(), 1u);
      EXPECT_EQ(acks[0].cmd, 82);
      EXPECT_EQ(acks[0].sn, 0u);
    } else {
      EXPECT_EQ(s.kcp.PeekSize(), -1);
    }
    // The bad segments carry sn 1 too, but none was taken in, so a good push with that number is
    // still new and gets delivered.
    const uint32_t next = c.validFirst ? 1 : 0;
    EXPECT_EQ(s.kcp.Input(Seg(81, next, "next")), 0);
    EXPECT_EQ(s.TakeText(), "next");
  }
}

// With rcv_nxt 0 and a window of 128 the engine takes sn 0 to 127. Input still returns 0 for sn
// 128, since a push outside the window is no error. sn 127 is stored and acknowledged, but can't
// be delivered while the numbers before it are absent.
TEST(KcpCore, PushesOutsideTheReceiveWindowAreNeitherStoredNorAcknowledged) {
  Single s;
  EXPECT_EQ(s.kcp.Input(Seg(81, 128, "far")), 0);  // rcv_nxt 0 + rcv_wnd 128
  EXPECT_EQ(s.kcp.Input(Seg(81, 127, "edge", 1)), 0);
  s.UpdateAt(kStart + 20);
  const auto acks = s.cb.All();
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(acks[0].sn, 127u);
  EXPECT_EQ(s.kcp.PeekSize(), -1);
}

// 2500 bytes travel as 1000, 1000 and 500, fed in as third, first, second. Recv tells the states
// apart: -1 with nothing in order, -2 with a message begun but incomplete, -3 with a buffer too
// small. TryRecv gives -1 for the incomplete message.
TEST(KcpCore, AFragmentedMessageIsDeliveredOnceEveryFragmentIsIn) {
  Single a, b;
  const auto message = Pattern(2500, 9);
  ASSERT_EQ(a.kcp.Send(message), 0);
  a.UpdateAt(kStart + 20);
  ASSERT_EQ(a.cb.datagrams.size(), 3u);  // one segment per datagram at 1024 bytes each
  std::vector<uint8_t> small(100);
  ASSERT_EQ(b.kcp.Input(a.cb.datagrams[2].bytes), 0);
  EXPECT_EQ(b.kcp.PeekSize(), -1);
  EXPECT_EQ(b.kcp.Recv(small), -1);  // nothing in order yet
  ASSERT_EQ(b.kcp.Input(a.cb.datagrams[0].bytes), 0);
  EXPECT_EQ(b.kcp.PeekSize(), -1);
  EXPECT_EQ(b.kcp.Recv(small), -2);  // the first fragment alone
  EXPECT_EQ(b.kcp.TryRecv().second, -1);
  ASSERT_EQ(b.kcp.Input(a.cb.datagrams[1].bytes), 0);
  EXPECT_EQ(b.kcp.PeekSize(), 2500);
  // A refusal for size leaves the message in the queue, so the TryRecv after it still gets all
  // 2500 bytes.
  EXPECT_EQ(b.kcp.Recv(small), -3);
  auto [buffer, n] = b.kcp.TryRecv();
  ASSERT_EQ(n, 2500);
  // The buffer may be larger than the message; n, not the buffer's size, says where the message
  // ends.
  EXPECT_GE(buffer.Memory().size(), 2500u);
  EXPECT_TRUE(std::equal(message.begin(), message.end(), buffer.Memory().begin()));
  EXPECT_EQ(b.kcp.PeekSize(), -1);
}

// Messages are assembled as their fragments arrive in order; whatever the order, the segment
// sizes or the messages queued behind, each comes out whole, by TryRecv and by Recv alike.
TEST(KcpCore, MessagesComeOutWholeWhateverTheArrival) {
  const std::string big(3000, 'b'), a1 = "first-", a2 = "second", c(900, 'c');
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> datagrams;
    std::vector<std::string> messages;
  };
  // A message ends at the fragment whose frg is 0, whatever the first one announced: frg 1, 1, 1,
  // 0 makes a single message of 900 * 3 + 1 = 2701 bytes. The three 3000-byte segments likewise
  // make 9000 bytes.
  const Case cases[] = {
      {"in order", {Seg(81, 0, a1, 1), Seg(81, 1, a2)}, {a1 + a2}},
      {"last fragment first", {Seg(81, 1, a2), Seg(81, 0, a1, 1)}, {a1 + a2}},
      // A peer with a larger MTU: segments longer than this engine's own.
      {"segments longer than ours",
       {Seg(81, 0, big, 2), Seg(81, 1, big, 1), Seg(81, 2, big)},
       {big + big + big}},
      // More fragments than the first one announced.
      {"more fragments than announced",
       {Seg(81, 0, c, 1), Seg(81, 1, c, 1), Seg(81, 2, c, 1), Seg(81, 3, "z")},
       {c + c + c + "z"}},
      {"a message queued behind",
       {Cat({Seg(81, 0, a1, 1), Seg(81, 1, a2), Seg(81, 2, "next", 1)}), Seg(81, 3, "!")},
       {a1 + a2, "next!"}},
      {"behind, out of order", {Seg(81, 2, "x"), Seg(81, 1, a2), Seg(81, 0, a1, 1)}, {a1 + a2, "x"}},
      {"an empty message between", {Cat({Seg(81, 0, a1), Seg(81, 1), Seg(81, 2, a2)})}, {a1, a2}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Reading takes a message out of its engine, so each way of reading has an engine of its own,
    // fed the same datagrams.
    Single byTry, byRecv;
    std::vector<std::string> tried, received;
    std::vector<uint8_t> out(10000);
    for (const auto& d : k.datagrams) {
      ASSERT_EQ(byTry.kcp.Input(d), 0);
      ASSERT_EQ(byRecv.kcp.Input(d), 0);
      // Both engines are emptied after every datagram, not once at the end, so reads also happen
      // while a message is partly assembled. "<-1>" ends the loop for TryRecv and a negative count
      // for Recv.
      for (std::string t; (t = byTry.TakeText()) != "<-1>";) tried.push_back(t);
      for (int n; (n = byRecv.kcp.Recv(out)) >= 0;) received.emplace_back(out.begin(), out.begin() + n);
    }
    EXPECT_EQ(tried, k.messages);
    EXPECT_EQ(received, k.messages);
  }
}

// The buffer a message is assembled in is rented while its first fragment is taken in; the channel
// may dispose the engine from that callback.
TEST(KcpCore, DisposalFromTheRentOfAnAssembly) {
  // Disposes the engine inside RentBuffer and then still returns a good buffer, so the engine
  // comes back from the call holding a buffer it no longer has a use for.
  struct DisposingRent : Capture {
    KcpCore* kcp = nullptr;
    BufferOwner RentBuffer(int n) override {
      if (kcp != nullptr) kcp->Dispose();
      return Capture::RentBuffer(n);
    }
  } cb;
  KcpCore kcp(1001, &cb);
  ApplyChannelSettings(kcp);
  kcp.Update(At(kStart));
  // Set only now because the constructor rents a buffer as well; armed earlier, the hook could
  // dispose the engine before the test reaches its Input.
  cb.kcp = &kcp;
  // Input notices the disposal when the rent returns and answers -4 without taking the second
  // fragment. Once Input has returned, the next call raises instead.
  EXPECT_EQ(kcp.Input(Cat({Seg(81, 0, "a", 1), Seg(81, 1, "b")})), -4);
  EXPECT_THROW(kcp.TryRecv(), ObjectDisposedError);
}

TEST(KcpCore, FastResendAfterTwoLaterAcknowledgements) {
  struct Case {
    const char* name;
    std::vector<std::vector<uint32_t>> ackDatagrams;
    bool resent;
  };
  // Segment 0 stays unacknowledged while later ones are confirmed. Each datagram that confirms a
  // later sn counts as one skip, and fastresend is 2: {1} then {2} makes two skips, {1, 2}
  // together only one. Acknowledging 0 itself skips nothing.
  const Case cases[] = {
      {"two later acknowledgements", {{1}, {2}}, true},
      {"two in one datagram count once", {{1, 2}}, false},
      {"one later acknowledgement", {{1}}, false},
      {"an acknowledgement of an older one", {{0}, {0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Single s;
    for (int i = 0; i < 4; ++i) s.kcp.Send(std::vector<uint8_t>{uint8_t(i)});
    s.UpdateAt(kStart + 20);
    ASSERT_EQ(s.cb.All().size(), 4u);
    // Clears the first transmissions, so that whatever is captured next is a resend.
    s.cb.datagrams.clear();
    for (const auto& sns : c.ackDatagrams) {
      std::vector<uint8_t> d;
      for (uint32_t sn : sns) {
        // una stays 0 here, so nothing is confirmed but the sn named; a higher una would confirm
        // segment 0 as well and hide the case.
        const auto a = Seg(82, sn, "", 0, Ms32(kStart + 20));
        d.insert(d.end(), a.begin(), a.end());
      }
      ASSERT_EQ(s.kcp.Input(d), 0);
    }
    s.UpdateAt(kStart + 40);  // long before the first timeout (200 ms)
    const auto out = s.cb.All();
    if (c.resent) {
      ASSERT_EQ(out.size(), 1u);
      EXPECT_EQ(out[0].cmd, 81);
      EXPECT_EQ(out[0].sn, 0u);
      // xmit counts resends and not first sends, hence 1 here and 0 when nothing was repeated.
      EXPECT_EQ(s.kcp.xmit, 1u);
    } else {
      EXPECT_TRUE(out.empty());
      EXPECT_EQ(s.kcp.xmit, 0u);
    }
  }
}

// An update at +10 finds the flush not yet due and the one at +20 does it, so every second update
// sends. A byte is queued each turn to make every flush visible, and the run ends at +200, before
// the first segment, sent at +20 with a 200 ms timeout, could be resent.
TEST(KcpCore, FlushesEveryIntervalUnderTenMillisecondUpdates) {
  Single s;
  std::vector<uint64_t> flushes;
  for (uint64_t t = kStart + 10; t <= kStart + 200; t += 10) {
    s.kcp.Send(std::vector<uint8_t>{1});
    const size_t before = s.cb.datagrams.size();
    s.UpdateAt(t);
    if (s.cb.datagrams.size() > before) flushes.push_back(t - kStart);
    // Check answers the next flush, never more than the interval ahead.
    const auto next = s.kcp.Check(At(t));
    EXPECT_LE(next - At(t), std::chrono::milliseconds(20));
  }
  EXPECT_EQ(flushes, (std::vector<uint64_t>{20, 40, 60, 80, 100, 120, 140, 160, 180, 200}));
  Capture cb;
  KcpCore fresh(1001, &cb);
  EXPECT_EQ(fresh.Check(At(kStart)), At(kStart));  // before the first update: now
}

TEST(KcpCore, RoundTripEstimate) {
  struct Case {
    std::vector<int> rtts;  // negative: an acknowledgement stamped in the future
    uint32_t srtt, rttval, rto;
  };
  // The first sample r sets srtt = r and rttval = r / 2. Later ones give rttval = (3 * rttval + |r
  // - srtt|) / 4 and srtt = (7 * srtt + r) / 8, at least 1. The timeout is srtt + max(20, 4 *
  // rttval), held within 30 and 60000. For 100 then 50: rttval (150 + 50) / 4 = 50, srtt 750 / 8 =
  // 93, timeout 93 + 200 = 293.
  const Case cases[] = {
      {{}, 0, 0, 200},
      {{100}, 100, 50, 300},
      {{100, 50}, 93, 50, 293},
      {{0}, 0, 0, 30},
      {{100000}, 100000, 50000, 60000},
      {{10, 10, 10}, 10, 2, 30},
      {{1, 0}, 1, 0, 30},
      {{-5}, 0, 0, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.rtts));
    Single s;
    // The engine's clock stands at kStart, so a stamp of kStart - rtt measures as rtt. For -5 the
    // unsigned subtraction wraps to kStart + 5, a stamp in the future, which leaves the estimate
    // unchanged.
    for (int rtt : c.rtts) ASSERT_EQ(s.kcp.Input(Seg(82, 0, "", 0, Ms32(kStart) - uint32_t(rtt))), 0);
    EXPECT_EQ(s.kcp.rx_srtt, c.srtt);
    EXPECT_EQ(s.kcp.rx_rttval, c.rttval);
    EXPECT_EQ(s.kcp.rx_rto, c.rto);
  }
}

// With no acknowledgement ever arriving, each wait is 100 ms longer than the last, half of the 200
// ms timeout: gaps of 200, 300, 400 and so on. All are multiples of the 20 ms interval, so the
// gaps can be checked exactly.
TEST(KcpCore, TimeoutResendsGrowByHalfTheRtoAndADeadLinkOnlySetsState) {
  Single s;
  ASSERT_EQ(s.kcp.Send(std::vector<uint8_t>{7}), 0);
  std::vector<uint64_t> sends;
  std::vector<int32_t> stateAt;
  for (uint64_t t = kStart + 10; sends.size() < 22; t += 10) {
    const size_t before = s.cb.datagrams.size();
    s.UpdateAt(t);
    if (s.cb.datagrams.size() > before) {
      sends.push_back(t);
      stateAt.push_back(s.kcp.state);
    }
    // Ends the test if the resends stop coming. 22 sends need 21 gaps, 25200 ms in all, well under
    // this limit.
    ASSERT_LT(t, kStart + 40000);
  }
  for (size_t i = 1; i < sends.size(); ++i) EXPECT_EQ(sends[i] - sends[i - 1], 200 + 100 * (i - 1)) << i;
  // The state turns to -1 with the 20th transmission, which matches dead_link, and stays there
  // while resends go on.
  for (size_t i = 0; i < sends.size(); ++i) EXPECT_EQ(stateAt[i], i + 1 >= 20 ? -1 : 0) << i;
  // 22 transmissions less the first one.
  EXPECT_EQ(s.kcp.xmit, 21u);
  // Nothing else changes: the segment stays in flight and new messages are still taken.
  EXPECT_EQ(s.kcp.WaitSnd(), 1);
  EXPECT_EQ(s.kcp.Send(std::vector<uint8_t>{8}), 0);
  EXPECT_EQ(s.kcp.WaitSnd(), 2);
}

TEST(KcpCore, WindowProbesWhileThePeerWindowIsClosed) {
  Single s;
  // A window answer with wnd 0 closes the peer's window before any data is queued, so the message
  // below can't leave.
  ASSERT_EQ(s.kcp.Input(Seg(84, 0, "", 0, 0, 0, /*wnd*/ 0)), 0);
  ASSERT_EQ(s.kcp.Send(std::vector<uint8_t>{1, 2, 3}), 0);
  std::vector<uint64_t> probes;
  uint64_t t = kStart + 10;
  for (; probes.size() < 10; t += 10) {
    const size_t before = s.cb.datagrams.size();
    s.UpdateAt(t);
    for (size_t i = before; i < s.cb.datagrams.size(); ++i)
      for (const auto& h : Headers(s.cb.datagrams[i].bytes)) {
        EXPECT_EQ(h.cmd, 83);  // no data while the window is closed
        probes.push_back(t);
      }
    ASSERT_LT(t, kStart + 700000);
  }
  // The first flush that saw the closed window was at +20.
  const uint64_t waits[] = {7000, 10500, 15750, 23625, 35437, 53155, 79732, 119598, 120000, 120000};
  // The ten waits are measured from probe to probe. A probe leaves at the first flush on or after
  // its time, so it may be up to one 20 ms interval late.
  uint64_t from = kStart + 20;
  for (size_t i = 0; i < probes.size(); ++i) {
    EXPECT_GE(probes[i] - from, waits[i]) << i;
    EXPECT_LT(probes[i] - from, waits[i] + 20) << i;
    from = probes[i];
  }
  // The window opens again: the data goes out on the next flush.
  s.cb.datagrams.clear();
  ASSERT_EQ(s.kcp.Input(Seg(84, 0, "", 0, 0, 0, 64)), 0);
  // The loop has already moved t to 10 ms past the last probe, so this is 30 ms after that flush
  // and a single update is enough to send.
  s.UpdateAt(t + 20);
  const auto out = s.cb.All();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].cmd, 81);
}

TEST(KcpCore, AWindowAskIsAnsweredWithItsSize) {
  Single s;
  ASSERT_EQ(s.kcp.Input(Seg(83, 0)), 0);
  s.UpdateAt(kStart + 20);
  const auto out = s.cb.All();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].cmd, 84);
  // Nothing waits to be read, so the whole receive window of 128 is announced.
  EXPECT_EQ(out[0].wnd, 128);
}

TEST(KcpCore, FlushClockResyncsAfterLongGaps) {
  struct Case {
    int64_t step;  // from the last flush, with data waiting
    bool flushed;
  };
  // The last update was at 0, so the flush is due at +20: -9980 is 10000 ms apart.
  const Case cases[] = {{15000, true}, {9990, true},   {-15000, true},
                        {-9980, true}, {-9979, false}, {-5000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    Single s;
    ASSERT_EQ(s.kcp.Send(std::vector<uint8_t>{1}), 0);
    const uint64_t t = uint64_t(int64_t(kStart) + c.step);
    s.UpdateAt(t);
    EXPECT_EQ(!s.cb.datagrams.empty(), c.flushed);
    // After a flush the next one is due 20 ms from the present, even if many intervals were
    // missed, so there is no burst of catch-up flushes. Without a flush the old due time stays.
    EXPECT_EQ(s.kcp.ts_flush, c.flushed ? Ms32(t) + 20 : Ms32(kStart) + 20);
  }
}

TEST(KcpCore, FlushNowSendsAtOnceAndKeepsTheSchedule) {
  Capture cb;
  KcpCore fresh(1001, &cb);
  ASSERT_EQ(fresh.Send(std::vector<uint8_t>{1}), 0);
  fresh.FlushNow(At(kStart));
  EXPECT_TRUE(cb.datagrams.empty());  // before the first update

  Single s;  // updated at kStart: the next flush is due at +20
  ASSERT_EQ(s.kcp.Send(std::vector<uint8_t>{1}), 0);
  s.cb.now = kStart + 5;
  s.kcp.FlushNow(At(kStart + 5));
  ASSERT_EQ(s.cb.All().size(), 1u);
  EXPECT_EQ(s.cb.All()[0].cmd, 81);
  // The extra flush at +5 must not move the regular one, still due at +20, though it does set the
  // engine's clock so that segments are stamped with the time they really leave.
  EXPECT_EQ(s.kcp.ts_flush, Ms32(kStart) + 20);
  EXPECT_EQ(s.kcp.current, Ms32(kStart + 5));
}

// A message without bytes is skipped when reading, together with all its fragments, and the next
// message with data comes out in the same call. If none follows, the reader sees -1 as for an
// empty queue, never a message of length 0.
TEST(KcpCore, EmptyMessagesAreDroppedOnTheWay) {
  struct Case {
    const char* name;
    std::vector<uint8_t> datagram;
    std::string next;
  };
  const Case cases[] = {
      {"one empty message", Cat({Seg(81, 0), Seg(81, 1, "frame")}), "frame"},
      {"an empty message of two fragments", Cat({Seg(81, 0, "", 1), Seg(81, 1), Seg(81, 2, "x")}), "x"},
      {"several in a row", Cat({Seg(81, 0), Seg(81, 1), Seg(81, 2), Seg(81, 3, "last")}), "last"},
      {"only an empty message", Seg(81, 0), "<-1>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Single s;
    ASSERT_EQ(s.kcp.Input(c.datagram), 0);
    EXPECT_EQ(s.TakeText(), c.next);
    // A second engine repeats the case through Recv, since the first has already given its message
    // away.
    Single r;
    ASSERT_EQ(r.kcp.Input(c.datagram), 0);
    std::vector<uint8_t> out(16);
    const int n = r.kcp.Recv(out);
    EXPECT_EQ(n < 0 ? "<" + std::to_string(n) + ">" : std::string(out.begin(), out.begin() + n), c.next);
  }
}

TEST(KcpCore, RentedBuffers) {
  // Without rented buffers the engine uses arrays of its own.
  Single a, b;
  // Set after construction, so rents made while the engines were being built still succeeded;
  // later ones get nothing.
  a.cb.rentNone = b.cb.rentNone = true;
  ASSERT_EQ(a.kcp.Send(Pattern(3000, 1)), 0);
  a.UpdateAt(kStart + 20);
  for (const auto& d : a.cb.datagrams) ASSERT_EQ(b.kcp.Input(d.bytes), 0);
  auto [buffer, n] = b.kcp.TryRecv();
  ASSERT_EQ(n, 3000);
  EXPECT_TRUE(std::equal(buffer.Memory().begin(), buffer.Memory().begin() + n, Pattern(3000, 1).begin()));
  // A rented buffer shorter than asked for is refused.
  Capture shortOne;
  // The constructor already rents a buffer and checks its size, so the error comes from there and
  // no engine is made.
  shortOne.shortBy = 1;
  try {
    KcpCore k(1001, &shortOne);
    FAIL() << "a short buffer was accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "RentBuffer 指定的委托不符合标准，返回的BufferOwner.Memory.Length 小于 needSize");
  }
}

// Disposal inside a callback has two phases. While the flush is still on the stack, Send and Input
// answer -4, Update returns quietly and TryRecv gives -1, so the callback's caller isn't torn out
// by an exception. Once the flush has unwound, the same calls raise ObjectDisposedError.
TEST(KcpCore, DisposalRefusesWhileDisposingThenRaises) {
  Single s;
  // 2000 bytes make two full segments and so two datagrams; disposing in the output of the first
  // must keep the second from going out.
  ASSERT_EQ(s.kcp.Send(Pattern(2000, 1)), 0);
  std::vector<int> during;
  // The channel's output fails and its session is removed: the engine is disposed from its own
  // callback, in the middle of a flush.
  s.cb.onOutput = [&] {
    // Runs the disposal once; a further output would only add to the datagram count checked below.
    if (!during.empty()) return;
    s.kcp.Dispose();
    during.push_back(s.kcp.Send(std::vector<uint8_t>{1}));
    during.push_back(s.kcp.Input(Seg(81, 0, "x")));
    s.kcp.Update(At(kStart + 30));  // does nothing
    during.push_back(s.kcp.TryRecv().second);
  };
  s.UpdateAt(kStart + 20);
  EXPECT_EQ(during, (std::vector<int>{-4, -4, -1}));
  EXPECT_EQ(s.cb.datagrams.size(), 1u);  // nothing went out after the disposal
  const std::function<void()> calls[] = {
      [&] { s.kcp.Send(std::vector<uint8_t>{1}); },
      [&] { s.kcp.Input(Seg(81, 0, "x")); },
      [&] { s.kcp.Update(At(kStart + 40)); },
      [&] { s.kcp.TryRecv(); },
      [&] { s.kcp.Check(At(kStart)); },
  };
  for (const auto& call : calls) {
    try {
      call();
      ADD_FAILURE() << "no error after disposal";
    } catch (const ObjectDisposedError& e) {
      EXPECT_EQ(e.ObjectName(), "Kcp [conv:1001]");
    }
  }
  // WaitSnd doesn't raise after disposal. It gives 0, as the queued segments were let go.
  EXPECT_EQ(s.kcp.WaitSnd(), 0);
  s.kcp.Dispose();  // again: nothing
}

TEST(KcpCore, TheDestructorFreesWhatDisposeDidNot) {
  // Segments in every collection; LeakSanitizer checks that none is left.
  Single a, b;
  ASSERT_EQ(a.kcp.Send(Pattern(5000, 1)), 0);
  // With the 5 segments before it this makes 105: 64 go in flight and 41 stay queued. The receiver
  // first holds datagrams that are out of order, then datagram 0 makes them deliverable. Neither
  // engine is disposed by hand.
  ASSERT_EQ(a.kcp.Send(Pattern(300000 / 3, 2)), 0);
  a.UpdateAt(kStart + 20);
  for (size_t i = 1; i < a.cb.datagrams.size(); ++i) b.kcp.Input(a.cb.datagrams[i].bytes);  // out of order
  b.kcp.Input(a.cb.datagrams[0].bytes);
  ASSERT_GT(a.kcp.WaitSnd(), 64);
  ASSERT_GT(b.kcp.PeekSize(), 0);
}

// ---- two engines on the link ----

struct Ordered {
  std::vector<std::vector<uint8_t>> expected;
  size_t next = 0;
  bool intact = true;
  void Take(std::span<const uint8_t> m) {
    if (next >= expected.size() ||
        !std::equal(m.begin(), m.end(), expected[next].begin(), expected[next].end()))
      intact = false;
    ++next;
  }
};

TEST(KcpLinkTest, TheLargestMessageGoesEachWayWithTheProgramSettings) {
  // With a receive window of 64 the 128 fragments could never all be queued: the window would
  // close at 64 and the session would die by time-out.
  KcpLink link({.delay = 10});
  const auto ab = Pattern(128000, 1), ba = Pattern(128000, 2);
  ASSERT_EQ(link.a().kcp.Send(ab), 0);
  ASSERT_EQ(link.b().kcp.Send(ba), 0);
  ASSERT_TRUE(link.RunUntil([&] { return !link.a().messages.empty() && !link.b().messages.empty(); }, 10000));
  EXPECT_EQ(link.b().messages[0], ab);
  EXPECT_EQ(link.a().messages[0], ba);
}

TEST(KcpLinkTest, ASessionRunsAcrossTheClockWrap) {
  struct Case {
    double loss;
    uint32_t seed;
  };
  for (const Case& c : {Case{0, 1}, Case{0.1, 2}}) {
    SCOPED_TRACE(c.loss);
    // The low 32 bits are 0 at this moment. Starting 3000 ms earlier puts the wrap in the middle
    // of the 6000 ms of sending.
    const uint64_t wrap = 411ull << 32;  // the 32-bit clock wraps here (late 2025)
    KcpLink link({.seed = c.seed, .loss = c.loss, .delay = 15}, wrap - 3000);
    Ordered toB, toA;
    link.b().onMessage = [&](std::span<const uint8_t> m) { toB.Take(m); };
    link.a().onMessage = [&](std::span<const uint8_t> m) { toA.Take(m); };
    for (int i = 0; i < 120; ++i) {  // a message each way every 50 ms for 6 s around the wrap
      // Lengths run from 1 up to 6000 one way and up to 3000 the other, so messages of one
      // fragment and of several are both in flight around the wrap.
      toB.expected.push_back(Pattern(size_t(1 + i * 997 % 6000), uint32_t(i)));
      toA.expected.push_back(Pattern(size_t(1 + i * 463 % 3000), uint32_t(i + 500)));
      ASSERT_EQ(link.a().kcp.Send(toB.expected.back()), 0);
      link.a().kcp.Update(link.Time());
      ASSERT_EQ(link.b().kcp.Send(toA.expected.back()), 0);
      link.b().kcp.Update(link.Time());
      for (int k = 0; k < 5; ++k) link.Tick(10);
      // Check has to turn the 32-bit due time back into a full time. A plain subtraction across
      // the wrap would put it about 49.7 days off, so the wait is held within 0 and one interval
      // on every round.
      const auto wait = link.a().kcp.Check(link.Time()) - link.Time();
      EXPECT_LE(wait, std::chrono::milliseconds(20));
      EXPECT_GE(wait, std::chrono::milliseconds(0));
    }
    // Sending is over; the extra time lets segments lost near the end be resent.
    ASSERT_TRUE(link.RunUntil(
        [&] { return toB.next >= toB.expected.size() && toA.next >= toA.expected.size(); }, 30000));
    EXPECT_GT(link.nowMs(), wrap);
    EXPECT_TRUE(toB.intact);
    EXPECT_TRUE(toA.intact);
    if (c.loss == 0) {
      // Resend times compared across the wrap would fire at once if compared as plain numbers.
      EXPECT_EQ(link.a().kcp.xmit, 0u);
      EXPECT_EQ(link.b().kcp.xmit, 0u);
    }
  }
}

TEST(KcpLinkTest, SeededSoakAtTenPercentLoss) {
  KcpLink link({.seed = 20261228,
                .loss = 0.10,
                .duplicate = 0.05,
                .reorder = 0.10,
                .delay = 10,
                .jitter = 20,
                .reorderDelay = 60});
  // Sizes are drawn from a generator of their own with a fixed seed, all of B's before A's, so the
  // same messages come up on every run.
  std::mt19937 rng(7);
  Ordered toB, toA;
  link.b().onMessage = [&](std::span<const uint8_t> m) { toB.Take(m); };
  link.a().onMessage = [&](std::span<const uint8_t> m) { toA.Take(m); };
  // Sizes from 1 byte to the largest message, spread over the orders of magnitude.
  auto size = [&] {
    // A uniform exponent makes a size between 1 and 2 bytes as likely as one between 64000 and
    // 128000, roughly. 2^17 is 131072, over the limit, hence the cut to 128000.
    return std::min<size_t>(128000, size_t(std::exp2(std::uniform_real_distribution(0.0, 17.0)(rng))));
  };
  constexpr int kMessages = 60;
  for (int i = 0; i < kMessages; ++i) toB.expected.push_back(Pattern(size(), uint32_t(i)));
  // Puts the largest and the smallest message next to each other whatever the draws gave.
  toB.expected[10] = Pattern(128000, 10);
  toB.expected[11] = Pattern(1, 11);
  for (int i = 0; i < kMessages; ++i) toA.expected.push_back(Pattern(size(), uint32_t(i + 100)));
  size_t sentB = 0, sentA = 0;
  // Senders keep a few hundred segments waiting at most, as the channel's limit would.
  auto feed = [&] {
    // The limit is checked before a message is added, and one may bring 128 segments, so up to 255
    // + 128 = 383 can wait.
    while (sentB < toB.expected.size() && link.a().kcp.WaitSnd() < 256)
      ASSERT_EQ(link.a().kcp.Send(toB.expected[sentB++]), 0);
    while (sentA < toA.expected.size() && link.b().kcp.WaitSnd() < 256)
      ASSERT_EQ(link.b().kcp.Send(toA.expected[sentA++]), 0);
  };
  const bool done = link.RunUntil(
      [&] {
        // Feeding from inside the wait condition refills each sender as acknowledgements free its
        // queue, while the link's clock moves on.
        feed();
        return toB.next == toB.expected.size() && toA.next == toA.expected.size();
      },
      600000);
  ASSERT_TRUE(done) << "delivered " << toB.next << " and " << toA.next << " by " << link.nowMs() - kStart
                    << " ms";
  EXPECT_TRUE(toB.intact);
  EXPECT_TRUE(toA.intact);
  const auto st = link.stats();
  size_t bytes = 0;
  for (const auto& m : toB.expected) bytes += m.size();
  for (const auto& m : toA.expected) bytes += m.size();
  std::cout << "soak: " << 2 * kMessages << " messages, " << bytes << " bytes, " << st.datagrams
            << " datagrams, " << st.lost << " lost, " << st.duplicated << " duplicated, " << st.reordered
            << " reordered, " << link.a().kcp.xmit + link.b().kcp.xmit << " retransmissions, "
            << (link.nowMs() - kStart) << " ms virtual\n";
  EXPECT_EQ(st.overflow, 0u);
}

TEST(KcpLinkTest, NoAllocationPerSegmentInASteadyExchange) {
  KcpLink link({.delay = 10});
  std::vector<std::vector<uint8_t>> messages;
  // Lengths go up to 63353 bytes (i = 8), 64 fragments, which just fills the send window.
  for (int i = 0; i < 16; ++i) messages.push_back(Pattern(size_t(1 + (i * 7919) % 64000), uint32_t(i)));
  size_t got = 0;
  bool intact = true;
  link.b().onMessage = [&](std::span<const uint8_t> m) {
    // Every round sends the same 16 messages in the same order, so the running count modulo 16
    // finds the one expected.
    const auto& want = messages[got++ % messages.size()];
    intact = intact && std::equal(m.begin(), m.end(), want.begin(), want.end());
    link.b().kcp.Send(m);  // and back
  };
  size_t echoed = 0;
  link.a().onMessage = [&](std::span<const uint8_t>) { ++echoed; };
  auto exchange = [&](int rounds) {
    for (int r = 0; r < rounds; ++r)
      for (const auto& m : messages) {
        // One message is in flight at a time: the next is sent when the echo of this one is back.
        // That keeps the load equal from round to round, without which the counts below could
        // still grow.
        const size_t target = echoed + 1;
        ASSERT_EQ(link.a().kcp.Send(m), 0);
        link.a().kcp.Update(link.Time());
        ASSERT_TRUE(link.RunUntil([&] { return echoed >= target; }, 10000));
      }
  };
  exchange(2);  // warm-up: free segments, pooled arrays and the link's own slots
  // Both counters are totals of objects ever made, so if they are unchanged after ten more rounds,
  // 160 messages there and back, everything was reused.
  const size_t segments = KcpSegment::CreatedCount();
  const size_t arrays = Assets::Transport::Utility::ByteArrayPool::Shared().createdCount();
  exchange(10);
  EXPECT_TRUE(intact);
  EXPECT_EQ(KcpSegment::CreatedCount(), segments);
  EXPECT_EQ(Assets::Transport::Utility::ByteArrayPool::Shared().createdCount(), arrays);
}

// The engine's lock: threads that find it held wait (spinning, then asleep) and every holder runs
// alone; the holder may take it again (a callback calling back into its engine).
TEST(KcpLockTest, ExcludesOtherThreadsAndLetsTheHolderReenter) {
  KcpLock lock;
  constexpr int kThreads = 4, kRounds = 20000;
  int64_t counter = 0;  // guarded by lock only
  int inside = 0;       // likewise: holders at once
  bool alone = true;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        std::lock_guard outer(lock);
        // inside is raised on entry and lowered on exit, so a second holder would see 2. Once
        // alone is false the increment is skipped, which no longer matters because alone never
        // becomes true again.
        alone = alone && ++inside == 1;
        ++counter;
        // Each thread re-enters on every 64th round, shifted by its own number so that they don't
        // all do it together. The inner guard must release one level only; if it freed the lock,
        // another thread could get in before inside is lowered.
        if ((i + t) % 64 == 0) {
          std::lock_guard again(lock);  // re-entry by the holder
          ++counter;
          // Long enough now and then for the others to stop spinning and sleep.
          if (i % 4096 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        --inside;
      }
    });
  }
  for (auto& th : threads) th.join();
  // Counts the re-entries again with the same condition: 313 for thread 0 and 312 for each of the
  // other three, 1249 in all. The counter must so end at 80000 + 1249 = 81249; an update lost to a
  // second holder would leave it short.
  int64_t reentered = 0;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kRounds; ++i) reentered += (i + t) % 64 == 0;
  EXPECT_EQ(counter, int64_t(kThreads) * kRounds + reentered);
  EXPECT_TRUE(alone);
}

TEST(KcpLinkTest, SendsFromOneThreadWhileAnotherFeedsInputAndUpdates) {
  KcpLink link({.delay = 10});
  constexpr int kMessages = 300;
  std::atomic<int> echoed{0};
  std::atomic<bool> stop{false};
  // Plain variables, since the main thread reads them only after the join. echoed is atomic
  // because the main thread polls it while the loop runs.
  int got = 0;
  bool intact = true;
  link.b().onMessage = [&](std::span<const uint8_t> m) {
    // Length and fill byte both follow from the message's number, so a lost, repeated or reordered
    // message breaks the match.
    intact = intact && m.size() == size_t(1 + got % 1500) && m[0] == uint8_t(got);
    ++got;
    link.b().kcp.Send(m);
  };
  link.a().onMessage = [&](std::span<const uint8_t>) { echoed.fetch_add(1); };
  std::atomic<bool> loopEnded{false};
  std::thread loop([&] {
    // The virtual clock runs as fast as the loop turns; a real-time limit is only a safety net.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!stop.load() && std::chrono::steady_clock::now() < end) link.Tick(10);
    loopEnded.store(true);
  });
  // The main thread sends as the channel does: the message, then an update.
  int sent = 0;
  // Both waits also watch loopEnded: if the loop gives up at its time limit, no acknowledgement or
  // echo will come, and the main thread would otherwise spin for ever.
  for (; sent < kMessages && !loopEnded.load(); ++sent) {
    while (link.a().kcp.WaitSnd() > 128 && !loopEnded.load()) std::this_thread::yield();
    std::vector<uint8_t> m(size_t(1 + sent % 1500), uint8_t(sent));
    EXPECT_EQ(link.a().kcp.Send(m), 0);
    // Runs on the main thread while the loop's Tick drives the same engine, so the two meet on the
    // engine's lock.
    link.a().kcp.Update(link.Time());
  }
  while (echoed.load() < kMessages && !loopEnded.load()) std::this_thread::yield();
  // Must come before the join, or the loop would keep turning until its 30 seconds are over.
  stop.store(true);
  loop.join();
  EXPECT_EQ(sent, kMessages);
  EXPECT_EQ(echoed.load(), kMessages);
  EXPECT_EQ(got, kMessages);
  EXPECT_TRUE(intact);
}

}  // namespace
