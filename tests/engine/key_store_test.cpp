// The device key store: keys made once in an owner-only folder of their own, sealed data that opens
// only under the same key and context.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/base/runtime.h"
#include "engine/platform/folders.h"
#include "engine/platform/key_store.h"
#include "support/engine_fixture.h"

namespace fs = std::filesystem;
using engine::KeyStore;

namespace {

class Keys : public velqo::test::EngineTest {
 protected:
  // Looks the path up on each call, so it follows a cleared or replaced setting; copy the result
  // to keep an earlier path.
  fs::path folder() { return engine::Folders::Get().keyStore; }
  static std::span<const uint8_t> Bytes(const std::vector<uint8_t>& v) { return v; }
};

TEST_F(Keys, SealedDataOpensUnderTheSameKeyAndContextOnly) {
  auto& ks = KeyStore::Get();
  auto sealed = ks.Seal("vq_account", "600001", "_code|vq1");
  ASSERT_TRUE(sealed);
  // "600001" is six bytes and adds exactly six, so sealing does not pad the data.
  EXPECT_EQ(sealed->size(), KeyStore::kNonceSize + 6 + KeyStore::kTagSize);
  EXPECT_EQ(std::string(sealed->begin(), sealed->end()).find("600001"), std::string::npos);
  EXPECT_EQ(ks.Open("vq_account", *sealed, "_code|vq1"), "600001");

  auto again = ks.Seal("vq_account", "600001", "_code|vq1");
  EXPECT_NE(*again, *sealed) << "a fresh nonce each time";

  std::vector<uint8_t> flipped = *sealed;
  // One bit changes and the length does not, so a length check alone cannot be what refuses this
  // case.
  flipped[KeyStore::kNonceSize] ^= 1;
  std::vector<uint8_t> cut(sealed->begin(), sealed->end() - 1);
  // Each row departs from the successful call in one respect. "another account" keeps the alias
  // and changes the context alone.
  struct Case {
    const char* name;
    std::string alias;
    std::vector<uint8_t> data;
    std::string context;
  } refused[] = {
      {"another context", "vq_account", *sealed, "_sign|vq1"},
      {"another account", "vq_account", *sealed, "_code|vq2"},
      {"altered byte", "vq_account", flipped, "_code|vq1"},
      {"truncated", "vq_account", cut, "_code|vq1"},
      {"shorter than nonce and tag", "vq_account", {1, 2, 3}, "_code|vq1"},
      {"another key", "other", *sealed, "_code|vq1"},
  };
  // Creates the second key first, so that the last case is refused because the key differs and not
  // because it is absent.
  ASSERT_TRUE(ks.Seal("other", "x", ""));
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ks.Open(c.alias, c.data, c.context));
  }
}

TEST_F(Keys, TheKeyIsMadeOnceOwnerOnlyAndSurvivesARestart) {
  EXPECT_FALSE(KeyStore::Get().HasKey("vq_account"));
  EXPECT_FALSE(KeyStore::Get().Open("vq_account", std::vector<uint8_t>(40), "")) << "opening makes no key";
  EXPECT_FALSE(fs::exists(folder()));
  auto sealed = KeyStore::Get().Seal("vq_account", "sign-abc", "ctx");
  ASSERT_TRUE(sealed);
  const fs::path file = folder() / "vq_account.key";
  struct stat st {};
  ASSERT_EQ(::stat(folder().c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  EXPECT_FALSE(fs::exists(engine::Folders::Get().persistentData / "vq_account.key"));

  // Copied by value before the engine is torn down, since the new Runtime must be pointed at the
  // same folder again.
  const fs::path keys = folder();
  TearDown();
  engine::Runtime again;
  engine::Folders::Get().keyStore = keys;
  EXPECT_TRUE(KeyStore::Get().HasKey("vq_account"));
  // Opening the earlier data shows that the stored key was read back; a newly made one could not
  // open it.
  EXPECT_EQ(KeyStore::Get().Open("vq_account", *sealed, "ctx"), "sign-abc");
}

TEST_F(Keys, FailuresAreLoggedWithoutKeyOrData) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string alias;
    std::string logged;
  } cases[] = {
      {"no folder set", [] { engine::Folders::Get().keyStore.clear(); }, "vq_account", "no key store folder"},
      {"alias with a path", [] {}, "../escape", "is not a key alias"},
      {"key file of the wrong size",
       [this] {
         fs::create_directories(folder());
         // The temporary stream closes at the end of the statement, so the four bytes are on disk
         // before Seal looks for its 32-byte key.
         std::ofstream(folder() / "short.key") << "0123";
       },
       "short", "is not a key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case clears the path. It is put back at the end of each round because the later
    // cases and the closing checks need it.
    const fs::path keep = folder();
    c.arrange();
    // Cleared after arranging, so the messages checked below come from Seal.
    log.Clear();
    EXPECT_FALSE(KeyStore::Get().Seal(c.alias, "secret-600001", "ctx"));
    EXPECT_TRUE(log.Contains(engine::LogType::Error, c.logged));
    for (const auto& e : log.Events()) EXPECT_EQ(e.message.find("secret-600001"), std::string::npos);
    engine::Folders::Get().keyStore = keep;
  }
  // Where "../escape" would have landed if the alias had been joined to the folder as a path.
  EXPECT_FALSE(fs::exists(folder().parent_path() / "escape.key"));
  EXPECT_EQ(fs::file_size(folder() / "short.key"), 4u) << "a bad key file is left as it is";
}

}  // namespace
