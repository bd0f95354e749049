/*
 * Runs a Beast WebSocket server on one IO thread while the test's thread sets rules, pushes frames
 * and waits for counts. A connection goes from Accept through the optional TLS handshake and the
 * recorded upgrade request to a read loop, where each parsed request is handed to Answer, which
 * queues a reply on the same connection. Connections and timers are touched on the IO thread, so
 * calls from the test are posted there. Rules, recorded requests and counters are shared by both
 * threads under one mutex, and a condition variable wakes the waits when something is recorded.
 */
#include "support/web_socket_test_server.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/core/detail/base64.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "support/test_ca.h"

namespace velqo::test {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Mode = WebSocketTestServer::Mode;
using Rule = WebSocketTestServer::Rule;

}  // namespace

// Named (not anonymous) because WebSocketTestServer::Impl holds connections by this base.
namespace web_socket_server_detail {

// A queued message and what to do to the connection once it is written. Callers fill it by
// position, as in {bytes, true}, so the order of the fields matters.
struct Out {
  std::vector<uint8_t> bytes;
  bool text = false;
  Rule::After after = Rule::After::Nothing;
};

// Lets the server keep plain and TLS connections in one list. open is true from the accepted
// upgrade until the connection ends, and is used on the IO thread without a lock.
struct ConnBase {
  virtual ~ConnBase() = default;
  virtual void Enqueue(Out out) = 0;  // IO thread
  virtual void Stop() = 0;            // IO thread
  bool open = false;
};

}  // namespace web_socket_server_detail

namespace {

using web_socket_server_detail::ConnBase;
using web_socket_server_detail::Out;

// Ignores case and accepts a part of the text, so a Connection header of "keep-alive, Upgrade"
// contains "upgrade".
bool Contains(std::string_view haystack, std::string_view needle) {
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  return lower(haystack).find(lower(needle)) != std::string::npos;
}

}  // namespace

struct WebSocketTestServer::Impl : std::enable_shared_from_this<Impl> {
  explicit Impl(Options o) : options(o), acceptor(context), tls(ssl::context::tls_server) {
    if (options.tls) {
      tls.use_certificate_chain(asio::buffer(options.tls->serverCertPem()));
      tls.use_private_key(asio::buffer(options.tls->serverKeyPem()), ssl::context::pem);
    }
    // Port 0 lets the system choose a free port, which is read back after the bind. Listening
    // already starts here, so a client can connect as soon as the constructor is done.
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    acceptor.open(ep.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(ep);
    acceptor.listen();
    port = acceptor.local_endpoint().port();
  }

  void Accept();
  void Answer(const std::shared_ptr<ConnBase>& conn, const RequestFrame& request);
  // Returns before f has run. The handler keeps its own copy of f, so f must capture by value
  // whatever it needs.
  template <class F>
  void Each(F f) {
    asio::post(context, [self = shared_from_this(), f] {
      for (auto& c : self->conns)
        if (c->open) f(*c);
    });
  }
  // Runs f with the mutex held, so f must not lock it again. The waiters are woken after the
  // unlock, so they need not block on it straight away.
  void Note(const std::function<void()>& f) {
    {
      std::lock_guard lock(mutex);
      f();
    }
    changed.notify_all();
  }
  // Tests p under the lock before waiting, so a condition that already holds returns at once. The
  // result is false when p still fails at the deadline.
  template <class P>
  bool WaitFor(std::chrono::milliseconds deadline, P p) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, deadline, p);
  }

  Options options;
  asio::io_context context;
  tcp::acceptor acceptor;
  ssl::context tls;
  uint16_t port = 0;
  std::thread thread;
  // Ended connections stay in this list until the server stops; Each skips them by their open
  // flag.
  std::vector<std::shared_ptr<ConnBase>> conns;           // IO thread
  // Weak, because a timer is kept alive by its own wait handler. Entries of timers that have fired
  // simply no longer lock.
  std::vector<std::weak_ptr<asio::steady_timer>> delays;  // IO thread

  // Guards the fields below, which the IO thread and the test's thread share.
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::map<int32_t, Rule> rules;
  Rule defaultRule;
  std::vector<RequestFrame> requests;
  std::vector<Upgrade> upgrades;
  // Running totals that never go down, so a wait for n counts from the server's start.
  size_t opened = 0, closed = 0, malformed = 0;
  std::vector<int> closeCodes;
};

namespace {

// One client connection, with its stream type chosen at compile time. Pending operations hold a
// shared_ptr to it, so it outlives them even after it has left the server's list.
template <bool Secure>
struct Conn final : ConnBase, std::enable_shared_from_this<Conn<Secure>> {
  using Lower = std::conditional_t<Secure, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>;
  // Make reads server.tls, so server must stay declared before ws.
  Conn(WebSocketTestServer::Impl& s, tcp::socket socket) : server(s), ws(Make(std::move(socket))) {}

  websocket::stream<Lower> Make(tcp::socket socket) {
    if constexpr (Secure)
      return websocket::stream<Lower>(std::move(socket), server.tls);
    else
      return websocket::stream<Lower>(std::move(socket));
  }

  void Start() {
    if constexpr (Secure) {
      ws.next_layer().async_handshake(ssl::stream_base::server,
                                      [self = this->shared_from_this()](beast::error_code ec) {
                                        if (!ec) self->ReadUpgrade();
                                      });
    } else {
      ReadUpgrade();
    }
  }

  // The request is read as plain HTTP before Beast's accept, so that it can be recorded and also
  // refused or left unanswered.
  void ReadUpgrade() {
    http::async_read(ws.next_layer(), buffer, request,
                     [self = this->shared_from_this()](beast::error_code ec, size_t) {
                       if (!ec) self->OnUpgrade();
                     });
  }

  void OnUpgrade() {
    WebSocketTestServer::Upgrade seen;
    seen.target = std::string(request.target());
    seen.upgrade = std::string(request[http::field::upgrade]);
    seen.connection = std::string(request[http::field::connection]);
    seen.key = std::string(request[http::field::sec_websocket_key]);
    seen.version = std::string(request[http::field::sec_websocket_version]);
    // A 16-byte key is 24 base64 characters ending in "==". Five groups of four give 15 bytes and
    // the two characters before the padding give the last one, hence n == 16 and at least 22
    // characters used.
    std::string decoded(beast::detail::base64::decoded_size(seen.key.size()), '\0');
    const auto [n, used] = beast::detail::base64::decode(decoded.data(), seen.key.data(), seen.key.size());
    seen.valid = request.method() == http::verb::get && Contains(seen.upgrade, "websocket") &&
                 Contains(seen.connection, "upgrade") && seen.key.size() == 24 && n == 16 && used >= 22 &&
                 seen.version == "13";
    // Recorded before the mode is looked at, so refused and unanswered upgrades show up too.
    server.Note([&] { server.upgrades.push_back(seen); });
    const Mode mode = server.options.mode;
    if (mode == Mode::NeverFinish) return;  // held open until the server stops
    // Refuse answers 403 even to a valid request. An invalid request gets 400 in the other modes
    // that reach this point.
    if (mode == Mode::Refuse || !seen.valid) {
      // The write refers to the response until it completes, so the handler shares ownership of
      // it.
      auto res = std::make_shared<http::response<http::string_body>>(
          mode == Mode::Refuse ? http::status::forbidden : http::status::bad_request, 11);
      res->set(http::field::connection, "close");
      res->body() = "refused";
      res->prepare_payload();
      http::async_write(ws.next_layer(), *res,
                        [self = this->shared_from_this(), res](beast::error_code, size_t) {
                          beast::get_lowest_layer(self->ws).close();
                        });
      return;
    }
    // The connection never becomes open in this mode: nothing is read after the answer, and the
    // opened and closed counts stay as they were.
    if (mode == Mode::WrongAcceptKey) {
      auto raw = std::make_shared<std::string>(
          "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
          "Sec-WebSocket-Accept: AAAAAAAAAAAAAAAAAAAAAAAAAAA=\r\n\r\n");
      asio::async_write(ws.next_layer(), asio::buffer(*raw),
                        [self = this->shared_from_this(), raw](beast::error_code, size_t) {});
      return;
    }
    // Allows messages up to 64 MiB; a larger one makes the read fail and so ends the connection.
    ws.read_message_max(64 * 1024 * 1024);
    ws.async_accept(request, [self = this->shared_from_this()](beast::error_code ec) {
      if (ec) return;
      // Must be set before anything is queued, since Enqueue drops messages while the connection
      // is not open.
      self->open = true;
      self->server.Note([&] { ++self->server.opened; });
      switch (self->server.options.mode) {
        case Mode::CloseAfterOpen:
          // Makes Enqueue drop pushes once the close has begun. The read loop is not started in
          // this mode, so the client's close code is not recorded.
          self->closing = true;
          self->ws.async_close(websocket::close_reason(websocket::close_code(self->server.options.closeCode),
                                                       "closed by the server"),
                               [self](beast::error_code) { self->Ended(); });
          return;
        case Mode::AbortAfterOpen: {
          // A moment later, so the client has read the upgrade's answer before the reset.
          auto timer =
              std::make_shared<asio::steady_timer>(self->server.context, std::chrono::milliseconds(20));
          self->server.delays.push_back(timer);
          timer->async_wait([self, timer](beast::error_code ec) {
            if (!ec) self->Abort();
          });
          return;
        }
        case Mode::TextAfterOpen:
          // Queued in the same handler that opens the connection, so it goes out ahead of pushes
          // and replies.
          self->Enqueue({{'h', 'e', 'l', 'l', 'o'}, true});
          break;
        default:
          break;
      }
      self->Read();
    });
  }

  void Read() {
    ws.async_read(in, [self = this->shared_from_this()](beast::error_code ec, size_t) {
      // A close frame from the client ends the read with this error. A lost or reset TCP
      // connection gives another one and records no code.
      if (ec == websocket::error::closed)
        self->server.Note([&] { self->server.closeCodes.push_back(int(self->ws.reason().code)); });
      if (ec) return self->Ended();
      const auto data = self->in.cdata();
      const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(data.data()), data.size());
      std::string error;
      // bytes views the read buffer, so it has to be parsed before the buffer is consumed.
      auto request = FramePeer::ParseRequest(bytes, &error);
      self->in.consume(self->in.size());
      if (!request) {
        // A malformed message is counted and gets no answer; the connection stays open and goes on
        // reading.
        self->server.Note([&] { ++self->server.malformed; });
      } else {
        // Recorded before the answer is queued, so a test that has received the reply finds the
        // request in Requests().
        self->server.Note([&] { self->server.requests.push_back(*request); });
        self->server.Answer(self, *request);
      }
      self->Read();
    });
  }

  // A failed read, a failed write, a finished close and an abort can all arrive here for one
  // connection. The open flag lets the first of them count, so closed never passes opened.
  void Ended() {
    if (!open) return;
    open = false;
    server.Note([&] { ++server.closed; });
  }

  void Abort() {
    auto& socket = beast::get_lowest_layer(ws).socket();
    beast::error_code ec;
    // Lingering for zero seconds makes the close send a TCP reset instead of an orderly end. The
    // pending read then fails, and its call of Ended changes nothing.
    socket.set_option(asio::socket_base::linger(true, 0), ec);
    socket.close(ec);
    Ended();
  }

  // Beast allows one message write at a time, so a message waits in the queue while another is
  // being written. Messages for a closing or ended connection are dropped.
  void Enqueue(Out out) override {
    if (!open || closing) return;
    queue.push_back(std::move(out));
    if (!writing) WriteNext();
  }

  // The message stays at the front until Written, because the write refers to its bytes. Adding to
  // the back of a deque leaves that reference valid.
  void WriteNext() {
    writing = true;
    Out& out = queue.front();
    ws.text(out.text);
    const size_t piece = server.options.fragmentBytes;
    // Text messages are written whole, whatever fragmentBytes says.
    if (piece == 0 || out.text) {
      ws.async_write(asio::buffer(out.bytes),
                     [self = this->shared_from_this()](beast::error_code ec, size_t) { self->Written(ec); });
    } else {
      WritePiece(0);
    }
  }

  // Sends one piece and continues from its handler. With fragmentBytes 4, a message of 10 bytes
  // goes out as 4, 4 and 2 from offsets 0, 4 and 8, with fin set on the last. An empty message is
  // a single final piece of 0 bytes.
  void WritePiece(size_t offset) {
    Out& out = queue.front();
    const size_t n = std::min(server.options.fragmentBytes, out.bytes.size() - offset);
    const bool fin = offset + n == out.bytes.size();
    ws.async_write_some(fin, asio::buffer(out.bytes.data() + offset, n),
                        [self = this->shared_from_this(), offset, n, fin](beast::error_code ec, size_t) {
                          if (ec || fin) return self->Written(ec);
                          self->WritePiece(offset + n);
                        });
  }

  void Written(beast::error_code ec) {
    writing = false;
    if (ec) return Ended();
    // Read before the pop destroys the message. The action comes after the completed write, and
    // for Reset or Close the messages still queued are not sent.
    const Rule::After after = queue.front().after;
    queue.pop_front();
    if (after == Rule::After::Reset) return Abort();
    if (after == Rule::After::Close) {
      closing = true;
      ws.async_close(websocket::close_code::normal,
                     [self = this->shared_from_this()](beast::error_code) { self->Ended(); });
      return;
    }
    if (!queue.empty()) WriteNext();
  }

  // Closing the socket makes the pending operations finish with an error, which lets the IO thread
  // run out of work.
  void Stop() override { beast::get_lowest_layer(ws).close(); }

  WebSocketTestServer::Impl& server;
  websocket::stream<Lower> ws;
  beast::flat_buffer buffer, in;
  http::request<http::string_body> request;
  std::deque<Out> queue;
  bool writing = false;
  bool closing = false;
};

}  // namespace

// Takes one connection and then arms itself again. An error, such as the one from closing the
// acceptor at shutdown, ends the chain.
void WebSocketTestServer::Impl::Accept() {
  acceptor.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    if (ec) return;
    // Sends small replies and fragments at once instead of letting TCP hold them back to merge
    // them.
    socket.set_option(tcp::no_delay(true), ec);
    std::shared_ptr<ConnBase> conn;
    if (self->options.tls) {
      auto c = std::make_shared<Conn<true>>(*self, std::move(socket));
      c->Start();
      conn = c;
    } else {
      auto c = std::make_shared<Conn<false>>(*self, std::move(socket));
      c->Start();
      conn = c;
    }
    self->conns.push_back(conn);
    self->Accept();
  });
}

// Runs on the IO thread. The rule is copied under the lock, so the test can change rules while the
// reply is being built.
void WebSocketTestServer::Impl::Answer(const std::shared_ptr<ConnBase>& conn, const RequestFrame& request) {
  Rule rule;
  {
    std::lock_guard lock(mutex);
    auto it = rules.find(request.commandId);
    rule = it != rules.end() ? it->second : defaultRule;
  }
  if (rule.when == Rule::When::Never) return;
  Out out;
  // Raw bytes replace the built reply, but the rule's when and after still apply.
  if (rule.raw) {
    out.bytes = *rule.raw;
  } else {
    const bool ping = request.type == 0;
    ReplySpec spec;
    spec.messageId = request.messageId;
    // A type set in the rule wins. Otherwise a request of type 0 is answered with 1, and others
    // with 6 when the rule asks for gzip or 3 when it does not.
    spec.type = rule.type ? rule.type : ping ? 1 : rule.gzip ? 6 : 3;
    spec.errorCode = rule.errorCode;
    spec.commandId = request.commandId;
    // Without a payload in the rule, the request's own plain payload is sent back, or an empty one
    // for a ping.
    spec.payload = rule.payload ? *rule.payload : ping ? std::vector<uint8_t>() : request.PlainPayload();
    spec.gzip = rule.gzip;
    spec.timeStamp = rule.timeStamp;
    out.bytes = FramePeer::BuildReply(spec);
  }
  out.after = rule.after;
  // The first copy carries no after action, so a reset or close waits until the second copy is
  // written.
  if (rule.when == Rule::When::Twice) conn->Enqueue({out.bytes});
  // The read loop goes on during the delay, so replies to later requests can overtake this one.
  if (rule.when == Rule::When::Delay) {
    auto timer = std::make_shared<asio::steady_timer>(context, rule.delay);
    delays.push_back(timer);
    timer->async_wait([conn, timer, out](beast::error_code ec) mutable {
      if (!ec) conn->Enqueue(std::move(out));
    });
    return;
  }
  conn->Enqueue(std::move(out));
}

WebSocketTestServer::WebSocketTestServer() : WebSocketTestServer(Options{}) {}

WebSocketTestServer::WebSocketTestServer(Options options) : impl_(std::make_shared<Impl>(options)) {
  // The first accept must be pending before the thread starts, or run() would find no work and
  // return at once.
  impl_->Accept();
  impl_->thread = std::thread([impl = impl_.get()] { impl->context.run(); });
}

// The cleanup is posted because sockets and timers belong to the IO thread. Once the acceptor and
// sockets are closed and the timers cancelled, their handlers finish, run() returns and the join
// completes.
WebSocketTestServer::~WebSocketTestServer() {
  asio::post(impl_->context, [impl = impl_.get()] {
    beast::error_code ec;
    impl->acceptor.close(ec);
    for (auto& c : impl->conns) c->Stop();
    for (auto& t : impl->delays)
      if (auto timer = t.lock()) timer->cancel();
    impl->conns.clear();
  });
  impl_->thread.join();
}

uint16_t WebSocketTestServer::port() const { return impl_->port; }

std::string WebSocketTestServer::url() const {
  return std::string(impl_->options.tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port()) + "/game";
}

// Affects requests answered from now on; a reply already waiting on a delay keeps the rule it was
// built with.
void WebSocketTestServer::SetRule(int32_t commandId, Rule rule) {
  std::lock_guard lock(impl_->mutex);
  impl_->rules[commandId] = std::move(rule);
}

void WebSocketTestServer::SetDefaultRule(Rule rule) {
  std::lock_guard lock(impl_->mutex);
  impl_->defaultRule = std::move(rule);
}

std::vector<RequestFrame> WebSocketTestServer::Requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::vector<WebSocketTestServer::Upgrade> WebSocketTestServer::Upgrades() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->upgrades;
}

std::vector<int> WebSocketTestServer::CloseCodes() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->closeCodes;
}

size_t WebSocketTestServer::malformedCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->malformed;
}

bool WebSocketTestServer::WaitForRequests(size_t n, std::chrono::milliseconds deadline) {
  return impl_->WaitFor(deadline, [&] { return impl_->requests.size() >= n; });
}

bool WebSocketTestServer::WaitForOpen(size_t n, std::chrono::milliseconds deadline) {
  return impl_->WaitFor(deadline, [&] { return impl_->opened >= n; });
}

bool WebSocketTestServer::WaitForClosed(size_t n, std::chrono::milliseconds deadline) {
  return impl_->WaitFor(deadline, [&] { return impl_->closed >= n; });
}

void WebSocketTestServer::Push(const ReplySpec& frame) { PushRaw(FramePeer::BuildReply(frame)); }

// Reaches the connections that are open when the IO thread gets to it. One still in its upgrade
// gets nothing, so wait with WaitForOpen first.
void WebSocketTestServer::PushRaw(std::vector<uint8_t> bytes) {
  impl_->Each([bytes](ConnBase& c) { c.Enqueue({bytes}); });
}

void WebSocketTestServer::PushText(std::string text) {
  impl_->Each([text](ConnBase& c) { c.Enqueue({std::vector<uint8_t>(text.begin(), text.end()), true}); });
}

}  // namespace velqo::test
