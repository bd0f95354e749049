/*
 * Serves scripted HTTP replies to tests over blocking sockets. One thread accepts connections and
 * hands each to a worker of its own, which reads a single request, has Dispatch record it and find
 * its route, then writes the reply, in timed pieces if asked. Routes, recorded requests, workers
 * and open descriptors share one mutex, which is released before a handler runs, so a handler can
 * read the records or add routes. Stopping sets a flag, then wakes threads blocked in poll through
 * a pipe, in socket calls through shutdown, and in timed waits through a condition variable.
 */
#include "support/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace velqo::test {

namespace {

// The sizes are compared first because this form of std::equal reads as many characters from b as
// a holds.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter because tolower is undefined for negative char values other than
           // EOF.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// Loops because send may take only part of the data: if 4 of 10 bytes go out, the next pass starts
// at byte 4 with 6 left.
bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // With MSG_NOSIGNAL, writing to a connection the client has closed returns an error instead of
    // raising SIGPIPE, which would end the test process.
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Returns a bound socket that does not listen yet and that the caller must close, or -1 with port
// left untouched.
int BindLoopback(uint16_t* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname then reads back into addr.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return -1;
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

std::string HttpServer::Request::Header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (EqualsNoCase(n, name)) return v;
  return {};
}

HttpServer::Response HttpServer::Response::Text(std::string body, int status) {
  Response r;
  r.status = status;
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", "text/plain");
  return r;
}

HttpServer::Response HttpServer::Response::Redirect(std::string location, int status) {
  Response r;
  r.status = status;
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

HttpServer::HttpServer() {
  listenFd_ = BindLoopback(&port_);
  if (listenFd_ < 0 || ::listen(listenFd_, 64) != 0 || ::pipe2(wakePipe_, O_CLOEXEC) != 0)
    throw std::runtime_error("HttpServer: cannot listen on 127.0.0.1");
  // Started last, because the loop polls listenFd_ and the read end of the pipe as soon as it
  // runs.
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

HttpServer::~HttpServer() { Stop(); }

std::string HttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void HttpServer::Route(std::string method, std::string path, Response response) {
  // The lambda keeps its own copy of the response and returns a fresh one for each request.
  Route(std::move(method), std::move(path), [response](const Request&) { return response; });
}

void HttpServer::Route(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[{std::move(method), std::move(path)}] = std::move(handler);
}

// Returns a copy, so the caller can walk it while workers go on recording.
std::vector<HttpServer::Request> HttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Compares the path without its query, so "/a?x=1" counts as "/a". Requests that got 404 count
// too, since Dispatch records before it looks for a route.
size_t HttpServer::RequestCount(std::string_view path) const {
  std::lock_guard lock(mutex_);
  return std::count_if(requests_.begin(), requests_.end(), [&](const Request& r) { return r.path == path; });
}

void HttpServer::Stop() {
  // Only the first call does the work, so the destructor can follow an explicit Stop without
  // closing descriptors twice.
  if (stopping_.exchange(true)) return;
  {
    // Sleep tests stopping_ under this lock, so a worker is either already waiting when the notify
    // comes or sees the flag set; without the lock the wake-up could fall between its test and its
    // wait.
    std::lock_guard lock(mutex_);
    stopCv_.notify_all();
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
  }
  if (wakePipe_[1] >= 0) (void)!::write(wakePipe_[1], "x", 1);
  // The accept thread must end first: after this join nothing adds to workers_, so the swap below
  // gets them all.
  if (acceptThread_.joinable()) acceptThread_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  // Joined without the lock, because a worker needs mutex_ at the end of Serve and would otherwise
  // never finish.
  for (auto& t : workers) t.join();
  if (listenFd_ >= 0) ::close(listenFd_);
  for (int& fd : wakePipe_)
    if (fd >= 0) ::close(fd);
  listenFd_ = wakePipe_[0] = wakePipe_[1] = -1;
}

// Returns 0 when the bind fails. The port is released, not reserved, once the socket closes.
uint16_t HttpServer::UnusedPort() {
  uint16_t port = 0;
  int fd = BindLoopback(&port);
  if (fd >= 0) ::close(fd);
  return port;
}

bool HttpServer::Sleep(int ms) {
  std::unique_lock lock(mutex_);
  // wait_for returns the predicate's value, false after a full wait, hence the negation. The lock
  // is released while waiting, so other workers carry on.
  return !stopCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
}

void HttpServer::AcceptLoop() {
  while (!stopping_) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (stopping_ || (fds[1].revents & POLLIN)) break;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // Tested again under the lock: Stop sets the flag before it walks openFds_, so a new
    // connection is either in the list for that walk or closed here.
    if (stopping_) {
      ::close(fd);
      break;
    }
    openFds_.push_back(fd);
    workers_.emplace_back([this, fd] { Serve(fd); });
  }
}

HttpServer::Response HttpServer::Dispatch(const Request& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    auto it = routes_.find({request.method, request.path});
    // An exact method wins over "*": with routes for GET and "*" on one path, a GET takes the
    // first and a POST the second.
    if (it == routes_.end()) it = routes_.find({"*", request.path});
    if (it != routes_.end()) handler = it->second;
  }
  if (!handler) return Response::Text("not found", 404);
  return handler(request);
}

void HttpServer::Serve(int fd) {
  std::string in;
  char buf[4096];
  size_t headerEnd = std::string::npos;
  // The header block may arrive split over several reads, so the search runs on everything
  // received so far. If the client closes before the blank line, nothing is recorded or answered.
  while ((headerEnd = in.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, static_cast<size_t>(n));
  }
  if (headerEnd != std::string::npos) {
    Request req;
    std::string_view head(in.data(), headerEnd);
    size_t lineEnd = head.find("\r\n");
    std::string_view requestLine = head.substr(0, lineEnd);
    // The target lies between the first and last space. With fewer than two spaces, method and
    // path stay empty.
    size_t sp1 = requestLine.find(' '), sp2 = requestLine.rfind(' ');
    if (sp1 != std::string_view::npos && sp2 > sp1) {
      req.method = std::string(requestLine.substr(0, sp1));
      req.target = std::string(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
      size_t q = req.target.find('?');
      req.path = req.target.substr(0, q);
      if (q != std::string::npos) req.query = req.target.substr(q + 1);
    }
    size_t pos = lineEnd == std::string_view::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
      size_t end = head.find("\r\n", pos);
      // The last header has no line break within head, which stops just before the blank line.
      if (end == std::string_view::npos) end = head.size();
      std::string_view line = head.substr(pos, end - pos);
      if (size_t colon = line.find(':'); colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        req.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
      }
      pos = end + 2;
    }
    size_t length = 0;
    if (std::string cl = req.Header("Content-Length"); !cl.empty()) length = std::stoul(cl);
    // The reads above may already have taken some of the body, so the loop below fetches only what
    // is still lacking.
    req.body = in.substr(headerEnd + 4);
    while (req.body.size() < length) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      req.body.append(buf, static_cast<size_t>(n));
    }
    // Drops bytes beyond Content-Length; without that header the body is empty. A body cut short
    // by the client stays short.
    req.body.resize(std::min(req.body.size(), length));

    Response res = Dispatch(req);
    if (res.delayMs <= 0 || Sleep(res.delayMs)) {
      std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " +
                        (res.reason.empty() ? Reason(res.status) : res.reason) + "\r\n";
      for (const auto& [n, v] : res.headers) out += n + ": " + v + "\r\n";
      out += "Content-Length: " + std::to_string(res.body.size()) + "\r\nConnection: close\r\n\r\n";
      bool ok = SendAll(fd, out.data(), out.size());
      // A HEAD reply still states the length of the body it leaves out.
      if (ok && req.method != "HEAD") {
        // A 10-byte body with chunkSize 4 goes out as 4, 4 and 2 bytes, with the pause before the
        // second and third. Without a chunk size the body is one piece; an empty body never enters
        // the loop.
        const size_t piece = res.chunkSize > 0 ? static_cast<size_t>(res.chunkSize) : res.body.size();
        for (size_t off = 0; ok && off < res.body.size(); off += piece) {
          if (off > 0 && res.chunkDelayMs > 0 && !Sleep(res.chunkDelayMs)) break;
          ok = SendAll(fd, res.body.data() + off, std::min(piece, res.body.size() - off));
        }
      }
    }
  }
  // Removal and close happen under one lock, so Stop cannot shut down a descriptor number that has
  // been closed and reused.
  std::lock_guard lock(mutex_);
  std::erase(openFds_, fd);
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

}  // namespace velqo::test
