#pragma once
// Http: a component through which scripts make one GET or POST with a chained set-up, on the
// engine's web request. The completion listeners run on the main thread from a staged routine
// on the component; then the component destroys itself, its scene object or nothing, as its
// destroy mode says.
//
//   Http::Create(Http::HttpMode::Post, "https://h/x")
//       ->SetContentType("application/json")->SetPostData("{}")->OnCompleted(fn)->Send();
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/component.h"
#include "engine/base/routine.h"

namespace engine {
class SceneObject;
class WebRequest;
}  // namespace engine

class Http : public engine::Component {
 public:
  enum class HttpMode : int32_t { Get = 0, Post = 1 };
  enum class DestroyMode : int32_t { DoNot = 0, SceneObject = 1, OnlyComponent = 2 };
  using Listener = std::function<void(Http*)>;

  // Completion listeners; a removal finds a script function by identity.
  class HttpEvent {
   public:
    void AddListener(Listener listener);
    void RemoveListener(const Listener& listener);
    void Invoke(Http* http);
    size_t listenerCount() const { return listeners_.size(); }

   private:
    std::vector<Listener> listeners_;
  };

  static constexpr const char* UTF8 = "utf-8";
  // The request's time-out unless the device is exempt.
  static constexpr int kDefaultTimeoutSeconds = 5;

  static Http* Create();
  static Http* Create(HttpMode mode, const std::string& url);
  static Http* Create(engine::SceneObject* obj, HttpMode mode, const std::string& url);

  Http* SetHeader(const std::string& key, const std::string& value);
  Http* SetTimeOut(int seconds);
  Http* SetContentType(const std::string& type);
  Http* DontDestroyOnCompleted(bool keep);
  Http* SetPostData(std::vector<uint8_t> data);
  Http* SetPostData(const std::string& text);
  // Throws std::invalid_argument for an encoding it does not know.
  Http* SetPostData(const std::string& text, const std::string& encoding);
  // Fills the form, which no request sends.
  Http* SetFormData(const std::string& key, const std::string& value);

  // Logs "http in progress!" while a send runs; throws std::logic_error after completion.
  Http* Send();
  Http* Send(HttpMode mode, const std::string& url);
  Http* Get(const std::string& url);
  Http* Post(const std::string& url, std::vector<uint8_t> data);
  Http* Post(const std::string& url, const std::string& text);
  Http* Post(const std::string& url, const std::string& text, const std::string& encoding);

  Http* OnCompleted(Listener listener);
  Http* OffCompleted(const Listener& listener);

  int64_t responseCode() const;
  bool isDone() const;
  bool hasError() const;
  std::string error() const;
  std::vector<uint8_t> responseData() const;
  std::string responseText() const;

  // Configuration: device ids (the local store's "DeviceID") whose requests have no default
  // time-out. Empty unless the application sets it.
  static void SetTimeoutExemptDevices(std::vector<std::string> ids);
  static std::vector<std::string> TimeoutExemptDevices();

  // The text in the encoding with that standard name (ignoring case, no byte-order mark):
  // "utf-8", "utf-16" (little-endian), "utf-16le", "utf-16be", "utf-32" (little-endian),
  // "utf-32le", "utf-32be", "us-ascii", "iso-8859-1". Characters an 8-bit encoding cannot hold
  // become "?". Throws std::invalid_argument for any other name.
  static std::vector<uint8_t> Encode(const std::string& text, const std::string& encoding);

  // The address as sent: the http scheme put in front unless it has http or https (any case).
  static std::string WithScheme(const std::string& url);

  // The engine's request (made on first use); tests read its settings.
  engine::WebRequest& request();

  // Stored fields.
  HttpMode _mode = HttpMode::Get;
  std::string _url;
  DestroyMode _destroyMode = DestroyMode::DoNot;
  bool _dontDestroyOnCompleted = false;
  std::string _contentType;

  std::vector<std::pair<std::string, std::string>> _form;
  std::optional<std::vector<uint8_t>> _postData;

 protected:
  void OnDestroy() override;

 private:
  engine::Routine Watch();
  HttpEvent _onCompleted;
  std::shared_ptr<engine::WebRequest> _req;
  bool _sent = false;
};
