/*
 * Plays the account service for tests, over HTTP and with its data in memory. A request under
 * /account reaches Handle, which applies the fault set for that endpoint, checks method, content
 * type and signature, and passes the body to Answer. Answer reads the JSON, changes the stored
 * codes, accounts and real names, and replies with errcode 1 for success, 0 for a refusal and 2 or
 * 3 for a bad request. The test-side setters and getters work on the same data, guarded by one
 * mutex.
 */
#include "support/account_server.h"

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

namespace velqo::test {

using Json = nlohmann::ordered_json;

// Takes effect for a status above 0 and is sent before the request is checked. The location
// becomes a header only when it is not empty.
AccountTestServer::Fault AccountTestServer::Fault::Status(int status, std::string body,
                                                          std::string location) {
  Fault f;
  f.status = status;
  f.body = std::move(body);
  f.location = std::move(location);
  return f;
}

// Replaces the JSON answer with this text, whatever the request holds; useful for bodies a client
// cannot parse.
AccountTestServer::Fault AccountTestServer::Fault::Raw(std::string body) {
  Fault f;
  f.rawBody = std::move(body);
  return f;
}

// Unlike the faults above, this is sent after the signature check, so a wrongly signed request
// still gets errcode 3. An errcode of 0 means no fault.
AccountTestServer::Fault AccountTestServer::Fault::ServerError(int errcode, std::string errmsg) {
  Fault f;
  f.errcode = errcode;
  f.errmsg = std::move(errmsg);
  return f;
}

// Only makes the answer late; the request is otherwise handled as usual and still changes the
// data.
AccountTestServer::Fault AccountTestServer::Fault::Delay(int ms) {
  Fault f;
  f.delayMs = ms;
  return f;
}

AccountTestServer::Fault AccountTestServer::Fault::Silent() {
  Fault f;
  f.silent = true;
  return f;
}

AccountTestServer::AccountTestServer(std::string appId, std::string appKey)
    : appId_(std::move(appId)), appKey_(std::move(appKey)) {
  // Kept as text because it is sent as a JSON string inside "msg", not as an object. SetLimitsJson
  // can therefore also supply text that is not valid JSON.
  limitsJson_ = Json{{"holidays", {"0101", "1001"}}, {"unholidays", {"0928"}},
                     {"payLimit815", 5000},          {"payLimit1617", 10000},
                     {"payMonthLimit815", 20000},    {"payMonthLimit1617", 40000},
                     {"avaliableTimeStart", 72000},  {"avaliableTimeEnd", 75600},
                     {"dayOfWeek", "5|6|7"},         {"descOfLimit", ""}}
                    .dump();
  for (const char* endpoint : kEndpoints) {
    std::string name = endpoint;
    // Accepts any method, so that Handle can answer 405 itself. The name is captured by value
    // since the loop's copy is gone when a request arrives.
    http_.Route("*", "/account/" + name,
                [this, name](const HttpServer::Request& request) { return Handle(name, request); });
  }
}

// The routes hold this object's pointer, so the server stops before the maps and the mutex are
// destroyed.
AccountTestServer::~AccountTestServer() { http_.Stop(); }

std::string AccountTestServer::baseUrl() const { return http_.url("/account"); }

// Replaces an earlier fault for the endpoint and applies to every request until ClearFault; a
// request does not use it up.
void AccountTestServer::SetFault(std::string_view endpoint, Fault fault) {
  std::lock_guard lock(mutex_);
  faults_[std::string(endpoint)] = std::move(fault);
}

void AccountTestServer::ClearFault(std::string_view endpoint) {
  std::lock_guard lock(mutex_);
  if (auto it = faults_.find(endpoint); it != faults_.end()) faults_.erase(it);
}

void AccountTestServer::SetLimitsJson(std::string json) {
  std::lock_guard lock(mutex_);
  limitsJson_ = std::move(json);
}

// Applies to the next new account; each one after it is created 1000 later.
void AccountTestServer::SetNextCreateAt(int64_t ms) {
  std::lock_guard lock(mutex_);
  nextCreateAt_ = ms;
}

// Lets a test read the code that a phone would have received; empty if none was issued.
std::string AccountTestServer::IssuedCode(std::string_view phone) const {
  std::lock_guard lock(mutex_);
  auto it = codes_.find(phone);
  return it == codes_.end() ? std::string() : it->second;
}

// Returns a copy, so later requests do not change what the test holds.
std::optional<AccountTestServer::Account> AccountTestServer::AccountById(std::string_view vqId) const {
  std::lock_guard lock(mutex_);
  auto it = accounts_.find(vqId);
  if (it == accounts_.end()) return std::nullopt;
  return it->second;
}

// The edit runs while the mutex is held, so it must not call this object's other locking methods.
// An unknown id is ignored.
void AccountTestServer::EditAccount(std::string_view vqId, const std::function<void(Account&)>& edit) {
  std::lock_guard lock(mutex_);
  if (auto it = accounts_.find(vqId); it != accounts_.end()) edit(it->second);
}

size_t AccountTestServer::RequestCount(std::string_view endpoint) const {
  return http_.RequestCount("/account/" + std::string(endpoint));
}

std::string AccountTestServer::Md5Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    // High four bits first, then the low four: byte 0x3f gives "3f". The 16 bytes of an MD5 make
    // 32 characters.
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// Covers the body exactly as received. A client has to sign the bytes it sends, since other
// spacing or key order gives another signature.
std::string AccountTestServer::SignatureOf(std::string_view body) const {
  return Md5Hex(std::string(body) + "&" + appKey_);
}

HttpServer::Response AccountTestServer::Handle(const std::string& endpoint,
                                               const HttpServer::Request& request) {
  std::optional<Fault> fault;
  {
    // The fault is copied and the lock released at once, because Answer takes the same mutex
    // further down.
    std::lock_guard lock(mutex_);
    if (auto it = faults_.find(endpoint); it != faults_.end()) fault = it->second;
  }
  HttpServer::Response res;
  res.headers.emplace_back("Content-Type", kContentType);
  if (fault && fault->silent) {
    res.delayMs = 10 * 60 * 1000;  // longer than any test; Stop ends the wait
    return res;
  }
  if (fault) res.delayMs = fault->delayMs;
  if (fault && fault->status > 0) {
    res.status = fault->status;
    res.body = fault->body;
    if (!fault->location.empty()) res.headers.emplace_back("Location", fault->location);
    return res;
  }
  if (fault && fault->rawBody) {
    res.body = *fault->rawBody;
    return res;
  }
  if (request.method != "POST") return HttpServer::Response::Text("POST only", 405);
  if (request.Header("Content-Type") != kContentType) return HttpServer::Response::Text("JSON only", 415);
  if (request.Header("Authorization") != SignatureOf(request.body)) {
    res.body = Json{{"errcode", 3}, {"errmsg", "appkeyerror"}, {"timestamp", 0}}.dump();
    return res;
  }
  if (fault && fault->errcode != 0) {
    res.body = Json{{"errcode", fault->errcode}, {"errmsg", fault->errmsg}, {"timestamp", 0}}.dump();
    return res;
  }
  res.body = Answer(endpoint, request.body);
  return res;
}

std::string AccountTestServer::Answer(const std::string& endpoint, const std::string& body) {
  // Builds the common head of an answer. Refusals use it too, so they arrive with HTTP status 200
  // and show only in errcode.
  auto reply = [](int errcode, std::string errmsg) {
    Json j;
    j["errcode"] = errcode;
    j["errmsg"] = std::move(errmsg);
    j["timestamp"] = 1700000000;
    return j;
  };
  auto refuse = [&](const char* why) { return reply(0, why).dump(); };
  // With false as the last argument, bad JSON gives a discarded value instead of an exception.
  Json in = Json::parse(body, nullptr, false);
  if (in.is_discarded() || !in.is_object()) return reply(2, "bodyerror").dump();
  // A member that is missing or not a string reads as empty, so a phone sent as a number is
  // refused like an absent one.
  auto text = [&in](const char* key) {
    auto it = in.find(key);
    return it != in.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (text("appId") != appId_) return reply(3, "appiderror").dump();

  std::lock_guard lock(mutex_);
  auto userData = [&](const Account& a) {
    Json j = reply(1, "");
    j["result"] = Json{{"vqId", a.vqId},
                       {"realNameId", a.realNameId},
                       {"birth", a.birth},
                       {"guestOnlineSeconds", a.guestOnlineSeconds},
                       {"guestOnlineSecondsExpiredTime", a.guestOnlineSecondsExpiredTime},
                       {"onlineSeconds", a.onlineSeconds},
                       {"totalPaidMonth", a.totalPaidMonth},
                       {"onlineSecondsExpiredTime", a.onlineSecondsExpiredTime},
                       {"totalPaidMonthExpiredTime", a.totalPaidMonthExpiredTime},
                       {"pi", a.pi}};
    j["msg"] = limitsJson_;
    return j.dump();
  };

  if (endpoint == "smscode") {
    std::string phone = text("phone");
    if (phone.empty()) return refuse("phoneerror");
    // Codes count up from 600001. A new request replaces the phone's previous code, which then no
    // longer works.
    codes_[phone] = std::to_string(600001 + nextCode_++);
    return reply(1, "").dump();
  }
  if (endpoint == "vqaccount") {
    std::string id = text("id"), code = text("code"), type = text("type");
    if (type == "phone") {
      // A successful login does not remove the code, so it can be used again.
      auto it = codes_.find(id);
      if (it == codes_.end() || it->second != code) return refuse("codeerror");
    } else if (type != "weixin" && type != "qq" && type != "ios" && type != "taptap") {
      return refuse("notype");
    }
    if (id.empty()) return refuse("iderror");
    // The type is part of the key: "phone|1" and "qq|1" are different accounts. A login seen for
    // the first time creates an empty entry here, which the next line takes as the sign to make an
    // account.
    std::string& vqId = byLogin_[type + "|" + id];
    if (vqId.empty()) {
      vqId = "vq" + std::to_string(10001 + nextAccount_++);
      Account a;
      a.vqId = vqId;
      a.idType = type;
      a.idValue = id;
      a.createAt = nextCreateAt_;
      nextCreateAt_ += 1000;
      accounts_[vqId] = a;
    }
    Account& a = accounts_[vqId];
    // The login counter goes into the hash, so each login gets a new sign and replaces the stored
    // one.
    a.sign = Md5Hex("sign|" + a.vqId + "|" + std::to_string(++a.logins));
    Json j = reply(1, "");
    j["result"] = Json{{"vqId", a.vqId},         {"idType", a.idType},         {"idValue", a.idValue},
                       {"createAt", a.createAt}, {"realNameId", a.realNameId}, {"sign", a.sign}};
    return j.dump();
  }
  if (endpoint == "checkrealname") {
    std::string number = text("idNumber");
    // Only the length and a name are required; the characters are not checked.
    if (number.size() != 18 || text("realName").empty()) return refuse("idcheckerror");
    // Derived from the number alone, so repeating the check gives the same id.
    std::string realNameId = "rn" + Md5Hex(number).substr(0, 12);
    // Eight characters from index 6: "000000199001010000" gives "19900101".
    std::string birth = number.substr(6, 8);
    realNames_[realNameId] = birth;
    Json j = reply(1, "");
    j["result"] = Json{{"birth", birth}, {"realNameId", realNameId}};
    return j.dump();
  }
  if (endpoint == "vqbindrealname") {
    auto it = accounts_.find(text("vqId"));
    if (it == accounts_.end()) return refuse("novqid");
    // The id must come from an earlier checkrealname; its birth is copied to the account along
    // with it.
    auto rn = realNames_.find(text("realNameId"));
    if (rn == realNames_.end()) return refuse("norealnameid");
    it->second.realNameId = rn->first;
    it->second.birth = rn->second;
    return reply(1, "").dump();
  }
  if (endpoint == "getdata" || endpoint == "uploaddata") {
    auto it = accounts_.find(text("vqId"));
    if (it == accounts_.end()) return refuse("nouser");
    if (endpoint == "uploaddata") {
      int64_t seconds = 0, pay = 0;
      try {
        size_t a = 0, b = 0;
        std::string s = text("addSecond"), p = text("addPay");
        seconds = std::stoll(s, &a);
        pay = std::stoll(p, &b);
        // stoll stops at the first character it cannot use: "12x" reads 2 of 3 characters and is
        // refused. Empty text throws and gets the same answer. Both values are read before
        // anything is added, so a refused upload changes nothing.
        if (a != s.size() || b != p.size()) return reply(2, "dataerror").dump();
      } catch (const std::exception&) {
        return reply(2, "dataerror").dump();
      }
      it->second.guestOnlineSeconds += static_cast<int32_t>(seconds);
      it->second.onlineSeconds += static_cast<int32_t>(seconds);
      it->second.totalPaidMonth += static_cast<int32_t>(pay);
    }
    // Both endpoints return the account's data; after an upload it already includes the added
    // amounts.
    return userData(it->second);
  }
  return refuse("unknown");
}

}  // namespace velqo::test
