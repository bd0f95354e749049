/*
 * Builds one web request through chained setters, sends it and reports the end to completion
 * listeners. Setters either store a value on the component or pass it to a request object that
 * request() makes on first need. Send copies mode, address and body into that object, starts it
 * and launches Watch, which waits, invokes the listeners and then destroys the scene object, the
 * component or nothing. The result getters read the same request object. The list of exempt
 * devices is shared by all components and guarded by a mutex.
 */
#include "net/http.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <stdexcept>

#include "core/game_local_db.h"
#include "engine/base/console.h"
#include "engine/base/scene_object.h"
#include "engine/base/utf.h"
#include "engine/platform/web.h"
#include "engine/scene/registry.h"
#include "luabind/call.h"

namespace {

std::mutex g_exemptMutex;
std::vector<std::string> g_exempt;

const engine::Registrar kRegister([] {
  engine::Register<Http>("Http")
      .Field("_mode", &Http::_mode)
      .Field("_url", &Http::_url)
      .Field("_destroyMode", &Http::_destroyMode)
      .Field("_dontDestroyOnCompleted", &Http::_dontDestroyOnCompleted)
      .Field("_contentType", &Http::_contentType);
});

std::string Lower(std::string s) {
  // The cast matters: tolower is undefined for negative values other than EOF, and a signed char
  // is negative from 0x80 up.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Only the text is lowered, so the prefix must be given in lower case.
bool StartsWithNoCase(const std::string& s, std::string_view prefix) {
  return s.size() >= prefix.size() && Lower(s.substr(0, prefix.size())) == prefix;
}

// Code points of UTF-8 text (malformed sequences as U+FFFD).
std::vector<char32_t> CodePoints(const std::string& text) {
  const std::u16string units = engine::Utf8ToUtf16(text);
  std::vector<char32_t> out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    // Joins a surrogate pair and steps over its second unit: D83D DE00 gives 0x10000 + 0xF400 +
    // 0x200 = 0x1F600.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    out.push_back(c);
  }
  return out;
}

}  // namespace

void Http::HttpEvent::AddListener(Listener listener) {
  // An empty std::function is dropped here because calling it in Invoke would throw.
  if (listener) listeners_.push_back(std::move(listener));
}

void Http::HttpEvent::RemoveListener(const Listener& listener) {
  if (!listener) return;
  // Searches from the back, so of a listener added twice the later entry goes and the earlier one
  // stays.
  for (size_t i = listeners_.size(); i-- > 0;)
    if (luabind::SameCallback(listeners_[i], listener)) {
      listeners_.erase(listeners_.begin() + std::ptrdiff_t(i));
      return;
    }
}

void Http::HttpEvent::Invoke(Http* http) {
  // Iterates over a copy, so a listener may add or remove listeners while it runs; the change
  // counts from the next Invoke.
  const auto snapshot = listeners_;
  for (const auto& l : snapshot) l(http);
}

Http* Http::Create() {
  Http* http = engine::SceneObject::Create("Http")->AddComponent<Http>();
  // The scene object was made just for this request, so it goes together with the component.
  http->_destroyMode = DestroyMode::SceneObject;
  return http;
}

Http* Http::Create(HttpMode mode, const std::string& url) {
  Http* http = Create();
  http->_mode = mode;
  http->_url = url;
  return http;
}

Http* Http::Create(engine::SceneObject* obj, HttpMode mode, const std::string& url) {
  if (!obj) throw std::invalid_argument("Http.Create: the scene object is none");
  Http* http = obj->AddComponent<Http>();
  http->_mode = mode;
  http->_url = url;
  // The scene object belongs to the caller, so only the component is removed after completion.
  http->_destroyMode = DestroyMode::OnlyComponent;
  return http;
}

engine::WebRequest& Http::request() {
  // The exemption is looked up once, when the request is made; a later change to the list does not
  // alter this request.
  if (!_req) {
    _req = std::make_shared<engine::WebRequest>("GET", "");
    const std::string device = GameLocalDB::INSTANCE()->GetValue("DeviceID");
    const auto exempt = TimeoutExemptDevices();
    if (std::find(exempt.begin(), exempt.end(), device) == exempt.end())
      _req->set_timeout(kDefaultTimeoutSeconds);
  }
  return *_req;
}

Http* Http::SetHeader(const std::string& key, const std::string& value) {
  request().SetRequestHeader(key, value);
  return this;
}

Http* Http::SetTimeOut(int seconds) {
  // request() applies the default time-out while creating the object, so the value set here
  // replaces it whatever the order of the setters.
  request().set_timeout(seconds);
  return this;
}

Http* Http::SetContentType(const std::string& type) {
  _contentType = type;
  request().SetRequestHeader("Content-Type", type);
  return this;
}

Http* Http::DontDestroyOnCompleted(bool keep) {
  _dontDestroyOnCompleted = keep;
  return this;
}

Http* Http::SetPostData(std::vector<uint8_t> data) {
  _postData = std::move(data);
  return this;
}

Http* Http::SetPostData(const std::string& text) {
  return SetPostData(std::vector<uint8_t>(text.begin(), text.end()));
}

Http* Http::SetPostData(const std::string& text, const std::string& encoding) {
  // Encode runs first, so an unknown encoding throws before an earlier body is replaced.
  return SetPostData(Encode(text, encoding));
}

Http* Http::SetFormData(const std::string& key, const std::string& value) {
  _form.emplace_back(key, value);
  return this;
}

Http* Http::Send() {
  // _sent is never cleared, so a component starts at most one request.
  if (_sent) {
    if (!_req->isDone()) {
      engine::Console::Error("http in progress!", this);
      return this;
    }
    throw std::logic_error("Http.Send: this request has completed; an Http component sends once");
  }
  engine::WebRequest& req = request();
  if (_mode == HttpMode::Post) {
    req.set_method("POST");
    // A POST without a body sends zero bytes. value_or copies, so _postData stays on the
    // component.
    req.SetUploadData(_postData.value_or(std::vector<uint8_t>()), _contentType);
  } else {
    req.set_method("GET");
  }
  req.set_url(WithScheme(_url));
  _sent = true;
  req.Send();
  StartRoutine(Watch());
  return this;
}

engine::Routine Http::Watch() {
  // The cast pointer is a second owner that lasts through the wait, so the request object outlives
  // a reset of _req.
  co_await std::static_pointer_cast<engine::WaitObject>(_req);
  _onCompleted.Invoke(this);
  // Read after the listeners have run, so a listener can still call DontDestroyOnCompleted(true)
  // to keep the component.
  if (_dontDestroyOnCompleted) co_return;
  if (_destroyMode == DestroyMode::SceneObject)
    engine::Destroy(sceneObject());
  else if (_destroyMode == DestroyMode::OnlyComponent)
    engine::Destroy(this);
}

Http* Http::Send(HttpMode mode, const std::string& url) {
  _mode = mode;
  _url = url;
  return Send();
}

Http* Http::Get(const std::string& url) { return Send(HttpMode::Get, url); }

Http* Http::Post(const std::string& url, std::vector<uint8_t> data) {
  SetPostData(std::move(data));
  return Send(HttpMode::Post, url);
}

Http* Http::Post(const std::string& url, const std::string& text) {
  SetPostData(text);
  return Send(HttpMode::Post, url);
}

Http* Http::Post(const std::string& url, const std::string& text, const std::string& encoding) {
  SetPostData(text, encoding);
  return Send(HttpMode::Post, url);
}

Http* Http::OnCompleted(Listener listener) {
  _onCompleted.AddListener(std::move(listener));
  return this;
}

Http* Http::OffCompleted(const Listener& listener) {
  _onCompleted.RemoveListener(listener);
  return this;
}

// Without a request, before the first use or after OnDestroy, these getters give zero, false or
// empty, so a false hasError alone does not mean success.
int64_t Http::responseCode() const { return _req ? _req->responseCode() : 0; }
bool Http::isDone() const { return _req && _req->isDone(); }
bool Http::hasError() const { return _req && _req->isNetworkError(); }
std::string Http::error() const { return _req ? _req->error() : std::string(); }
std::vector<uint8_t> Http::responseData() const { return _req ? _req->data() : std::vector<uint8_t>(); }
std::string Http::responseText() const { return _req ? _req->text() : std::string(); }

void Http::OnDestroy() {
  // Only a request under way is aborted. Resetting the event then releases whatever the callbacks
  // captured.
  if (_req && _sent && !_req->isDone()) _req->Abort();
  _req.reset();
  _onCompleted = HttpEvent();
}

void Http::SetTimeoutExemptDevices(std::vector<std::string> ids) {
  std::lock_guard lock(g_exemptMutex);
  g_exempt = std::move(ids);
}

std::vector<std::string> Http::TimeoutExemptDevices() {
  std::lock_guard lock(g_exemptMutex);
  return g_exempt;
}

std::string Http::WithScheme(const std::string& url) {
  if (StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://")) return url;
  return "http://" + url;
}

std::vector<uint8_t> Http::Encode(const std::string& text, const std::string& encoding) {
  const std::string name = Lower(encoding);
  std::vector<uint8_t> out;
  if (name == "utf-8") return std::vector<uint8_t>(text.begin(), text.end());
  if (name == "utf-16" || name == "utf-16le" || name == "utf-16be") {
    const bool big = name == "utf-16be";
    for (char16_t u : engine::Utf8ToUtf16(text)) {
      // U+20AC gives 20 AC in big-endian order and AC 20 in little-endian order.
      const uint8_t hi = uint8_t(u >> 8), lo = uint8_t(u);
      out.push_back(big ? hi : lo);
      out.push_back(big ? lo : hi);
    }
    return out;
  }
  if (name == "utf-32" || name == "utf-32le" || name == "utf-32be") {
    const bool big = name == "utf-32be";
    // U+1F600 shifts by 24, 16, 8, 0 for 00 01 F6 00 in big-endian order, and the other way round
    // for 00 F6 01 00.
    for (char32_t c : CodePoints(text))
      for (int i = 0; i < 4; ++i) out.push_back(uint8_t(c >> (8 * (big ? 3 - i : i))));
    return out;
  }
  if (name == "us-ascii" || name == "iso-8859-1") {
    const char32_t max = name == "us-ascii" ? 0x7F : 0xFF;
    // Works on code points, so a character outside the 16-bit range becomes one "?" and not two.
    // U+00E9 is kept as E9 in iso-8859-1 but becomes "?" in us-ascii.
    for (char32_t c : CodePoints(text)) out.push_back(c <= max ? uint8_t(c) : uint8_t('?'));
    return out;
  }
  throw std::invalid_argument("Http: unsupported encoding '" + encoding + "'");
}
