#pragma once
// The WeChat open API's four web-login paths on a loopback HTTP server, for tests: an
// authorisation code becomes an access token, a refresh token and an open id; the check answers
// errcode 0 for the current access token; the refresh hands out a new access token; the user info
// answers for the current access token and open id. Faults and delays per path.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "support/http_server.h"

namespace velqo::test {

class WeChatApiFake {
 public:
  static constexpr const char* kToken = "/sns/oauth2/access_token";
  static constexpr const char* kCheck = "/sns/auth";
  static constexpr const char* kRefresh = "/sns/oauth2/refresh_token";
  static constexpr const char* kUserInfo = "/sns/userinfo";

  struct Fault {
    int status = 0;                        // above 0: this HTTP status
    std::optional<std::string> rawBody{};  // a 200 with this body as it stands
    int delayMs = 0;                       // wait before answering
  };

  WeChatApiFake(std::string appId = "wx-app-1", std::string appSecret = "wx-secret-7f3a",
                std::string code = "auth-code-55");

  // The base address the client is set up with ("http://127.0.0.1:<port>").
  std::string baseUrl() const;
  const std::string& appId() const { return appId_; }
  const std::string& appSecret() const { return appSecret_; }
  const std::string& code() const { return code_; }

  // The check answers errcode 42001 for the current token until the next refresh.
  void ExpireAccessToken();
  void SetFault(std::string_view path, Fault fault);
  void SetUser(std::string nickname, std::string headimgurl);

  static constexpr const char* kOpenId = "oWx-open-id-1";
  // The tokens handed out: access tokens "at-1", "at-2"... and refresh tokens "rt-1", "rt-2"...
  std::string accessToken() const;
  std::string refreshToken() const;

  HttpServer& http() { return http_; }

 private:
  HttpServer::Response Handle(const std::string& path, const HttpServer::Request& request);
  static std::map<std::string, std::string> Query(std::string_view query);

  HttpServer http_;
  std::string appId_, appSecret_, code_;
  mutable std::mutex mutex_;
  std::map<std::string, Fault, std::less<>> faults_;
  int issued_ = 0;
  bool expired_ = false;
  std::string nickname_ = "微信用户", headimgurl_ = "https://img.example/head.png";
};

}  // namespace velqo::test
