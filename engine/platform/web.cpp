/*
 * Runs HTTP, HTTPS and file transfers through libcurl without blocking the caller. A request
 * collects its method, headers and body; Send turns them into an easy handle and gives the request
 * to the runtime's service, which shares ownership of it while the transfer is active. In each
 * input phase the service moves the transfers on, libcurl's callbacks fill in headers, body and
 * byte counts, and finished transfers are sorted into a result and completed. The escaping helpers
 * at the end also serve form bodies.
 */
#include "engine/platform/web.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/content/texture.h"

namespace engine {

namespace {

CURL* Easy(void* p) { return static_cast<CURL*>(p); }
CURLM* Multi(void* p) { return static_cast<CURLM*>(p); }

// Both Send and the service constructor call this, since libcurl's process-wide setup must come
// before other use of it; the once flag lets either come first.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The casts are needed because std::tolower is undefined for negative values, which bytes above
// 127 are where char is signed. The size check comes first so that std::equal cannot read past the
// end of b.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Appends one chunk; a body usually arrives in several. libcurl treats any return value other than
// the byte count it passed as a write error and ends the transfer.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::vector<uint8_t>*>(user);
  body->insert(body->end(), data, data + size * count);
  return size * count;
}

}  // namespace

// ---- requests ----

size_t WebRequest::OnHeader(char* data, size_t size, size_t count, void* user) {
  // Receives one header line per call. "Content-Type: text/html\r\n" becomes the pair
  // "Content-Type", "text/html". The split is at the first colon, so a URL in the value keeps its
  // own colons. The blank line that ends the headers has no colon and is skipped.
  auto* r = static_cast<WebRequest*>(user);
  std::string_view line = Trim(std::string_view(data, size * count));
  if (line.starts_with("HTTP/")) {
    // A new response (after a 100 Continue, for one): start over.
    r->statusLine_ = std::string(line);
    r->responseHeaders_.clear();
  } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
    r->responseHeaders_.emplace_back(std::string(Trim(line.substr(0, colon))),
                                     std::string(Trim(line.substr(colon + 1))));
  }
  return size * count;
}

WebRequest::WebRequest(std::string method, std::string url)
    : method_(std::move(method)), url_(std::move(url)) {}

// The easy handle goes first because it still refers to the header list.
WebRequest::~WebRequest() {
  if (easy_) curl_easy_cleanup(Easy(easy_));
  if (headerList_) curl_slist_free_all(static_cast<curl_slist*>(headerList_));
}

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
  return std::make_shared<WebRequest>("GET", std::move(url));
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, std::string body, std::string contentType) {
  auto r = std::make_shared<WebRequest>("POST", std::move(url));
  r->SetUploadData(std::vector<uint8_t>(body.begin(), body.end()), std::move(contentType));
  return r;
}

// Fields {"a", "1 2"} and {"b", "x&y"} give "a=1+2&b=x%26y". Every field adds at least "=", so a
// non-empty body means that a separator is due, even after a field with an empty name and value.
std::shared_ptr<WebRequest> WebRequest::PostForm(std::string url, const std::vector<Header>& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    body += EscapeURL(name) + "=" + EscapeURL(value);
  }
  return Post(std::move(url), std::move(body));
}

std::shared_ptr<WebRequest> WebRequest::GetTexture(std::string url) {
  auto r = Get(std::move(url));
  r->wantsTexture_ = true;
  return r;
}

// A name already present, in any letter case, gets the new value and keeps its place and first
// spelling, so no header set here goes out twice.
void WebRequest::SetRequestHeader(std::string name, std::string value) {
  for (auto& h : requestHeaders_)
    if (EqualsNoCase(h.first, name)) {
      h.second = std::move(value);
      return;
    }
  requestHeaders_.emplace_back(std::move(name), std::move(value));
}

void WebRequest::SetUploadData(std::vector<uint8_t> data, std::string contentType) {
  upload_ = std::move(data);
  uploadType_ = std::move(contentType);
  hasUpload_ = true;
}

// Returns the first match. A missing header and one with an empty value both give an empty string;
// repeated headers can only be told apart through responseHeaders().
std::string WebRequest::GetResponseHeader(std::string_view name) const {
  for (const auto& h : responseHeaders_)
    if (EqualsNoCase(h.first, name)) return h.second;
  return {};
}

// With 25 of 100 bytes received this gives 0.25. A finished request reports 1 even if it failed or
// its length was never known.
float WebRequest::downloadProgress() const {
  if (isDone()) return 1.f;
  if (dlTotal_ <= 0) return 0.f;
  return std::clamp(static_cast<float>(dlNow_) / static_cast<float>(dlTotal_), 0.f, 1.f);
}

float WebRequest::uploadProgress() const {
  if (isDone()) return 1.f;
  if (ulTotal_ <= 0) return 0.f;
  return std::clamp(static_cast<float>(ulNow_) / static_cast<float>(ulTotal_), 0.f, 1.f);
}

// The request must already be owned by a shared_ptr, or shared_from_this throws. If no handle can
// be made, the request completes as a connection error before Send returns.
std::shared_ptr<WebRequest> WebRequest::Send() {
  auto self = shared_from_this();
  if (sent_) return self;
  sent_ = true;
  GlobalInit();
  CURL* easy = curl_easy_init();
  if (!easy) {
    Finish(Result::ConnectionError, "Cannot start the request");
    return self;
  }
  easy_ = easy;
  // libcurl writes into this buffer until the transfer ends, so it must not be resized while the
  // handle is in use.
  errorBuf_.assign(CURL_ERROR_SIZE + 1, '\0');
  curl_easy_setopt(easy, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,file");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuf_.data());
  // Pump reads this pointer back to find the request that a finished handle belongs to.
  curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body_);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(
      easy, CURLOPT_XFERINFOFUNCTION,
      +[](void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
        auto* r = static_cast<WebRequest*>(user);
        r->dlTotal_ = dlTotal;
        r->dlNow_ = dlNow;
        r->ulTotal_ = ulTotal;
        r->ulNow_ = ulNow;
        // Any other value would make libcurl abort the transfer.
        return 0;
      });
  if (timeout_ > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT, static_cast<long>(timeout_));

  if (method_ == "POST") {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
  } else if (method_ == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (method_ != "GET") {
    // Only the verb changes here; a body for PUT, say, is still supplied by the post fields below.
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method_.c_str());
  }
  // A POST without a body still sets an explicit empty one, because with null post fields libcurl
  // would ask its read callback for data. The size is given separately, so the body may hold zero
  // bytes. libcurl does not copy the data: upload_ must stay as it is during the transfer.
  if (hasUpload_ || method_ == "POST") {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(upload_.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                     upload_.empty() ? "" : reinterpret_cast<const char*>(upload_.data()));
  }
  curl_slist* list = nullptr;
  bool hasType = false;
  for (const auto& [name, value] : requestHeaders_) {
    if (EqualsNoCase(name, "Content-Type")) hasType = true;
    list = curl_slist_append(list, (name + ": " + value).c_str());
  }
  // A Content-Type set by the caller wins over the one given with the upload.
  if (hasUpload_ && !hasType && !uploadType_.empty())
    list = curl_slist_append(list, ("Content-Type: " + uploadType_).c_str());
  list = curl_slist_append(list, "Expect:");  // no 100-continue round trip
  // libcurl does not copy the list, so it is kept until the destructor.
  headerList_ = list;
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

  WebService::Get().Start(self);
  return self;
}

// The local owner keeps the request alive when Remove drops the service's share. A request aborted
// before Send is marked as sent too, so a later Send does not start it.
void WebRequest::Abort() {
  if (isDone()) return;
  auto self = shared_from_this();
  if (sent_) WebService::Get().Remove(this);
  sent_ = true;
  Finish(Result::ConnectionError, "Request aborted");
}

// Sorts a finished transfer into a result: transport errors first, then statuses of 400 or more,
// then image decoding. Other statuses count as success, including an unfollowed 302 and the 0 of a
// file address.
void WebRequest::FinishTransfer(int code, const char* errorBuffer) {
  long status = 0;
  curl_easy_getinfo(Easy(easy_), CURLINFO_RESPONSE_CODE, &status);
  responseCode_ = status;
  const CURLcode c = static_cast<CURLcode>(code);
  if (c != CURLE_OK) {
    std::string text;
    switch (c) {
      case CURLE_OPERATION_TIMEDOUT:
        text = "Request timeout";
        break;
      case CURLE_COULDNT_CONNECT:
        text = "Cannot connect to destination host";
        break;
      case CURLE_COULDNT_RESOLVE_HOST:
        text = "Cannot resolve destination host";
        break;
      default:
        text = curl_easy_strerror(c);
        if (errorBuffer && *errorBuffer) text += std::string(": ") + errorBuffer;
    }
    Finish(Result::ConnectionError, std::move(text));
    return;
  }
  if (status >= 400) {
    // The server's own status line is preferred; without one, a status of 404 reads "HTTP/1.1
    // 404".
    Finish(Result::ProtocolError, statusLine_.empty() ? "HTTP/1.1 " + std::to_string(status) : statusLine_);
    return;
  }
  if (wantsTexture_) {
    auto img = image_codec::Decode(body_);
    if (!img) {
      Finish(Result::DataProcessingError, "Cannot decode the image");
      return;
    }
    auto* tex = AssetStore::Get().Adopt(std::make_unique<Texture2D>(std::move(*img)));
    tex->set_name(url_);
    texture_ = tex;
  }
  Finish(Result::Success, {});
}

// The result and error are stored before Complete, so that whatever runs on completion can read
// them.
void WebRequest::Finish(Result result, std::string error) {
  result_ = result;
  error_ = std::move(error);
  Complete();
}

// ---- service ----

WebService::WebService() {
  GlobalInit();
  multi_ = curl_multi_init();
  hook_ = Runtime::Get().AddPhaseHook(Phase::Input, [this] { Pump(); });
}

// Each easy handle must leave the multi handle before that is cleaned up. Requests still running
// are released here without being completed.
WebService::~WebService() {
  for (auto& r : active_) curl_multi_remove_handle(Multi(multi_), Easy(r->easy_));
  active_.clear();
  curl_multi_cleanup(Multi(multi_));
  if (Runtime* rt = Runtime::TryGet()) rt->RemovePhaseHook(hook_);
}

WebService& WebService::Get() { return Runtime::Get().Service<WebService>(); }

// Only registers the transfer; data moves when Pump next runs.
void WebService::Start(std::shared_ptr<WebRequest> request) {
  curl_multi_add_handle(Multi(multi_), Easy(request->easy_));
  active_.push_back(std::move(request));
}

// Does nothing for a request that is not in the list, such as one that has already finished.
void WebService::Remove(WebRequest* request) {
  auto it = std::find_if(active_.begin(), active_.end(), [&](auto& p) { return p.get() == request; });
  if (it == active_.end()) return;
  curl_multi_remove_handle(Multi(multi_), Easy(request->easy_));
  active_.erase(it);
}

void WebService::Pump() {
  if (active_.empty()) return;
  int running = 0;
  curl_multi_perform(Multi(multi_), &running);
  // Holds a shared owner of each finished request, so it outlives its removal from active_ until
  // its completion has run.
  std::vector<std::pair<std::shared_ptr<WebRequest>, CURLcode>> finished;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(Multi(multi_), &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    WebRequest* raw = nullptr;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
    auto it = std::find_if(active_.begin(), active_.end(), [&](auto& p) { return p.get() == raw; });
    if (it == active_.end()) continue;
    // The result code is copied before the handle is removed, because removal invalidates msg.
    finished.emplace_back(*it, msg->data.result);
    curl_multi_remove_handle(Multi(multi_), msg->easy_handle);
    active_.erase(it);
  }
  for (auto& r : active_) r->SetProgress(r->downloadProgress());
  // Completion callbacks may send new requests; the list is settled before they run.
  for (auto& [req, code] : finished) req->FinishTransfer(code, req->errorBuf_.data());
}

// Only waits: Pump must run afterwards to move data. The early return matters because
// curl_multi_poll sleeps for the whole time even when it has nothing to watch.
void WebService::Wait(int ms) {
  if (active_.empty()) return;
  curl_multi_poll(Multi(multi_), nullptr, 0, ms, nullptr);
}

// ---- escaping ----

std::string EscapeURL(std::string_view text) {
  static constexpr std::string_view kReserved = "@&;:<>=?\"'/\\!#%+$,{}|^[]`";
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  // Bytes are taken as unsigned so that UTF-8 bytes compare above 126 and index hex correctly. "a
  // b&c" becomes "a+b%26c", and the two bytes C3 A9 become "%c3%a9". Since "%" and "+" are escaped
  // as well, UnEscapeURL restores the text.
  for (unsigned char c : text) {
    if (c == ' ') {
      out += '+';
    } else if (c < 32 || c > 126 || kReserved.find(static_cast<char>(c)) != std::string_view::npos) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Malformed escapes pass through unchanged: "100%" and "%zz" come back as they are.
std::string UnEscapeURL(std::string_view text) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && nibble(text[i + 1]) >= 0 && nibble(text[i + 2]) >= 0) {
      // For "%41" this is 4 << 4 | 1 = 0x41, the letter A; the loop then skips both digits.
      out += static_cast<char>(nibble(text[i + 1]) << 4 | nibble(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace engine
