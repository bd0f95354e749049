// Secrets at rest and in logs: the SMS code and the server's sign are stored enciphered under the
// device key, older clear values are enciphered at the next save, and neither secret nor stored
// text reaches the console.
#include <filesystem>
#include <fstream>
#include <string>

#include "account/account_fixture.h"
#include "engine/platform/key_store.h"

namespace velqo::test {
namespace {

using acc::VQAccountManager;

// Runs logins and restarts against a fake server, then searches the raw preferences text and the
// captured console lines for the phone code and the sign. Restart makes the account manager read
// its store again, so what the tests see afterwards comes from the file and not from memory. The
// tests damage one part at a time before that read, be it the stored text, the key file or the key
// folder, and check which parts of the account survive and what is logged.
class Secrets : public AccountTest {
 protected:
  // This is a plain substring search. An empty string is found at position 0 of every message, so
  // callers must pass values that are not empty.
  void ExpectNoSecretLogged(const std::vector<std::string>& secrets) {
    for (const auto& e : log.Events())
      for (const auto& s : secrets) EXPECT_EQ(e.message.find(s), std::string::npos) << e.message;
  }
};

TEST_F(Secrets, ThePreferencesFileHoldsNeitherCodeNorSignAndTheReloadedAccountHasBoth) {
  auto reply = PhoneLogin("13800138000");
  const std::string code = server.IssuedCode("13800138000");
  const std::string sign = reply.result.sign;
  // An empty code or sign would be found in any text, so the searches below need real values.
  ASSERT_FALSE(code.empty());
  ASSERT_FALSE(sign.empty());
  std::string file = PreferencesText();
  EXPECT_NE(file.find("_vq_account_current_"), std::string::npos);
  EXPECT_NE(file.find("13800138000"), std::string::npos) << "the layout stays as it is";
  EXPECT_EQ(file.find(code), std::string::npos);
  EXPECT_EQ(file.find(sign), std::string::npos);
  // Without this check the two searches above would also pass if the secrets had simply been
  // dropped from the file.
  EXPECT_NE(file.find("enc1:"), std::string::npos);

  Restart();
  ASSERT_TRUE(VQAccountManager::current());
  EXPECT_EQ(VQAccountManager::current()->code(), code);
  EXPECT_EQ(VQAccountManager::current()->sign(), sign);
  // After a restart the current account and its history entry are read from two separate stored
  // texts, so both have to decipher correctly.
  auto entry = VQAccountManager::accountList().GetAccountByVQID(reply.result.vqId);
  EXPECT_EQ(entry->code(), code);
  EXPECT_EQ(entry->sign(), sign);
  // The server still receives the code with a remote re-check.
  std::optional<acc::AccountResponse> again;
  VQAccountManager::LoginPhone("13800138000", VQAccountManager::current()->code(),
                               [&](const acc::AccountResponse& r) { again = r; });
  // The reply arrives through the callback while pumping, and the optional must be filled before
  // it is dereferenced.
  PumpUntil([&] { return again.has_value(); });
  EXPECT_TRUE(again->isSuccess());
}

TEST_F(Secrets, AnOlderStoresClearValuesAreReadAndEncipheredAtTheNextSave) {
  // Seeds the current account alone, with clear values and no account list.
  engine::Preferences::Get().SetString(
      "_vq_account_current_",
      R"({"_vqId":"vq7","_loginType":3,"_idValue":"13700137000","_code":"135790","_sign":"clear-sign-77"})");
  Restart();
  auto account = VQAccountManager::current();
  ASSERT_TRUE(account);
  EXPECT_EQ(account->code(), "135790");
  EXPECT_EQ(account->sign(), "clear-sign-77");
  EXPECT_NE(PreferencesText().find("clear-sign-77"), std::string::npos) << "untouched until a save";
  VQAccountManager::Save();
  std::string file = PreferencesText();
  EXPECT_EQ(file.find("135790"), std::string::npos);
  EXPECT_EQ(file.find("clear-sign-77"), std::string::npos);
  Restart();
  EXPECT_EQ(VQAccountManager::current()->code(), "135790");
  // The seeded store had no list, so finding vq7 here shows that the save also put the current
  // account into the history.
  EXPECT_EQ(VQAccountManager::accountList().GetAccountByVQID("vq7")->sign(), "clear-sign-77");
}

TEST_F(Secrets, AValueEncipheredUnderAnotherKeyReadsAsEmptyWithOneErrorNamingIt) {
  PhoneLogin("13800138000");
  const std::string code = server.IssuedCode("13800138000");
  const auto keyFile = engine::Folders::Get().keyStore / "vq_account.key";
  ASSERT_TRUE(std::filesystem::exists(keyFile));
  // The order matters: the restart comes first, then the key is swapped, and the first access to
  // the account below reads the old cipher text under the new key.
  Restart();
  {
    std::ofstream out(keyFile, std::ios::binary | std::ios::trunc);
    out << std::string(32, '\x5a');  // another device's key
  }
  // Drops earlier lines so that the counts below cover this one load.
  log.Clear();
  auto account = VQAccountManager::current();
  ASSERT_TRUE(account);
  // The id is stored in clear and stays readable. By this line both the current account and the
  // list have been read, which the four expected errors need.
  EXPECT_EQ(account->vqId(), VQAccountManager::accountList().histroyAccounts().at(0)->vqId());
  EXPECT_EQ(account->code(), "");
  EXPECT_EQ(account->sign(), "");
  EXPECT_EQ(account->displayName(), "13800138000") << "the rest of the account is kept";
  struct Line {
    const char* field;
    const char* key;
  } lines[] = {{"_code", "_vq_account_current_"},
               {"_sign", "_vq_account_current_"},
               {"_code", "_vq_account_list_"},
               {"_sign", "_vq_account_list_"}};
  for (const auto& l : lines) {
    // The count must be exactly one: a silent loss gives 0 and a repeated report gives 2.
    size_t n = 0;
    for (const auto& e : log.OfType(engine::LogType::Error))
      if (e.message.find(std::string("stored ") + l.field + " under \"" + l.key + "\"") != std::string::npos)
        ++n;
    EXPECT_EQ(n, 1u) << l.field << " " << l.key;
  }
  ExpectNoSecretLogged({code});
}

TEST_F(Secrets, AnUnreadableStoredTextIsReportedByItsKeyOnly) {
  // The closing brace is missing, so the parse fails although each field is complete and could be
  // quoted in an error message.
  const std::string broken = R"({"_vqId":"vq8","_code":"246802","_sign":"sign-secret-8")";  // cut short
  engine::Preferences::Get().SetString("_vq_account_current_", broken);
  engine::Preferences::Get().SetString("_vq_account_list_", "[not json at all 246802");
  Restart();
  log.Clear();
  EXPECT_EQ(VQAccountManager::current(), nullptr);
  EXPECT_TRUE(VQAccountManager::accountList().isEmpty());
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "\"_vq_account_current_\""));
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "\"_vq_account_list_\""));
  // The field name _vqId is searched for as well, because it would reveal a copied piece of the
  // stored text even without a secret in it.
  ExpectNoSecretLogged({"246802", "sign-secret-8", "_vqId"});
}

TEST_F(Secrets, TheConsoleOfAWholeLoginHoldsNeitherSecret) {
  // Verbose output is switched on so that request lines are written at all; the check for "POST: "
  // below guards against a search through an empty log.
  acc::LogUtil::verbose = true;
  log.Clear();
  auto reply = PhoneLogin("13800138000");
  ASSERT_TRUE(reply.isSuccess());
  bool done = false;
  acc::VQAccountNetwork::GetUserData(reply.result.vqId,
                                     [&](const acc::GetUserDataResponse&) { done = true; });
  PumpUntil([&] { return done; });
  EXPECT_TRUE(log.Contains(engine::LogType::Log, "POST: ")) << "verbose lines were written";
  const std::string code = server.IssuedCode("13800138000");
  // The last request is the user data call, which is why the test waits for its reply first.
  const std::string authorization = server.requests().back().Header("Authorization");
  ExpectNoSecretLogged({code, reply.result.sign, server.appKey(), authorization, "\"appId\""});
}

TEST_F(Secrets, WithoutAKeyStoreNoSecretIsStored) {
  // This must happen before the login, because the login itself saves the account.
  engine::Folders::Get().keyStore.clear();
  PhoneLogin("13800138000");
  const std::string code = server.IssuedCode("13800138000");
  EXPECT_EQ(PreferencesText().find(code), std::string::npos);
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "_code cannot be enciphered"));
  EXPECT_EQ(VQAccountManager::current()->code(), code) << "kept in memory for this run";
}

}  // namespace
}  // namespace velqo::test
