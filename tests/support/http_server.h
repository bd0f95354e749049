#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (ephemeral port) with scripted routes, for tests of every
// folder. Each connection serves one request and closes. Unknown routes answer 404. Responses can
// wait before they start and send their body in timed pieces. Requests are recorded.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace velqo::test {

class HttpServer {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  struct Request {
    std::string method;
    std::string target;  // as sent: path and query
    std::string path;
    std::string query;
    Headers headers;
    std::string body;
    // The first header of that name (case-insensitive), or "".
    std::string Header(std::string_view name) const;
  };

  struct Response {
    int status = 200;
    std::string reason;  // empty: the usual phrase of the status
    Headers headers;
    std::string body;
    int delayMs = 0;       // wait before the status line
    int chunkSize = 0;     // above 0: send the body in pieces of this size...
    int chunkDelayMs = 0;  // ...with this pause before each piece after the first
    static Response Text(std::string body, int status = 200);
    static Response Redirect(std::string location, int status = 302);
  };
  using Handler = std::function<Response(const Request&)>;

  HttpServer();  // listening when constructed
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by path.
  std::string url(std::string_view path = "/") const;

  // method "*" matches any method; a later route for the same method and path replaces one.
  void Route(std::string method, std::string path, Response response);
  void Route(std::string method, std::string path, Handler handler);

  std::vector<Request> requests() const;
  size_t RequestCount(std::string_view path) const;

  // Stops listening, ends open connections and joins the threads (also done by the destructor).
  void Stop();

  // A port on 127.0.0.1 where nothing listens (bound once, then closed).
  static uint16_t UnusedPort();

 private:
  void AcceptLoop();
  void Serve(int fd);
  Response Dispatch(const Request& request);
  bool Sleep(int ms);  // false when stopping

  int listenFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;

  mutable std::mutex mutex_;
  std::condition_variable stopCv_;
  std::map<std::pair<std::string, std::string>, Handler> routes_;
  std::vector<Request> requests_;
  std::vector<std::thread> workers_;
  std::vector<int> openFds_;
};

}  // namespace velqo::test
