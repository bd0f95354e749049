/*
 * Carries the WeChat login on iOS over HTTP once a message delivers a code, and turns Apple
 * sign-in results into the same user JSON. The path is code, tokens, token check, a refresh if the
 * check reports an error, then user info, each request started from the reply to the one before.
 * Tokens and callbacks are static, while the steps that call on the component hold a reference and
 * go no further if it is gone. QQ and share messages only pass to their callbacks.
 */
#include "account/third_login_ios.h"

#include "account/http_web_request.h"
#include "account/plain_json.h"
#include "account/third_login_util.h"
#include "account/vq_account_api.h"
#include "core/vq_debug.h"
#include "engine/base/scene_object.h"
#include "engine/scene/registry.h"

namespace VQ::AccountSystem::Account::Third {

namespace {

const engine::Registrar kRegister([] { engine::Register<ThirdLoginUtilIOS>("ThirdLoginUtilIOS"); });

void Pass(const ThirdLoginUtilIOS::Action& action, const std::string& argument) {
  if (auto a = action) a(argument);
}

void Step(const std::string& n) {
  VQAccountApi::RecordStep(std::string(Common::RecordStepName::LoginStepWechat) + n);
}

// A GET with one attempt; a reply that is no JSON object, or lacks a field the step needs, fails
// the step as a failed request does.
void Get(const std::string& pathAndQuery, std::function<bool(const std::string&)> onReply, int step) {
  // The empty data makes this a GET. Both callbacks look up the failure action when they run, not
  // now, and record the negated step: a failure in step 2 gives "-2".
  HttpWebRequest::RequestWithData(
      ThirdLoginUtilIOS::apiBaseUrl + pathAndQuery, "",
      [onReply = std::move(onReply), step](HttpWebRequest& r) {
        if (!onReply(r.text)) {
          if (auto a = ThirdLoginUtilIOS::wechatLoginFailedAction) a("登陆失败");
          Step("-" + std::to_string(step));
        }
      },
      [step](HttpWebRequest&) {
        if (auto a = ThirdLoginUtilIOS::wechatLoginFailedAction) a("登陆失败");
        Step("-" + std::to_string(step));
      },
      1);
}

bool ReadString(const PlainJson::Reader& j, const char* key, std::string& out) {
  // The contains test must come first, because operator[] on a const object must not be given a
  // missing key. On failure out keeps its value.
  if (!j.contains(key) || !j[key].is_string()) return false;
  out = j[key].get<std::string>();
  return true;
}

bool KeepTokens(const std::string& text) {
  // All three fields are read before any static changes, so a bad reply leaves the earlier tokens
  // as they were and never mixes two sets.
  auto tokens = ThirdLoginUtilIOS::ReadTokenReply(text);
  if (!tokens) return false;
  ThirdLoginUtilIOS::openId = std::move(tokens->openid);
  ThirdLoginUtilIOS::accessToken = std::move(tokens->access_token);
  ThirdLoginUtilIOS::refreshToken = std::move(tokens->refresh_token);
  return true;
}

// The first n characters of UTF-8 text.
std::string FirstCharacters(const std::string& text, size_t n) {
  // Each round takes one lead byte and the continuation bytes (10xxxxxx) after it, so no character
  // is cut. For "é1" and n = 1 the round takes both bytes of é and the result is 2 bytes long;
  // text with fewer than n characters comes back whole.
  size_t i = 0;
  for (size_t count = 0; i < text.size() && count < n; ++count) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

}  // namespace

std::optional<ThirdLoginUtilIOS::WechatTokens> ThirdLoginUtilIOS::ReadTokenReply(std::string_view text) {
  auto j = PlainJson::ParseObject(text);
  WechatTokens t;
  if (!j || !ReadString(*j, "openid", t.openid) || !ReadString(*j, "access_token", t.access_token) ||
      !ReadString(*j, "refresh_token", t.refresh_token))
    return std::nullopt;
  return t;
}

std::optional<int64_t> ThirdLoginUtilIOS::ReadCheckReply(std::string_view text) {
  auto j = PlainJson::ParseObject(text);
  if (!j || !j->contains("errcode") || !(*j)["errcode"].is_number_integer()) return std::nullopt;
  return (*j)["errcode"].get<int64_t>();
}

std::optional<ThirdUserInfo> ThirdLoginUtilIOS::ReadUserInfoReply(std::string_view text) {
  // The openid is not read here; WechatGetInfo fills it in from the stored one.
  auto j = PlainJson::ParseObject(text);
  ThirdUserInfo info;
  if (!j || !ReadString(*j, "headimgurl", info.headimgurl) || !ReadString(*j, "nickname", info.nickname))
    return std::nullopt;
  return info;
}

ThirdLoginUtilIOS* ThirdLoginUtilIOS::INSTANCE() {
  if (ThirdLoginUtilIOS* i = _instance.get()) return i;
  engine::SceneObject* obj = engine::SceneObject::Create(kObjectName);
  engine::KeepAcrossLoads(obj);
  _instance = obj->AddComponent<ThirdLoginUtilIOS>();
  return _instance.get();
}

void ThirdLoginUtilIOS::WechatShare(const std::string&, Action succeed, Action failed) {
  wechatShareSucceedAction = std::move(succeed);
  wechatShareFailedAction = std::move(failed);
}

bool ThirdLoginUtilIOS::ReceiveMessage(std::string_view method, const std::string& argument) {
  if (method == "WechatLoginEnd")
    WechatLoginEnd(argument);
  else if (method == "WechatLoginFailed")
    Pass(wechatLoginFailedAction, argument);
  else if (method == "WechatShareEnd")
    Pass(wechatShareSucceedAction, argument);
  else if (method == "WechatShareFailed")
    Pass(wechatShareFailedAction, argument);
  else if (method == "QQLoginEnd")
    Pass(qqLoginSucceedAction, argument);
  else if (method == "QQLoginFailed")
    Pass(qqLoginFailedAction, argument);
  else
    return false;
  return true;
}

void ThirdLoginUtilIOS::WechatLoginEnd(const std::string& code) {
  Step("1");
  if (code.empty()) return;
  WechatGetToken(WXAppId, WXAppSecret, code);
}

void ThirdLoginUtilIOS::WechatGetToken(const std::string& appId, const std::string& appSecret,
                                       const std::string& code) {
  // The reply may come after the component is destroyed, so the lambda holds a reference it can
  // test and not a bare this.
  engine::Ref<ThirdLoginUtilIOS> self(this);
  Get(
      VQDebug::Format("/sns/oauth2/access_token?appid={0}&secret={1}&code={2}&grant_type=authorization_code",
                      {appId, appSecret, code}),
      [self](const std::string& text) {
        // The tokens must be stored first, as WechatCheckToken builds its address from them.
        // Returning false makes Get report the failure; true says only that the reply was usable,
        // even if the component is gone and nothing follows.
        if (!KeepTokens(text)) return false;
        if (ThirdLoginUtilIOS* s = self.get()) s->WechatCheckToken();
        Step("2");
        return true;
      },
      2);
}

void ThirdLoginUtilIOS::WechatCheckToken() {
  engine::Ref<ThirdLoginUtilIOS> self(this);
  Get(
      VQDebug::Format("/sns/auth?access_token={0}&openid={1}", {accessToken, openId}),
      [self](const std::string& text) {
        const auto errcode = ReadCheckReply(text);
        if (!errcode) return false;
        ThirdLoginUtilIOS* s = self.get();
        // An errcode of 0 goes straight on to the user info; any other value refreshes the tokens
        // first.
        if (s && *errcode != 0)
          s->WechatRefreshToken();
        else if (s)
          s->WechatGetInfo();
        Step("3");
        return true;
      },
      3);
}

void ThirdLoginUtilIOS::WechatRefreshToken() {
  engine::Ref<ThirdLoginUtilIOS> self(this);
  Get(
      VQDebug::Format("/sns/oauth2/refresh_token?appid={0}&grant_type=refresh_token&refresh_token={1}",
                      {WXAppId, refreshToken}),
      [self](const std::string& text) {
        // KeepTokens replaces the access token and openid too, so WechatGetInfo asks with the new
        // ones. They are not checked again, so check and refresh cannot loop.
        if (!KeepTokens(text)) return false;
        if (ThirdLoginUtilIOS* s = self.get()) s->WechatGetInfo();
        Step("4");
        return true;
      },
      4);
}

void ThirdLoginUtilIOS::WechatGetInfo() {
  // Needs no reference to the component, since the lambda touches only static members.
  Get(
      VQDebug::Format("/sns/userinfo?access_token={0}&openid={1}", {accessToken, openId}),
      [](const std::string& text) {
        auto info = ReadUserInfoReply(text);
        if (!info) return false;
        info->openid = openId;
        Pass(wechatLoginSucceedAction, PlainJson::Dump(info->ToJson()));
        Step("5");
        return true;
      },
      5);
}

void ThirdLoginUtilIOS::AppleOnLogin(const AppleSignInResult& result) {
  if (!result.error.empty()) {
    Pass(appleLoginFailedAction, result.error);
    return;
  }
  ThirdUserInfo info;
  info.openid = result.userId;
  // Without a display name, the nickname is the first five characters of the id and three stars:
  // "abcdefgh" gives "abcde***", and "abc" gives "abc***".
  info.nickname = result.displayName.empty() ? FirstCharacters(result.userId, 5) + "***" : result.displayName;
  Pass(appleLoginSucceedAction, PlainJson::Dump(info.ToJson()));
}

void ThirdLoginUtilIOS::OnDestroy() {
  if (_instance.get() == this) _instance = nullptr;
}

void ThirdLoginUtilIOS::Reset() {
  // Statics outlive the component, so callbacks, app credentials and tokens are cleared one by
  // one; any left out would carry over into the next login.
  wechatLoginSucceedAction = wechatLoginFailedAction = nullptr;
  wechatShareSucceedAction = wechatShareFailedAction = nullptr;
  qqLoginSucceedAction = qqLoginFailedAction = nullptr;
  appleLoginSucceedAction = appleLoginFailedAction = nullptr;
  WXAppId.clear();
  WXAppSecret.clear();
  openId.clear();
  accessToken.clear();
  refreshToken.clear();
  _instance = nullptr;
}

}  // namespace VQ::AccountSystem::Account::Third
