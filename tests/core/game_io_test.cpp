// File helpers on real files in the test's folders.
#include "core/game_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/platform/folders.h"
#include "support/engine_fixture.h"

namespace {

namespace fs = std::filesystem;

class GameIOTest : public velqo::test::EngineTest {
 protected:
  std::string P(const std::string& rel) { return (tempDir() / rel).string(); }
  static std::string Raw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static void Put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Every file below root as "relative path=contents", sorted.
  static std::vector<std::string> Tree(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      std::string rel = e.path().lexically_relative(root).generic_string();
      out.push_back(e.is_directory() ? rel + "/" : rel + "=" + Raw(e.path().string()));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(GameIOTest, CachePathIsThePersistentFolder) {
  EXPECT_EQ(fs::path(GameIO::CachePath()), engine::Folders::Get().persistentData);
  engine::Folders::Get().persistentData = tempDir() / "with-slash/";
  EXPECT_EQ(GameIO::CachePath(), (tempDir() / "with-slash").string());
}

TEST_F(GameIOTest, WriteAddsAByteOrderMarkThatReadDrops) {
  const std::string text = "first 塔防\nsecond";
  GameIO::WriteFile(P("a.txt"), text);
  EXPECT_EQ(Raw(P("a.txt")), "\xEF\xBB\xBF" + text);
  EXPECT_EQ(GameIO::ReadFile(P("a.txt")), text);
  GameIO::WriteFile(P("a.txt"), "short");
  EXPECT_EQ(GameIO::ReadFile(P("a.txt")), "short");
  GameIO::AppendFile(P("a.txt"), "+more");
  EXPECT_EQ(Raw(P("a.txt")), "\xEF\xBB\xBFshort+more");
}

TEST_F(GameIOTest, MissingFiles) {
  EXPECT_FALSE(GameIO::FileExist(P("none.txt")));
  EXPECT_EQ(GameIO::ReadFile(P("none.txt")), "");
  GameIO::AppendFile(P("none.txt"), "x");
  EXPECT_FALSE(fs::exists(P("none.txt")));
  fs::create_directories(P("folder"));
  EXPECT_FALSE(GameIO::FileExist(P("folder")));
  EXPECT_THROW(GameIO::WriteFile(P("no/such/folder/a.txt"), "x"), fs::filesystem_error);
}

TEST_F(GameIOTest, ReadReplacesInvalidUtf8) {
  Put(P("bad.txt"),
      "a\xFF"
      "b\xE2\x82");
  EXPECT_EQ(GameIO::ReadFile(P("bad.txt")),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  Put(P("plain.txt"), "no mark");
  EXPECT_EQ(GameIO::ReadFile(P("plain.txt")), "no mark");
}

TEST_F(GameIOTest, FilePatterns) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  };
  const std::vector<Case> cases = {
      {"a.lua", "*.lua", true},   {"a.lua.bytes", "*.lua", false},
      {"a.txt", "*", true},       {"a", "*.*", true},
      {"ab.txt", "?b.txt", true}, {"b.txt", "?b.txt", false},
      {"x.TXT", "*.txt", false},  {"abc", "a*c", true},
      {"abcd", "a*c", false},     {"", "*", true},
      {"main.lua", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GameIO::MatchPattern(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
}

TEST_F(GameIOTest, CopyDirectoryFilesFirstLevelOrAll) {
  const fs::path src = tempDir() / "src";
  Put(src / "top.lua", "1");
  Put(src / "top.txt", "2");
  Put(src / "sub" / "deep.lua", "3");
  Put(src / "sub" / "more" / "deeper.lua", "4");
  fs::create_directories(tempDir() / "first");
  GameIO::CopyDirectoryFiles(src.string(), P("first"), "*.lua", false);
  EXPECT_EQ(Tree(tempDir() / "first"), (std::vector<std::string>{"sub/", "top.lua=1"}));

  fs::create_directories(tempDir() / "all");
  Put(tempDir() / "all" / "top.lua", "old");
  GameIO::CopyDirectoryFiles(src.string(), P("all"), "*.lua", true);
  EXPECT_EQ(Tree(tempDir() / "all"), (std::vector<std::string>{"sub/", "sub/deep.lua=3", "sub/more/",
                                                               "sub/more/deeper.lua=4", "top.lua=1"}));

  // Without folders to create on the way, first-level files need the target folder.
  const fs::path flat = tempDir() / "flat";
  Put(flat / "only.lua", "5");
  EXPECT_THROW(GameIO::CopyDirectoryFiles(flat.string(), P("missing"), "*.lua", false), fs::filesystem_error);
  EXPECT_FALSE(fs::exists(P("missing")));
}

// The source folder's path appearing again below it: only the leading prefix is replaced.
TEST_F(GameIOTest, CopyReplacesOnlyTheLeadingSourcePrefix) {
  const fs::path src = tempDir() / "src";
  const fs::path echo = src / src.relative_path();  // src/<the path of src again>
  Put(echo / "f.txt", "echo");
  fs::create_directories(tempDir() / "dst");
  GameIO::CopyDirectoryFiles(src.string(), P("dst"), "*", true);
  const fs::path expected = tempDir() / "dst" / src.relative_path() / "f.txt";
  EXPECT_EQ(Raw(expected.string()), "echo");
}

}  // namespace
