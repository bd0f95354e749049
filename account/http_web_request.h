#pragma once
// A small request component of the iOS login bridge: one request per scene object, retried with a
// growing time-out, its object destroyed 2 s after the callback.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/base/component.h"
#include "engine/base/routine.h"
#include "engine/platform/web.h"

namespace VQ::AccountSystem::Account {

class HttpWebRequest : public engine::Component {
 public:
  using Action = std::function<void(HttpWebRequest&)>;
  using Header = std::map<std::string, std::string>;

  // Seconds of the first attempt and the growth of each further one.
  static inline float timeout = 3;
  static inline float timeoutAdd = 1;

  // A GET.
  static engine::Routine Request(const std::string& url, Action success, Action failed, int repeatTimes);
  // A POST of data's UTF-8 bytes, or a GET when data is empty.
  static engine::Routine RequestWithData(const std::string& url, const std::string& data, Action success,
                                         Action failed, int repeatTimes);
  // A POST of data with these headers.
  static engine::Routine RequestWithDataHeader(const std::string& url, const std::string& data, Header header,
                                               Action success, Action failed, int repeatTimes);

  // The object's name: "HttpWebRequest:" and the address without its query (which may carry
  // secrets).
  static std::string ObjectName(const std::string& url);

  std::string text;
  std::string error;
  std::string url;
  std::string data;
  std::optional<Header> header;
  Action successAction;
  Action failedAction;
  int remainTimes = 0;
  double requestStartTime = 0;
  float timeoutCurrent = 5;

 protected:
  void OnAppPause(bool paused) override;

 private:
  static engine::Routine Start(const std::string& url, const std::string& data, std::optional<Header> header,
                               Action success, Action failed, int repeatTimes);
  engine::Routine Attempt();
  void Finish(bool ok);
  std::shared_ptr<engine::WebRequest> _request;
};

}  // namespace VQ::AccountSystem::Account
