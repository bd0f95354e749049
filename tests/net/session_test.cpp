/*
 * Runs a Session over an in-memory channel, with no socket, and checks what it sends and how it
 * answers replies, silence and disposal. Requests leave through the channel and are parsed back by
 * FramePeer, while replies are built by the same peer, decoded and handed straight to OnResponse.
 * Timeouts surface through the service's error callback, which gathers channel id and code in a
 * shared list. Time is moved by hand with AdvanceClock, followed by a Step before the clocks are
 * read. Tests that need the heartbeat or the activity check set IsConnected themselves and then
 * call Start.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "engine/platform/wall_clock.h"
#include "net/main_thread_context.h"
#include "net/session.h"
#include "support/engine_fixture.h"
#include "support/frame_peer.h"
#include "support/memory_channel.h"
#include "support/pump.h"

namespace {

using namespace Assets::Transport;
using Assets::Transport::Utility::MainThreadContext;
using velqo::test::Bytes;
using velqo::test::FramePeer;
using velqo::test::MemoryChannel;
using velqo::test::MemoryService;
using velqo::test::ReplySpec;

class SessionTest : public velqo::test::EngineTest {
 protected:
  SessionTest() {
    MainThreadContext::Initialize();
    Step();  // the dispatcher knows the main thread
    engine::WallClock::Get().Set(engine::WallClock::Utc(std::chrono::milliseconds(1'800'000'000'000)));
    service = MemoryService::Create();
    service->BindErrorCallback([this](AChannel& c, int32_t code) {
      errors.push_back({c.Id, code});
      // Once false this stays false, so a single callback off the main thread is enough to fail
      // the later check.
      errorOnMain = errorOnMain && rt().isMainThread();
    });
    channel = service->NewChannel();
    session = std::make_shared<Session>(channel);
  }
  void TearDown() override {
    // Some tests have disposed the session already, so this relies on a repeated Dispose doing no
    // harm.
    session->Dispose();
    EngineTest::TearDown();
  }

  // The reply passes through the real decoder, so a test gives OnResponse the same kind of object
  // that received bytes would produce.
  std::shared_ptr<Interface::IResponse> Reply(ReplySpec spec) {
    return codec.DecodeResponse(FramePeer::BuildReply(spec));
  }
  // The last frame sent, parsed by the peer.
  velqo::test::RequestFrame LastSent() {
    auto sent = channel->Sent();
    EXPECT_FALSE(sent.empty());
    auto f = FramePeer::ParseRequest(sent.back());
    EXPECT_TRUE(f);
    return *f;
  }
  // Counts type 0 frames among everything sent so far, so the expected numbers in a test add up
  // and do not restart between checks.
  int PingsSent() {
    int n = 0;
    for (auto& f : channel->Sent()) n += FramePeer::ParseRequest(f)->type == 0;
    return n;
  }

  GameCodec codec;
  std::shared_ptr<MemoryService> service;
  std::shared_ptr<MemoryChannel> channel;
  std::shared_ptr<Session> session;
  std::vector<std::pair<uint32_t, int32_t>> errors;
  bool errorOnMain = true;
};

// Builds callbacks that write one line for each call, such as "r err 12 3" for tag r, id 12 and
// code 3. The callbacks keep a pointer to this object, so it has to outlive any request that can
// still be answered.
struct Calls {
  std::vector<std::string> log;
  Session::OnResponseSuccess ok(std::string tag) {
    return [this, tag](int32_t id, const std::vector<uint8_t>& d, int64_t) {
      log.push_back(tag + " ok " + std::to_string(id) + " " + std::string(d.begin(), d.end()));
    };
  }
  Session::OnResponseError err(std::string tag) {
    return [this, tag](int32_t id, int32_t code, int64_t) {
      log.push_back(tag + " err " + std::to_string(id) + " " + std::to_string(code));
    };
  }
};

// Ids come from one process-wide counter; this test resets it (a test-only hook) to see the first.
TEST_F(SessionTest, IdsAreOneProcessCounterStartingAtOne) {
  // Without the reset the first id would depend on which tests ran earlier in the same process.
  Session::ResetMessageIdForTests();
  EXPECT_EQ(session->Request(1, Bytes("a"), nullptr, nullptr), 1);
  auto other = std::make_shared<Session>(service->NewChannel());
  EXPECT_EQ(other->Request(1, Bytes("a"), nullptr, nullptr), 2);

  // Four threads make 1000 sends each on one session. Every tenth send is a ping, so a thread adds
  // 900 request ids and 100 ping ids.
  constexpr int kThreads = 4, kEach = 1000;
  std::vector<std::vector<int32_t>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        if (i % 10 == 0) {
          session->SendPing(nullptr, nullptr);
          continue;
        }
        // A timeout of 0 keeps these unanswered requests from raising timeout errors while the
        // threads run.
        ids[t].push_back(session->RequestWithTimeOut(7, Bytes("x"), nullptr, nullptr, 0));
      }
    });
  for (auto& th : threads) th.join();
  std::set<int32_t> all;
  for (auto& v : ids) all.insert(v.begin(), v.end());
  // SendPing's ids are not collected above, so they are read from the sent frames. The set absorbs
  // the request ids seen twice, and id 1 comes in here too.
  for (auto& f : channel->Sent()) all.insert(FramePeer::ParseRequest(f)->messageId);
  // 4000 ids from the threads plus the first request make 4001. An id handed out twice would make
  // the set smaller.
  EXPECT_EQ(all.size(), size_t(kThreads * kEach + 1));
  EXPECT_EQ(*all.begin(), 1);
  EXPECT_EQ(*all.rbegin(), kThreads * kEach + 2);  // id 2 went to the other session
  other->Dispose();
}

TEST_F(SessionTest, AuthGoesIntoRequestsWhileUserIdAboveZeroNeverIntoPings) {
  session->Request(1, Bytes("p"), nullptr, nullptr);
  EXPECT_EQ(LastSent().userId, 0);
  // A user id of 0 counts as not logged in, so the token given with it must stay out of the frame.
  session->SetAuth(0, std::string("ignored"));
  session->Request(1, Bytes("p"), nullptr, nullptr);
  EXPECT_EQ(LastSent().token, "");
  session->SetAuth(42, std::string("secret-token"));
  session->Request(1, Bytes("p"), nullptr, nullptr);
  EXPECT_EQ(LastSent().userId, 42);
  EXPECT_EQ(LastSent().token, "secret-token");
  session->SendPing(nullptr, nullptr);
  EXPECT_EQ(LastSent().type, 0);
  EXPECT_EQ(LastSent().userId, 0);
  EXPECT_EQ(LastSent().token, "");
  // The token may travel in a frame but must not show up in the log.
  EXPECT_FALSE(log.Contains(engine::LogType::Log, "secret-token"));
  EXPECT_FALSE(log.Contains(engine::LogType::Warning, "secret-token"));
}

TEST_F(SessionTest, TimeoutTable) {
  Calls calls;
  // Used by requests that pass -1. An explicit 0 or another negative number such as -5 turns the
  // timeout off instead.
  session->Timeout = 50;
  const int32_t never0 = session->RequestWithTimeOut(1, Bytes("a"), calls.ok("zero"), calls.err("zero"), 0);
  const int32_t neverNeg = session->RequestWithTimeOut(1, Bytes("b"), calls.ok("neg"), calls.err("neg"), -5);
  const int32_t byDefault =
      session->RequestWithTimeOut(1, Bytes("c"), calls.ok("default"), calls.err("default"), -1);
  ASSERT_TRUE(velqo::test::PumpUntil(
      rt(), [&] { return !errors.empty(); }, 5));
  EXPECT_EQ(errors, (std::vector<std::pair<uint32_t, int32_t>>{{channel->Id, ErrorCode::ERR_SocketTimeout}}));
  EXPECT_TRUE(errorOnMain);
  // Three requests went out and the timed-out one has left the table, so the two without a timeout
  // remain.
  EXPECT_EQ(session->pendingCount(), 2u) << "0 and -5 never time out";

  const int32_t explicit50 = session->RequestWithTimeOut(1, Bytes("d"), calls.ok("50"), calls.err("50"), 50);
  ASSERT_TRUE(velqo::test::PumpUntil(
      rt(), [&] { return errors.size() == 2; }, 5));
  // The manager's part: removing the session ends the others without callbacks.
  session->Dispose();
  // Late replies for all four ids, two timed out and two dropped by Dispose, must find no callback
  // to run.
  session->OnResponse(Reply({.messageId = byDefault, .type = 3, .payload = Bytes("late")}));
  session->OnResponse(Reply({.messageId = explicit50, .type = 3, .payload = Bytes("late")}));
  session->OnResponse(Reply({.messageId = never0, .type = 3, .payload = Bytes("late")}));
  session->OnResponse(Reply({.messageId = neverNeg, .type = 3, .errorCode = 4}));
  Frames(3);
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // log.
  EXPECT_TRUE(calls.log.empty()) << calls.log.front();
  EXPECT_EQ(errors.size(), 2u);
}

TEST_F(SessionTest, RoutingByErrorCodeAndClocks) {
  Calls calls;
  session->IsConnected = true;
  session->Start();
  const int32_t start = session->lastResponseTime();
  // Start counts as a response, so the first heartbeat is due a full 60 seconds later.
  EXPECT_EQ(session->nextPingTime(), start + 60);
  struct Case {
    int32_t code;
    const char* want;
  };
  // Only codes above zero go to the error callback. 3 and 1 give "err", while 0 and the negative
  // -7 give "ok".
  for (Case c : {Case{3, "err"}, Case{1, "err"}, Case{0, "ok"}, Case{-7, "ok"}}) {
    int32_t id = session->Request(5, Bytes("q"), calls.ok("r"), calls.err("r"));
    session->OnResponse(Reply({.messageId = id, .type = 3, .errorCode = c.code, .payload = Bytes("body")}));
    Step();
    ASSERT_EQ(calls.log.size(), 1u) << c.code;
    // rfind with position 0 is a prefix test. It compares tag, route and id, and leaves out the
    // body or code that follows.
    EXPECT_EQ(calls.log[0].rfind(std::string("r ") + c.want + " " + std::to_string(id), 0), 0u)
        << calls.log[0];
    calls.log.clear();
  }
  // Start was called once, and the four requests since then must not have started the channel
  // again.
  EXPECT_EQ(channel->starts.load(), 1);

  rt().AdvanceClock(10'000);
  Step();
  std::vector<std::string> pushes;
  session->BindBroadcastCallback([&](int32_t cmd, const std::vector<uint8_t>& d) {
    pushes.push_back(std::to_string(cmd) + ":" + std::string(d.begin(), d.end()));
  });
  const int32_t pingBefore = session->nextPingTime();
  // Type 4 decides the route here: the push reaches the broadcast callback with its command id
  // although it carries a positive error code.
  session->OnResponse(
      Reply({.messageId = 99, .type = 4, .errorCode = 8, .commandId = 31, .payload = Bytes("news")}));
  Step();
  EXPECT_EQ(pushes, std::vector<std::string>{"31:news"});
  EXPECT_GE(session->lastResponseTime(), start + 10);
  EXPECT_EQ(session->nextPingTime(), pingBefore) << "a broadcast does not postpone the heartbeat";

  rt().AdvanceClock(10'000);
  Step();
  session->SendPing(nullptr, nullptr);
  const int32_t pingId = LastSent().messageId;
  // The Pong must carry the id of a ping still waiting, since only a matched one moves the next
  // ping time.
  session->OnResponse(Reply({.messageId = pingId, .type = 1}));
  EXPECT_GE(session->lastResponseTime(), start + 20);
  EXPECT_EQ(session->nextPingTime(), session->lastResponseTime() + 60) << "a matched Pong moves both clocks";
}

TEST_F(SessionTest, HeartbeatEverySixtySecondsOrEveryUpdateAtZero) {
  session->IsConnected = true;
  session->Start();
  session->Update();
  EXPECT_EQ(PingsSent(), 0);
  // 59 seconds is one short of the interval, and the extra second below reaches it exactly.
  rt().AdvanceClock(59'000);
  Step();
  session->Update();
  EXPECT_EQ(PingsSent(), 0);
  rt().AdvanceClock(1'000);
  Step();
  session->Update();
  // The ping sent by the first Update moved the due time on by 60 seconds, so this second call
  // sends nothing.
  session->Update();
  EXPECT_EQ(PingsSent(), 1);
  rt().AdvanceClock(60'000);
  Step();
  session->Update();
  EXPECT_EQ(PingsSent(), 2);

  // At 0 every check once the time set by the last ping has come.
  session->AutoPingTime = 0;
  // The last ping set its due time with the old interval, so the clock has to pass that moment
  // before 0 takes effect. Then five updates add five pings to the two already sent.
  rt().AdvanceClock(60'000);
  Step();
  for (int i = 0; i < 5; ++i) session->Update();
  EXPECT_EQ(PingsSent(), 7);
}

TEST_F(SessionTest, FailedPongsMakeInactiveASuccessResets) {
  session->IsConnected = true;
  session->AutoPingTime = 0;
  session->Start();
  // One heartbeat round: with AutoPingTime at 0 the Update sends a ping, and the reply takes that
  // ping's id from the last sent frame.
  auto pong = [&](int32_t code) {
    session->Update();
    session->OnResponse(Reply({.messageId = LastSent().messageId, .type = 1, .errorCode = code}));
    Step();
  };
  pong(3);
  EXPECT_TRUE(session->Active());
  pong(0);
  EXPECT_EQ(session->failedPingCount(), 0);
  // The failure before the success no longer counts, so this one is the first of a new run. It
  // takes the second in a row to make the session inactive.
  pong(3);
  EXPECT_TRUE(session->Active());
  pong(3);
  EXPECT_FALSE(session->Active());
  EXPECT_TRUE(log.Contains(engine::LogType::Warning,
                           "AutoSendPing Failed Session[" + std::to_string(channel->Id) + "]"));
}

TEST_F(SessionTest, SilenceBeyondMaxResponseTimeIsInactive) {
  session->IsConnected = true;
  session->MaxResponseTime = 30;
  session->Start();
  // Exactly 30 seconds of silence is still within the limit, and 31 is beyond it.
  rt().AdvanceClock(30'000);
  Step();
  EXPECT_TRUE(session->Active());
  rt().AdvanceClock(1'000);
  Step();
  EXPECT_FALSE(session->Active());
  // Zero switches the silence check off, so the same 31 seconds no longer matter.
  session->MaxResponseTime = 0;
  EXPECT_TRUE(session->Active());
  // A disposed channel makes the session inactive even with the silence check off.
  channel->Dispose();
  EXPECT_FALSE(session->Active());
}

TEST_F(SessionTest, UnansweredPingsStayBounded) {
  session->IsConnected = true;
  session->AutoPingTime = 0;
  session->Start();
  std::vector<int32_t> ids;
  for (int i = 0; i < 200; ++i) {
    session->Update();
    ids.push_back(LastSent().messageId);
  }
  // The table stops growing at the limit because the oldest pings are dropped for new ones, which
  // is why the first id is gone and the last is still known.
  EXPECT_EQ(session->pendingCount(), Session::kMaxPendingPings);
  // A Pong for a dropped ping is ignored; one for a kept ping still counts.
  session->OnResponse(Reply({.messageId = ids.front(), .type = 1, .errorCode = 5}));
  Step();
  EXPECT_EQ(session->failedPingCount(), 0);
  session->OnResponse(Reply({.messageId = ids.back(), .type = 1, .errorCode = 5}));
  Step();
  EXPECT_EQ(session->failedPingCount(), 1);
}

TEST_F(SessionTest, DisposeTwiceRunsNoCallback) {
  Calls calls;
  int disconnected = 0;
  // Disposal by the owner is not a lost connection, so this must stay silent as well as the
  // request's callbacks.
  session->BindDisconnectedCallback([&](int32_t) { ++disconnected; });
  session->Request(1, Bytes("a"), calls.ok("a"), calls.err("a"));
  session->Dispose();
  session->Dispose();
  Frames(2);
  EXPECT_TRUE(calls.log.empty());
  EXPECT_EQ(disconnected, 0);
  EXPECT_TRUE(channel->Disposed());
  EXPECT_EQ(session->pendingCount(), 0u);
  EXPECT_TRUE(log.Contains(engine::LogType::Warning,
                           "Channel[" + std::to_string(channel->Id) + "] has been disposed"));
  // Requests after disposal are accepted and dropped by the channel.
  session->Request(1, Bytes("b"), nullptr, nullptr);
  // The one frame is the request made before disposal.
  EXPECT_EQ(channel->SentCount(), 1u);
}

TEST_F(SessionTest, EncodeFailureRaisesAndLeavesNothingPending) {
  // A user id above zero with no token cannot be encoded. The second throw below has a different
  // cause, a request without a payload.
  session->SetAuth(9, std::nullopt);
  // Short, so that a timer left behind by a failed request would fire while the last request is
  // being waited for.
  session->Timeout = 30;
  EXPECT_THROW(session->Request(1, Bytes("a"), nullptr, nullptr), CodecError);
  session->SetAuth(0, std::nullopt);
  EXPECT_THROW(session->Request(1, std::nullopt, nullptr, nullptr), CodecError);
  EXPECT_EQ(session->pendingCount(), 0u);
  EXPECT_EQ(channel->SentCount(), 0u);
  // A healthy request made afterwards times out alone: no leftover item raised an earlier 11.
  session->Request(1, Bytes("ok"), nullptr, nullptr);
  ASSERT_TRUE(velqo::test::PumpUntil(
      rt(), [&] { return !errors.empty(); }, 5));
  EXPECT_EQ(errors.size(), 1u);
}

}  // namespace
