/*
 * Turns account requests into signed JSON POSTs and the server's answers into typed reply records.
 * A public call fills a body struct, whose text HttpPostJsonBody signs and sends; once the request
 * finishes, ProcessReply sorts the outcome into a failure or a parsed object, and the typed record
 * goes to the callback. The address, app id and app key are static state shared by the calls, so
 * Setup has to run first. Without an address the login, SMS and real-name calls throw, while the
 * user-data calls answer with a NetworkError reply.
 */
#include "account/vq_account_network.h"

#include <utility>

#include "account/vq_account_api.h"
#include "core/game_security.h"
#include "core/vq_debug.h"
#include "engine/base/console.h"
#include "engine/platform/app.h"

namespace VQ::AccountSystem {

using PlainJson::Read;
using PlainJson::Reader;
using PlainJson::Writer;

// ---- bodies ----

Writer SMSCodePostBody::ToJson() const {
  // The key strings here and in the other bodies are the wire format: a C++ field can be renamed
  // freely, a key cannot.
  Writer j = Writer::object();
  j["appId"] = appId;
  j["phone"] = phone;
  return j;
}

Writer LoginPostBody::ToJson() const {
  Writer j = Writer::object();
  j["appId"] = appId;
  j["id"] = id;
  j["code"] = code;
  j["type"] = type;
  j["platform"] = platform;
  return j;
}

Writer CheckRealNameBody::ToJson() const {
  Writer j = Writer::object();
  j["appId"] = appId;
  j["idNumber"] = idNumber;
  j["realName"] = realName;
  return j;
}

Writer BindRealNameBody::ToJson() const {
  Writer j = Writer::object();
  j["appId"] = appId;
  j["vqId"] = vqId;
  j["realNameId"] = realNameId;
  return j;
}

Writer GetDataPostBody::ToJson() const {
  Writer j = Writer::object();
  j["appId"] = appId;
  j["vqId"] = vqId;
  return j;
}

Writer UploadPostBody::ToJson() const {
  Writer j = Writer::object();
  j["appId"] = appId;
  j["vqId"] = vqId;
  j["addSecond"] = addSecond;
  j["addPay"] = addPay;
  return j;
}

// ---- replies ----

Writer VQAccountDAO::ToJson() const {
  // Writes the same keys that FromJson reads, so a field added to one belongs in the other as
  // well.
  Writer j = Writer::object();
  j["vqId"] = vqId;
  j["idType"] = idType;
  j["idValue"] = idValue;
  j["createAt"] = createAt;
  j["realNameId"] = realNameId;
  j["sign"] = sign;
  return j;
}

void VQAccountDAO::FromJson(const Reader& j) {
  Read(j, "vqId", vqId);
  Read(j, "idType", idType);
  Read(j, "idValue", idValue);
  Read(j, "createAt", createAt);
  Read(j, "realNameId", realNameId);
  Read(j, "sign", sign);
}

Writer BindDAO::ToJson() const {
  Writer j = Writer::object();
  j["birth"] = birth;
  j["realNameId"] = realNameId;
  return j;
}

void BindDAO::FromJson(const Reader& j) {
  Read(j, "birth", birth);
  Read(j, "realNameId", realNameId);
}

Writer UserDAO::ToJson() const {
  Writer j = Writer::object();
  j["vqId"] = vqId;
  j["realNameId"] = realNameId;
  j["birth"] = birth;
  j["guestOnlineSeconds"] = guestOnlineSeconds;
  j["guestOnlineSecondsExpiredTime"] = guestOnlineSecondsExpiredTime;
  j["onlineSeconds"] = onlineSeconds;
  j["totalPaidMonth"] = totalPaidMonth;
  j["onlineSecondsExpiredTime"] = onlineSecondsExpiredTime;
  j["totalPaidMonthExpiredTime"] = totalPaidMonthExpiredTime;
  j["pi"] = pi;
  return j;
}

void UserDAO::FromJson(const Reader& j) {
  Read(j, "vqId", vqId);
  Read(j, "realNameId", realNameId);
  Read(j, "birth", birth);
  Read(j, "guestOnlineSeconds", guestOnlineSeconds);
  Read(j, "guestOnlineSecondsExpiredTime", guestOnlineSecondsExpiredTime);
  Read(j, "onlineSeconds", onlineSeconds);
  Read(j, "totalPaidMonth", totalPaidMonth);
  Read(j, "onlineSecondsExpiredTime", onlineSecondsExpiredTime);
  Read(j, "totalPaidMonthExpiredTime", totalPaidMonthExpiredTime);
  Read(j, "pi", pi);
}

Writer RemoteLimitConfig::ToJson() const {
  Writer j = Writer::object();
  j["holidays"] = holidays;
  j["unholidays"] = unholidays;
  j["payLimit08"] = payLimit08;
  j["payLimit815"] = payLimit815;
  j["payLimit1617"] = payLimit1617;
  j["payMonthLimit08"] = payMonthLimit08;
  j["payMonthLimit815"] = payMonthLimit815;
  j["payMonthLimit1617"] = payMonthLimit1617;
  // FromJson uses this exact spelling too; if the two differed, the value would be lost between
  // writing and reading.
  j["avaliableTimeStart"] = avaliableTimeStart;
  j["avaliableTimeEnd"] = avaliableTimeEnd;
  j["dayOfWeek"] = dayOfWeek;
  j["descOfLimit"] = descOfLimit;
  return j;
}

// Keys the server leaves out keep what the record already holds: a new record stays at 5000 for
// payLimit815, a reused one keeps its previous limit.
void RemoteLimitConfig::FromJson(const Reader& j) {
  Read(j, "holidays", holidays);
  Read(j, "unholidays", unholidays);
  Read(j, "payLimit08", payLimit08);
  Read(j, "payLimit815", payLimit815);
  Read(j, "payLimit1617", payLimit1617);
  Read(j, "payMonthLimit08", payMonthLimit08);
  Read(j, "payMonthLimit815", payMonthLimit815);
  Read(j, "payMonthLimit1617", payMonthLimit1617);
  Read(j, "avaliableTimeStart", avaliableTimeStart);
  Read(j, "avaliableTimeEnd", avaliableTimeEnd);
  Read(j, "dayOfWeek", dayOfWeek);
  Read(j, "descOfLimit", descOfLimit);
}

bool RemoteLimitConfig::FromJsonText(std::string_view text) {
  // Parsing finishes before the first field is written, which is how a malformed text leaves the
  // record as it was.
  auto j = PlainJson::ParseObject(text);
  if (!j) return false;
  FromJson(*j);
  return true;
}

Writer CommonResponse::ToJson() const {
  Writer j = Writer::object();
  // The enum goes out as its number, so Success is written as 1.
  j["errcode"] = static_cast<int32_t>(errcode);
  j["errmsg"] = errmsg;
  j["timestamp"] = timestamp;
  return j;
}

void CommonResponse::FromJson(const Reader& j) {
  Read(j, "errcode", errcode);
  Read(j, "errmsg", errmsg);
  Read(j, "timestamp", timestamp);
}

Writer AccountResponse::ToJson() const {
  // Starts from the base's object, so errcode, errmsg and timestamp sit at the top level beside
  // the nested result.
  Writer j = CommonResponse::ToJson();
  j["result"] = result.ToJson();
  return j;
}

void AccountResponse::FromJson(const Reader& j) {
  // This FromJson hides the base's and is not virtual, so the shared keys need the explicit call;
  // without it errcode would stay 0 and isSuccess would be false even for a good reply.
  CommonResponse::FromJson(j);
  Read(j, "result", result);
}

std::string AccountResponse::ToString() const { return PlainJson::Dump(ToJson()); }

Writer CheckRealNameResponse::ToJson() const {
  Writer j = CommonResponse::ToJson();
  j["result"] = result.ToJson();
  return j;
}

void CheckRealNameResponse::FromJson(const Reader& j) {
  CommonResponse::FromJson(j);
  Read(j, "result", result);
}

std::string CheckRealNameResponse::ToString() const { return PlainJson::Dump(ToJson()); }

Writer GetUserDataResponse::ToJson() const {
  Writer j = CommonResponse::ToJson();
  j["result"] = result.ToJson();
  j["msg"] = msg;
  return j;
}

void GetUserDataResponse::FromJson(const Reader& j) {
  CommonResponse::FromJson(j);
  Read(j, "result", result);
  // The limits stay as raw text here; RemoteLimitConfig::FromJsonText takes such a text apart in a
  // second parse.
  Read(j, "msg", msg);
}

// ---- LogUtil ----

void LogUtil::LogFormat(std::string_view format, const std::vector<std::string>& args) {
  // Returning first spares the formatting, though the caller has already built its argument list.
  if (!verbose) return;
  // Without arguments the text is printed as it stands, so braces in it are not taken for items.
  engine::Console::Log(args.empty() ? std::string(format) : VQDebug::Format(format, args));
}

// ---- client ----

void VQAccountNetwork::Setup(std::string url, std::string appId, std::string appKey) {
  _url = std::move(url);
  _appId = std::move(appId);
  _appKey = std::move(appKey);
}

void VQAccountNetwork::RequestSMSVerifyCode(const std::string& phone, Callback<CommonResponse> callback) {
  // Throws before anything is sent, in which case the callback never runs; callers have to handle
  // the exception as well as a failed reply.
  AssertInitializeCorrect();
  Send<CommonResponse>("smscode", SMSCodePostBody{_appId, phone}.ToJson(), std::move(callback));
}

void VQAccountNetwork::LoginByPhone(const std::string& phone, const std::string& code,
                                    Callback<AccountResponse> callback) {
  // A phone login is the general login with the number as id, the SMS code as code and the fixed
  // type "phone"; the set-up check happens there.
  LoginByThird(phone, code, "phone", std::move(callback));
}

void VQAccountNetwork::LoginByThird(const std::string& openId, const std::string& code,
                                    const std::string& typeName, Callback<AccountResponse> callback) {
  AssertInitializeCorrect();
  const auto& config = VQAccountApi::config;
  // The initializers follow the declaration order of LoginPostBody. The fields are all strings, so
  // a swapped pair would still compile. Without a config the platform is sent as empty text.
  LoginPostBody body{_appId, openId, code, typeName, config ? config->platform : std::string()};
  Send<AccountResponse>("vqaccount", body.ToJson(), std::move(callback));
}

void VQAccountNetwork::CheckRealName(const std::string& idNumber, const std::string& realName,
                                     Callback<CheckRealNameResponse> callback) {
  AssertInitializeCorrect();
  Send<CheckRealNameResponse>("checkrealname", CheckRealNameBody{_appId, idNumber, realName}.ToJson(),
                              std::move(callback));
}

void VQAccountNetwork::BindRealNameId(const std::string& vqId, const std::string& realNameId,
                                      Callback<CommonResponse> callback) {
  AssertInitializeCorrect();
  Send<CommonResponse>("vqbindrealname", BindRealNameBody{_appId, vqId, realNameId}.ToJson(),
                       std::move(callback));
}

void VQAccountNetwork::GetUserData(const std::string& vqId, Callback<GetUserDataResponse> callback) {
  // When the client cannot send, the callback has already run, inside this call, by the time it
  // returns. Callers must therefore be ready for the reply before GetUserData comes back.
  if (CheckNetworkError(callback)) return;
  Send<GetUserDataResponse>("getdata", GetDataPostBody{_appId, vqId}.ToJson(), std::move(callback));
}

void VQAccountNetwork::UploadData(const std::string& vqId, int32_t second, int32_t pay,
                                  Callback<GetUserDataResponse> callback) {
  if (CheckNetworkError(callback)) return;
  // The amounts travel as decimal text, not JSON numbers: 90 seconds and 600 fen become "90" and
  // "600".
  UploadPostBody body{_appId, vqId, std::to_string(second), std::to_string(pay)};
  Send<GetUserDataResponse>("uploaddata", body.ToJson(), std::move(callback));
}

std::shared_ptr<engine::WebRequest> VQAccountNetwork::HttpPostJsonBody(const std::string& subUrl,
                                                                       const std::string& jsonBody) {
  std::string address = GetURL(subUrl);
  LogUtil::LogFormat("POST: {0}", {address});
  // The address is moved into the request, so the log line above has to come first.
  auto request = engine::WebRequest::Post(std::move(address), jsonBody, "application/json;charset=utf-8");
  request->SetRequestHeader("Content-Type", "application/json;charset=utf-8");
  // The signature covers the very string that was posted. Dumping the body again or altering it
  // between the two steps could give a signature that does not match the bytes sent.
  request->SetRequestHeader("Authorization", GetSignature(jsonBody));
  // The request is already under way when it is returned; the Send template attaches the reply
  // handler afterwards.
  request->Send();
  return request;
}

std::string VQAccountNetwork::GetURL(std::string_view subUrl) {
  // The slash is added unconditionally, so the configured address should not end in one: "base"
  // and "getdata" give "base/getdata".
  std::string out = _url;
  out += '/';
  out += subUrl;
  return out;
}

std::string VQAccountNetwork::GetSignature(std::string_view body) {
  std::string text;
  // Room for both parts and the "&": a 40-byte body and a 16-byte key need 57 bytes.
  text.reserve(body.size() + 1 + _appKey.size());
  text += body;
  text += '&';
  text += _appKey;
  return GetMD5(text);
}

std::string VQAccountNetwork::GetMD5(std::string_view text) { return GameSecurity::ComputeStringMd5(text); }

bool VQAccountNetwork::isHostValid() { return !_url.empty(); }

bool VQAccountNetwork::isAvailable() {
  return isHostValid() &&
         engine::Application::Get().internetReachability() != engine::Reachability::NotReachable;
}

void VQAccountNetwork::AssertInitializeCorrect() {
  // The address is tested first, so with both values empty the exception names the url.
  if (_url.empty()) throw AccountException("network url not configed");
  if (_appKey.empty()) throw AccountException("appKey not configed");
}

std::string VQAccountNetwork::NetworkErrorText() {
  // Both conditions behind isAvailable go into the text, so the errmsg shows whether the address
  // was empty or the network unreachable.
  return VQDebug::Format("host = {0},internetReachability = {1}",
                         {_url, engine::ReachabilityName(engine::Application::Get().internetReachability())});
}

// Works on the base record so that it is compiled once for all reply types. The non-virtual
// FromJson of the real type is reached through the read function, which ProcessCommonResponse
// binds to the full record.
void VQAccountNetwork::ProcessReply(engine::WebRequest& request, CommonResponse& reply,
                                    const std::function<void(const Reader&)>& read) {
  // Failures reported by the request itself: the record gets the code and the error text, and its
  // result stays at the defaults.
  if (request.isNetworkError() || request.isHttpError()) {
    LogUtil::LogFormat("network error:{0}", {request.error()});
    reply.errcode = ResultCode::NetworkError;
    reply.errmsg = request.error();
    return;
  }
  // Only status 200 is parsed. Another status that is no HTTP error, such as 204, falls through to
  // the bad-response branch below.
  if (request.result() == engine::WebRequest::Result::Success && request.responseCode() == 200) {
    const auto& data = request.data();
    // The view borrows the request's bytes without copying them, with an explicit size because
    // they need no terminating zero.
    auto j =
        PlainJson::ParseObject(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    // The reply stays at its defaults (errcode 0, a failure to every caller).
    if (!j)
      LogUtil::LogFormat("bad reply:not a JSON object from {0}", {request.url()});
    else
      read(*j);
    return;
  }
  std::string message = VQDebug::Format("responseCode = {0},message = {1}",
                                        {std::to_string(request.responseCode()), request.text()});
  LogUtil::LogFormat("bad response:{0}", {message});
  // An unexpected status shares the NetworkError code, so callers tell it from a broken connection
  // only by the errmsg, which holds the status and the body text.
  reply.errcode = ResultCode::NetworkError;
  reply.errmsg = std::move(message);
}

}  // namespace VQ::AccountSystem
