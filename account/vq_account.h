#pragma once
// Stored accounts: the account logged in on this device and the history of accounts that logged in
// here, kept as JSON texts in the engine's preferences, with the player's consent to the user
// agreement. The SMS code and the server's sign of each account are stored enciphered under a
// device key (engine::KeyStore); stored texts, codes and signs never reach the console. Main
// thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "account/account_common.h"
#include "account/plain_json.h"
#include "account/vq_account_network.h"

namespace VQ::AccountSystem {

// The server's figures of an account (a copy of UserDAO's).
struct UserExtraData {
  std::string birth;  // "yyyyMMdd"
  int32_t guestOnlineSeconds = 0;
  int32_t guestOnlineSecondsExpiredTime = 0;
  int32_t onlineSeconds = 0;
  int32_t totalPaidMonth = 0;  // fen paid this month
  int32_t onlineSecondsExpiredTime = 0;
  int32_t totalPaidMonthExpiredTime = 0;
  std::string pi;
  PlainJson::Writer ToJson() const;
  void FromJson(const PlainJson::Reader& j);
};

class VQAccount {
 public:
  VQAccount() = default;

  static std::shared_ptr<VQAccount> FromDAO(const VQAccountDAO& dao);
  // Takes the server's account data; the sign given first stays.
  void UpdateFromDAO(const VQAccountDAO& dao);
  // Exact, case-sensitive type names; Unknow for anything else.
  static Common::LoginType GetLoginType(std::string_view idType);
  // Only for the same vqId; in memory only.
  void UpdateExtraData(const UserDAO& dao);
  // "yyyyMMdd" into a date; the minimum date for "" and, with console errors, for text that is
  // not such a date.
  static DateTime CalculateBirth(std::string_view birth);
  void AddOnlineSeconds(int32_t seconds);
  void AddPayAmount(int32_t amount);

  const std::string& vqId() const { return _vqId; }
  Common::LoginType loginType() const { return _loginType; }
  const std::string& idValue() const { return _idValue; }
  DateTime createAt() const { return _createAt; }
  const std::string& sign() const { return _sign; }
  const UserExtraData& userExtraData() const { return _userExtraData; }
  DateTime birthday() const { return _birthday; }
  const std::string& displayName() const { return _displayName; }
  void set_displayName(std::string v) { _displayName = std::move(v); }
  const std::string& realNameId() const { return _realNameId; }
  void set_realNameId(std::string v) { _realNameId = std::move(v); }
  const std::string& code() const { return _code; }
  void set_code(std::string v) { _code = std::move(v); }
  bool isRealNameUser() const { return !_realNameId.empty(); }
  UserType userType() const;
  // The login type as the server names it; "unknow" for any other type.
  std::string idType() const;

  // Every stored key in clear; the store enciphers the secrets (VQAccountManager).
  PlainJson::Writer ToJson() const;
  void FromJson(const PlainJson::Reader& j);

 private:
  std::string _vqId;
  Common::LoginType _loginType = Common::LoginType::Unknow;
  std::string _idValue;
  DateTime _createAt = MinDateTime();
  std::string _realNameId;
  std::string _displayName;
  std::string _code;
  std::string _sign;
  UserExtraData _userExtraData;
  DateTime _birthday = MinDateTime();
};

using VQAccountPtr = std::shared_ptr<VQAccount>;

// The history; index 0 is the account saved last. It holds its own account objects.
class VQAccountList {
 public:
  const std::vector<VQAccountPtr>& histroyAccounts() const { return _histroyAccounts; }
  bool isEmpty() const { return _histroyAccounts.empty(); }
  VQAccountPtr GetAccount(std::string_view vqId) const { return GetAccountByVQID(vqId); }
  VQAccountPtr GetAccountByVQID(std::string_view vqId) const;
  int GetAccountIndexByVQID(std::string_view vqId) const;
  VQAccountPtr GetAccountByID(Common::LoginType loginType, std::string_view idValue) const;
  bool CheckLogined(Common::LoginType loginType, std::string_view idValue) const {
    return GetAccountByID(loginType, idValue) != nullptr;
  }
  // Replaces the entry of the same vqId in place or appends, then OrderList.
  void UpdateAccount(const VQAccountPtr& account);
  // Swaps the first entry of this id with the entry at index 0.
  void OrderList(std::string_view vqId);
  void DeleteAccount(std::string_view vqId);

  PlainJson::Writer ToJson() const;

 private:
  friend class VQAccountManager;
  std::vector<VQAccountPtr> _histroyAccounts;
};

class VQAccountManager {
 public:
  static constexpr const char* PrefKeyOfCurrentAccount = "_vq_account_current_";
  static constexpr const char* PrefKeyOfAccountList = "_vq_account_list_";
  static constexpr const char* PrefKeyOfAgree = "_vq_is_agreed";
  // The key of the device key store under which the stored secrets are enciphered.
  static constexpr const char* SecretKeyAlias = "vq_account";

  using LoginCallback = std::function<void(const AccountResponse&)>;

  static VQAccountPtr current();
  static VQAccountList& accountList();
  static bool isLogin();
  static std::string currentAccountId();   // "" when none
  static std::string currentRealNameId();  // "" when none
  static bool isRealNameUser();
  static bool isAgreed();
  static void set_isAgreed(bool agreed);

  static void Load();
  static void Save();
  static void UpdateCurrentAccount(const VQAccountPtr& account);
  static void Logout();
  static void DeleteByVqId(std::string_view vqId);
  static void UpdateAccountRealName(std::string realNameId);

  static void LoginPhone(const std::string& phone, const std::string& code, LoginCallback callback);
  static void LoginThird(const std::string& openId, const std::string& code, const std::string& typeName,
                         LoginCallback callback);
  static void LoginPhoneSuccess(const AccountResponse& response, const std::string& code);
  static void LoginThirdSuccess(const AccountResponse& response, const std::string& code,
                                const std::string& displayName);
  static void UpdateAccount(const VQAccountDAO& dao, const std::string& code, const std::string& displayName);

  // Throws AccountException "not login" without a logged-in account.
  static void AssertLogin();
  static void LoginEnd() {}

  // Forgets what was read; the next use reads the preferences again (a restart of the system).
  static void Reset();

 private:
  static void EnsureLoaded();

  static inline VQAccountPtr _current;
  static inline VQAccountList _accountList;
  static inline bool _isAgreed = false;
  static inline bool _loaded = false;
};

}  // namespace VQ::AccountSystem
