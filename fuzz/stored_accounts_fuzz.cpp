// The stored accounts as the preferences hold them: a flag byte (its value is also stored as the
// consent), then the current account's text, a NUL, and the history's text. They are read as a
// start-up reads them; then saved (the secrets enciphered under the device key), forgotten and
// read again, which must give the same accounts.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "account/vq_account.h"
#include "engine/platform/folders.h"
#include "engine/platform/preferences.h"
#include "fuzz/fuzz_support.h"

namespace {

namespace acc = VQ::AccountSystem;
using Manager = acc::VQAccountManager;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "stored_accounts: %s\n", what);
    std::abort();
  }
}

std::string Snapshot() {
  auto current = Manager::current();
  return (current ? acc::PlainJson::Dump(current->ToJson()) : "none") + "\n" +
         acc::PlainJson::Dump(Manager::accountList().ToJson());
}

void Use() {
  Manager::isLogin();
  Manager::currentAccountId();
  Manager::currentRealNameId();
  Manager::isRealNameUser();
  Manager::isAgreed();
  for (const auto& a : Manager::accountList().histroyAccounts()) {
    a->userType();
    a->idType();
    Manager::accountList().GetAccountByID(a->loginType(), a->idValue());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velqo::fuzz::Engine e;
  static const std::filesystem::path keys = "/tmp/velqo-fuzz-keys-" + std::to_string(getpid());
  engine::Folders::Get().keyStore = keys;
  velqo::fuzz::Input in(data, size);
  const uint8_t flags = in.Byte();
  const std::string_view rest = in.Rest();
  const size_t nul = rest.find('\0');
  auto& prefs = engine::Preferences::Get();
  prefs.SetString(Manager::PrefKeyOfCurrentAccount, rest.substr(0, nul));
  if (nul != std::string_view::npos) prefs.SetString(Manager::PrefKeyOfAccountList, rest.substr(nul + 1));
  prefs.SetInt(Manager::PrefKeyOfAgree, static_cast<int8_t>(flags));

  Manager::Reset();
  Manager::Load();
  Use();
  if (flags & 1) {
    Manager::Save();
    const std::string saved = Snapshot();
    Manager::Reset();
    Manager::Load();
    Check(Snapshot() == saved, "saved accounts read back differently");
    Use();
    if (auto current = Manager::current()) Manager::DeleteByVqId(current->vqId());
    Manager::Logout();
  }
  Manager::Reset();
  return 0;
}
