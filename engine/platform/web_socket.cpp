// The WebSocket client on Boost Beast: the only translation unit that includes Beast.
#include "engine/platform/web_socket.h"

#include <openssl/ssl.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cctype>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "engine/base/console.h"
#include "engine/base/runtime.h"

namespace engine {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// Guards g_trustFile, which callers set from their own threads and the IO thread reads when a
// secure connection starts its handshake.
std::mutex g_trustMutex;
std::string g_trustFile;

// The IO thread every client of a runtime shares; clients keep it alive, the runtime stops it.
struct IoCore {
  asio::io_context context;
  // Keeps context.run() from returning while no connection has work pending; it is optional so
  // that teardown can release it.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::thread thread;
  // Guards stopped and live.
  std::mutex mutex;
  bool stopped = false;
  // Weak, so that the list does not keep dropped connections alive; teardown uses it to reach
  // those that remain.
  std::vector<std::weak_ptr<WebSocket::Impl>> live;

  // Checks and posts under one lock, so no client work can be queued behind the teardown's closing
  // step. Returns false, with fn dropped, once the core has stopped.
  template <class F>
  bool Post(F&& fn) {
    std::lock_guard lock(mutex);
    if (stopped) return false;
    asio::post(context, std::forward<F>(fn));
    return true;
  }
};

}  // namespace

// The part of a connection that does not depend on TLS. The client object and the pending IO
// handlers share it, so it can outlive the WebSocket while a close completes.
struct WebSocket::Impl : std::enable_shared_from_this<WebSocket::Impl> {
  struct Events {
    std::function<void()> open;
    std::function<void(std::vector<uint8_t>)> message;
    std::function<void(int, std::string)> closed;
    std::function<void(std::string)> error;
  };

  Impl(std::shared_ptr<IoCore> c, Url u)
      : core(std::move(c)), url(std::move(u)), events(std::make_shared<Events>()) {}
  virtual ~Impl() = default;

  // Copy on write: the IO thread may be running callbacks from the present set, so a changed copy
  // replaces it instead of altering it. After Silence there is no set and edits are ignored.
  template <class F>
  void Edit(F&& f) {
    std::lock_guard lock(eventsMutex);
    if (!events) return;
    auto copy = std::make_shared<Events>(*events);
    f(*copy);
    events = std::move(copy);
  }
  // The caller invokes callbacks from the returned set after the lock is released, so a callback
  // may itself set handlers or close the socket without deadlock.
  std::shared_ptr<const Events> Snapshot() {
    std::lock_guard lock(eventsMutex);
    return events;
  }
  // Later snapshots are null and raise nothing. A callback whose snapshot was already taken may
  // still be running when this returns.
  void Silence() {
    std::lock_guard lock(eventsMutex);
    events.reset();
  }

  // IO thread.
  virtual void Start(int timeoutMs) = 0;
  virtual void Write(std::vector<uint8_t> message) = 0;
  virtual void CloseGracefully() = 0;
  virtual void CloseNow() = 0;

  std::shared_ptr<IoCore> core;
  const Url url;
  // Written on the IO thread and read by Send and IsOpen on others, hence atomic. Unlike Conn's
  // opened, it goes back to false when the connection ends.
  std::atomic<bool> open{false};
  std::atomic<bool> started{false};
  std::mutex eventsMutex;
  std::shared_ptr<const Events> events;
};

namespace {

// One connection, plain or TLS. The steps run as a chain on the IO thread: resolve, connect,
// Secured, Upgrade, then Read over and over. Each handler holds Self(), which keeps the object
// alive while an operation is pending, and checks done first, because operations may still report
// back after the connection has ended.
template <bool Secure>
struct Conn final : WebSocket::Impl {
  using Lower = std::conditional_t<Secure, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>;

  Conn(std::shared_ptr<IoCore> c, WebSocket::Url u)
      : Impl(std::move(c), std::move(u)),
        tls(ssl::context::tls_client),
        ws(MakeStream()),
        timer(core->context),
        resolver(core->context) {}

  websocket::stream<Lower> MakeStream() {
    if constexpr (Secure)
      return websocket::stream<Lower>(core->context, tls);
    else
      return websocket::stream<Lower>(core->context);
  }

  std::shared_ptr<Conn> Self() { return std::static_pointer_cast<Conn>(shared_from_this()); }

  void Start(int timeoutMs) override {
    // A Close that came before Open has already set done, so the connection never starts.
    if (done) return;
    // One timer covers the whole way from resolving to the upgrade. A value of 0 or less sets no
    // limit.
    if (timeoutMs > 0) {
      timer.expires_after(std::chrono::milliseconds(timeoutMs));
      timer.async_wait([self = Self()](beast::error_code ec) {
        if (!ec && !self->opened) self->Fail("connect timed out");
      });
    }
    resolver.async_resolve(url.host, std::to_string(url.port),
                           [self = Self()](beast::error_code ec, tcp::resolver::results_type results) {
                             if (self->done) return;
                             if (ec) return self->Fail(ec.message());
                             beast::get_lowest_layer(self->ws).async_connect(
                                 results, [self](beast::error_code ec, const tcp::endpoint&) {
                                   if (self->done) return;
                                   if (ec) return self->Fail(ec.message());
                                   self->Secured();
                                 });
                           });
  }

  void Secured() {
    if constexpr (Secure) {
      // Trust is loaded per connection, so the file set most recently applies. The loaders throw;
      // the error is caught here because an exception leaving a handler would escape context.run()
      // and end the process.
      try {
        tls.set_verify_mode(ssl::verify_peer);
        const std::string trust = WebSocket::TrustFile();
        if (trust.empty())
          tls.set_default_verify_paths();
        else
          tls.load_verify_file(trust);
      } catch (const std::exception& e) {
        return Fail(std::string("TLS trust store cannot be read: ") + e.what());
      }
      auto& stream = ws.next_layer();
      // The stream took the context's verify mode when it was made: set it on the stream itself.
      stream.set_verify_mode(ssl::verify_peer);
      beast::error_code parse;
      // A parse error means that the host is a name and not an IP address. Only names are sent as
      // TLS server names, so address hosts skip that step.
      asio::ip::make_address(url.host, parse);
      if (parse && !SSL_set_tlsext_host_name(stream.native_handle(), url.host.c_str()))
        return Fail("TLS server name cannot be set");
      // A trusted chain is not enough: the certificate must also have been issued for this host.
      stream.set_verify_callback(ssl::host_name_verification(url.host));
      stream.async_handshake(ssl::stream_base::client, [self = Self()](beast::error_code ec) {
        if (self->done) return;
        if (ec) return self->Fail("TLS handshake failed: " + ec.message());
        self->Upgrade();
      });
    } else {
      Upgrade();
    }
  }

  void Upgrade() {
    // A longer incoming message makes the read fail, which ends the connection through Fail.
    ws.read_message_max(WebSocket::kMaxMessageBytes);
    ws.binary(true);
    const bool defaultPort = url.port == (Secure ? 443 : 80);
    // Builds the Host header. Port 8443 on a host named "h" gives "h:8443", while 443 under wss
    // gives just "h". An IPv6 host gets back the brackets that ParseUrl removed: "[::1]:8080".
    const std::string host = (url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host) +
                             (defaultPort ? "" : ":" + std::to_string(url.port));
    ws.async_handshake(host, url.target, [self = Self()](beast::error_code ec) {
      if (self->done) return;
      if (ec) return self->Fail("WebSocket upgrade failed: " + ec.message());
      // The state is set before the callback, so a Send made inside it is accepted. Reading starts
      // after the callback, so no message can be raised before open.
      self->opened = true;
      self->timer.cancel();
      self->open.store(true);
      if (auto e = self->Snapshot(); e && e->open) e->open();
      self->Read();
    });
  }

  // Each completion delivers one whole message and then starts the next read, so only one read is
  // pending at a time.
  void Read() {
    ws.async_read(buffer, [self = Self()](beast::error_code ec, size_t n) {
      if (self->done) return;
      if (ec == websocket::error::closed) {
        // Finish comes before the callback, so IsOpen is already false inside it. A close from the
        // peer raises closed, not error.
        self->Finish();
        const auto& reason = self->ws.reason();
        if (auto e = self->Snapshot(); e && e->closed)
          e->closed(int(reason.code), std::string(reason.reason.c_str()));
        return;
      }
      if (ec) return self->Fail(ec.message());
      if (self->ws.got_text()) {
        Console::Warning("WebSocket: a text message of " + std::to_string(n) + " bytes was dropped");
      } else {
        const auto data = self->buffer.cdata();
        const auto* p = static_cast<const uint8_t*>(data.data());
        std::vector<uint8_t> message(p, p + data.size());
        if (auto e = self->Snapshot(); e && e->message) e->message(std::move(message));
      }
      // Empties the buffer, dropped text messages included; otherwise the next message would be
      // appended to this one.
      self->buffer.consume(self->buffer.size());
      self->Read();
    });
  }

  // Beast allows one async_write at a time, so messages queue up and each completed write starts
  // the next; this keeps the order of sending. The state is checked again here because the
  // connection may have ended after Send looked at it.
  void Write(std::vector<uint8_t> message) override {
    if (!opened || done) return;
    queue.push_back(std::move(message));
    if (!writing) WriteNext();
  }

  void WriteNext() {
    writing = true;
    ws.async_write(asio::buffer(queue.front()), [self = Self()](beast::error_code ec, size_t) {
      self->writing = false;
      if (self->done) return;
      if (ec) return self->Fail(ec.message());
      self->queue.pop_front();
      if (!self->queue.empty()) self->WriteNext();
    });
  }

  // Ends the connection and raises the error event once.
  void Fail(const std::string& message) {
    // Several pending operations can fail from one cause; only the first gets through to raise the
    // event.
    if (done) return;
    Finish();
    if (auto e = Snapshot(); e && e->error) e->error(message);
  }

  void Finish() {
    done = true;
    open.store(false);
    timer.cancel();
    resolver.cancel();
    queue.clear();
    // Closing the socket makes pending operations return with errors, which their handlers ignore
    // because done is set.
    beast::get_lowest_layer(ws).close();
  }

  void CloseGracefully() override {
    if (done) return;
    // Before the upgrade there is no WebSocket session to send a close frame on, so the attempt is
    // just dropped.
    if (!opened) return Finish();
    done = true;  // nothing more is raised or read
    open.store(false);
    queue.clear();
    // A peer that never answers the close frame loses the connection after a second.
    timer.expires_after(std::chrono::seconds(1));
    // Cancelling the timer also calls this handler, with an error set; only a real expiry closes
    // the socket.
    timer.async_wait([self = Self()](beast::error_code ec) {
      if (!ec) beast::get_lowest_layer(self->ws).close();
    });
    ws.async_close(websocket::close_code::normal, [self = Self()](beast::error_code) {
      self->timer.cancel();
      beast::get_lowest_layer(self->ws).close();
    });
  }

  // Skips the close frame, so that teardown does not wait for peers.
  void CloseNow() override {
    done = true;
    open.store(false);
    timer.cancel();
    resolver.cancel();
    beast::get_lowest_layer(ws).close();
  }

  ssl::context tls;  // before the stream, which refers to it
  websocket::stream<Lower> ws;
  asio::steady_timer timer;
  tcp::resolver resolver;
  beast::flat_buffer buffer;
  std::deque<std::vector<uint8_t>> queue;
  bool writing = false;
  // Set once by the upgrade and never cleared; together with done it tells whether writing is
  // possible.
  bool opened = false;
  // Final: once set, no further step starts and no event is taken up.
  bool done = false;
};

// The runtime's service: starts the IO thread, and at teardown closes every connection and joins.
class WebSocketIo {
 public:
  // The work guard must exist before the thread starts, or run() would find nothing to do and
  // return at once. The thread can use a plain pointer because the destructor joins it before
  // releasing core_.
  WebSocketIo() : core_(std::make_shared<IoCore>()) {
    core_->work.emplace(core_->context.get_executor());
    core_->thread = std::thread([core = core_.get()] { core->context.run(); });
  }
  // The order matters: refuse new posts, close what is live on the IO thread, release the work
  // guard so that run() can return, then join. The lock is let go before the join, because a
  // callback on the IO thread may be waiting for it in Post.
  ~WebSocketIo() {
    std::vector<std::weak_ptr<WebSocket::Impl>> live;
    {
      std::lock_guard lock(core_->mutex);
      core_->stopped = true;
      live.swap(core_->live);
    }
    asio::post(core_->context, [live = std::move(live)] {
      for (auto& w : live)
        if (auto impl = w.lock()) impl->CloseNow();
    });
    core_->work.reset();
    core_->thread.join();
  }
  const std::shared_ptr<IoCore>& core() const { return core_; }

 private:
  std::shared_ptr<IoCore> core_;
};

// Also rejects DEL and all bytes above 126, so non-ASCII hosts and paths must arrive already
// encoded, and no line break can reach the upgrade request.
bool IsUrlChar(unsigned char c) { return c > 0x20 && c < 0x7f; }

}  // namespace

WebSocket::Url WebSocket::ParseUrl(const std::string& text) {
  auto invalid = [&](const std::string& why) {
    return std::invalid_argument("Invalid WebSocket URL '" + text + "': " + why);
  };
  for (unsigned char c : text)
    if (!IsUrlChar(c)) throw invalid("spaces and control characters are not allowed");
  const size_t sep = text.find("://");
  if (sep == std::string::npos || sep == 0) throw invalid("not an absolute URL");
  std::string scheme = text.substr(0, sep);
  for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
  Url url;
  if (scheme == "wss")
    url.secure = true;
  else if (scheme != "ws")
    throw invalid("the scheme must be ws or wss");
  std::string rest = text.substr(sep + 3);
  // The fragment goes first, so that a "/" or "?" inside it is not taken for the start of the
  // path.
  if (size_t hash = rest.find('#'); hash != std::string::npos) rest.resize(hash);
  const size_t end = rest.find_first_of("/?");
  std::string authority = rest.substr(0, end);
  url.target = end == std::string::npos ? "/" : rest.substr(end);
  if (url.target[0] == '?') url.target.insert(0, "/");
  if (authority.find('@') != std::string::npos) throw invalid("user information is not supported");
  std::string port;
  // In "[::1]:9000" the closing bracket is at index 4, so the host is the three characters "::1"
  // and the port text is "9000". The brackets keep the address's colons apart from the port's.
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) throw invalid("unclosed IPv6 literal");
    url.host = authority.substr(1, close - 1);
    std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') throw invalid("bad port");
      port = after.substr(1);
      if (port.empty()) throw invalid("bad port");
    }
  } else {
    const size_t colon = authority.rfind(':');
    url.host = authority.substr(0, colon);
    if (colon != std::string::npos) {
      port = authority.substr(colon + 1);
      if (port.empty()) throw invalid("bad port");
    }
  }
  if (url.host.empty()) throw invalid("no host");
  if (!port.empty()) {
    // At most five digits keeps value at 99999 or below, so it cannot overflow before the range
    // check.
    if (port.size() > 5) throw invalid("bad port");
    int value = 0;
    for (char c : port) {
      if (c < '0' || c > '9') throw invalid("bad port");
      value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) throw invalid("bad port");
    url.port = uint16_t(value);
  } else {
    url.port = url.secure ? 443 : 80;
  }
  return url;
}

std::unique_ptr<WebSocket> WebSocket::Create(const std::string& text) {
  // Parsing comes first, so a bad URL throws before the service is asked for.
  Url url = ParseUrl(text);
  auto core = Runtime::Get().Service<WebSocketIo>().core();
  std::shared_ptr<Impl> impl;
  if (url.secure)
    impl = std::make_shared<Conn<true>>(core, url);
  else
    impl = std::make_shared<Conn<false>>(core, url);
  {
    std::lock_guard lock(core->mutex);
    // Entries of destroyed connections are cleared out at each creation, which keeps the list from
    // growing over a long run.
    std::erase_if(core->live, [](const std::weak_ptr<Impl>& w) { return w.expired(); });
    core->live.push_back(impl);
  }
  return std::unique_ptr<WebSocket>(new WebSocket(std::move(url), std::move(impl)));
}

WebSocket::WebSocket(Url url, std::shared_ptr<Impl> impl) : url_(std::move(url)), impl_(std::move(impl)) {}

// The posted close holds its own share of the connection, so the close can complete after this
// object is gone.
WebSocket::~WebSocket() { Close(); }

// Callbacks run on the IO thread, not on the caller's. Like the three setters below, this can be
// called at any time before Close and applies to events raised afterwards.
void WebSocket::SetOnOpen(std::function<void()> fn) {
  impl_->Edit([&](Impl::Events& e) { e.open = std::move(fn); });
}
void WebSocket::SetOnMessage(std::function<void(std::vector<uint8_t>)> fn) {
  impl_->Edit([&](Impl::Events& e) { e.message = std::move(fn); });
}
void WebSocket::SetOnClosed(std::function<void(int, std::string)> fn) {
  impl_->Edit([&](Impl::Events& e) { e.closed = std::move(fn); });
}
void WebSocket::SetOnError(std::function<void(std::string)> fn) {
  impl_->Edit([&](Impl::Events& e) { e.error = std::move(fn); });
}

void WebSocket::Open(int connectTimeoutMs) {
  // The exchange lets exactly one call start the connection, even if several threads race.
  if (impl_->started.exchange(true)) return;
  impl_->core->Post([impl = impl_, connectTimeoutMs] { impl->Start(connectTimeoutMs); });
}

// A message sent while the connection is not open is dropped, not kept for later. The call only
// queues the write, so returning does not mean that the message has gone out.
void WebSocket::Send(std::vector<uint8_t> message) {
  if (!impl_->open.load()) return;
  impl_->core->Post([impl = impl_, m = std::move(message)]() mutable { impl->Write(std::move(m)); });
}

// Events are silenced here and not on the IO thread, so nothing that happens between this call and
// the posted close is reported. Calling it again is harmless, as CloseGracefully returns once done
// is set.
void WebSocket::Close() {
  impl_->Silence();
  impl_->core->Post([impl = impl_] { impl->CloseGracefully(); });
}

bool WebSocket::IsOpen() const { return impl_->open.load(); }

// Affects connections whose TLS setup has yet to run; with an empty path they use the default
// verify paths.
void WebSocket::SetTrustFile(std::string path) {
  std::lock_guard lock(g_trustMutex);
  g_trustFile = std::move(path);
}

std::string WebSocket::TrustFile() {
  std::lock_guard lock(g_trustMutex);
  return g_trustFile;
}

}  // namespace engine
