/*
 * Runs one HTTP request as a component on its own scene object, which carries the settings, the
 * result and the callbacks. The public entry points all go through Start, which fills the
 * component and launches Attempt; that routine polls once a frame until the request is done or its
 * time is up. A timeout leads to another attempt with a longer limit while any remain, whereas a
 * finished request, even one with an error, goes to Finish and is not repeated. The callbacks
 * receive the component itself, so its object is destroyed after they have run.
 */
#include "account/http_web_request.h"

#include <cctype>
#include <string_view>

#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/scene/registry.h"

namespace VQ::AccountSystem::Account {

namespace {

const engine::Registrar kRegister([] {
  engine::Register<HttpWebRequest>("VQ.AccountSystem.Account.HttpWebRequest")
      .Field("text", &HttpWebRequest::text)
      .Field("error", &HttpWebRequest::error)
      .Field("url", &HttpWebRequest::url)
      .Field("data", &HttpWebRequest::data)
      .Field("remainTimes", &HttpWebRequest::remainTimes)
      .Field("timeoutCurrent", &HttpWebRequest::timeoutCurrent);
});

// Ignores case, so "Content-Type" matches too. The cast to unsigned char is needed because
// std::tolower is undefined for negative values.
bool IsContentType(const std::string& name) {
  static constexpr std::string_view kName = "content-type";
  if (name.size() != kName.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != kName[i]) return false;
  return true;
}

double RealNow() { return engine::Runtime::Get().realtimeSinceStartup(); }

}  // namespace

// Leaves the query out of the object's name: "a/b?x=1" gives "HttpWebRequest:a/b". Without a '?'
// the whole url is used.
std::string HttpWebRequest::ObjectName(const std::string& url) {
  return "HttpWebRequest:" + url.substr(0, url.find('?'));
}

engine::Routine HttpWebRequest::Request(const std::string& url, Action success, Action failed,
                                        int repeatTimes) {
  return Start(url, "", std::nullopt, std::move(success), std::move(failed), repeatTimes);
}

engine::Routine HttpWebRequest::RequestWithData(const std::string& url, const std::string& data,
                                                Action success, Action failed, int repeatTimes) {
  return Start(url, data, std::nullopt, std::move(success), std::move(failed), repeatTimes);
}

engine::Routine HttpWebRequest::RequestWithDataHeader(const std::string& url, const std::string& data,
                                                      Header header, Action success, Action failed,
                                                      int repeatTimes) {
  return Start(url, data, std::move(header), std::move(success), std::move(failed), repeatTimes);
}

engine::Routine HttpWebRequest::Start(const std::string& url, const std::string& data,
                                      std::optional<Header> header, Action success, Action failed,
                                      int repeatTimes) {
  engine::SceneObject* obj = engine::SceneObject::Create(ObjectName(url));
  auto* r = obj->AddComponent<HttpWebRequest>();
  r->url = url;
  r->data = data;
  r->header = std::move(header);
  r->successAction = std::move(success);
  r->failedAction = std::move(failed);
  // The first attempt is already counted: 3 leaves two repeats after it. With 0 or less one
  // attempt is still made.
  r->remainTimes = repeatTimes - 1;
  r->timeoutCurrent = timeout;
  r->requestStartTime = RealNow();
  return r->StartRoutine(r->Attempt());
}

engine::Routine HttpWebRequest::Attempt() {
  // A given header is tested before the data, so such a request is a POST even when the data is
  // empty.
  if (header) {
    // A given content type replaces the default one rather than going out beside it.
    std::string type = "application/x-www-form-urlencoded";
    for (const auto& [name, value] : *header)
      if (IsContentType(name)) type = value;
    _request = engine::WebRequest::Post(url, data, type);
    for (const auto& [name, value] : *header)
      if (!IsContentType(name)) _request->SetRequestHeader(name, value);
  } else if (data.empty()) {
    _request = engine::WebRequest::Get(url);
  } else {
    // std::string holds the text's UTF-8 bytes as they are.
    _request = engine::WebRequest::Post(url, data, "application/x-www-form-urlencoded");
  }
  _request->Send();
  while (!_request->isDone() && RealNow() - requestStartTime < timeoutCurrent) co_await engine::NextFrame{};
  // Tested again after the loop, so a reply that arrives just as the time runs out still counts.
  if (_request->isDone()) {
    Finish(_request->error().empty());
    co_return;
  }
  if (remainTimes > 0) {
    --remainTimes;
    // The limit grows by timeoutAdd with each repeat, and the clock restarts so that the new
    // attempt gets its full time.
    timeoutCurrent += timeoutAdd;
    requestStartTime = RealNow();
    // Aborted before the next attempt starts, because that attempt puts its own request into
    // _request.
    _request->Abort();
    // The repeat is a separate routine: the one handed to the caller ends here, and the outcome is
    // told through the callbacks.
    StartRoutine(Attempt());
    co_return;
  }
  error = "Timeout Response";
  _request->Abort();
  _request.reset();
  // The callback is called through a local copy, which stays valid even if the callback changes
  // the member.
  if (auto action = failedAction) action(*this);
  engine::Destroy(sceneObject(), 2);
}

void HttpWebRequest::Finish(bool ok) {
  if (ok)
    text = _request->text();
  else
    error = _request->error();
  // The request is released only after its text or error has been copied into the component, where
  // the callback reads it.
  _request.reset();
  if (ok) {
    if (auto action = successAction) action(*this);
  } else if (auto action = failedAction) {
    action(*this);
  }
  engine::Destroy(sceneObject(), 2);
}

void HttpWebRequest::OnAppPause(bool paused) {
  // Every return from a pause grants one more repeat.
  if (!paused) ++remainTimes;
}

}  // namespace VQ::AccountSystem::Account
