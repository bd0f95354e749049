// The registration view's input checks, the login confirmers and the age check on the current
// account.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "account/account_fixture.h"
#include "account/account_utils.h"
#include "account/login_confirm.h"
#include "account/vq_manager.h"
#include "engine/platform/wall_clock.h"

namespace velqo::test {
namespace {

using acc::Utils;
using acc::VQAccountApi;
using namespace std::chrono;

// 17 digits and the check character the ISO 7064 MOD 11-2 weights give them.
std::string WithCheck(const std::string& body, bool lowerX = false) {
  // Each weight is 2^(17 - i) mod 11 for the zero-based index i. For 11010519491231002 the
  // products sum to 167, 167 % 11 is 2 and (12 - 2) % 11 is 10, written as X. The outer % 11 is
  // for a remainder of 0, where 12 becomes 1. The body must be 17 ASCII digits.
  static const int weights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
  int sum = 0;
  for (int i = 0; i < 17; ++i) sum += (body[i] - '0') * weights[i];
  const int check = (12 - sum % 11) % 11;
  return body + (check == 10 ? (lowerX ? 'x' : 'X') : static_cast<char>('0' + check));
}

TEST(IdCardNumber, OnlyWellFormedNumbersWithTheirCheckCharacterPass) {
  // The helper is held against two literal numbers first, because cases below are built with it.
  // The second sums to 196, which leaves 9 and gives the check digit 3.
  ASSERT_EQ(WithCheck("11010519491231002"), "11010519491231002X");
  ASSERT_EQ(WithCheck("44030419900101123"), "440304199001011233");
  const std::string valid = WithCheck("44030419900101123");
  std::string changed = valid;
  // Index 9 is the last digit of the birth year, so 1990 becomes 1999 and the date stays valid.
  // The sum grows by 9 * 3 to 223, which calls for the check digit 9 instead of 3, so only the
  // check character can refuse the number.
  changed[9] = changed[9] == '9' ? '8' : '9';
  struct Case {
    const char* name;
    std::string number;
    bool passes;
  };
  // The wrong months, days and century go through WithCheck, so their check characters are right
  // and only the date can fail them.
  const Case cases[] = {
      {"a digit as check character", valid, true},
      {"X as check character", WithCheck("11010519491231002"), true},
      {"x as check character", WithCheck("11010519491231002", true), true},
      {"a birth in the 2000s", WithCheck("32010520121130456"), true},
      {"one digit changed", changed, false},
      {"the check character of a neighbour", valid.substr(0, 17) + (valid[17] == '9' ? '0' : '9'), false},
      {"17 characters", valid.substr(0, 17), false},
      {"19 characters", valid + "1", false},
      {"empty", "", false},
      {"a letter inside", "4403041990010A1233", false},
      {"Y as check character", "11010519491231002Y", false},
      {"full-width digits", "４４０３０４１９９００１０１１２３３", false},
      {"a space in front", " " + valid, false},
      {"a space behind", valid + " ", false},
      {"month 13", WithCheck("44030419901301123"), false},
      {"month 00", WithCheck("44030419900001123"), false},
      {"day 00", WithCheck("44030419900100123"), false},
      {"day 32", WithCheck("44030419900132123"), false},
      {"a birth in the 1700s", WithCheck("44030417900101123"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utils::CheckIdCardNumberFormat(c.number), c.passes) << c.number;
  }
}

TEST(IdCardNumber, AValidNumberPassesThatWeightsOnePositionOffWouldRefuse) {
  // Weights 2^(17 - i) mod 11 for i = 1..17 and 1 for the check character.
  const int shifted[18] = {9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2, 1, 1};
  const std::string number = "11010519491231002X";
  int sum = 0;
  for (int i = 0; i < 18; ++i) sum += (number[i] == 'X' ? 10 : number[i] - '0') * shifted[i];
  // Guards the choice of number: the shifted weights give 231, which leaves 0, while the right
  // ones give 167 + 10 = 177, which leaves the required 1. A number that satisfied both sets would
  // prove nothing.
  ASSERT_NE(sum % 11, 1);
  EXPECT_TRUE(Utils::CheckIdCardNumberFormat(number));
}

TEST(RealName, BlankNamesFail) {
  struct Case {
    const char* name;
    std::string text;
    bool passes;
  };
  // The ideographic and no-break spaces lie outside ASCII, so a test for ASCII blanks alone would
  // let them through. The last case shows that blanks around a name do not count against it.
  const Case cases[] = {
      {"empty", "", false},
      {"spaces", "   ", false},
      {"tabs and line feeds", "\t\n\r", false},
      {"an ideographic space", "\u3000", false},
      {"a no-break space", "\u00A0 ", false},
      {"a name", "张三", true},
      {"a name with spaces around", " 张三 ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utils::CheckRealNameFormat(c.text), c.passes);
  }
}

// Confirmers registered by a test, unregistered at its end.
class Confirmers : public AccountTest {
 protected:
  // Registrations are static and outlive the test, while the confirmers capture its locals by
  // reference. Removing them here keeps a later chain from calling into dead variables, even when
  // an assertion ended the test early.
  ~Confirmers() override {
    for (const auto& c : registered) VQAccountApi::UnregisterLoginConfirmer(c);
  }
  void Register(acc::AccountLoginConfirmer c) {
    VQAccountApi::RegisterLoginConfirmer(c);
    registered.push_back(c);
  }
  std::vector<acc::AccountLoginConfirmer> registered;
};

TEST_F(Confirmers, EachPassAsksTheNextAndAnyOtherAnswerEndsTheChain) {
  enum Answer { Pass, Succeed, Cancel };
  struct Case {
    const char* name;
    std::vector<Answer> chain;
    acc::ConfirmType result;
    std::vector<int> asked;
  };
  const Case cases[] = {
      {"no confirmer", {}, acc::ConfirmType::Pass, {}},
      {"two that pass", {Pass, Pass}, acc::ConfirmType::Pass, {0, 1}},
      {"a success stops before the third", {Pass, Succeed, Pass}, acc::ConfirmType::Success, {0, 1}},
      {"a cancel", {Cancel, Pass}, acc::ConfirmType::Cancel, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> asked;
    std::vector<std::string> ids;
    for (size_t i = 0; i < c.chain.size(); ++i) {
      // The index and the answer are captured by value because each confirmer needs its own; the
      // two logs are shared by reference and live for one case.
      Register([&asked, &ids, i,
                answer = c.chain[i]](const std::shared_ptr<acc::AccountLoginConfirmContext>& ctx) {
        asked.push_back(static_cast<int>(i));
        ids.push_back(ctx->preAccountId + ">" + ctx->targetAccountId);
        if (answer == Pass) ctx->Pass();
        if (answer == Succeed) ctx->Succeed();
        if (answer == Cancel) ctx->Cancel();
      });
    }
    std::vector<acc::ConfirmType> results;
    VQAccountApi::TestAccountLoginConfirm("v1", "v2", [&](acc::ConfirmType t) { results.push_back(t); });
    // The whole list is compared, so a callback that runs twice or not at all fails too. It can be
    // read at once because these confirmers answer inside the call.
    EXPECT_EQ(results, std::vector<acc::ConfirmType>{c.result});
    EXPECT_EQ(asked, c.asked);
    for (const auto& id : ids) EXPECT_EQ(id, "v1>v2");
    // The confirmers must go before the next case, whose chain would otherwise begin with them and
    // write to logs that no longer exist. Clearing the list keeps the destructor from
    // unregistering them again.
    for (const auto& r : registered) VQAccountApi::UnregisterLoginConfirmer(r);
    registered.clear();
  }
}

TEST_F(Confirmers, AConfirmerMayAnswerLaterAndACopyUnregistersIt) {
  std::shared_ptr<acc::AccountLoginConfirmContext> held;
  int secondAsked = 0;
  acc::AccountLoginConfirmer first(
      [&](const std::shared_ptr<acc::AccountLoginConfirmContext>& c) { held = c; });
  acc::AccountLoginConfirmer second([&](const std::shared_ptr<acc::AccountLoginConfirmContext>& c) {
    ++secondAsked;
    c->Pass();
  });
  Register(first);
  Register(second);
  std::vector<acc::ConfirmType> results;
  VQAccountApi::TestAccountLoginConfirm("a", "b", [&](acc::ConfirmType t) { results.push_back(t); });
  ASSERT_TRUE(held);
  // The first confirmer has kept its context without answering, so the chain waits: no result yet,
  // and the second has not been asked.
  EXPECT_TRUE(results.empty());
  Frames(2);
  held->Pass();
  EXPECT_EQ(secondAsked, 1);
  EXPECT_EQ(results, std::vector<acc::ConfirmType>{acc::ConfirmType::Pass});
  held->Cancel();  // the chain has ended
  EXPECT_EQ(results.size(), 1u);

  // A copy of the first finds it; the chain then starts at the second.
  const acc::AccountLoginConfirmer copy = first;
  VQAccountApi::UnregisterLoginConfirmer(copy);
  // Emptied so that a context found here after the next run could only come from the unregistered
  // confirmer. The counter is not reset, hence the 2 expected below.
  held.reset();
  results.clear();
  VQAccountApi::TestAccountLoginConfirm("a", "b", [&](acc::ConfirmType t) { results.push_back(t); });
  EXPECT_FALSE(held);
  EXPECT_EQ(secondAsked, 2);
  EXPECT_EQ(results, std::vector<acc::ConfirmType>{acc::ConfirmType::Pass});
}

class AgePass : public AccountTest {
 protected:
  // The current account's birth date, as the server reports it with the user data.
  void SetBirth(const std::string& birth) {
    const auto account = acc::VQAccountManager::current();
    // Needs a current account. The date is changed on the server first, then fetched and applied,
    // so the test takes the value through the reply's parsing instead of setting it directly.
    server.EditAccount(account->vqId(), [&](AccountTestServer::Account& a) { a.birth = birth; });
    std::optional<acc::GetUserDataResponse> reply;
    acc::VQAccountNetwork::GetUserData(account->vqId(),
                                       [&](const acc::GetUserDataResponse& r) { reply = r; });
    PumpUntil([&] { return reply.has_value(); });
    ASSERT_TRUE(reply->isSuccess());
    account->UpdateExtraData(reply->result);
  }
};

TEST_F(AgePass, TheEighteenthBirthdayOnTheLocalDatePasses) {
  // 2026-12-27 16:30 UTC is 2026-12-28 00:30 at UTC+8.
  auto& clock = engine::WallClock::Get();
  clock.SetUtcOffset(hours{8});
  clock.Set(sys_days{year{2026} / 12 / 27} + hours{16} + minutes{30});
  // Must come before the login, which makes an account current.
  EXPECT_FALSE(VQAccountApi::CheckAgePass(18)) << "no current account";
  PhoneLogin("13800138000");
  EXPECT_FALSE(VQAccountApi::CheckAgePass(18)) << "no birthday recorded";
  EXPECT_FALSE(VQAccountApi::CheckAgePass(0)) << "no birthday recorded";
  struct Case {
    const char* birth;
    float limit;
    bool passes;
  };
  // With the local date 2026-12-28, a birth on 20081228 gives exactly 18, which meets a limit of
  // 18 but not 18.01; 20101228 gives exactly 16.
  const Case cases[] = {
      {"20081228", 18, true},   // 18 today, local date
      {"20081229", 18, false},  // 18 tomorrow
      {"20081227", 18, true},  {"20081228", 18.01f, false}, {"20101228", 16, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.birth);
    SetBirth(c.birth);
    EXPECT_EQ(VQAccountApi::CheckAgePass(c.limit), c.passes);
  }
  // In UTC it is still the 27th there: the birthday is tomorrow.
  clock.SetUtcOffset(minutes{0});
  // Set again because the last case left 20101228 on the account. The instant is unchanged, and
  // only the offset moves the date back a day.
  SetBirth("20081228");
  EXPECT_FALSE(VQAccountApi::CheckAgePass(18));
}

TEST_F(AgePass, UserInfoIsEmptyWithoutAnAccountAndNamesAnUnknownType) {
  const acc::VQUserData none = VqManager::GetUserInfo();
  EXPECT_EQ(none.vqId, "");
  EXPECT_EQ(none.idType, "");
  EXPECT_EQ(none.sign, "");
  EXPECT_FALSE(none.isRealNameUser);
  // An account whose type the server named in a way this client does not know.
  acc::VQAccountManager::UpdateAccount({"vq-odd", "steam", "s-1", 1700000000000, "", "sg"}, "", "odd");
  const acc::VQUserData odd = VqManager::GetUserInfo();
  EXPECT_EQ(odd.vqId, "vq-odd");
  // The fallback name is compared exactly, in this spelling.
  EXPECT_EQ(odd.idType, "unknow");
  EXPECT_EQ(odd.displayName, "odd");
}

}  // namespace
}  // namespace velqo::test
