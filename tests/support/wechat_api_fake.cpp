/*
 * Answers the four WeChat login endpoints from a small state: the number of the last issued token
 * pair, an expired flag, the user's profile and a fault per path. Each request goes to Handle,
 * which applies the path's fault first and otherwise checks the query against that state. The code
 * exchange and the refresh issue the next pair, which the check and user info calls then require.
 * One mutex covers this state, so a test can change it while requests are being served.
 */
#include "support/wechat_api_fake.h"

#include <nlohmann/json.hpp>

namespace velqo::test {

using Json = nlohmann::ordered_json;

WeChatApiFake::WeChatApiFake(std::string appId, std::string appSecret, std::string code)
    : appId_(std::move(appId)), appSecret_(std::move(appSecret)), code_(std::move(code)) {
  // All four routes share Handle, and each lambda carries its own copy of the path to tell it
  // which endpoint was called.
  for (const char* path : {kToken, kCheck, kRefresh, kUserInfo})
    http_.Route("GET", path,
                [this, p = std::string(path)](const HttpServer::Request& r) { return Handle(p, r); });
}

std::string WeChatApiFake::baseUrl() const { return http_.url(""); }

// Lasts until a code exchange or a refresh issues a new pair. The refresh token keeps working
// meanwhile.
void WeChatApiFake::ExpireAccessToken() {
  std::lock_guard lock(mutex_);
  expired_ = true;
}

// Stays in force for later requests to the path until another call replaces it.
void WeChatApiFake::SetFault(std::string_view path, Fault fault) {
  std::lock_guard lock(mutex_);
  faults_[std::string(path)] = std::move(fault);
}

void WeChatApiFake::SetUser(std::string nickname, std::string headimgurl) {
  std::lock_guard lock(mutex_);
  nickname_ = std::move(nickname);
  headimgurl_ = std::move(headimgurl);
}

std::string WeChatApiFake::accessToken() const {
  std::lock_guard lock(mutex_);
  return "at-" + std::to_string(issued_);
}

std::string WeChatApiFake::refreshToken() const {
  std::lock_guard lock(mutex_);
  return "rt-" + std::to_string(issued_);
}

// Splits on '&' and then on the first '=', without percent-decoding: "a=1&b" gives a as "1" and b
// as an empty string, and "a=b=c" gives a as "b=c". A repeated name keeps its last value.
std::map<std::string, std::string> WeChatApiFake::Query(std::string_view query) {
  std::map<std::string, std::string> out;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const size_t eq = pair.find('=');
    out[std::string(pair.substr(0, eq))] =
        eq == std::string_view::npos ? "" : std::string(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

HttpServer::Response WeChatApiFake::Handle(const std::string& path, const HttpServer::Request& request) {
  std::lock_guard lock(mutex_);
  HttpServer::Response response;
  response.headers = {{"Content-Type", "application/json; encoding=utf-8"}};
  // The delay also applies when the normal answer follows. A status above 0 wins over rawBody and
  // sends an empty JSON object.
  if (auto f = faults_.find(path); f != faults_.end()) {
    response.delayMs = f->second.delayMs;
    if (f->second.status > 0) {
      response.status = f->second.status;
      response.body = "{}";
      return response;
    }
    if (f->second.rawBody) {
      response.body = *f->second.rawBody;
      return response;
    }
  }
  const auto q = Query(request.query);
  const auto get = [&q](const char* key) {
    auto it = q.find(key);
    return it == q.end() ? std::string() : it->second;
  };
  // Taken before tokens() raises the number, so these are the currently valid pair. After
  // refreshing with "rt-1" the pair is "at-2" and "rt-2", and both old tokens are rejected.
  const std::string access = "at-" + std::to_string(issued_), refresh = "rt-" + std::to_string(issued_);
  const auto tokens = [&] {
    ++issued_;
    expired_ = false;
    return Json{{"access_token", "at-" + std::to_string(issued_)},
                {"expires_in", 7200},
                {"refresh_token", "rt-" + std::to_string(issued_)},
                {"openid", kOpenId},
                {"scope", "snsapi_userinfo"}};
  };
  // Failures are told by errcode in the body; the response's status is left as it was.
  const auto error = [](int code, const char* msg) { return Json{{"errcode", code}, {"errmsg", msg}}; };
  Json body;
  if (path == kToken) {
    // The code is not used up, so it can be exchanged again, which replaces the earlier pair.
    const bool ok = get("appid") == appId_ && get("secret") == appSecret_ && get("code") == code_ &&
                    get("grant_type") == "authorization_code";
    body = ok ? tokens() : error(40029, "invalid code");
  } else if (path == kCheck) {
    const bool ok = issued_ > 0 && !expired_ && get("access_token") == access && get("openid") == kOpenId;
    body = ok ? error(0, "ok") : error(42001, "access_token expired");
  } else if (path == kRefresh) {
    // The expired flag is not looked at here, so a client can renew an expired access token. An
    // absent parameter reads as an empty string and fails the comparison.
    const bool ok = issued_ > 0 && get("appid") == appId_ && get("grant_type") == "refresh_token" &&
                    get("refresh_token") == refresh;
    body = ok ? tokens() : error(40030, "invalid refresh_token");
  } else {
    const bool ok = issued_ > 0 && !expired_ && get("access_token") == access && get("openid") == kOpenId;
    body = ok ? Json{{"openid", kOpenId},
                     {"nickname", nickname_},
                     {"sex", 1},
                     {"headimgurl", headimgurl_},
                     {"unionid", "u-1"}}
              : error(40001, "invalid credential");
  }
  response.body = body.dump();
  return response;
}

}  // namespace velqo::test
