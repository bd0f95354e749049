#pragma once
// A loopback account server on HttpServer (127.0.0.1, ephemeral port): a small stateful fake of the
// six signed JSON endpoints below its base address. Every request must be a POST with
// "Content-Type: application/json;charset=utf-8" and an "Authorization" header holding the
// lowercase hex MD5 of the received body bytes + "&" + the app key (checked with OpenSSL here, not
// with the client's code); a wrong signature or app id answers errcode 3.
//
//   smscode         issues a six-digit code for the phone
//   vqaccount       "phone": checks the phone's code; "weixin", "qq", "ios", "taptap": keyed on the
//                   open id; creates or returns the account (a new sign at every login)
//   checkrealname   the birth date read from an 18-character number, and a real-name id
//   vqbindrealname  binds a real-name id to the account, or answers "novqid"
//   getdata         the account's figures, and `msg` holding the limits as JSON text
//   uploaddata      adds to the figures, then answers as getdata
//
// Business refusals answer errcode 0 with the server's message ("codeerror", "notype", "nouser",
// "novqid", "norealnameid", "idcheckerror"); a body that is not a JSON object answers errcode 2.
// Faults are set per endpoint. Every request is recorded.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/http_server.h"

namespace velqo::test {

class AccountTestServer {
 public:
  static constexpr const char* kContentType = "application/json;charset=utf-8";
  static constexpr const char* kEndpoints[] = {"smscode",        "vqaccount", "checkrealname",
                                               "vqbindrealname", "getdata",   "uploaddata"};

  struct Fault {
    int status = 0;  // above 0: answer this status with body (and a Location when given)
    std::string body;
    std::string location;
    std::optional<std::string> rawBody;  // a 200 whose body is this text as it stands
    int errcode = 0;                     // not 0: a 200 with this errcode and errmsg
    std::string errmsg;
    int delayMs = 0;      // wait before answering (whatever the answer)
    bool silent = false;  // no answer at all; the server's stop ends the connection

    static Fault Status(int status, std::string body = {}, std::string location = {});
    static Fault Raw(std::string body);
    static Fault ServerError(int errcode, std::string errmsg);
    static Fault Delay(int ms);
    static Fault Silent();
  };

  struct Account {
    std::string vqId, idType, idValue;
    int64_t createAt = 0;
    std::string realNameId, sign, birth, pi;
    int logins = 0;
    int32_t guestOnlineSeconds = 0, guestOnlineSecondsExpiredTime = 0, onlineSeconds = 0, totalPaidMonth = 0,
            onlineSecondsExpiredTime = 0, totalPaidMonthExpiredTime = 0;
  };

  explicit AccountTestServer(std::string appId = "vq-test-app", std::string appKey = "vq-test-key-9f2c");
  ~AccountTestServer();
  AccountTestServer(const AccountTestServer&) = delete;
  AccountTestServer& operator=(const AccountTestServer&) = delete;

  // The base address the client is set up with ("http://127.0.0.1:<port>/account").
  std::string baseUrl() const;
  const std::string& appId() const { return appId_; }
  const std::string& appKey() const { return appKey_; }

  // A fault for one endpoint ("smscode"...), replacing the one set before; Clear restores it.
  void SetFault(std::string_view endpoint, Fault fault);
  void ClearFault(std::string_view endpoint);
  // The `msg` of user-data replies (default: a limits object with holidays).
  void SetLimitsJson(std::string json);
  // createAt of the next new account, in ms (each later one 1000 ms on).
  void SetNextCreateAt(int64_t ms);

  // The last code issued for the phone, or "".
  std::string IssuedCode(std::string_view phone) const;
  std::optional<Account> AccountById(std::string_view vqId) const;
  void EditAccount(std::string_view vqId, const std::function<void(Account&)>& edit);

  // Every request received, in arrival order (path, headers, raw body).
  std::vector<HttpServer::Request> requests() const { return http_.requests(); }
  size_t RequestCount(std::string_view endpoint) const;
  // The signature the server expects for a body.
  std::string SignatureOf(std::string_view body) const;
  static std::string Md5Hex(std::string_view bytes);

  HttpServer& http() { return http_; }
  void Stop() { http_.Stop(); }

 private:
  HttpServer::Response Handle(const std::string& endpoint, const HttpServer::Request& request);
  std::string Answer(const std::string& endpoint, const std::string& body);

  HttpServer http_;
  std::string appId_, appKey_;
  mutable std::mutex mutex_;
  std::map<std::string, Fault, std::less<>> faults_;
  std::map<std::string, std::string, std::less<>> codes_;      // phone -> code
  std::map<std::string, std::string, std::less<>> byLogin_;    // type + "|" + id -> vqId
  std::map<std::string, Account, std::less<>> accounts_;       // vqId -> account
  std::map<std::string, std::string, std::less<>> realNames_;  // realNameId -> birth
  std::string limitsJson_;
  int64_t nextCreateAt_ = 1700000000123;
  int nextCode_ = 0;
  int nextAccount_ = 0;
};

}  // namespace velqo::test
