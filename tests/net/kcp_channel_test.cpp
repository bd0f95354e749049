// The KCP transport through the session manager: real UDP sockets on 127.0.0.1 against the test
// peer, a scripted peer made of a raw socket and an engine of the test's own, and the lossy relay.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>

#include "net/byte_helper.h"
#include "net/kcp.h"
#include "net/session_manager.h"
#include "support/engine_fixture.h"
#include "support/kcp_test_peer.h"
#include "support/lossy_udp_relay.h"
#include "support/pump.h"

namespace {

using namespace Assets::Transport;
using namespace std::chrono_literals;
using Assets::Transport::Kcp::KChannel;
using Assets::Transport::Kcp::KcpCore;
using Assets::Transport::Kcp::KService;
using Assets::Transport::Utility::ByteHelper;
using velqo::test::Bytes;
using velqo::test::KcpTestPeer;
using velqo::test::LossyUdpRelay;
using velqo::test::PumpUntil;
using Bytes_ = std::vector<uint8_t>;

// Builds a control datagram: one type byte, then the words in little-endian order without padding,
// so three words give 13 bytes. WriteTo does not move the position, which is why at is advanced
// here.
Bytes_ Le(std::initializer_list<uint32_t> words, uint8_t type) {
  Bytes_ b(1 + 4 * words.size());
  b[0] = type;
  size_t at = 1;
  for (uint32_t w : words) {
    ByteHelper::WriteTo(b, at, w);
    at += 4;
  }
  return b;
}

Bytes_ Join(Bytes_ a, std::span<const uint8_t> b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Bytes that do not compress.
Bytes_ Noise(size_t n, uint32_t seed = 1) {
  std::mt19937 rng(seed);
  Bytes_ b(n);
  for (auto& x : b) x = uint8_t(rng());
  return b;
}

// Connects sessions through the real manager and turns their callbacks into short strings such as
// "connected 0" or "disconnected 5". Tests wait for these with PumpUntil, which runs frames, and
// then look at the session or the peer.
class KcpChannelTest : public velqo::test::EngineTest {
 protected:
  KcpChannelTest() {
    manager = SessionManager::INSTANCE();
    // The loop delay is in milliseconds; with 0 the tests do not wait for ticks. One test below
    // raises it on purpose.
    manager->SetDelayTime(0);
  }
  void TearDown() override {
    // The manager is reached through INSTANCE and would carry its sessions and settings into the
    // next test, so its object is destroyed before the engine fixture is torn down. It may already
    // be gone, hence the check.
    if (SessionManager* m = SessionManager::INSTANCE()) engine::DestroyImmediate(m->sceneObject());
    EngineTest::TearDown();
  }
  KService& client() { return static_cast<KService&>(*manager->Service(SessionManager::TransportType::Kcp)); }
  // Takes the same mutex as Has, so a callback and a waiting test cannot touch the list at the
  // same time.
  void Note(std::string e) {
    std::lock_guard lock(eventsMutex);
    events.push_back(std::move(e));
  }
  // Compares whole strings, so "disconnected 1" is not found in "disconnected 15".
  bool Has(const std::string& e) {
    std::lock_guard lock(eventsMutex);
    return std::find(events.begin(), events.end(), e) != events.end();
  }
  // With a timeout of 0 the manager's own connect time-out applies, as the time-out test relies
  // on. The session is returned before the connect has finished, so the other callbacks can be
  // bound to it straight away.
  std::shared_ptr<Session> Connect(const std::string& address, int32_t timeout = 0) {
    auto s = manager->ConnectAsync(
        int32_t(SessionManager::TransportType::Kcp), address,
        [this](const std::shared_ptr<Session>&, int64_t ms) { Note("connected " + std::to_string(ms)); },
        [this](int32_t code) { Note("failed " + std::to_string(code)); }, timeout);
    s->BindDisconnectedCallback([this](int32_t code) { Note("disconnected " + std::to_string(code)); });
    s->BindBroadcastCallback([this](int32_t cmd, const std::vector<uint8_t>& d) {
      Note("push " + std::to_string(cmd) + " " + std::string(d.begin(), d.end()));
    });
    return s;
  }
  // Sends a request and waits for its reply's text.
  std::string Ask(Session& s, const std::string& text, int32_t cmd = 7) {
    // Both callbacks write to these locals by reference. A failed request returns "error" with its
    // code, and if no callback runs the result is empty.
    std::string reply;
    bool done = false;
    s.Request(
        cmd, Bytes(text),
        [&](int32_t, const std::vector<uint8_t>& d, int64_t) {
          reply.assign(d.begin(), d.end());
          done = true;
        },
        [&](int32_t, int32_t code, int64_t) {
          reply = "error " + std::to_string(code);
          done = true;
        });
    // A loss of the connection also ends the wait, so a test fails quickly with an empty text
    // instead of using up the full time.
    PumpUntil(
        rt(), [&] { return done || Has("disconnected 5"); }, 5);
    return reply;
  }
  // Errors are written as errors or, with the error flag off, as warnings.
  bool Logged(std::string_view text) {
    return log.Contains(engine::LogType::Error, text) || log.Contains(engine::LogType::Warning, text);
  }
  // Removed sessions leave the manager's table at its next tick.
  bool Gone(uint32_t id) {
    // A session counts as gone once it is disposed, even while the table still lists it.
    auto s = manager->Get(id);
    return !s || s->Disposed();
  }
  // Keeps running frames for a fixed time. It is meant for checks that something does not happen,
  // where there is no event to wait for.
  void Settle(std::chrono::milliseconds d = 60ms) {
    const auto end = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(2ms);
      Step();
    }
  }

  SessionManager* manager = nullptr;
  std::mutex eventsMutex;
  std::vector<std::string> events;
};

TEST_F(KcpChannelTest, FramesSentBeforeTheAckArriveInOrderAfterIt) {
  KcpTestPeer peer;
  auto s = Connect(peer.address());
  EXPECT_EQ(std::string(s->Channel()->TypeName()), "KChannel");
  EXPECT_EQ(manager->Get(s->Id()), s);
  std::vector<std::string> replies;
  // All three requests are made before any frame has run, so they have to be kept until the ACK
  // and then go out in the order in which they were made.
  for (const char* text : {"one", "two", "three"})
    s->Request(
        7, Bytes(text),
        [&](int32_t, const std::vector<uint8_t>& d, int64_t) { replies.emplace_back(d.begin(), d.end()); },
        nullptr);
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return replies.size() == 3; }, 5));
  EXPECT_EQ(replies, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_TRUE(Has("connected 0"));  // the connect time is 0
  // Three waiting frames must not lead to more than one SYN.
  EXPECT_EQ(peer.Received(Kcp::KcpProtocolType::SYN), 1u);
  // The other spellings reach the same transport.
  auto b = manager->ConnectAsync(true, "127.0.0.1", peer.port(), nullptr, nullptr);
  EXPECT_EQ(std::string(b->Channel()->TypeName()), "KChannel");
  EXPECT_EQ(std::string(manager->CreateKcp(peer.address())->Channel()->TypeName()), "KChannel");
  ASSERT_TRUE(peer.WaitForAccept(2s, 1));
}

TEST_F(KcpChannelTest, AFrameAfterAPauseGoesOutWithoutWaitingForATick) {
  velqo::test::KcpTestPeer peer;
  auto s = Connect(peer.address());
  PumpUntil(
      rt(), [&] { return Has("connected 0"); }, 5);
  // A full round trip first, so that the handshake is over and later datagrams belong to the
  // request under test.
  ASSERT_EQ(Ask(*s, "warm"), "warm");
  // The loop now ticks every 5 s. Right after a tick the engine's flush is not due for another
  // interval, so only a flush by the sender puts the frame out before the next tick.
  manager->SetDelayTime(5000);
  // Waiting for the counter to change puts the test right after a tick, with close to 5 s until
  // the next one.
  const uint64_t ticks = manager->tickCount();
  while (manager->tickCount() == ticks) std::this_thread::yield();
  // The warm-up request already sent MSG datagrams, so only an increase over this number counts.
  const size_t before = peer.Received(Kcp::KcpProtocolType::MSG);
  s->Request(
      7, Bytes("now"), [](int32_t, const std::vector<uint8_t>&, int64_t) {}, nullptr);
  // The 2 s limit is shorter than the 5 s tick, so a frame that waited for the tick would arrive
  // too late to pass.
  EXPECT_TRUE(peer.WaitForReceived(Kcp::KcpProtocolType::MSG, before + 1, 2s));
}

TEST_F(KcpChannelTest, WithoutAnAckTheConnectFailsWithTwoAfterTheTimeOut) {
  struct Case {
    const char* name;
    bool relay;  // the SYN lost on the way, else the peer ignores it
  };
  for (const Case& c : {Case{"peer ignores the SYN", false}, Case{"relay loses the SYN", true}}) {
    SCOPED_TRACE(c.name);
    // Both rounds share the fixture; a "failed 2" left from the first would end the second one's
    // wait at once.
    events.clear();
    KcpTestPeer peer(!c.relay);
    LossyUdpRelay::Direction toPeer;
    // Drops datagrams by their first byte, the message type. The relay exists in both rounds but
    // carries traffic only in the second.
    toPeer.drop = [](std::span<const uint8_t> b) { return b[0] == Kcp::KcpProtocolType::SYN; };
    LossyUdpRelay relay(peer.port(), toPeer, {});
    manager->SetConnectTimeout(300);
    const auto start = std::chrono::steady_clock::now();
    auto s = Connect(c.relay ? relay.address() : peer.address());
    ASSERT_TRUE(PumpUntil(
        rt(), [&] { return Has("failed 2"); }, 5));
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the configured 300 ms is waited out, and the upper one leaves
    // room for a slow machine.
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 1500ms);
    EXPECT_TRUE(Gone(s->Id()));
    // A session that never connected reports through the failure callback only, not through the
    // disconnect one as well.
    EXPECT_FALSE(Has("disconnected 2"));
    if (!c.relay) {
      EXPECT_EQ(peer.Received(Kcp::KcpProtocolType::SYN), 1u);  // sent once, never again
    } else {
      // A single lost datagram also proves that the SYN was not sent again, since the relay would
      // have dropped each repeat.
      EXPECT_EQ(relay.toPeerStats().lost, 1u);
    }
  }
}

// A peer made of a raw socket and an engine of the test's own: every datagram is built here.
class ScriptedPeer : public Kcp::IKcpCallback {
 public:
  // The two ids the scripted peer hands out in its ACK: the one that starts every KCP segment, and
  // the peer's own channel id that its MSG and FIN datagrams must carry.
  static constexpr uint32_t kKcpId = 4242, kOwnId = 7777;
  ScriptedPeer() : fd(Open(&port)), kcp(kKcpId, this) { Kcp::ApplyChannelSettings(kcp); }
  ~ScriptedPeer() override { ::close(fd); }
  // Binds to port 0, so the system picks a free one, and then reads back which it was.
  static int Open(uint16_t* port) {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = velqo::test::Loopback(0);
    socklen_t len = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return s;
  }
  // The next datagram (up to 2 s), and where it came from.
  Bytes_ Next(int wait = 2000) {
    // Empty means that nothing came within the wait; with a wait of 0 the call only looks and does
    // not block.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, wait) <= 0) return {};
    Bytes_ b(65536);
    socklen_t len = sizeof client;
    // Also stores the sender's address in client, which Send uses as its target, so a test has to
    // receive one datagram, normally the SYN, before it can send.
    const ssize_t n = ::recvfrom(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&client), &len);
    // recvfrom returns -1 on failure; clamping it to 0 gives the same empty result as a time-out
    // instead of a huge size.
    b.resize(size_t(std::max<ssize_t>(n, 0)));
    return b;
  }
  // Every datagram waiting now.
  std::vector<Bytes_> Drain() {
    std::vector<Bytes_> all;
    for (Bytes_ b = Next(0); !b.empty(); b = Next(0)) all.push_back(std::move(b));
    return all;
  }
  // From the peer's address, or with the right bytes from a second socket.
  void Send(std::span<const uint8_t> b, bool fromSecond = false) {
    // The bytes are the same but come from another port, to show that the sender's address is
    // checked too. The port is stored in network order and converted for the injector.
    if (fromSecond) {
      injector.Send(ntohs(client.sin_port), b);
      return;
    }
    ::sendto(fd, b.data(), b.size(), 0, reinterpret_cast<const sockaddr*>(&client), sizeof client);
  }
  // The engine's datagrams for one message (without the envelope).
  std::vector<Bytes_> Segments(std::span<const uint8_t> message) {
    // Send only queues the message. Update flushes it and calls Output for each datagram before it
    // returns, so out is complete here. The clock is the test's own and just steps forward, which
    // makes the flush due without sleeping.
    out.clear();
    kcp.Send(message);
    clock += std::chrono::milliseconds(50);  // the flush is due again
    kcp.Update(clock);
    return out;
  }
  void Output(Kcp::BufferOwner buffer, int n) override {
    // The buffer belongs to this call and is released when it ends, so the first n bytes are
    // copied.
    out.emplace_back(buffer.Memory().begin(), buffer.Memory().begin() + n);
  }
  Kcp::BufferOwner RentBuffer(int length) override {
    return Kcp::BufferOwner::FromSharedPool(size_t(length));
  }

  // Must stay declared before fd: members are initialised in this order, and Open writes the port
  // while fd is being set. In the other order the 0 here would overwrite it.
  uint16_t port = 0;
  int fd;
  velqo::test::RawUdpInjector injector;
  sockaddr_in client{};
  KcpCore kcp;
  std::chrono::system_clock::time_point clock = std::chrono::system_clock::now();
  std::vector<Bytes_> out;
};

TEST_F(KcpChannelTest, ControlDatagramsAreByteExact) {
  ScriptedPeer peer;
  auto s = Connect("127.0.0.1:" + std::to_string(peer.port));
  const uint32_t id = s->Id();
  const Bytes_ syn = peer.Next();
  // The SYN is the type byte 01 and the connector's channel id. The 0 passed to Le is only a
  // filler, since the hex text starts behind it at offset 1.
  EXPECT_EQ(ByteHelper::ToHex(syn), "01" + ByteHelper::ToHex(Le({id}, 0), 1, 4));
  // An ACK as the acceptor writes it (KCP id 1001, connector 1001, acceptor 1002).
  EXPECT_EQ(ByteHelper::ToHex(Le({1001, 1001, 1002}, Kcp::KcpProtocolType::ACK)),
            "02E9030000E9030000EA030000");
  // The word order is KCP id, the connector's channel id, then the acceptor's own id.
  peer.Send(Le({ScriptedPeer::kKcpId, id, ScriptedPeer::kOwnId}, Kcp::KcpProtocolType::ACK));
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return Has("connected 0"); }, 5));
  // A frame goes out as MSG: type, own channel id, then the segments (conv first).
  s->Request(3, Bytes("hi"), nullptr, nullptr);
  Bytes_ msg = peer.Next();
  // 29 is the smallest MSG: 5 bytes of type and channel id, then the 24-byte header of a KCP
  // segment.
  ASSERT_GE(msg.size(), 29u);
  EXPECT_EQ(ByteHelper::ToHex(msg, 0, 9), ByteHelper::ToHex(Le({id, ScriptedPeer::kKcpId}, 4)));
  // Offset 9 is the segment's command byte, after 5 bytes of envelope and 4 of conversation id.
  EXPECT_EQ(msg[9], KcpCore::IKCP_CMD_PUSH);
  // Removal with a recorded error (here a frame the engine refuses) sends FIN three times.
  s->Request(3, Noise(130000), nullptr, nullptr);
  // Noise does not shrink under gzip, so the frame stays larger than what the engine takes as one
  // message.
  EXPECT_TRUE(Logged("Kcp send error"));
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return Has("disconnected 16"); }, 5));
  std::vector<Bytes_> fins;
  for (Bytes_ b = peer.Next(300); !b.empty(); b = peer.Next(300))
    if (b[0] == Kcp::KcpProtocolType::FIN) fins.push_back(b);
  // The loop above ends after 300 ms of silence and passes over other datagrams, so the count
  // covers all FINs and would also catch a fourth.
  ASSERT_EQ(fins.size(), 3u);
  // A FIN names the KCP id first and then the sender's own channel id.
  for (const auto& f : fins) EXPECT_EQ(f, Le({ScriptedPeer::kKcpId, id}, 3));
  EXPECT_TRUE(Gone(id));
}

TEST_F(KcpChannelTest, RemovalWithoutAnErrorSendsNoFin) {
  ScriptedPeer peer;
  auto s = Connect("127.0.0.1:" + std::to_string(peer.port));
  // Takes the SYN off the socket and learns the client's address, without which the ACK could not
  // be sent.
  ASSERT_FALSE(peer.Next().empty());
  peer.Send(Le({ScriptedPeer::kKcpId, s->Id(), ScriptedPeer::kOwnId}, Kcp::KcpProtocolType::ACK));
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return Has("connected 0"); }, 5));
  // Code 1 is passed in by the caller and is not a recorded channel error, so the peer is not
  // told.
  manager->Remove(s->Id(), 1);
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return Has("disconnected 1"); }, 5));
  // Leaves time for an unwanted FIN to arrive before the socket is emptied and checked.
  Settle();
  for (const auto& b : peer.Drain()) EXPECT_NE(b[0], Kcp::KcpProtocolType::FIN);
}

TEST_F(KcpChannelTest, StrayDatagramsAreDroppedAndTheSessionStays) {
  ScriptedPeer peer;
  auto s = Connect("127.0.0.1:" + std::to_string(peer.port));
  const uint32_t id = s->Id();
  ASSERT_FALSE(peer.Next().empty());
  const uint32_t kcpId = ScriptedPeer::kKcpId, own = ScriptedPeer::kOwnId;
  peer.Send(Le({kcpId, id, own}, Kcp::KcpProtocolType::ACK));
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return Has("connected 0"); }, 5));
  auto channel = std::static_pointer_cast<KChannel>(s->Channel());

  // One broadcast from the peer, as its first segment: delivered only when its envelope is right.
  velqo::test::ReplySpec push;
  push.type = 4;
  push.commandId = 8;
  push.payload = Bytes("hello");
  const auto segments = peer.Segments(velqo::test::FramePeer::BuildReply(push));
  // The cases below reuse this one segment, so the message has to fit into a single datagram.
  ASSERT_EQ(segments.size(), 1u);
  const Bytes_& seg = segments[0];
  const Bytes_ msg = Join(Le({own}, 4), seg);
  const Bytes_ fin = Le({kcpId, own}, 3);
  Bytes_ badCommand = msg, badLength = msg;
  // Offsets within the datagram: 5 bytes of envelope, then the command at byte 4 of the segment
  // and the length at byte 20. The length is set to 1048576, far more than the datagram holds.
  badCommand[5 + 4] = 99;
  ByteHelper::WriteTo(badLength, 5 + 20, uint32_t(1u << 20));

  struct Case {
    const char* name;
    Bytes_ bytes;
    bool fromSecond = false;
  };
  // Each entry is close to a valid datagram and differs in one respect. ACK must be exactly 13
  // bytes and FIN exactly 9, so both are tried one byte short and one byte long; MSG needs at
  // least 29. The last three have valid contents but come from a foreign address.
  const std::vector<Case> cases = {
      {"ACK for an unknown channel", Le({kcpId, 999999, own}, 2)},
      {"second ACK with another KCP id", Le({5555, id, own}, 2)},
      {"MSG with a wrong sender id", Join(Le({own + 1}, 4), seg)},
      {"FIN with a wrong sender id", Le({kcpId, own + 1}, 3)},
      {"FIN with an unknown KCP id", Le({kcpId + 1, own}, 3)},
      {"4 bytes starting 04", Bytes_{4, 0x61, 0x1e, 0}},
      {"MSG of 5 bytes", Bytes_(msg.begin(), msg.begin() + 5)},
      {"MSG of 9 bytes", Bytes_(msg.begin(), msg.begin() + 9)},
      {"MSG of 28 bytes", Bytes_(msg.begin(), msg.begin() + 28)},
      {"segment with an unknown command", badCommand},
      {"segment longer than its datagram", badLength},
      {"unknown first byte", Join(Bytes_{9}, std::span<const uint8_t>(msg).subspan(1))},
      {"SYN to a connector", Le({own}, 1)},
      {"ACK of 12 bytes", Bytes_(13 - 1, 2)},
      {"ACK of 14 bytes", Join(Le({kcpId, id, own}, 2), Bytes_{0})},
      {"FIN of 8 bytes", Bytes_(fin.begin(), fin.end() - 1)},
      {"FIN of 10 bytes", Join(Le({kcpId, own}, 3), Bytes_{0})},
      {"MSG from a second socket", msg, true},
      {"FIN from a second socket", Le({kcpId, own}, 3), true},
      {"ACK from a second socket", Le({5556, id, own}, 2), true},
  };
  for (const Case& c : cases) peer.Send(c.bytes, c.fromSecond);
  Settle(100ms);
  EXPECT_TRUE(Logged("Cannot find channel[999999] for ack"));
  {
    std::lock_guard lock(eventsMutex);
    // Comparing the whole list rules out a disconnect and also a delivered push, without naming
    // each.
    EXPECT_EQ(events, std::vector<std::string>{"connected 0"});
  }
  EXPECT_EQ(manager->Get(id), s);
  EXPECT_TRUE(channel->Connected());
  EXPECT_FALSE(channel->Disposed());
  // The second ACK only added a KCP id; the one from another address did not.
  EXPECT_EQ(channel->KcpId(), kcpId);
  // Id 5555 now leads to the same channel, while the channel's own KCP id keeps its first value.
  EXPECT_EQ(client().GetKChannel(5555), channel);
  EXPECT_EQ(client().GetKChannel(5556), nullptr);

  // The same broadcast from the peer's own address with its id is delivered.
  peer.Send(msg);
  // KCP discards a segment number it has already received, so this delivery also shows that none
  // of the altered copies was taken in by the engine.
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return Has("push 8 hello"); }, 5));
  // Clears what has arrived so far, so that the last loop sees only what the client sends after
  // the FIN.
  peer.Drain();
  // A FIN from the peer itself removes the session with 5 and is not answered.
  peer.Send(Le({kcpId, own}, 3));
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return Has("disconnected 5"); }, 5));
  EXPECT_TRUE(Gone(id));
  Settle();
  for (const auto& b : peer.Drain()) EXPECT_NE(b[0], Kcp::KcpProtocolType::FIN);
}

TEST_F(KcpChannelTest, AFrameThatDoesNotDecodeIsLoggedAndTheNextIsDelivered) {
  ScriptedPeer peer;
  auto s = Connect("127.0.0.1:" + std::to_string(peer.port));
  ASSERT_FALSE(peer.Next().empty());
  peer.Send(Le({ScriptedPeer::kKcpId, s->Id(), ScriptedPeer::kOwnId}, Kcp::KcpProtocolType::ACK));
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return Has("connected 0"); }, 5));
  velqo::test::ReplySpec push;
  push.type = 4;
  push.commandId = 8;
  push.payload = Bytes("after");
  Bytes_ bad = velqo::test::FramePeer::BuildReply(push);
  // Byte 8 is the low byte of the type field, after the 4-byte length and the 4-byte message id.
  bad[8] = 77;  // no such message type
  // Both frames pass through the same engine and get consecutive segment numbers, so the bad one
  // is handed over first and must not block the good one.
  for (const auto& frame : {bad, velqo::test::FramePeer::BuildReply(push)})
    for (const auto& seg : peer.Segments(frame)) peer.Send(Join(Le({ScriptedPeer::kOwnId}, 4), seg));
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return Has("push 8 after"); }, 5));
  EXPECT_TRUE(Logged("Bad message type"));
  // A decoding failure costs one frame; the session stays usable.
  EXPECT_FALSE(s->Disposed());
}

TEST_F(KcpChannelTest, TheTestPeerServesRulesAndItsFinRemovesTheSession) {
  KcpTestPeer peer;
  KcpTestPeer::Rule never;
  never.when = KcpTestPeer::Rule::When::Never;
  peer.SetRule(9, never);
  KcpTestPeer::Rule zipped;
  zipped.gzip = true;
  peer.SetRule(10, zipped);
  KcpTestPeer::Rule big;
  // 100000 bytes do not fit into one datagram, so this reply is split into many segments and has
  // to be put together again.
  big.payload = Bytes_(100000, 'b');
  peer.SetRule(11, big);
  KcpTestPeer::Rule close;
  close.after = KcpTestPeer::Rule::After::Close;
  peer.SetRule(12, close);
  auto s = Connect(peer.address());
  // Command 7 has no rule, so the peer sends the text back.
  EXPECT_EQ(Ask(*s, "plain"), "plain");
  EXPECT_EQ(Ask(*s, "zipped text", 10), "zipped text");
  EXPECT_EQ(Ask(*s, "large", 11), std::string(100000, 'b'));
  s->Request(9, Bytes("unanswered"), nullptr, nullptr);
  velqo::test::ReplySpec push;
  push.type = 4;
  push.commandId = 8;
  push.payload = Bytes("to all");
  peer.Push(push);
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return Has("push 8 to all"); }, 5));
  // The peer closes with an error: three FINs, the first removes the session with 5.
  EXPECT_EQ(Ask(*s, "last", 12), "last");
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return Has("disconnected 5"); }, 5));
  EXPECT_TRUE(Gone(s->Id()));
  // Commands 7, 10, 11, 9 and 12, once each. The unanswered request counts too, as it did reach
  // the peer.
  EXPECT_EQ(peer.Requests().size(), 5u);
}

TEST_F(KcpChannelTest, TooManyWaitingSegmentsRemoveTheSessionWithFifteen) {
  KcpTestPeer peer;
  KcpTestPeer::Rule never;
  never.when = KcpTestPeer::Rule::When::Never;
  peer.SetDefaultRule(never);
  LossyUdpRelay::Direction toClient;
  // The peer's acknowledgements travel inside MSG datagrams, so dropping those leaves every
  // segment of the client waiting. The ACK of the handshake has another type and gets through, so
  // the session still connects.
  toClient.drop = [](std::span<const uint8_t> b) { return b[0] == Kcp::KcpProtocolType::MSG; };
  LossyUdpRelay relay(peer.port(), {}, toClient);
  auto s = Connect(relay.address());
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return Has("connected 0"); }, 5));
  auto channel = std::static_pointer_cast<KChannel>(s->Channel());
  for (int i = 0; i < 513; ++i) s->Request(7, Bytes("x"), nullptr, nullptr);
  // The 513th request found 512 segments waiting, which is still allowed. The next one finds 513
  // and ends the session.
  EXPECT_EQ(channel->WaitSnd(), 513);
  EXPECT_FALSE(Has("disconnected 15"));
  s->Request(7, Bytes("one more"), nullptr, nullptr);
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return Has("disconnected 15"); }, 5));
  // The way to the peer is not disturbed, so all three FINs arrive.
  ASSERT_TRUE(peer.WaitForReceived(Kcp::KcpProtocolType::FIN, 3, 2s));
}

TEST_F(KcpChannelTest, ForcedSocketErrors) {
  KcpTestPeer peer;
  // Shut down while sending the SYN: a fresh socket, the SYN sent again once, the connect done.
  const uint16_t before = client().localPort();
  // EPIPE belongs to the errors that count as shut down, which makes the service replace its
  // socket.
  client().socket()->ForceSendError(EPIPE);
  auto s = Connect(peer.address());
  EXPECT_EQ(Ask(*s, "after a new socket"), "after a new socket");
  // The new socket gets another local port, which is how the replacement shows from outside.
  EXPECT_NE(client().localPort(), before);
  // The first SYN failed before it left, so the peer sees just the repeated one.
  EXPECT_EQ(peer.Received(Kcp::KcpProtocolType::SYN), 1u);
  // Reset while receiving: every channel is disposed (no FIN), their sessions go with 5.
  auto other = Connect(peer.address());
  // Both sessions use the client's one socket, so both have to be working before the error is
  // forced on it.
  EXPECT_EQ(Ask(*other, "second"), "second");
  client().socket()->ForceRecvError(ECONNREFUSED);
  ASSERT_TRUE(PumpUntil(
      rt(),
      [&] {
        std::lock_guard lock(eventsMutex);
        // Has cannot tell one such event from two, so they are counted, under the same mutex.
        return std::count(events.begin(), events.end(), "disconnected 5") == 2;
      },
      5));
  EXPECT_TRUE(PumpUntil(
      rt(), [&] { return manager->sessionCount() == 0; }, 5));
  // Here the socket is what failed, so the peer is not notified, unlike after an error of a single
  // channel.
  EXPECT_EQ(peer.Received(Kcp::KcpProtocolType::FIN), 0u);
}

TEST(KcpSocketError, LinuxErrnoClassification) {
  struct Case {
    int err;
    int code;
  };
  // EPIPE, ESHUTDOWN and EBADF share one code, the two connection errors share another, and any
  // other errno in the table comes back unchanged.
  for (const Case& c :
       {Case{EPIPE, 10058}, Case{ESHUTDOWN, 10058}, Case{EBADF, 10058}, Case{ECONNRESET, 10054},
        Case{ECONNREFUSED, 10054}, Case{EAGAIN, EAGAIN}, Case{EMSGSIZE, EMSGSIZE}})
    EXPECT_EQ(Kcp::SocketError::Classify(c.err), c.code) << c.err;
}

TEST(ByteHelperTest, WritesLittleEndianAndPrintsHex) {
  // Eleven bytes hold exactly one of each width: 1 + 2 + 4 + 4, at offsets 0, 1, 3 and 7.
  Bytes_ b(11, 0);
  ByteHelper::WriteTo(b, 0, uint8_t(0xAB));
  ByteHelper::WriteTo(b, 1, int16_t(-2));
  ByteHelper::WriteTo(b, 3, uint32_t(0x01020304));
  ByteHelper::WriteTo(b, 7, int32_t(-1));
  EXPECT_EQ(ByteHelper::ToHex(b), "ABFEFF04030201FFFFFFFF");
  EXPECT_EQ(ByteHelper::ToHex(b, 3, 2), "0403");
  EXPECT_EQ(ByteHelper::ToHex(b, "x2").substr(0, 4), "abfe");
  // The format picks the base and the width: "D3" prints each byte as three decimal digits, so 7
  // becomes 007.
  EXPECT_EQ(ByteHelper::ToHex(Bytes_{7, 200}, "D3"), "007200");
  // Offset 8 plus 4 bytes ends at 12, one past the buffer, and so does the hex range of 2 at 10
  // below.
  EXPECT_THROW(ByteHelper::WriteTo(b, 8, uint32_t(1)), std::out_of_range);
  EXPECT_THROW(ByteHelper::ToHex(b, 10, 2), std::out_of_range);
  EXPECT_THROW(ByteHelper::ToHex(b, "%s"), std::invalid_argument);
  // Start and count are in bytes: two bytes from offset 1 are exactly the é.
  EXPECT_EQ(ByteHelper::Utf8ToStr(Bytes("h\xC3\xA9llo"), 1, 2), "\xC3\xA9");
}

TEST_F(KcpChannelTest, RequestsOverALossyRelayArriveOnceIntactAndInOrder) {
  KcpTestPeer peer;
  // The same loss, duplication and reordering apply in both directions, so requests, replies and
  // acknowledgements are all hit.
  LossyUdpRelay::Direction lossy;
  lossy.loss = 0.10;
  lossy.duplicate = 0.02;
  lossy.reorder = 0.10;
  lossy.delay = 2ms;
  lossy.reorderWindow = 15ms;
  LossyUdpRelay relay(peer.port(), lossy, lossy, 7);
  auto s = Connect(relay.address());
  // Repeated segments can delay a reply for a long time; a short request time-out would turn that
  // into errors unrelated to delivery.
  s->Timeout.store(60000);
  std::mt19937 rng(3);
  std::vector<std::string> sent, got;
  // Each text is random letters, so a lost, repeated or swapped reply shows up as a mismatch at
  // its index. An error takes a place in got as well and fails the same comparison.
  auto send = [&](size_t n) {
    std::string text(n, 'a');
    for (auto& ch : text) ch = char('a' + rng() % 26);
    sent.push_back(text);
    s->Request(
        7, Bytes(text),
        [&](int32_t, const std::vector<uint8_t>& d, int64_t) { got.emplace_back(d.begin(), d.end()); },
        [&](int32_t, int32_t code, int64_t) { got.push_back("error " + std::to_string(code)); });
  };
  send(64);
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return got.size() == 1; }, 10));
  // Sizes spread from 64 bytes to 64 KB (log-uniform), then three frames of exactly 128,000 bytes.
  // At most 4 wait for their reply: 3 frames of at most 128 segments stay within the engine's limit of 512.
  const size_t overhead = size_t(peer.Requests()[0].length) + 4 - 64;
  // The exponent is drawn evenly from 0 to 1: 0 gives 64 bytes, one half gives 64 * 32 = 2048, and
  // values near 1 approach 65536. Small and large frames are therefore both common.
  std::vector<size_t> sizes;
  for (int i = 1; i < 500; ++i)
    sizes.push_back(size_t(64.0 * std::pow(1024.0, std::uniform_real_distribution<>(0, 1)(rng))));
  for (int i = 0; i < 3; ++i) sizes.push_back(128000 - overhead);
  size_t next = 0;
  // The condition also does the sending: each time it runs it tops up the requests in flight to
  // four. It is true after a disconnect as well, so that the wait ends early; the size comparison
  // below then fails.
  const bool done = PumpUntil(
      rt(),
      [&] {
        while (next < sizes.size() && sent.size() - got.size() < 4) send(sizes[next++]);
        return got.size() == 1 + sizes.size() || Has("disconnected 5") || Has("disconnected 15");
      },
      60);
  // Taken before the assertion so that a failure can report how much traffic got through.
  const auto up0 = relay.toPeerStats(), down0 = relay.toClientStats();
  ASSERT_TRUE(done) << "to peer " << up0.forwarded << "/" << up0.lost << " to client " << down0.forwarded
                    << "/" << down0.lost << " replies " << got.size();
  ASSERT_EQ(got.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) ASSERT_EQ(got[i], sent[i]) << "reply " << i;
  Settle(100ms);
  // A duplicate would arrive after the last expected reply, which is why frames are run for a
  // while before counting again.
  EXPECT_EQ(got.size(), sent.size());  // nothing twice
  const auto up = relay.toPeerStats(), down = relay.toClientStats();
  // Without any loss the test would prove nothing about recovery, so both directions must have
  // lost something and the client must have sent segments again.
  EXPECT_GT(up.lost, 0u);
  EXPECT_GT(down.lost, 0u);
  const auto resent = std::static_pointer_cast<KChannel>(s->Channel())->Retransmissions();
  EXPECT_GT(resent, 0u);
  std::printf(
      "relay: client resent %u segments; to peer %llu forwarded, %llu lost, %llu duplicated, %llu reordered; "
      "to client %llu forwarded, %llu lost, %llu duplicated, %llu reordered\n",
      unsigned(resent), (unsigned long long)up.forwarded, (unsigned long long)up.lost,
      (unsigned long long)up.duplicated, (unsigned long long)up.reordered, (unsigned long long)down.forwarded,
      (unsigned long long)down.lost, (unsigned long long)down.duplicated, (unsigned long long)down.reordered);
}

}  // namespace
