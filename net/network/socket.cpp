#include "net/network/socket.h"

#include <boost/asio.hpp>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/base/console.h"

namespace Assets::Network {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

IPEndPoint ToEndPoint(const tcp::endpoint& e) { return {e.address().to_string(), e.port()}; }

// Asio TCP. Every call on the socket object is made under one lock, so starts from several threads
// (sends from any thread, receives and closes from IO threads) never touch it at once.
class AsioSocket : public IAsyncSocket, public std::enable_shared_from_this<AsioSocket> {
 public:
  explicit AsioSocket(tcp::socket socket) : socket_(std::move(socket)) {
    boost::system::error_code ec;
    local_ = ToEndPoint(socket_.local_endpoint(ec));
    remote_ = ToEndPoint(socket_.remote_endpoint(ec));
  }

  void SendAsync(const uint8_t* data, size_t count, Completion done) override {
    std::lock_guard lock(mutex_);
    if (!socket_.is_open()) throw boost::system::system_error(asio::error::bad_descriptor, "send");
    socket_.async_write_some(asio::buffer(data, count),
                             [self = shared_from_this(), done = std::move(done)](
                                 const boost::system::error_code& ec, size_t n) { done(ec.value(), n); });
  }
  void ReceiveAsync(uint8_t* data, size_t count, Completion done) override {
    std::lock_guard lock(mutex_);
    if (!socket_.is_open()) throw boost::system::system_error(asio::error::bad_descriptor, "receive");
    socket_.async_read_some(asio::buffer(data, count), [self = shared_from_this(), done = std::move(done)](
                                                           const boost::system::error_code& ec, size_t n) {
      // End of stream reads as a completion of 0 bytes without an error.
      done(ec == asio::error::eof ? 0 : ec.value(), n);
    });
  }
  void DisconnectAsync(Completion done) override {
    Post([done = std::move(done)] { done(0, 0); });
  }
  void Shutdown() override {
    std::lock_guard lock(mutex_);
    socket_.shutdown(tcp::socket::shutdown_both);  // throws system_error
  }
  void Close() override {
    std::lock_guard lock(mutex_);
    if (socket_.is_open()) socket_.close();
  }
  IPEndPoint LocalEndPoint() const override { return local_; }
  IPEndPoint RemoteEndPoint() const override { return remote_; }
  void SetOptions(const SocketOptions& o) override {
    std::lock_guard lock(mutex_);
    socket_.set_option(tcp::no_delay(o.noDelay));
    socket_.set_option(asio::socket_base::linger(!o.noLinger, 0));
    socket_.set_option(asio::socket_base::receive_buffer_size(o.bufferSize));
    socket_.set_option(asio::socket_base::send_buffer_size(o.bufferSize));
  }
  void Post(std::function<void()> fn) override { asio::post(socket_.get_executor(), std::move(fn)); }

 private:
  std::mutex mutex_;
  tcp::socket socket_;
  IPEndPoint local_, remote_;
};

}  // namespace

namespace Utility {

// One IO context per thread, sockets spread over them in turn: a socket's completions stay on one
// thread (no hand-over between threads per completion), and a thread blocked in a reconnect holds
// up only the sockets of its own context.
struct NetworkIo::Impl {
  struct Worker {
    asio::io_context context{1};
    asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};
    std::thread thread;
  };
  std::vector<std::unique_ptr<Worker>> workers;
  std::atomic<size_t> next{0};
  std::atomic<bool> stopped{false};
  asio::io_context& Pick() { return workers[next.fetch_add(1) % workers.size()]->context; }
};

NetworkIo::NetworkIo() : impl_(std::make_unique<Impl>()) {
  for (int i = 0; i < kThreads; ++i) impl_->workers.push_back(std::make_unique<Impl::Worker>());
  for (auto& w : impl_->workers)
    w->thread = std::thread([ctx = &w->context] {
      for (;;) {
        try {
          ctx->run();
          return;
        } catch (...) {
          engine::Console::CurrentException();  // a throwing handler must not end an IO thread
        }
      }
    });
}

NetworkIo::~NetworkIo() { Stop(); }

void NetworkIo::Stop() {
  if (impl_->stopped.exchange(true)) return;
  for (auto& w : impl_->workers) {
    w->work.reset();
    w->context.stop();
  }
  for (auto& w : impl_->workers)
    if (w->thread.joinable()) w->thread.join();
  // What the stop left (completions of closed sockets) runs here, so each releases what it holds.
  for (auto& w : impl_->workers) {
    w->context.restart();
    try {
      w->context.poll();
    } catch (...) {
      engine::Console::CurrentException();
    }
  }
}

bool NetworkIo::onIoThread() const {
  for (auto& w : impl_->workers)
    if (w->thread.get_id() == std::this_thread::get_id()) return true;
  return false;
}

void NetworkIo::Post(std::function<void()> fn) { asio::post(impl_->Pick(), std::move(fn)); }

std::shared_ptr<IAsyncSocket> NetworkIo::Connect(const IPEndPoint& to, std::string* error) {
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(to.address, ec);
  if (ec) {
    if (error) *error = ec.message();
    return nullptr;
  }
  tcp::socket socket(impl_->Pick());
  socket.connect(tcp::endpoint(address, to.port), ec);
  if (ec) {
    if (error) *error = ec.message();
    return nullptr;
  }
  return std::make_shared<AsioSocket>(std::move(socket));
}

namespace {

struct AsioAttempt : NetworkIo::Attempt, std::enable_shared_from_this<AsioAttempt> {
  explicit AsioAttempt(asio::io_context& ctx) : socket(ctx) {}
  void Cancel() override {
    std::lock_guard lock(mutex);
    boost::system::error_code ec;
    socket.close(ec);
  }
  std::mutex mutex;
  tcp::socket socket;
};

}  // namespace

std::shared_ptr<NetworkIo::Attempt> NetworkIo::ConnectAsync(
    const IPEndPoint& to, std::function<void(int, std::shared_ptr<IAsyncSocket>)> done) {
  const auto address = asio::ip::make_address(to.address);  // throws for a bad address
  auto attempt = std::make_shared<AsioAttempt>(impl_->Pick());
  std::lock_guard lock(attempt->mutex);
  attempt->socket.async_connect(tcp::endpoint(address, to.port),
                                [attempt, done = std::move(done)](const boost::system::error_code& ec) {
                                  std::unique_lock lock(attempt->mutex);
                                  if (ec || !attempt->socket.is_open()) {
                                    lock.unlock();
                                    done(ec ? ec.value() : int(asio::error::operation_aborted), nullptr);
                                    return;
                                  }
                                  auto socket = std::make_shared<AsioSocket>(std::move(attempt->socket));
                                  lock.unlock();
                                  done(0, std::move(socket));
                                });
  return attempt;
}

}  // namespace Utility

}  // namespace Assets::Network
