// Stored preferences: types, persistence across runtimes, atomic replacement of the file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "engine/base/runtime.h"
#include "engine/platform/folders.h"
#include "engine/platform/preferences.h"
#include "support/engine_fixture.h"

namespace fs = std::filesystem;
using engine::Preferences;

namespace {

// Tests write through the fixture's runtime, then read the same files through another one.
class Prefs : public velqo::test::EngineTest {
 protected:
  // Must be the directory the fixture's own runtime saves to: values set there are looked for here
  // after Reopen.
  fs::path folder() { return tempDir() / "persistent"; }
  fs::path file() { return folder() / Preferences::kFileName; }
  // Ends the fixture's runtime, then runs fn in a new runtime whose persistent folder is `dir`.
  template <class F>
  void Reopen(const fs::path& dir, F&& fn) {
    // The old runtime ends first, and its end writes changes that were never saved explicitly.
    // GoogleTest calls TearDown again after the test body, and a test may call Reopen several
    // times, so TearDown must bear repeated calls.
    TearDown();
    engine::Runtime again;
    // Set before the first Preferences::Get() of this runtime, so that the values come from dir.
    engine::Folders::Get().persistentData = dir;
    // The runtime ends when Reopen returns: what fn changes is persisted without a Save, and fn
    // must not keep the reference.
    fn(Preferences::Get());
  }
  static void WriteFile(const fs::path& p, const std::string& text) {
    // Binary mode keeps each newline as one byte. The unnamed stream closes at the end of the
    // statement, so the text is complete before a runtime reads it.
    std::ofstream(p, std::ios::binary) << text;
  }
};

// Tabs separate the fields and newlines the records of the stored file, so both must be escaped.
// The backslash followed by a plain n must come back as two characters, not as a newline.
const std::string kAwkward = "tab\there\nline\\n not an escape\r\n\u4e2d\u6587 \"quoted\"";

TEST_F(Prefs, ValuesSurviveARestartWithoutAnExplicitSave) {
  auto& p = Preferences::Get();
  p.SetString("_vq_account_current_", R"({"_vqId":"42","_displayName":"138****0000"})");
  p.SetString(kAwkward, kAwkward);  // keys and values with separators and escapes
  p.SetString("", "empty key");
  p.SetString("empty value", "");
  p.SetInt("_vq_is_agreed", 1);
  p.SetInt("min", std::numeric_limits<int32_t>::min());
  p.SetInt("max", std::numeric_limits<int32_t>::max());
  p.SetFloat("volume", 0.1f);
  p.SetFloat("tiny", std::numeric_limits<float>::denorm_min());
  // -0.0f == 0.0f holds, so the sign bit has to be checked to show that this value survived.
  p.SetFloat("negative zero", -0.0f);
  p.SetFloat("infinite", std::numeric_limits<float>::infinity());
  Reopen(folder(), [](Preferences& q) {
    EXPECT_EQ(q.GetString("_vq_account_current_"), R"({"_vqId":"42","_displayName":"138****0000"})");
    EXPECT_EQ(q.GetString(kAwkward), kAwkward);
    EXPECT_EQ(q.GetString(""), "empty key");
    EXPECT_TRUE(q.HasKey("empty value"));
    // The stored empty string must win over the fallback.
    EXPECT_EQ(q.GetString("empty value", "fallback"), "");
    EXPECT_EQ(q.GetInt("_vq_is_agreed"), 1);
    EXPECT_EQ(q.GetInt("min"), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(q.GetInt("max"), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(q.GetFloat("volume"), 0.1f);
    EXPECT_EQ(q.GetFloat("tiny"), std::numeric_limits<float>::denorm_min());
    EXPECT_TRUE(std::signbit(q.GetFloat("negative zero", 1)));
    EXPECT_EQ(q.GetFloat("infinite"), std::numeric_limits<float>::infinity());
  });
  EXPECT_FALSE(log.Count(engine::LogType::Error));
}

TEST_F(Prefs, GettersGiveTheFallbackForAbsentKeysAndOtherTypes) {
  auto& p = Preferences::Get();
  p.SetString("s", "7");
  p.SetInt("i", 7);
  p.SetFloat("f", 7.5f);
  // What each getter gives for one key with the fallbacks "fb", -1 and -1. Nothing is converted:
  // the string "7" read as an int gives -1, and so does the int 7 read as a float.
  struct Case {
    const char* key;
    std::string asString;
    int32_t asInt;
    float asFloat;
  };
  const Case cases[] = {
      {"s", "7", -1, -1},
      {"i", "fb", 7, -1},
      {"f", "fb", -1, 7.5f},
      {"absent", "fb", -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(p.GetString(c.key, "fb"), c.asString);
    EXPECT_EQ(p.GetInt(c.key, -1), c.asInt);
    EXPECT_EQ(p.GetFloat(c.key, -1), c.asFloat);
  }
  p.SetInt("s", 3);  // a setter replaces the type
  EXPECT_EQ(p.GetString("s", "fb"), "fb");
  EXPECT_EQ(p.GetInt("s"), 3);
}

TEST_F(Prefs, DeletionsArePersistedToo) {
  {
    auto& p = Preferences::Get();
    for (const char* k : {"a", "b", "c"}) p.SetString(k, k);
    ASSERT_TRUE(p.Save());
  }
  Reopen(folder(), [&](Preferences& q) {
    q.DeleteKey("b");
    q.DeleteKey("never there");
    EXPECT_FALSE(q.HasKey("b"));
    EXPECT_TRUE(q.HasKey("a"));
  });
  Reopen(folder(), [&](Preferences& q) {
    EXPECT_EQ(q.GetString("a"), "a");
    EXPECT_FALSE(q.HasKey("b"));
    EXPECT_EQ(q.GetString("c"), "c");
    q.DeleteAll();
    EXPECT_FALSE(q.HasKey("a"));
  });
  Reopen(folder(), [&](Preferences& q) {
    EXPECT_FALSE(q.HasKey("a"));
    EXPECT_FALSE(q.HasKey("c"));
  });
}

TEST_F(Prefs, AFrameThatChangedSomethingEndsWithTheFileWritten) {
  auto& p = Preferences::Get();
  p.SetString("k", "before");
  Step();
  // A copy of the folder now is what a crash right after the frame would leave behind.
  fs::copy(folder(), tempDir() / "crashed", fs::copy_options::recursive);
  p.SetString("k", "after");  // not yet written
  fs::copy(folder(), tempDir() / "crashed-mid-frame", fs::copy_options::recursive);
  // Reopen ends the fixture's runtime, which may still write "after" into folder(). The copies are
  // separate folders and keep what they held.
  Reopen(tempDir() / "crashed", [](Preferences& q) { EXPECT_EQ(q.GetString("k"), "before"); });
  {
    engine::Runtime again;
    engine::Folders::Get().persistentData = tempDir() / "crashed-mid-frame";
    EXPECT_EQ(Preferences::Get().GetString("k"), "before");
  }
}

TEST_F(Prefs, AFailedWriteKeepsTheLastGoodFileAndThePendingChanges) {
  auto& p = Preferences::Get();
  p.SetString("k", "good");
  ASSERT_TRUE(p.Save());
  // The temporary file's place is taken, so the next write cannot start.
  fs::path blocker = file();
  blocker += ".tmp";
  // A directory of that name cannot be opened as a file for writing.
  fs::create_directory(blocker);

  p.SetString("k", "newer");
  EXPECT_FALSE(p.Save());
  EXPECT_EQ(log.Count(engine::LogType::Error), 1u);
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "cannot write"));
  Step();     // the end-of-frame write fails once more...
  Frames(3);  // ...and is not retried every frame while nothing changes
  EXPECT_EQ(log.Count(engine::LogType::Error), 2u);
  // A new change allows one more attempt. Errors so far: Save 1, first Step 2, three idle frames
  // still 2, the next Step 3.
  p.SetInt("n", 1);
  Step();
  EXPECT_EQ(log.Count(engine::LogType::Error), 3u);

  // Copied while the writes fail, so it shows what they left of the main file: still "good".
  fs::copy(folder(), tempDir() / "snapshot", fs::copy_options::recursive);
  fs::remove(blocker);
  // Nothing has changed since the last failed write, yet Save must write: "newer" and n are still
  // pending.
  EXPECT_TRUE(p.Save());
  Reopen(folder(), [](Preferences& q) {
    EXPECT_EQ(q.GetString("k"), "newer");
    EXPECT_EQ(q.GetInt("n"), 1);
  });
  {
    engine::Runtime again;
    engine::Folders::Get().persistentData = tempDir() / "snapshot";
    EXPECT_EQ(Preferences::Get().GetString("k"), "good");
  }
}

TEST_F(Prefs, DamagedFilesLoseOnlyWhatCannotBeRead) {
  // k and n are read without a fallback, so "" and 0 stand for values that could not be read. In
  // the first case four lines are bad (no value, unknown type, no number, unknown escape) but
  // together they log one error, and the good line before them still loads.
  struct Case {
    const char* name;
    std::string text;
    std::string k;  // values read back
    int32_t n;
    size_t errors;
    bool movedAside;
  };
  const std::string header = "velqo-preferences 1\n";
  const Case cases[] = {
      {"bad lines are skipped", header + "s\tk\tv\ns\tno value\nx\ta\tb\ni\tn\tnot a number\ns\te\tbad\\q\n",
       "v", 0, 1, false},
      {"an unterminated last line is read", header + "s\tk\tv\ni\tn\t12", "v", 12, 0, false},
      {"another file is kept aside", "key=value\nk=v\n", "", 0, 1, true},
      {"an empty file holds nothing", "", "", 0, 0, false},
  };
  // Ends the fixture's runtime, since each case below makes its own.
  TearDown();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path dir = tempDir() / c.name;
    fs::create_directories(dir);
    WriteFile(dir / Preferences::kFileName, c.text);
    // The leftover must neither be read as preferences nor block the write at the end of the
    // runtime.
    WriteFile(dir / (std::string(Preferences::kFileName) + ".tmp"), "leftover of an interrupted write");
    log.Clear();
    {
      engine::Runtime again;
      engine::Folders::Get().persistentData = dir;
      auto& q = Preferences::Get();
      EXPECT_EQ(q.GetString("k"), c.k);
      EXPECT_EQ(q.GetInt("n"), c.n);
      EXPECT_EQ(log.Count(engine::LogType::Error), c.errors);
      EXPECT_EQ(fs::exists(dir / (std::string(Preferences::kFileName) + ".bad")), c.movedAside);
      // Makes the first runtime rewrite the file. The second then has to find the rescued k beside
      // the new key.
      q.SetString("later", "x");
    }
    {
      engine::Runtime again;
      engine::Folders::Get().persistentData = dir;
      EXPECT_EQ(Preferences::Get().GetString("k"), c.k);
      EXPECT_EQ(Preferences::Get().GetString("later"), "x");
    }
  }
}

TEST_F(Prefs, WithoutAPersistentFolderValuesLiveInMemoryOnly) {
  // Cleared before the first Preferences::Get() of the test, so no file is ever chosen.
  engine::Folders::Get().persistentData.clear();
  auto& p = Preferences::Get();
  p.SetInt("n", 5);
  EXPECT_EQ(p.GetInt("n"), 5);
  EXPECT_TRUE(p.path().empty());
  EXPECT_FALSE(p.Save());
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "no persistent data folder"));
}

}  // namespace
