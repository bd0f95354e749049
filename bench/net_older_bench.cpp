// The older layer.
// BM_OlderRoundTrip: one 256-byte request and its reply through Session::Request, the bench thread
// running frames until the callback (the server a blocking responder), against a raw blocking Asio
// client and echo server moving the same bytes.
// BM_OlderSendQueue: 8 threads sending 256-byte requests through one connection's send queue
// (BeginSend, one send in flight, chunk copies, completions on the IO threads) against 8 threads
// writing the same frames under a mutex, blocking, to a raw socket; both to a server on 127.0.0.1
// that reads and discards. Counter p99_us: the 99th percentile of one BeginSend (or locked write).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio.hpp>

#include "bench/tcp_echo.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "net/network/connection.h"
#include "net/network/session_manager.h"

namespace {

using namespace Assets::Network;
using Clock = std::chrono::steady_clock;
namespace asio = boost::asio;
using asio::ip::tcp;

// One iteration sends 8 * 64 = 512 requests. The ids t * kPerThread + i + 1 then run from 1 to 512
// without a repeat, and start over in the next iteration.
constexpr int kThreads = 8;
constexpr int kPerThread = 64;

// Accepts connections and reads everything they send.
class DrainServer {
 public:
  // The address keeps port 0, so the system picks a free port at bind and getsockname reads back
  // which one. The socket is already listening when the constructor returns, so a client can
  // connect before the acceptor thread reaches accept4.
  DrainServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] {
      for (;;) {
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        std::lock_guard lock(mutex_);
        clients_.push_back(c);
        // Takes the descriptor by value, as c is gone once the accept loop moves on. The thread
        // ends when recv returns 0 or an error, which the destructor brings about with shutdown.
        readers_.emplace_back([c] {
          char buf[65536];
          while (::recv(c, buf, sizeof buf, 0) > 0) {
          }
        });
      }
    });
  }
  // Stops in a fixed order. Shutting down the listening socket ends the accept loop, and after
  // that join no client or reader can be added. Shutting down each client then wakes its reader,
  // and the descriptors are closed only after the readers are joined, so no reader is left using a
  // number the system may hand out again.
  ~DrainServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    acceptor_.join();
    std::lock_guard lock(mutex_);
    for (int c : clients_) ::shutdown(c, SHUT_RDWR);
    for (auto& t : readers_) t.join();
    for (int c : clients_) ::close(c);
  }
  uint16_t port() const { return port_; }

 private:
  int fd_;
  uint16_t port_;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> clients_;
  std::vector<std::thread> readers_;
};

// Must be owned by a shared_ptr before NewConnection is called, since that passes
// shared_from_this() to the connection. The callbacks report to the benchmark thread only through
// the two atomics.
class CountingHost : public Interface::IConnectionHost, public std::enable_shared_from_this<CountingHost> {
 public:
  int32_t SocketBufferSize() const override { return 8192; }
  int32_t SaeBufferSize() const override { return 8192; }
  std::shared_ptr<Interface::IConnection> NewConnection(std::shared_ptr<IAsyncSocket> socket) override {
    socket->SetOptions({});
    return Connection::Create(1001, std::move(socket), shared_from_this());
  }
  void RemoveConnection(int64_t) override {}
  void DisconnectAll() override {}
  Interface::ISocketAsyncEventArgsPool& SaePool() override { return pool_; }
  void OnSendCallback(Interface::IConnection&, std::shared_ptr<Interface::IRequest>, int32_t code) override {
    // Only sends that end with code 0 are counted. The release add pairs with the acquire load in
    // BM_OlderSendQueue, which waits on this total.
    if (code == 0) sent.fetch_add(1, std::memory_order_release);
  }
  void OnMessageReceived(Interface::IConnection&, std::shared_ptr<Interface::IResponse>) override {}
  void OnDisconnected(Interface::IConnection&, std::exception_ptr) override { closed = true; }
  void OnConnectionError(Interface::IConnection&, std::exception_ptr) override {}
  std::atomic<int64_t> sent{0};
  std::atomic<bool> closed{false};

 private:
  SocketAsyncEventArgsPool pool_{8192};
};

// Sorts the caller's vector in place and takes the element at 99 percent of its size, rounded
// down: 512 samples give index 506, the 507th smallest. No samples give 0.
double P99(std::vector<double>& us) {
  if (us.empty()) return 0;
  std::sort(us.begin(), us.end());
  return us[std::min(us.size() - 1, size_t(us.size() * 0.99))];
}

// Runs fn(thread index, latencies) on kThreads threads at once.
template <class F>
void RunThreads(F fn, std::vector<std::vector<double>>& latencies) {
  std::vector<std::thread> threads;
  std::atomic<int> ready{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // A starting gate: each thread adds itself and spins until all eight have arrived, so the
      // first sends compete with each other and not with thread creation.
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      // Each thread appends to its own vector, so no lock disturbs the measurement. The caller
      // must size latencies to at least kThreads beforehand.
      fn(t, latencies[size_t(t)]);
    });
  // Joining here keeps the captured references valid for as long as the threads run, and lets the
  // caller read the latencies without a lock.
  for (auto& th : threads) th.join();
}

// The eight threads may make the first call together; the initialisation of a local static is
// thread-safe, and afterwards the bytes are only read.
const std::vector<uint8_t>& Payload() {
  static const std::vector<uint8_t> p(256, 'p');
  return p;
}

void BM_OlderSendQueue(benchmark::State& state) {
  // Declared first and so destroyed last, after the connection that sends to it.
  DrainServer server;
  auto io = std::make_shared<Utility::NetworkIo>();
  auto host = std::make_shared<CountingHost>();
  auto conn = host->NewConnection(io->Connect({"127.0.0.1", server.port()}));
  conn->BeginReceive();
  std::vector<std::vector<double>> latencies(kThreads);
  // Grows with each iteration because the host's count is not reset: after three iterations both
  // stand at 1536.
  int64_t expected = 0;
  for (auto _ : state) {
    RunThreads(
        [&](int t, std::vector<double>& lat) {
          for (int i = 0; i < kPerThread; ++i) {
            // Created before the clock starts, so the latency covers the BeginSend call and not
            // the building of the request.
            auto request = std::make_shared<Request>(t * kPerThread + i + 1, 100, Payload());
            const auto start = Clock::now();
            conn->BeginSend(std::move(request));
            lat.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
          }
        },
        latencies);
    expected += kThreads * kPerThread;
    // The iteration ends only when its 512 sends have completed, so the next one does not begin
    // with a backlog. This wait counts toward the iteration time but not toward p99_us.
    while (host->sent.load(std::memory_order_acquire) < expected) {
    }
  }
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  state.counters["p99_us"] = P99(all);
  state.SetItemsProcessed(state.iterations() * kThreads * kPerThread);
  conn->BeginDisconnect(nullptr);
  // The IO is stopped only after the connection has reported its end through OnDisconnected.
  while (!host->closed) {
  }
  io->Stop();
}

void BM_OlderSendQueue_Baseline(benchmark::State& state) {
  DrainServer server;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(server.port());
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // Turns off the delay TCP may put on small writes while earlier data is unacknowledged.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::mutex mutex;
  std::vector<std::vector<double>> latencies(kThreads);
  for (auto _ : state) {
    RunThreads(
        [&](int t, std::vector<double>& lat) {
          for (int i = 0; i < kPerThread; ++i) {
            Request request(t * kPerThread + i + 1, 100, Payload());
            const auto start = Clock::now();
            const auto frame = RequestProtocol::Encode(request);
            // Held for the whole frame, because send may take only part of it and another thread's
            // bytes could otherwise land in the middle. The encode runs before the lock; both it
            // and the wait for the lock are in the latency.
            std::lock_guard lock(mutex);
            for (size_t at = 0; at < frame.size();) {
              ssize_t n = ::send(fd, frame.data() + at, frame.size() - at, MSG_NOSIGNAL);
              if (n <= 0) break;
              at += size_t(n);
            }
            lat.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
          }
        },
        latencies);
  }
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  state.counters["p99_us"] = P99(all);
  state.SetItemsProcessed(state.iterations() * kThreads * kPerThread);
  ::close(fd);
}

// Answers each older request frame with a reply of the same payload, blocking, on one thread: the
// baseline's echo with the reply header in front.
class Responder {
 public:
  // The acceptor listens as soon as it is constructed, so a client may connect before the thread
  // calls accept. One client is served, and port 0 lets the system choose the port.
  Responder() : acceptor_(ctx_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::thread([this] {
      tcp::socket peer(ctx_);
      acceptor_.accept(peer);
      peer.set_option(tcp::no_delay(true));
      std::vector<uint8_t> frame;
      boost::system::error_code ec;
      for (;;) {
        uint8_t prefix[4];
        asio::read(peer, asio::buffer(prefix), ec);
        if (ec) return;
        // The top byte is cast before its shift because a uint8_t promotes to int, where a value
        // of 128 or more shifted by 24 would reach the sign bit.
        const uint32_t L = prefix[0] | prefix[1] << 8 | prefix[2] << 16 | uint32_t(prefix[3]) << 24;
        frame.resize(L);
        asio::read(peer, asio::buffer(frame), ec);
        if (ec || L < 16) return;
        // Reply: L' = 20 + n, id, type 3, error 0, command id, n, payload.
        const uint32_t n = frame[12] | frame[13] << 8 | frame[14] << 16 | uint32_t(frame[15]) << 24;
        uint8_t head[24] = {};
        // The length leaves out its own four bytes: n = 256 gives 276, and 280 bytes go out in
        // total.
        const uint32_t replyL = 20 + n;
        for (int i = 0; i < 4; ++i) head[i] = uint8_t(replyL >> (8 * i));
        std::memcpy(head + 4, frame.data(), 4);  // message id
        head[8] = 3;
        std::memcpy(head + 16, frame.data() + 8, 4);  // command id
        std::memcpy(head + 20, frame.data() + 12, 4);
        // Header and payload go out as two buffers of one write, so the payload is not copied
        // behind the header first.
        asio::write(peer,
                    std::array<asio::const_buffer, 2>{asio::buffer(head), asio::buffer(frame.data() + 16, n)},
                    ec);
        if (ec) return;
      }
    });
  }
  ~Responder() { thread_.join(); }  // ends when the client closes
  uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  // Declared before the acceptor, which is constructed from it and must be destroyed before it.
  asio::io_context ctx_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

void BM_OlderRoundTrip(benchmark::State& state) {
  const size_t size = size_t(state.range(0));
  engine::Runtime rt;
  Responder server;
  SessionManager* manager = SessionManager::Instance();
  std::shared_ptr<Session> session;
  if (!manager->TryConnect("127.0.0.1", server.port(), session)) {
    state.SkipWithError("no connection");
    return;
  }
  const std::vector<uint8_t> payload(size, 'p');
  for (auto _ : state) {
    // The callback holds a reference to this local, which stays valid because the loop below does
    // not leave the iteration until the flag is set.
    bool done = false;
    session->Request(
        1, payload, 0, [&](int32_t, std::vector<uint8_t>, int64_t) { done = true; }, nullptr);
    while (!done) {
      rt.Step(0);
      std::this_thread::yield();  // the machine may have fewer free cores than threads
    }
  }
  // Closing the client side ends the blocking read in the responder's thread, which the destructor
  // of server waits for.
  manager->TryDisConnect(session);
  engine::DestroyImmediate(manager->sceneObject());
}

void BM_OlderRoundTrip_Baseline(benchmark::State& state) {
  velqo::bench::TcpEchoRoundTrip(state, size_t(state.range(0)), 16);
}

// Wall time is used because much of the work happens on other threads, which the CPU time of the
// benchmark thread would not show.
BENCHMARK(BM_OlderRoundTrip)->Arg(256)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OlderRoundTrip_Baseline)->Arg(256)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OlderSendQueue)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OlderSendQueue_Baseline)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
