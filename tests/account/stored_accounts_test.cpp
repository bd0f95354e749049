// Stored accounts on a real preferences file: history order, signs, restarts, deletion, login
// types, birth dates, consent and age bands.
#include <chrono>
#include <string>
#include <vector>

#include "account/account_fixture.h"
#include "account/account_utils.h"
#include "engine/platform/wall_clock.h"

namespace velqo::test {
namespace {

using acc::VQAccountManager;
using acc::Common::LoginType;
using namespace std::chrono;

// Checks how accounts are kept, ordered and restored, using logins against a fake server,
// preference texts written by hand and restarts that force a new read. The current account and the
// history list are stored under separate keys, and several tests turn on when the two hold the
// same object and when they hold separate copies. Other tests feed single conversions directly:
// login type names, birth texts, creation times and age bands. Those use tables of boundary
// values, where input that cannot be used gives a fixed fallback.
std::vector<std::string> HistoryIds() {
  std::vector<std::string> ids;
  for (const auto& a : VQAccountManager::accountList().histroyAccounts()) ids.push_back(a->vqId());
  return ids;
}

// Gives local midnight with no zone attached, so expected dates compare equal whatever offset the
// clock is set to.
acc::DateTime Date(int y, unsigned m, unsigned d) { return acc::DateTime{local_days{year{y} / m / d}}; }

class StoredAccounts : public AccountTest {};

TEST_F(StoredAccounts, ALoginOfTheLastHistoryEntrySwapsItToTheFront) {
  // Three accounts the server knows, stored as [A, B, C] by an earlier run.
  std::vector<acc::VQAccountDAO> daos;
  // With store=false the server learns the accounts while the local history stays free for the
  // list written below.
  for (const char* id : {"oA", "oB", "oC"}) daos.push_back(ThirdLogin(id, "qq", "", /*store=*/false).result);
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& d : daos) {
    list.push_back(
        {{"_vqId", d.vqId}, {"_loginType", 1}, {"_idValue", d.idValue}, {"_displayName", "n" + d.idValue}});
  }
  // Just the list key is written, so after the restart there is a history but no current account.
  engine::Preferences::Get().SetString("_vq_account_list_",
                                       nlohmann::ordered_json{{"_histroyAccounts", list}}.dump());
  Restart();
  ASSERT_EQ(HistoryIds(), (std::vector<std::string>{daos[0].vqId, daos[1].vqId, daos[2].vqId}));
  EXPECT_EQ(VQAccountManager::current(), nullptr);

  ThirdLogin("oC", "qq", "Cee");
  // This step tells a swap from a move: C and A change places, giving C, B, A, where a move to the
  // front would give C, A, B.
  EXPECT_EQ(HistoryIds(), (std::vector<std::string>{daos[2].vqId, daos[1].vqId, daos[0].vqId}));
  EXPECT_EQ(VQAccountManager::current()->displayName(), "Cee");
  ThirdLogin("oB", "qq", "Bee");  // a swap, not a move to the front
  EXPECT_EQ(HistoryIds(), (std::vector<std::string>{daos[1].vqId, daos[2].vqId, daos[0].vqId}));
}

TEST_F(StoredAccounts, AnUpdateKeepsTheFirstSignAndANewAccountTakesTheReplys) {
  auto first = PhoneLogin("13800138000");
  ASSERT_TRUE(first.isSuccess());
  auto account = VQAccountManager::current();
  EXPECT_EQ(account->sign(), first.result.sign);
  EXPECT_EQ(account->displayName(), "13800138000");
  EXPECT_EQ(account->loginType(), LoginType::Phone);
  EXPECT_EQ(account->createAt(), acc::DateTime{local_days{year{1970} / 1 / 1}} + seconds{1700000000})
      << "the server's ms truncated to seconds, no zone applied";

  auto second = PhoneLogin("13800138000");
  // The second login must bring a different sign, or the check that the first one is kept would
  // prove nothing.
  ASSERT_NE(second.result.sign, first.result.sign);
  EXPECT_EQ(VQAccountManager::current(), account) << "the history entry became current again";
  EXPECT_EQ(account->sign(), first.result.sign);
  // Unlike the sign, the code is replaced by the one from the latest login.
  EXPECT_EQ(account->code(), server.IssuedCode("13800138000"));

  auto other = PhoneLogin("13900139000");
  EXPECT_EQ(VQAccountManager::current()->sign(), other.result.sign);
  // The new account is added behind the first and then swapped with it, so it ends up in front.
  EXPECT_EQ(HistoryIds(), (std::vector<std::string>{other.result.vqId, first.result.vqId}));
}

TEST_F(StoredAccounts, AfterARestartCurrentAndHistoryAreSeparateUntilTheNextSave) {
  PhoneLogin("13800138000");
  const std::string vqId = VQAccountManager::currentAccountId();
  Restart();
  auto current = VQAccountManager::current();
  auto entry = VQAccountManager::accountList().GetAccountByVQID(vqId);
  ASSERT_TRUE(current && entry);
  // Each stored text is parsed into its own object, so a change to one does not show in the other.
  EXPECT_NE(current, entry);
  // The login gave a real creation time, but the stored record has no field for it, so both copies
  // come back with the minimum date.
  for (const auto& a : {current, entry}) {
    EXPECT_EQ(a->createAt(), acc::MinDateTime());
    EXPECT_EQ(a->birthday(), acc::MinDateTime());
    EXPECT_EQ(a->userType(), acc::UserType::Unknown);
  }
  // This touches the current object alone; the history entry still has the old name until the
  // save.
  current->set_displayName("renamed");
  VQAccountManager::Save();
  // The save puts the current object in place of the entry with the same id, which joins the two
  // again.
  EXPECT_EQ(VQAccountManager::accountList().GetAccountByVQID(vqId), current);
  Restart();
  EXPECT_EQ(VQAccountManager::accountList().GetAccountByVQID(vqId)->displayName(), "renamed");
  // One entry is left, so the save replaced the old copy and did not add a second one.
  EXPECT_EQ(VQAccountManager::accountList().histroyAccounts().size(), 1u);
}

TEST_F(StoredAccounts, DeletingAnAccountThatIsNotCurrentKeepsTheCurrentOne) {
  auto a = ThirdLogin("oA", "weixin", "A").result.vqId;
  auto b = ThirdLogin("oB", "weixin", "B").result.vqId;
  // Account b logged in last and is current, so removing a must leave it alone.
  VQAccountManager::DeleteByVqId(a);
  EXPECT_EQ(VQAccountManager::currentAccountId(), b);
  EXPECT_EQ(HistoryIds(), (std::vector<std::string>{b}));

  VQAccountManager::Logout();
  EXPECT_FALSE(VQAccountManager::isLogin());
  EXPECT_FALSE(engine::Preferences::Get().HasKey("_vq_account_current_"));
  // With nobody logged in, deletion still finds the account in the history by its id.
  VQAccountManager::DeleteByVqId(b);
  EXPECT_TRUE(VQAccountManager::accountList().isEmpty());
  // The restart shows that the deletion reached the preferences and not just the list in memory.
  Restart();
  EXPECT_EQ(VQAccountManager::current(), nullptr);
  EXPECT_TRUE(VQAccountManager::accountList().isEmpty());
}

// Matching is exact: other capitals, a trailing space or an empty text all give Unknow. The way
// back starts from the enum value, so "WeiXin" returns as "unknow" and the original text is lost.
TEST_F(StoredAccounts, LoginTypesAreExactNames) {
  struct Case {
    const char* idType;
    LoginType type;
    const char* back;
  } cases[] = {{"weixin", LoginType::WeiXin, "weixin"}, {"qq", LoginType::QQ, "qq"},
               {"ios", LoginType::Ios, "ios"},          {"phone", LoginType::Phone, "phone"},
               {"taptap", LoginType::Taptap, "taptap"}, {"WeiXin", LoginType::Unknow, "unknow"},
               {"", LoginType::Unknow, "unknow"},       {"phone ", LoginType::Unknow, "unknow"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.idType);
    EXPECT_EQ(acc::VQAccount::GetLoginType(c.idType), c.type);
    acc::VQAccountDAO dao;
    dao.vqId = "vq1";
    dao.idType = c.idType;
    EXPECT_EQ(acc::VQAccount::FromDAO(dao)->idType(), c.back);
  }
}

// An empty text means no birth date is known and gives the minimum date without an error. Eight
// digits are not enough by themselves: 20100230 has a day its month lacks, 20101301 has month 13
// and 00000101 has year 0.
TEST_F(StoredAccounts, BirthTextsThatAreNotDatesGiveTheMinimumDateWithErrors) {
  struct Case {
    const char* birth;
    acc::DateTime date;
    bool error;
  } cases[] = {
      {"20100228", Date(2010, 2, 28), false}, {"20080229", Date(2008, 2, 29), false},
      {"", acc::MinDateTime(), false},        {"20100230", acc::MinDateTime(), true},
      {"2010", acc::MinDateTime(), true},     {"2010a228", acc::MinDateTime(), true},
      {"00000101", acc::MinDateTime(), true}, {"20101301", acc::MinDateTime(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.birth);
    // Errors of the case before would otherwise be counted for this one.
    log.Clear();
    EXPECT_EQ(acc::VQAccount::CalculateBirth(c.birth), c.date);
    EXPECT_EQ(log.Count(engine::LogType::Error) > 0, c.error);
    if (c.error) {
      EXPECT_TRUE(log.Contains(engine::LogType::Error, c.birth));
    }
  }
}

TEST_F(StoredAccounts, UserDataUpdatesOnlyTheSameAccountAndIsNotSaved) {
  PhoneLogin("13800138000");
  auto account = VQAccountManager::current();
  acc::UserDAO dao;
  dao.vqId = "someone-else";
  dao.birth = "20100101";
  // The ids differ, so the birth date is ignored.
  account->UpdateExtraData(dao);
  EXPECT_EQ(account->birthday(), acc::MinDateTime());
  // The same record is sent again under the right id, still carrying the birth text set above.
  dao.vqId = account->vqId();
  dao.realNameId = "rn1";
  dao.totalPaidMonth = 300;
  account->UpdateExtraData(dao);
  EXPECT_EQ(account->birthday(), Date(2010, 1, 1));
  EXPECT_TRUE(VQAccountManager::isRealNameUser());
  account->AddPayAmount(200);
  account->AddOnlineSeconds(30);
  // The 300 from the server plus the 200 added locally make 500.
  EXPECT_EQ(account->userExtraData().totalPaidMonth, 500);
  EXPECT_EQ(account->userExtraData().onlineSeconds, 30);
  EXPECT_EQ(PreferencesText().find("rn1"), std::string::npos) << "in memory until the next save";
  // This call saves the whole account, so the paid total changed earlier in memory is restored
  // after the restart together with the new id.
  VQAccountManager::UpdateAccountRealName("rn2");
  Restart();
  EXPECT_EQ(VQAccountManager::currentRealNameId(), "rn2");
  EXPECT_EQ(VQAccountManager::current()->userExtraData().totalPaidMonth, 500);
}

TEST_F(StoredAccounts, ConsentIsStoredAsOneOrZeroAndAnyPositiveValueCounts) {
  EXPECT_FALSE(VQAccountManager::isAgreed());
  VQAccountManager::set_isAgreed(true);
  // The default of -1 tells a missing key apart from a stored 0.
  EXPECT_EQ(engine::Preferences::Get().GetInt("_vq_is_agreed", -1), 1);
  Restart();
  EXPECT_TRUE(VQAccountManager::isAgreed());
  VQAccountManager::set_isAgreed(false);
  EXPECT_EQ(engine::Preferences::Get().GetInt("_vq_is_agreed", -1), 0);
  EXPECT_FALSE(VQAccountManager::isAgreed());
  engine::Preferences::Get().SetInt("_vq_is_agreed", 5);
  // The value was written behind the manager's back, so a restart is needed for it to be read.
  Restart();
  EXPECT_TRUE(VQAccountManager::isAgreed());
}

TEST_F(StoredAccounts, AgeBandsFollowTheLocalDateOfTheSetZone) {
  // 2026-03-14 20:00 UTC is already 2026-03-15 in UTC+8.
  auto& clock = engine::WallClock::Get();
  clock.Set(engine::WallClock::Utc{sys_days{year{2026} / 3 / 14} + hours{20}});
  clock.SetUtcOffset(hours{8});
  // The bands change on the birthday itself: Child below 8, Teen from 8, Young from 16 and Adult
  // from 18. In the last case the birthday is 1 April and today is 15 March; comparing day numbers
  // without the month would wrongly count the person as 18.
  struct Case {
    const char* name;
    acc::DateTime birthday;
    acc::UserType type;
  } cases[] = {
      {"no birthday", acc::MinDateTime(), acc::UserType::Unknown},
      {"born today", Date(2026, 3, 15), acc::UserType::Child},
      {"8 years ago today", Date(2018, 3, 15), acc::UserType::Teen},
      {"8 years before tomorrow", Date(2018, 3, 16), acc::UserType::Child},
      {"16 today", Date(2010, 3, 15), acc::UserType::Young},
      {"18th birthday tomorrow", Date(2008, 3, 16), acc::UserType::Young},
      {"18 today", Date(2008, 3, 15), acc::UserType::Adult},
      {"18 next month, earlier day", Date(2008, 4, 1), acc::UserType::Young},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(acc::Utils::GetUserType(c.birthday), c.type);
  }
  // With no offset the local date falls back to 14 March 2026, one day before the eighth birthday,
  // so the same birth date is now a Child.
  clock.SetUtcOffset(hours{0});
  EXPECT_EQ(acc::Utils::GetUserType(Date(2018, 3, 15)), acc::UserType::Child) << "still the 14th in UTC";
}

// Milliseconds are cut toward zero, so 1999 gives 1 second and -1500 gives -1 second, where
// rounding down would give -2. The last accepted second is the end of the year 9999; one second
// later the result is the minimum date, as it is for both ends of the 64-bit range.
TEST_F(StoredAccounts, CreationTimesOutsideTheDateRangeGiveTheMinimumDate) {
  struct Case {
    int64_t ms;
    acc::DateTime date;
  } cases[] = {
      {0, Date(1970, 1, 1)},
      {1999, Date(1970, 1, 1) + seconds{1}},
      {-1500, Date(1970, 1, 1) - seconds{1}},
      {253402300799000, Date(9999, 12, 31) + hours{23} + minutes{59} + seconds{59}},
      {253402300800000, acc::MinDateTime()},
      {INT64_MAX, acc::MinDateTime()},
      {INT64_MIN, acc::MinDateTime()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    acc::VQAccountDAO dao;
    dao.createAt = c.ms;
    EXPECT_EQ(acc::VQAccount::FromDAO(dao)->createAt(), c.date);
  }
}

TEST_F(StoredAccounts, TheStoredTextKeepsTheRecordLayout) {
  PhoneLogin("13800138000");
  // The ordered variant keeps the keys as written, so the comparisons below check their order as
  // well as their names.
  auto stored = nlohmann::ordered_json::parse(engine::Preferences::Get().GetString("_vq_account_current_"));
  std::vector<std::string> keys;
  for (auto it = stored.begin(); it != stored.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"_vqId", "_loginType", "_idValue", "_realNameId", "_displayName",
                                            "_code", "_sign", "_userExtraData"}));
  EXPECT_EQ(stored["_loginType"], 3);
  // A field without a value is written as an empty text and not left out.
  EXPECT_EQ(stored["_realNameId"], "");
  keys.clear();
  for (auto it = stored["_userExtraData"].begin(); it != stored["_userExtraData"].end(); ++it)
    keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"birth", "guestOnlineSeconds", "guestOnlineSecondsExpiredTime",
                                            "onlineSeconds", "totalPaidMonth", "onlineSecondsExpiredTime",
                                            "totalPaidMonthExpiredTime", "pi"}));
  auto list = nlohmann::ordered_json::parse(engine::Preferences::Get().GetString("_vq_account_list_"));
  ASSERT_TRUE(list["_histroyAccounts"].is_array());
  // After a login the same account stands first in the history.
  EXPECT_EQ(list["_histroyAccounts"][0]["_vqId"], stored["_vqId"]);
}

TEST_F(StoredAccounts, HistoryLookUpsAndOrdering) {
  auto make = [](const char* vqId, LoginType type, const char* idValue) {
    acc::VQAccountDAO dao;
    dao.vqId = vqId;
    dao.idType = type == LoginType::Phone ? "phone" : "qq";
    dao.idValue = idValue;
    return acc::VQAccount::FromDAO(dao);
  };
  acc::VQAccountList list;
  list.OrderList("vq1");  // empty: nothing
  auto a = make("vq1", LoginType::Phone, "13800138000");
  // It has the same id value as the phone account, so a look-up by value must also compare the
  // login type.
  auto b = make("vq2", LoginType::QQ, "13800138000");
  auto c = make("vq3", LoginType::QQ, "oQ");
  list.UpdateAccount(a);
  // A null account is ignored and leaves the order as it was.
  list.UpdateAccount(nullptr);
  list.UpdateAccount(b);
  list.UpdateAccount(c);
  auto ids = [&] {
    std::vector<std::string> v;
    for (const auto& x : list.histroyAccounts()) v.push_back(x->vqId());
    return v;
  };
  // Each new account is appended and then swapped with the first: vq1, then vq2 vq1, then vq2 vq1
  // vq3, which becomes vq3 vq1 vq2.
  ASSERT_EQ(ids(), (std::vector<std::string>{"vq3", "vq1", "vq2"}));
  EXPECT_EQ(list.GetAccountByID(LoginType::QQ, "13800138000"), b);
  EXPECT_EQ(list.GetAccountByID(LoginType::Phone, "13800138000"), a);
  EXPECT_EQ(list.GetAccountByID(LoginType::Phone, "oQ"), nullptr);
  EXPECT_TRUE(list.CheckLogined(LoginType::QQ, "oQ"));
  EXPECT_FALSE(list.CheckLogined(LoginType::WeiXin, "oQ"));
  EXPECT_EQ(list.GetAccountIndexByVQID("vq2"), 2);
  EXPECT_EQ(list.GetAccountIndexByVQID("vq9"), -1);
  EXPECT_EQ(list.GetAccount("vq9"), nullptr);
  // Neither call changes anything: the first id is unknown and the second is already in front.
  list.OrderList("vq9");
  list.OrderList("vq3");
  EXPECT_EQ(ids(), (std::vector<std::string>{"vq3", "vq1", "vq2"}));
  auto a2 = make("vq1", LoginType::Phone, "13800138001");
  list.UpdateAccount(a2);  // replaced in place, then swapped to the front
  // The entry at index 1 was replaced and then changed places with vq3 at index 0.
  EXPECT_EQ(ids(), (std::vector<std::string>{"vq1", "vq3", "vq2"}));
  EXPECT_EQ(list.GetAccount("vq1"), a2);
  // Deleting an unknown id does nothing, and deleting the middle entry keeps the order of the
  // others.
  list.DeleteAccount("vq9");
  list.DeleteAccount("vq3");
  EXPECT_EQ(ids(), (std::vector<std::string>{"vq1", "vq2"}));
}

TEST_F(StoredAccounts, AssertLoginNeedsALoggedInAccount) {
  try {
    VQAccountManager::AssertLogin();
    // Reached when nothing was thrown; without it the test would pass with the message unchecked.
    ADD_FAILURE() << "no error raised";
  } catch (const acc::AccountException& e) {
    EXPECT_STREQ(e.what(), "not login");
  }
  PhoneLogin("13800138000");
  EXPECT_NO_THROW(VQAccountManager::AssertLogin());
}

}  // namespace
}  // namespace velqo::test
