#pragma once
// Web requests on libcurl. A sent request is pumped once per frame (input phase) by the runtime's
// WebService and completes on the main thread: it is an AsyncOperation (progress is the download
// progress; completion callbacks receive the request as the operation). Redirects are never followed:
// a 302 completes as 302. Only http, https and file addresses are served.
//
//   auto req = engine::WebRequest::Get("http://127.0.0.1:8080/v");
//   req->SetRequestHeader("X-Id", "7");
//   req->set_timeout(5);
//   req->Send();
//   co_await req;  // later frames
//   if (req->result() == engine::WebRequest::Result::Success) use(req->text());
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/object.h"
#include "engine/base/operation.h"

namespace engine {

class Texture2D;

class WebRequest : public AsyncOperation, public std::enable_shared_from_this<WebRequest> {
 public:
  enum class Result { InProgress, Success, ConnectionError, ProtocolError, DataProcessingError };
  using Header = std::pair<std::string, std::string>;

  static std::shared_ptr<WebRequest> Get(std::string url);
  // A raw body with its content type.
  static std::shared_ptr<WebRequest> Post(std::string url, std::string body,
                                          std::string contentType = "application/x-www-form-urlencoded");
  // Form fields, URL-escaped and joined as name=value&...
  static std::shared_ptr<WebRequest> PostForm(std::string url, const std::vector<Header>& fields);
  // A GET whose body is decoded (PNG or JPEG) into a texture when it completes.
  static std::shared_ptr<WebRequest> GetTexture(std::string url);

  // Any method; own it through std::make_shared (Send needs the shared owner).
  WebRequest(std::string method, std::string url);
  ~WebRequest() override;

  const std::string& url() const { return url_; }
  const std::string& method() const { return method_; }
  // Before Send; later changes do nothing.
  void set_url(std::string url) {
    if (!sent_) url_ = std::move(url);
  }
  void set_method(std::string method) {
    if (!sent_) method_ = std::move(method);
  }
  void SetRequestHeader(std::string name, std::string value);
  const std::vector<Header>& requestHeaders() const { return requestHeaders_; }
  // A raw upload body; the content type goes out as the Content-Type header.
  void SetUploadData(std::vector<uint8_t> data, std::string contentType);
  // Whole seconds for the whole transfer; 0 (the default) waits for ever.
  int timeout() const { return timeout_; }
  void set_timeout(int seconds) { timeout_ = seconds < 0 ? 0 : seconds; }

  // Starts the transfer once; later calls do nothing. Returns this request.
  std::shared_ptr<WebRequest> Send();
  // Ends a running transfer as a connection error "Request aborted".
  void Abort();

  bool isSent() const { return sent_; }
  Result result() const { return result_; }
  // Transport failures: no connection, time-out, abort.
  bool isNetworkError() const { return result_ == Result::ConnectionError; }
  // A status of 400 or more.
  bool isHttpError() const { return result_ == Result::ProtocolError; }
  // Empty on success; otherwise what went wrong ("HTTP/1.1 404 Not Found", "Request timeout"...).
  const std::string& error() const { return error_; }
  // 0 until a status line arrives (and for file addresses).
  long responseCode() const { return responseCode_; }
  // 0 to 1; 0 while the length is unknown, 1 once done.
  float downloadProgress() const;
  float uploadProgress() const;
  uint64_t downloadedBytes() const { return body_.size(); }

  const std::vector<uint8_t>& data() const { return body_; }
  std::string text() const { return std::string(body_.begin(), body_.end()); }
  // The last response's headers in arrival order; names compare without case.
  const std::vector<Header>& responseHeaders() const { return responseHeaders_; }
  std::string GetResponseHeader(std::string_view name) const;
  // Texture requests: the decoded texture, or none (undecodable bodies complete as a
  // data-processing error).
  Texture2D* texture() const { return texture_.get(); }

 private:
  friend class WebService;
  void Finish(Result result, std::string error);
  void FinishTransfer(int curlCode, const char* errorBuffer);
  static size_t OnHeader(char* data, size_t size, size_t count, void* user);

  std::string method_;
  std::string url_;
  std::vector<Header> requestHeaders_;
  std::vector<uint8_t> upload_;
  std::string uploadType_;
  bool hasUpload_ = false;
  bool wantsTexture_ = false;
  int timeout_ = 0;

  bool sent_ = false;
  Result result_ = Result::InProgress;
  std::string error_;
  long responseCode_ = 0;
  std::string statusLine_;
  std::vector<Header> responseHeaders_;
  std::vector<uint8_t> body_;
  int64_t dlTotal_ = 0, dlNow_ = 0, ulTotal_ = 0, ulNow_ = 0;
  Ref<Texture2D> texture_;

  void* easy_ = nullptr;        // CURL*
  void* headerList_ = nullptr;  // curl_slist*
  std::vector<char> errorBuf_;
};

// The runtime's transfer pump (libcurl multi interface).
class WebService {
 public:
  WebService();
  ~WebService();
  WebService(const WebService&) = delete;
  WebService& operator=(const WebService&) = delete;

  // Moves every running transfer on and completes the finished ones; the frame's input phase
  // calls it.
  void Pump();
  // Blocks up to ms until a running transfer has socket activity (for idle loops and tests).
  void Wait(int ms);
  size_t activeCount() const { return active_.size(); }

  static WebService& Get();

 private:
  friend class WebRequest;
  void Start(std::shared_ptr<WebRequest> request);
  void Remove(WebRequest* request);

  void* multi_ = nullptr;  // CURLM*
  std::vector<std::shared_ptr<WebRequest>> active_;
  int hook_ = 0;
};

// URL escaping of UTF-8 text: a space becomes "+"; bytes below 32 or above 126 and the characters
// @ & ; : < > = ? " ' / \ ! # % + $ , { } | ^ [ ] ` become "%" and two lower-case hexadecimal digits.
std::string EscapeURL(std::string_view text);
// "+" becomes a space and each "%" with two hexadecimal digits its byte; other text is kept.
std::string UnEscapeURL(std::string_view text);

}  // namespace engine
