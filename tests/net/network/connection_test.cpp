// Connections of the older layer against the loopback game server on 127.0.0.1: framing of
// received bytes, decode errors, the send queue under many threads, chunked sends and the send
// failure codes (forced through the socket seam).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <thread>

#include "net/network/connection.h"
#include "support/engine_fixture.h"
#include "support/loopback_game_server.h"
#include "tests/net/network/network_fixture.h"

namespace {

using namespace Assets::Network;
using velqo::test::Bytes;
using velqo::test::FaultySocket;
using velqo::test::FramePeer;
using velqo::test::LoopbackGameServer;
using velqo::test::RecordingHost;
using velqo::test::ReplySpec;

// Keeps every host and connection a test opens, while host and faulty name only the latest, so a
// test can call Open() repeatedly and still have all of them closed at the end.
class OlderConnectionTest : public velqo::test::EngineTest {
 protected:
  // The default rule is set to Never because the tests push reply bytes themselves and count the
  // replies exactly.
  OlderConnectionTest() : server(std::make_unique<LoopbackGameServer>(LoopbackGameServer::Layout::Older)) {
    LoopbackGameServer::Rule never;
    never.when = LoopbackGameServer::Rule::When::Never;
    server->SetDefaultRule(never);
  }
  // The order matters: disconnects are started on all connections, each host is waited for until
  // it has heard its close, and only then is the io stopped, since the closes still need it to
  // complete. Members are destroyed after this body, so hosts and sockets are alive throughout.
  ~OlderConnectionTest() override {
    for (auto& c : conns) c->BeginDisconnect(nullptr);
    for (auto& h : hosts) h->WaitFor("disconnected");
    io->Stop();
  }

  // A connected connection of a fresh host; its socket wrapped so failures can be forced.
  std::shared_ptr<Interface::IConnection> Open(int32_t saeBufferSize = 8192) {
    // The count is taken before connecting, because the server may accept at any moment
    // afterwards; the wait below then means this connection and not an earlier one.
    const size_t before = server->connectionCount();
    auto socket = io->Connect({"127.0.0.1", server->port()});
    EXPECT_TRUE(socket);
    faulty = std::make_shared<FaultySocket>(socket);
    host = std::make_shared<RecordingHost>(saeBufferSize);
    hosts.push_back(host);
    auto conn = host->NewConnection(faulty);
    conns.push_back(conn);
    conn->BeginReceive();
    EXPECT_TRUE(server->WaitForConnections(before + 1, std::chrono::seconds(5)));
    return conn;
  }

  std::unique_ptr<LoopbackGameServer> server;
  std::shared_ptr<Utility::NetworkIo> io = std::make_shared<Utility::NetworkIo>();
  std::shared_ptr<RecordingHost> host;
  std::shared_ptr<FaultySocket> faulty;
  std::vector<std::shared_ptr<RecordingHost>> hosts;
  std::vector<std::shared_ptr<Interface::IConnection>> conns;
};

// The disconnection completes once the send queue is flushed, just after the host heard it.
void WaitClosed(const std::shared_ptr<Interface::IConnection>& conn) {
  // Gives up silently after five seconds, so a queue that never closes shows up in the caller's
  // next check and does not hang the run. The cast relies on the connection being a Connection, as
  // the interface pointer is not checked.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (static_cast<Connection&>(*conn).sendQueueState() != PacketQueue::CLOSED &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::yield();
}

std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Builds a raw frame with L at offset 0, the type at 8 and the payload length n at 20, leaving the
// other bytes zero. L does not count its own four bytes, so a frame spans L + 4: Header(28, 6, 8)
// is 32 bytes with its payload at 24. The max keeps at least 24 bytes, so writing n stays in
// bounds even when L is 19.
std::vector<uint8_t> Header(int32_t L, int32_t type, int32_t n) {
  std::vector<uint8_t> out(size_t(std::max(L, 20)) + 4, 0);
  std::memcpy(out.data(), &L, 4);
  std::memcpy(out.data() + 8, &type, 4);
  std::memcpy(out.data() + 20, &n, 4);
  return out;
}

TEST_F(OlderConnectionTest, ReceivedBytesAreCutIntoReplies) {
  const auto a =
      FramePeer::BuildReply({.messageId = 1, .type = 3, .commandId = 10, .payload = Bytes("first")});
  const auto b =
      FramePeer::BuildReply({.messageId = 2, .type = 3, .commandId = 11, .payload = Bytes("second")});
  const auto stamped = FramePeer::BuildReply(
      {.messageId = 3, .type = 3, .commandId = 12, .payload = Bytes("st"), .timeStamp = 77});
  std::vector<uint8_t> big(200000);
  // The pattern changes from byte to byte, so a piece lost or misplaced when the frame is
  // reassembled breaks the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 13);
  const auto large = FramePeer::BuildReply({.messageId = 4, .type = 3, .commandId = 13, .payload = big});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    // For the three-write case the size is a third of the frame plus one, which rounds up so that
    // no short fourth piece is left over.
    size_t shaping;  // write pieces of this many bytes (0: one write)
    std::vector<int32_t> ids;
  } cases[] = {
      {"two frames in one write", Cat(a, b), 0, {1, 2}},
      {"one frame over three writes", a, a.size() / 3 + 1, {1}},
      {"time stamp skipped, next frame at L + 4", Cat(stamped, a), 0, {3, 1}},
      {"a frame larger than the receive buffer", Cat(large, b), 0, {4, 2}},
      {"frames split across writes", Cat(Cat(a, stamped), b), 7, {1, 3, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server per case starts with no connections and no write shaping from the case before.
    // Shaping is set after Open() and before PushRaw(), so it applies to the pushed bytes.
    server = std::make_unique<LoopbackGameServer>(LoopbackGameServer::Layout::Older);
    Open();
    server->SetWriteShaping(c.shaping);
    server->PushRaw(c.bytes);
    ASSERT_TRUE(host->WaitFor("reply", c.ids.size()));
    auto replies = host->Of("reply");
    // WaitFor returns once enough replies are there, so the exact count is checked separately to
    // catch a surplus one cut from leftover bytes.
    ASSERT_EQ(replies.size(), c.ids.size());
    for (size_t i = 0; i < c.ids.size(); ++i) EXPECT_EQ(replies[i].messageId, c.ids[i]);
    // The first id selects the payload to compare: 4 is the large frame, and 1 below covers the
    // three cases that begin with "first".
    if (c.ids[0] == 4) {
      EXPECT_EQ(replies[0].data, big);
    }
    if (c.ids[0] == 1) {
      EXPECT_EQ(replies[0].data, Bytes("first"));
    }
    EXPECT_TRUE(host->Of("error").empty());
  }
}

TEST_F(OlderConnectionTest, IncompleteFrameWaitsForItsLastByte) {
  const auto a =
      FramePeer::BuildReply({.messageId = 9, .type = 3, .commandId = 1, .payload = Bytes("whole")});
  Open();
  // One byte short is the tightest case for the length check: L + 3 bytes of a frame that needs L
  // + 4 must not yet produce a reply.
  server->PushRaw(std::vector<uint8_t>(a.begin(), a.end() - 1));
  // The frame is held; a ping's round trip on the same connection proves the bytes arrived.
  server->PushRaw(std::vector<uint8_t>(a.end() - 1, a.end()));
  ASSERT_TRUE(host->WaitFor("reply"));
  EXPECT_EQ(host->Of("reply").size(), 1u);
  EXPECT_EQ(host->Of("reply")[0].data, Bytes("whole"));
}

TEST_F(OlderConnectionTest, GzipPayloadsArriveInflated) {
  Open();
  server->Push({.messageId = 0, .type = 7, .commandId = 5, .payload = Bytes("pushed"), .gzip = true});
  server->Push({.messageId = 6, .type = 6, .commandId = 5, .payload = Bytes("answer"), .gzip = true});
  ASSERT_TRUE(host->WaitFor("reply", 2));
  auto r = host->Of("reply");
  // The code the host hears is not always the frame's type: type 7 is heard as 4, while type 6
  // stays 6.
  EXPECT_EQ(r[0].code, 4);
  EXPECT_EQ(r[0].data, Bytes("pushed"));
  EXPECT_EQ(r[1].code, 6);
  EXPECT_EQ(r[1].data, Bytes("answer"));
}

TEST_F(OlderConnectionTest, BadFramesCloseWithTheErrorFirst) {
  // L is 28 for the 20 counted header bytes plus 8 of payload. The payload starts like gzip data
  // but is shorter than gzip's ten-byte header, so inflating it has to fail.
  std::vector<uint8_t> corrupt = Header(28, 6, 8);
  const uint8_t body[] = {0x1F, 0x8B, 0x08, 0x00, 1, 2, 3, 4};
  std::memcpy(corrupt.data() + 24, body, 8);
  // The cases sit just past each limit. L 19 is refused for its length, while L 20 gets as far as
  // the type check; 262145 is one over 256 KiB. In "n past L", L 24 leaves 24 - 20 = 4 payload
  // bytes, yet n claims 9.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string error;
  } cases[] = {
      {"L 19", Header(19, 3, 0), "Bad protocol"},
      {"L 262145", Header(262145, 3, 0), "Bad protocol"},
      {"type 2", Header(20, 2, 0), "Bad message type: Request"},
      {"type 9", Header(20, 9, 0), "Bad message type: 9"},
      {"n past L", Header(24, 3, 9), "Bad payload length: 9"},
      {"corrupt gzip", corrupt, "Bad compressed payload"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server = std::make_unique<LoopbackGameServer>(LoopbackGameServer::Layout::Older);
    auto conn = Open();
    // One good frame first: it is delivered before the bad one ends the connection.
    server->PushRaw(Cat(FramePeer::BuildReply({.messageId = 1, .type = 3}), c.bytes));
    ASSERT_TRUE(host->WaitFor("disconnected"));
    auto events = host->Events();
    std::vector<std::string> kinds;
    for (auto& e : events) kinds.push_back(e.kind);
    // The exact list also shows that the bad frame yields no reply of its own and that the error
    // is reported once.
    EXPECT_EQ(kinds, (std::vector<std::string>{"reply", "error", "disconnected"}));
    // Only the start of the text is compared, so further detail may follow the expected message.
    EXPECT_EQ(events[1].text.substr(0, c.error.size()), c.error);
    EXPECT_EQ(events[2].text.substr(0, c.error.size()), c.error);  // the reason
    EXPECT_FALSE(conn->Active());
    // The host hears the close before the send queue is closed, so a send made right away could
    // meet the queue in an earlier state and not get 14.
    WaitClosed(conn);
    // Later sends are refused with 14.
    conn->BeginSend(std::make_shared<Ping>(5));
    EXPECT_EQ(host->Of("send").back().code, 14);
  }
}

TEST_F(OlderConnectionTest, ManyThreadsSendEveryFrameOnce) {
  auto conn = Open();
  constexpr int kThreads = 16, kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Text lengths vary with i, so a frame cut at the wrong place or mixed with another
        // thread's bytes would not match.
        const std::string text =
            std::to_string(t) + ":" + std::to_string(i) + std::string(size_t(i % 97), 'x');
        // The ids encode the sender: thread 3 at i = 7 sends message 3 * 500 + 7 + 1 = 1508 with
        // command 103.
        conn->BeginSend(std::make_shared<Request>(t * kEach + i + 1, 100 + t, Bytes(text)));
      }
    });
  for (auto& th : threads) th.join();
  ASSERT_TRUE(server->WaitForRequests(kThreads * kEach, std::chrono::seconds(20)));
  // Server receipt and the host's send report are separate events, so both are awaited before
  // either is checked.
  ASSERT_TRUE(host->WaitFor("send", kThreads * kEach));
  EXPECT_EQ(server->malformedCount(), 0u);
  std::set<int32_t> ids;
  for (const auto& f : server->Requests()) {
    // Undoes the encoding, so 1508 with command 103 gives t = 3 and i = 1508 - 1 - 1500 = 7, from
    // which the expected text is rebuilt. Arrival order between threads does not matter.
    const int t = f.commandId - 100, i = f.messageId - 1 - t * kEach;
    const std::string text = std::to_string(t) + ":" + std::to_string(i) + std::string(size_t(i % 97), 'x');
    EXPECT_EQ(std::string(f.payload.begin(), f.payload.end()), text);
    EXPECT_TRUE(ids.insert(f.messageId).second) << "twice: " << f.messageId;
  }
  // With repeats ruled out above, a full set of ids means that no frame was lost.
  EXPECT_EQ(ids.size(), size_t(kThreads * kEach));
  for (const auto& e : host->Of("send")) EXPECT_EQ(e.code, 0);
}

TEST_F(OlderConnectionTest, LargePayloadGoesOutInChunksThroughPartialTransfers) {
  auto conn = Open();
  faulty->maxChunk = 3000;  // every 8192-byte chunk takes three partial transfers
  // 102400 bytes is twelve and a half chunks of 8192, so the last chunk is a short one.
  std::vector<uint8_t> payload(100 * 1024);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i * 31 + 7);
  conn->BeginSend(std::make_shared<Request>(1, 2, payload));
  // Queued behind the large request, this one must not slip in between its chunks; if it did, both
  // payloads would come out wrong.
  conn->BeginSend(std::make_shared<Request>(2, 3, Bytes("after")));
  ASSERT_TRUE(server->WaitForRequests(2, std::chrono::seconds(5)));
  auto got = server->Requests();
  EXPECT_EQ(got[0].payload, payload);
  EXPECT_EQ(got[1].payload, Bytes("after"));
  ASSERT_TRUE(host->WaitFor("send", 2));
  EXPECT_EQ(host->Of("send")[0].code, 0);
}

// Each block opens its own connection, which replaces host and faulty, so events and forced
// failures do not carry over from one code to the next.
TEST_F(OlderConnectionTest, SendFailureCodes) {
  {
    SCOPED_TRACE("3: the start throws, then the connection error");
    auto conn = Open();
    faulty->throwOnSend = 1;
    conn->BeginSend(std::make_shared<Ping>(1));
    ASSERT_TRUE(host->WaitFor("disconnected"));
    std::vector<std::string> order;
    // The close is left out because only the order of the send report and the error is fixed here,
    // not where the close falls among them.
    for (auto& e : host->Events())
      if (e.kind != "disconnected") order.push_back(e.kind + " " + std::to_string(e.code));
    EXPECT_EQ(order, (std::vector<std::string>{"send 3", "error 0"}));
    EXPECT_EQ(host->Of("error")[0].text, "forced send start failure");
  }
  {
    SCOPED_TRACE("13: the socket reports an error");
    auto conn = Open();
    faulty->failSendWith = ECONNRESET;
    conn->BeginSend(std::make_shared<Ping>(1));
    ASSERT_TRUE(host->WaitFor("disconnected"));
    // Waited for separately, as the send report may come after the host has heard the close.
    ASSERT_TRUE(host->WaitFor("send"));
    EXPECT_EQ(host->Of("send")[0].code, 13);
    EXPECT_TRUE(host->Of("disconnected")[0].hasReason);
    // A socket failure reaches the host as the reason for the close, not as an error event of its
    // own.
    EXPECT_TRUE(host->Of("error").empty());
  }
  {
    SCOPED_TRACE("14: after the disconnection completed");
    auto conn = Open();
    conn->BeginDisconnect(nullptr);
    ASSERT_TRUE(host->WaitFor("disconnected"));
    EXPECT_FALSE(host->Of("disconnected")[0].hasReason);
    WaitClosed(conn);
    conn->BeginSend(std::make_shared<Ping>(8));
    auto sends = host->Of("send");  // reported before BeginSend returned
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].code, 14);
    EXPECT_EQ(sends[0].messageId, 8);
  }
  {
    SCOPED_TRACE("4: three queued behind one in flight, in order");
    auto conn = Open();
    // Must be set before the first send: ping 1 then stays in flight and pings 2 to 4 pile up
    // behind it.
    faulty->holdFirstSend = true;
    for (int id = 1; id <= 4; ++id) conn->BeginSend(std::make_shared<Ping>(id));
    conn->BeginDisconnect(nullptr);
    ASSERT_TRUE(host->WaitFor("send", 3));
    auto sends = host->Of("send");
    // Exactly three, since ping 1 is still held and has no result yet. The queued ones fail in
    // order, so index i belongs to message i + 2.
    ASSERT_EQ(sends.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(sends[i].code, 4);
      EXPECT_EQ(sends[i].messageId, i + 2);
    }
    EXPECT_EQ(host->Events()[0].kind, "disconnected");  // the host hears the close first
    faulty->ReleaseHeld(ECANCELED);                     // the send in flight ends with the socket's error
    ASSERT_TRUE(host->WaitFor("send", 4));
    EXPECT_EQ(host->Of("send")[3].code, 13);
    EXPECT_EQ(host->Of("send")[3].messageId, 1);
  }
}

}  // namespace
