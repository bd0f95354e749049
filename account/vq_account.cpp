/*
 * Keeps the logged-in account and the history of accounts in memory and mirrors them to the
 * preferences as JSON. The manager loads the stored state on first use, and its changes are
 * written back through Save, which also moves the current account to the head of the history. A
 * server reply becomes or refreshes a VQAccount in UpdateAccount, while UpdateExtraData stays in
 * memory until a later Save. Code and sign are sealed on the way out and opened on the way in, so
 * the objects hold them in clear. After a Save the current account and its history entry are the
 * same shared object.
 */
#include "account/vq_account.h"

#include <algorithm>
#include <utility>

#include "account/account_utils.h"
#include "core/game_security.h"
#include "engine/base/console.h"
#include "engine/platform/key_store.h"
#include "engine/platform/preferences.h"

namespace VQ::AccountSystem {

using Common::LoginType;
using PlainJson::Read;
using PlainJson::Reader;
using PlainJson::Writer;

// ---- UserExtraData ----

Writer UserExtraData::ToJson() const {
  // These key names are the stored format, shared with FromJson; renaming one loses that value
  // from texts already stored.
  Writer j = Writer::object();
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

void UserExtraData::FromJson(const Reader& j) {
  Read(j, "birth", birth);
  Read(j, "guestOnlineSeconds", guestOnlineSeconds);
  Read(j, "guestOnlineSecondsExpiredTime", guestOnlineSecondsExpiredTime);
  Read(j, "onlineSeconds", onlineSeconds);
  Read(j, "totalPaidMonth", totalPaidMonth);
  Read(j, "onlineSecondsExpiredTime", onlineSecondsExpiredTime);
  Read(j, "totalPaidMonthExpiredTime", totalPaidMonthExpiredTime);
  Read(j, "pi", pi);
}

// ---- VQAccount ----

namespace {

// Two's-complement wrap, as the counters' 32-bit arithmetic does.
int32_t WrapAdd(int32_t a, int32_t b) {
  // Adding as unsigned avoids the undefined behaviour of signed overflow: 2147483647 + 1 gives
  // -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

VQAccountPtr VQAccount::FromDAO(const VQAccountDAO& dao) {
  auto a = std::make_shared<VQAccount>();
  a->UpdateFromDAO(dao);
  // Set here because UpdateFromDAO leaves the sign alone; an account found again in the history
  // therefore keeps the one it had.
  a->_sign = dao.sign;
  return a;
}

void VQAccount::UpdateFromDAO(const VQAccountDAO& dao) {
  _vqId = dao.vqId;
  _loginType = GetLoginType(dao.idType);
  _idValue = dao.idValue;
  // createAt counts milliseconds and the helper takes seconds: 1700000000000 becomes 1700000000.
  _createAt = Utils::DateTimeFromUnixSeconds(dao.createAt / 1000);
  _realNameId = dao.realNameId;
}

// Has to stay in step with idType, its inverse; "unknow" matches no test here and so comes back as
// Unknow.
LoginType VQAccount::GetLoginType(std::string_view idType) {
  if (idType == "weixin") return LoginType::WeiXin;
  if (idType == "qq") return LoginType::QQ;
  if (idType == "ios") return LoginType::Ios;
  if (idType == "phone") return LoginType::Phone;
  if (idType == "taptap") return LoginType::Taptap;
  return LoginType::Unknow;
}

std::string VQAccount::idType() const {
  switch (_loginType) {
    case LoginType::WeiXin:
      return "weixin";
    case LoginType::QQ:
      return "qq";
    case LoginType::Ios:
      return "ios";
    case LoginType::Phone:
      return "phone";
    case LoginType::Taptap:
      return "taptap";
    default:
      return "unknow";
  }
}

UserType VQAccount::userType() const { return Utils::GetUserType(_birthday); }

void VQAccount::UpdateExtraData(const UserDAO& dao) {
  // Drops figures of another account, such as a reply that arrives after the player has switched
  // accounts.
  if (dao.vqId != _vqId) return;
  _realNameId = dao.realNameId;
  _userExtraData.birth = dao.birth;
  _userExtraData.guestOnlineSeconds = dao.guestOnlineSeconds;
  _userExtraData.guestOnlineSecondsExpiredTime = dao.guestOnlineSecondsExpiredTime;
  _userExtraData.onlineSeconds = dao.onlineSeconds;
  _userExtraData.totalPaidMonth = dao.totalPaidMonth;
  _userExtraData.onlineSecondsExpiredTime = dao.onlineSecondsExpiredTime;
  _userExtraData.totalPaidMonthExpiredTime = dao.totalPaidMonthExpiredTime;
  _userExtraData.pi = dao.pi;
  // The birthday is derived from the birth text, and userType works from it, so the two have to
  // change together.
  _birthday = CalculateBirth(dao.birth);
}

DateTime VQAccount::CalculateBirth(std::string_view birth) {
  if (birth.empty()) return MinDateTime();
  auto fail = [birth](const char* reason) {
    engine::Console::Error(std::string("VQAccount.CalculateBirth failed: ") + reason);
    engine::Console::Error("birth = " + std::string(birth));
    return MinDateTime();
  };
  // A longer text passes, but only its first eight characters are read.
  if (birth.size() < 8) return fail("the text is shorter than yyyyMMdd");
  int parts[3] = {0, 0, 0};
  const size_t from[3] = {0, 4, 6}, count[3] = {4, 2, 2};
  // Takes four, two and two digits at offsets 0, 4 and 6: "20010215" gives 2001, 2 and 15, while
  // "2001-02-15" stops at the dash.
  for (int p = 0; p < 3; ++p) {
    for (size_t i = from[p]; i < from[p] + count[p]; ++i) {
      if (birth[i] < '0' || birth[i] > '9') return fail("the text is not decimal digits");
      parts[p] = parts[p] * 10 + (birth[i] - '0');
    }
  }
  const std::chrono::year_month_day ymd{std::chrono::year{parts[0]}, std::chrono::month(unsigned(parts[1])),
                                        std::chrono::day(unsigned(parts[2]))};
  // ok() rejects days the calendar lacks, so "20010230" fails; year 0 is valid to chrono and needs
  // its own test.
  if (parts[0] < 1 || !ymd.ok()) return fail("the text does not name a date");
  return DateTime{std::chrono::local_days{ymd}};
}

void VQAccount::AddOnlineSeconds(int32_t seconds) {
  _userExtraData.guestOnlineSeconds = WrapAdd(_userExtraData.guestOnlineSeconds, seconds);
  _userExtraData.onlineSeconds = WrapAdd(_userExtraData.onlineSeconds, seconds);
}

void VQAccount::AddPayAmount(int32_t amount) {
  _userExtraData.totalPaidMonth = WrapAdd(_userExtraData.totalPaidMonth, amount);
}

Writer VQAccount::ToJson() const {
  Writer j = Writer::object();
  j["_vqId"] = _vqId;
  // Stored as the enum's number, so renumbering LoginType would change what existing stores mean.
  j["_loginType"] = static_cast<int32_t>(_loginType);
  j["_idValue"] = _idValue;
  j["_realNameId"] = _realNameId;
  j["_displayName"] = _displayName;
  j["_code"] = _code;
  j["_sign"] = _sign;
  j["_userExtraData"] = _userExtraData.ToJson();
  return j;
}

void VQAccount::FromJson(const Reader& j) {
  Read(j, "_vqId", _vqId);
  Read(j, "_loginType", _loginType);
  Read(j, "_idValue", _idValue);
  Read(j, "_realNameId", _realNameId);
  Read(j, "_displayName", _displayName);
  Read(j, "_code", _code);
  Read(j, "_sign", _sign);
  Read(j, "_userExtraData", _userExtraData);
}

// ---- VQAccountList ----

VQAccountPtr VQAccountList::GetAccountByVQID(std::string_view vqId) const {
  int i = GetAccountIndexByVQID(vqId);
  return i < 0 ? nullptr : _histroyAccounts[static_cast<size_t>(i)];
}

// The first match wins. Entries are dereferenced unchecked, which holds because UpdateAccount
// refuses null and Load adds only freshly made accounts.
int VQAccountList::GetAccountIndexByVQID(std::string_view vqId) const {
  for (size_t i = 0; i < _histroyAccounts.size(); ++i)
    if (_histroyAccounts[i]->vqId() == vqId) return static_cast<int>(i);
  return -1;
}

VQAccountPtr VQAccountList::GetAccountByID(LoginType loginType, std::string_view idValue) const {
  for (const auto& a : _histroyAccounts)
    if (a->loginType() == loginType && a->idValue() == idValue) return a;
  return nullptr;
}

void VQAccountList::UpdateAccount(const VQAccountPtr& account) {
  if (!account) return;
  int i = GetAccountIndexByVQID(account->vqId());
  if (i >= 0)
    _histroyAccounts[static_cast<size_t>(i)] = account;
  else
    _histroyAccounts.push_back(account);
  OrderList(account->vqId());
}

// A swap, not a shift: [A, B, C] ordered for C becomes [C, B, A]. An id that is not in the list
// changes nothing.
void VQAccountList::OrderList(std::string_view vqId) {
  if (_histroyAccounts.size() < 2 || _histroyAccounts[0]->vqId() == vqId) return;
  int i = GetAccountIndexByVQID(vqId);
  if (i > 0) std::swap(_histroyAccounts[0], _histroyAccounts[static_cast<size_t>(i)]);
}

void VQAccountList::DeleteAccount(std::string_view vqId) {
  int i = GetAccountIndexByVQID(vqId);
  if (i >= 0) _histroyAccounts.erase(_histroyAccounts.begin() + i);
}

// Writes the secrets in clear through VQAccount::ToJson, which is why Save builds its own list
// from StoredJson.
Writer VQAccountList::ToJson() const {
  Writer list = Writer::array();
  for (const auto& a : _histroyAccounts) list.push_back(a->ToJson());
  Writer j = Writer::object();
  j["_histroyAccounts"] = std::move(list);
  return j;
}

// ---- stored secrets ----

namespace {

// Tells sealed values from clear ones on reading; with a changed mark, values sealed earlier would
// pass as clear text.
constexpr std::string_view kSecretMark = "enc1:";
constexpr const char* kSecretKeys[] = {"_code", "_sign"};

// Binds a sealed value to its field and account, so values cannot be moved between them.
std::string SecretContext(std::string_view field, std::string_view vqId) {
  return std::string(field) + "|" + std::string(vqId);
}

// The stored form of an account: its secrets sealed (an empty one stays "").
Writer StoredJson(const VQAccount& account) {
  Writer j = account.ToJson();
  for (const char* key : kSecretKeys) {
    // A reference into the JSON object, so sealing replaces the clear value in the very object
    // that is written out.
    auto& value = j[key].get_ref<std::string&>();
    if (value.empty()) continue;
    auto sealed = engine::KeyStore::Get().Seal(VQAccountManager::SecretKeyAlias, value,
                                               SecretContext(key, account.vqId()));
    if (sealed) {
      value = std::string(kSecretMark) + GameSecurity::ToBase64(*sealed);
    } else {
      engine::Console::Error(std::string("VQAccountManager: ") + key +
                             " cannot be enciphered; it is not stored");
      // Dropped rather than written in clear; the account in memory keeps its value.
      value.clear();
    }
  }
  return j;
}

// Opens the secrets of a stored account object in place. A value without the mark is the clear
// text of an older store (sealed at the next save); one that does not open reads as "".
void OpenSecrets(Reader& object, const char* prefKey) {
  // The id is read first because it is part of the sealing context: the code of account 42 is
  // sealed with "_code|42".
  std::string vqId;
  Read(object, "_vqId", vqId);
  for (const char* key : kSecretKeys) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) continue;
    auto& value = it->get_ref<std::string&>();
    if (!value.starts_with(kSecretMark)) continue;
    // Bad base64 throws CryptoError and a failed Open gives no value; both end in the same report
    // and an empty secret, so one damaged field does not stop the rest of the load.
    std::optional<std::string> plain;
    try {
      auto sealed = GameSecurity::FromBase64(std::string_view(value).substr(kSecretMark.size()));
      plain =
          engine::KeyStore::Get().Open(VQAccountManager::SecretKeyAlias, sealed, SecretContext(key, vqId));
    } catch (const GameSecurity::CryptoError&) {
    }
    if (!plain) {
      engine::Console::Error(std::string("VQAccountManager: the stored ") + key + " under \"" + prefKey +
                             "\" does not decipher; it reads as empty");
    }
    value = plain ? std::move(*plain) : std::string();
  }
}

VQAccountPtr ReadStoredAccount(Reader& object, const char* prefKey) {
  OpenSecrets(object, prefKey);
  auto account = std::make_shared<VQAccount>();
  account->FromJson(object);
  return account;
}

std::optional<Reader> ReadStoredText(const char* prefKey) {
  std::string text = engine::Preferences::Get().GetString(prefKey);
  if (text.empty()) return std::nullopt;
  auto j = PlainJson::ParseObject(text);
  // The text holds codes and signs: only the key is reported.
  if (!j)
    engine::Console::Error(std::string("VQAccountManager: the stored text under \"") + prefKey +
                           "\" cannot be read; it is ignored");
  return j;
}

}  // namespace

// ---- VQAccountManager ----

void VQAccountManager::EnsureLoaded() {
  if (!_loaded) Load();
}

void VQAccountManager::Reset() {
  _current.reset();
  _accountList = VQAccountList();
  _isAgreed = false;
  _loaded = false;
}

// Starts from an empty state, so calling it again does not append the stored history twice. The
// current account and its history entry are read as two separate objects; the next Save puts
// _current in the entry's place.
void VQAccountManager::Load() {
  _loaded = true;
  _current.reset();
  _accountList = VQAccountList();
  if (auto j = ReadStoredText(PrefKeyOfCurrentAccount))
    _current = ReadStoredAccount(*j, PrefKeyOfCurrentAccount);
  if (auto j = ReadStoredText(PrefKeyOfAccountList)) {
    auto it = j->find("_histroyAccounts");
    if (it != j->end() && it->is_array()) {
      for (auto& entry : *it)
        if (entry.is_object())
          _accountList._histroyAccounts.push_back(ReadStoredAccount(entry, PrefKeyOfAccountList));
    }
  }
  _isAgreed = engine::Preferences::Get().GetInt(PrefKeyOfAgree, 0) > 0;
}

void VQAccountManager::Save() {
  // Saving a state that was not read yet would overwrite the stored history with an empty one.
  EnsureLoaded();
  auto& prefs = engine::Preferences::Get();
  if (_current)
    prefs.SetString(PrefKeyOfCurrentAccount, PlainJson::Dump(StoredJson(*_current)));
  else
    prefs.DeleteKey(PrefKeyOfCurrentAccount);
  // Has to precede writing the list, so that the history holds the current account at index 0.
  // With no current account it does nothing, and the history stays as it was.
  _accountList.UpdateAccount(_current);
  Writer list = Writer::array();
  for (const auto& a : _accountList._histroyAccounts) list.push_back(StoredJson(*a));
  Writer j = Writer::object();
  j["_histroyAccounts"] = std::move(list);
  prefs.SetString(PrefKeyOfAccountList, PlainJson::Dump(j));
  prefs.Save();
}

VQAccountPtr VQAccountManager::current() {
  EnsureLoaded();
  return _current;
}

VQAccountList& VQAccountManager::accountList() {
  EnsureLoaded();
  return _accountList;
}

bool VQAccountManager::isLogin() {
  EnsureLoaded();
  // An account object alone is not enough: with an empty vqId it counts as not logged in, and
  // AssertLogin throws.
  return _current && !_current->vqId().empty();
}

std::string VQAccountManager::currentAccountId() {
  EnsureLoaded();
  return _current ? _current->vqId() : std::string();
}

std::string VQAccountManager::currentRealNameId() {
  EnsureLoaded();
  return _current ? _current->realNameId() : std::string();
}

// isLogin loads the state and checks _current for null before the dereference.
bool VQAccountManager::isRealNameUser() { return isLogin() && !_current->realNameId().empty(); }

bool VQAccountManager::isAgreed() {
  EnsureLoaded();
  return _isAgreed;
}

void VQAccountManager::set_isAgreed(bool agreed) {
  EnsureLoaded();
  auto& prefs = engine::Preferences::Get();
  prefs.SetInt(PrefKeyOfAgree, agreed ? 1 : 0);
  prefs.Save();
  // Read back from the preferences, so the cached flag shows what they hold.
  _isAgreed = prefs.GetInt(PrefKeyOfAgree, 0) > 0;
}

void VQAccountManager::UpdateCurrentAccount(const VQAccountPtr& account) {
  EnsureLoaded();
  _current = account;
  Save();
}

// Only the current account goes; its history entry stays.
void VQAccountManager::Logout() {
  EnsureLoaded();
  _current.reset();
  Save();
}

void VQAccountManager::DeleteByVqId(std::string_view vqId) {
  EnsureLoaded();
  // The current account has to be cleared before Save, which would otherwise put the deleted
  // account back into the history.
  if (_current && _current->vqId() == vqId) _current.reset();
  _accountList.DeleteAccount(vqId);
  Save();
}

void VQAccountManager::UpdateAccountRealName(std::string realNameId) {
  EnsureLoaded();
  if (_current) _current->set_realNameId(std::move(realNameId));
  Save();
}

// Only sends the request; the account is stored once the reply is handed to LoginPhoneSuccess.
void VQAccountManager::LoginPhone(const std::string& phone, const std::string& code, LoginCallback callback) {
  VQAccountNetwork::LoginByPhone(phone, code, std::move(callback));
}

void VQAccountManager::LoginThird(const std::string& openId, const std::string& code,
                                  const std::string& typeName, LoginCallback callback) {
  VQAccountNetwork::LoginByThird(openId, code, typeName, std::move(callback));
}

// A failed reply leaves the stored state untouched. A phone login uses the id value as the display
// name.
void VQAccountManager::LoginPhoneSuccess(const AccountResponse& response, const std::string& code) {
  if (response.isSuccess()) UpdateAccount(response.result, code, response.result.idValue);
}

void VQAccountManager::LoginThirdSuccess(const AccountResponse& response, const std::string& code,
                                         const std::string& displayName) {
  if (response.isSuccess()) UpdateAccount(response.result, code, displayName);
}

void VQAccountManager::UpdateAccount(const VQAccountDAO& dao, const std::string& code,
                                     const std::string& displayName) {
  EnsureLoaded();
  // A known account is refreshed in place, so what UpdateFromDAO does not touch, its sign and
  // extra data, survives the new login.
  VQAccountPtr account = _accountList.GetAccountByVQID(dao.vqId);
  if (account)
    account->UpdateFromDAO(dao);
  else
    account = VQAccount::FromDAO(dao);
  account->set_displayName(displayName);
  account->set_code(code);
  _current = std::move(account);
  Save();
}

void VQAccountManager::AssertLogin() {
  if (!isLogin()) throw AccountException("not login");
}

}  // namespace VQ::AccountSystem
