#pragma once
// The account system's client of the account server: six signed JSON POSTs and one reply handler
// that turns every outcome into a reply record with a result code. Requests are engine web requests
// without a time-out of their own; their replies run the callbacks on the main thread, in the order
// the server answers. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "account/plain_json.h"
#include "engine/platform/web.h"

namespace VQ::AccountSystem {

enum class ResultCode : int32_t {
  Success = 1,
  Exception = 2,
  APPKEYERROR = 3,
  AliSendERROR = 4,
  NetworkError = 100,  // set here: no network, no base address, HTTP failure or unexpected status
  UserCanceled = 200,
};

// ---- request bodies ----

struct SMSCodePostBody {
  std::string appId, phone;
  PlainJson::Writer ToJson() const;
};

struct LoginPostBody {
  std::string appId;
  std::string id;    // phone number or open id
  std::string code;  // SMS code, or the login bridge's code
  std::string type;  // "phone", "weixin", "qq", "ios", "taptap" or ""
  std::string platform;
  PlainJson::Writer ToJson() const;
};

struct CheckRealNameBody {
  std::string appId, idNumber, realName;
  PlainJson::Writer ToJson() const;
};

struct BindRealNameBody {
  std::string appId, vqId, realNameId;
  PlainJson::Writer ToJson() const;
};

struct GetDataPostBody {
  std::string appId, vqId;
  PlainJson::Writer ToJson() const;
};

struct UploadPostBody {
  std::string appId, vqId;
  std::string addSecond, addPay;  // decimal texts: whole seconds, fen
  PlainJson::Writer ToJson() const;
};

// ---- replies ----

// The account as the server sends it.
struct VQAccountDAO {
  std::string vqId;
  std::string idType;    // the login's type name
  std::string idValue;   // phone number or open id
  int64_t createAt = 0;  // ms since 1970-01-01
  std::string realNameId;
  std::string sign;
  PlainJson::Writer ToJson() const;
  void FromJson(const PlainJson::Reader& j);
};

struct BindDAO {
  std::string birth;  // "yyyyMMdd"
  std::string realNameId;
  PlainJson::Writer ToJson() const;
  void FromJson(const PlainJson::Reader& j);
};

// The account's figures for the limits for minors.
struct UserDAO {
  std::string vqId;
  std::string realNameId;
  std::string birth;  // "yyyyMMdd"
  int32_t guestOnlineSeconds = 0;
  int32_t guestOnlineSecondsExpiredTime = 0;
  int32_t onlineSeconds = 0;
  int32_t totalPaidMonth = 0;  // fen
  int32_t onlineSecondsExpiredTime = 0;
  int32_t totalPaidMonthExpiredTime = 0;
  std::string pi;
  PlainJson::Writer ToJson() const;
  void FromJson(const PlainJson::Reader& j);
};

// The limits the server sends (as JSON text in a user-data reply's `msg`); a new record holds the
// values that stand for keys the server leaves out.
struct RemoteLimitConfig {
  std::vector<std::string> holidays;    // "MMdd"; none is empty
  std::vector<std::string> unholidays;  // make-up workdays, "MMdd"
  int32_t payLimit08 = 0;
  int32_t payLimit815 = 5000;
  int32_t payLimit1617 = 10000;
  int32_t payMonthLimit08 = 0;
  int32_t payMonthLimit815 = 20000;
  int32_t payMonthLimit1617 = 40000;
  int32_t avaliableTimeStart = 72000;
  int32_t avaliableTimeEnd = 75600;
  std::string dayOfWeek = "5|6|7";
  std::string descOfLimit;
  PlainJson::Writer ToJson() const;
  void FromJson(const PlainJson::Reader& j);
  // Reads a JSON text; false, with the record unchanged, when it is not a JSON object.
  bool FromJsonText(std::string_view text);
};

struct CommonResponse {
  ResultCode errcode{0};
  std::string errmsg;
  int32_t timestamp = 0;
  PlainJson::Writer ToJson() const;
  void FromJson(const PlainJson::Reader& j);
  bool isSuccess() const { return errcode == ResultCode::Success; }
};

struct AccountResponse : CommonResponse {
  VQAccountDAO result;
  PlainJson::Writer ToJson() const;
  void FromJson(const PlainJson::Reader& j);
  std::string ToString() const;  // its JSON text
};

struct CheckRealNameResponse : CommonResponse {
  BindDAO result;
  PlainJson::Writer ToJson() const;
  void FromJson(const PlainJson::Reader& j);
  std::string ToString() const;
};

struct GetUserDataResponse : CommonResponse {
  UserDAO result;
  std::string msg;  // a RemoteLimitConfig as JSON text
  PlainJson::Writer ToJson() const;
  void FromJson(const PlainJson::Reader& j);
};

// The account system's switchable diagnostic output.
class LogUtil {
 public:
  static inline bool verbose = false;
  // The formatted line ("{0}" items) to the engine console while verbose is set.
  static void LogFormat(std::string_view format, const std::vector<std::string>& args = {});
};

class VQAccountNetwork {
 public:
  template <class T>
  using Callback = std::function<void(const T&)>;

  static void Setup(std::string url, std::string appId, std::string appKey);

  static void RequestSMSVerifyCode(const std::string& phone, Callback<CommonResponse> callback);
  static void LoginByPhone(const std::string& phone, const std::string& code,
                           Callback<AccountResponse> callback);
  static void LoginByThird(const std::string& openId, const std::string& code, const std::string& typeName,
                           Callback<AccountResponse> callback);
  static void CheckRealName(const std::string& idNumber, const std::string& realName,
                            Callback<CheckRealNameResponse> callback);
  static void BindRealNameId(const std::string& vqId, const std::string& realNameId,
                             Callback<CommonResponse> callback);
  static void GetUserData(const std::string& vqId, Callback<GetUserDataResponse> callback);
  static void UploadData(const std::string& vqId, int32_t second, int32_t pay,
                         Callback<GetUserDataResponse> callback);

  // Sends one signed POST of the body's UTF-8 bytes; the pending request.
  static std::shared_ptr<engine::WebRequest> HttpPostJsonBody(const std::string& subUrl,
                                                              const std::string& jsonBody);

  static std::string GetURL(std::string_view subUrl);
  // GetMD5(body + "&" + app key).
  static std::string GetSignature(std::string_view body);
  // 32 lowercase hexadecimal digits.
  static std::string GetMD5(std::string_view text);

  static bool isHostValid();
  // A base address and a reachable network.
  static bool isAvailable();
  // Throws AccountException "network url not configed" or "appKey not configed".
  static void AssertInitializeCorrect();

  // When the client cannot send (isAvailable false): a NetworkError reply to the callback, true.
  template <class T>
  static bool CheckNetworkError(const Callback<T>& callback) {
    if (isAvailable()) return false;
    T reply;
    reply.errcode = ResultCode::NetworkError;
    reply.errmsg = NetworkErrorText();
    if (callback) callback(reply);
    return true;
  }

  // The reply handler: the finished request into a reply record for the callback.
  template <class T>
  static void ProcessCommonResponse(engine::WebRequest& request, const Callback<T>& callback) {
    T reply;
    ProcessReply(request, reply, [&reply](const PlainJson::Reader& j) { reply.FromJson(j); });
    if (callback) callback(reply);
  }

  // The configured values (empty until Setup).
  static const std::string& url() { return _url; }
  static const std::string& appId() { return _appId; }

 private:
  static std::string NetworkErrorText();
  static void ProcessReply(engine::WebRequest& request, CommonResponse& reply,
                           const std::function<void(const PlainJson::Reader&)>& read);
  template <class T>
  static void Send(const char* subUrl, const PlainJson::Writer& body, Callback<T> callback) {
    auto request = HttpPostJsonBody(subUrl, PlainJson::Dump(body));
    request->OnCompleted([callback = std::move(callback)](engine::AsyncOperation& op) {
      ProcessCommonResponse<T>(static_cast<engine::WebRequest&>(op), callback);
    });
  }

  static inline std::string _url;
  static inline std::string _appId;
  static inline std::string _appKey;
};

}  // namespace VQ::AccountSystem
