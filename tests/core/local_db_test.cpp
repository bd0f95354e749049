// The key-value store on a real SQLite file in the test's persistent folder.
#include "core/game_local_db.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/game_io.h"
#include "engine/platform/folders.h"
#include "support/engine_fixture.h"

namespace {

using namespace std::string_literals;

// The store opens its file when INSTANCE is first called, so a test that needs special file
// contents must write them before its first db().
class GameLocalDBTest : public velqo::test::EngineTest {
 protected:
  // Asks for the instance on each call, so it stays right after Reopen has replaced the store.
  GameLocalDB* db() { return GameLocalDB::INSTANCE(); }
  // Closes the store and opens the same file again, as a restart does.
  GameLocalDB* Reopen() {
    // Pointers to the store or its helper taken before this call must be fetched again, since
    // INSTANCE then makes another object.
    GameLocalDB::Destroy();
    return GameLocalDB::INSTANCE();
  }
  // Counts rows with SQL of its own, past GetValue, which cannot tell an empty value from a
  // missing row. The limit of 1 returns the bare number instead of a JSON array, and a missing
  // result becomes the text "null", so a failed check stays readable.
  std::string Count(const std::string& where) {
    return db()
        ->TryExecQuery("common", "SELECT count(*) AS n FROM common WHERE " + where, "n", 1)
        .value_or("null");
  }
  std::filesystem::path file() const { return engine::Folders::Get().persistentData / "gamedata.db"; }
};

TEST_F(GameLocalDBTest, FreshInstallReadsEmptyAndTheFirstWriteCreatesTheTable) {
  EXPECT_EQ(db()->GetValue("GameBootVersion"), "");
  EXPECT_EQ(db()->GetValue("GameBootVersion", "none"), "none");
  // Reading must not create the table, though opening the store has already created the file.
  EXPECT_FALSE(db()->helper()->TryCheckTable("common"));
  EXPECT_TRUE(std::filesystem::exists(file()));

  db()->SetValue("GameBootVersion", "1.4.2");
  EXPECT_TRUE(db()->helper()->TryCheckTable("common"));
  EXPECT_EQ(db()->GetValue("GameBootVersion"), "1.4.2");
  // SQLite keeps the text of the CREATE statement, so this pins the column definition to the
  // letter.
  EXPECT_EQ(
      db()->TryExecQuery("sqlite_master", "SELECT sql FROM sqlite_master WHERE name = 'common'", "sql", 1),
      "CREATE TABLE common (userId int, key char(32), value text)");
  // A missing table is a normal state on first start, so the reads above must not have logged
  // anything about it.
  EXPECT_EQ(log.Count(engine::LogType::Warning) + log.Count(engine::LogType::Error), 0u);
}

TEST_F(GameLocalDBTest, ValuesRoundTripByteForByte) {
  struct Case {
    std::string key, value;
  };
  // Quotes and NUL bytes appear in keys as well as values. The s suffix keeps the bytes after a
  // NUL, where a plain literal would end at it. SQLite does not enforce the length in char(32), so
  // the 200-character key has to come back whole.
  const std::vector<Case> cases = {
      {"quote", "it's \"quoted\" ''twice''"},
      {"nul", "before\0after"s},
      {"k'ey\0with nul"s, "v"},
      {"unicode 塔防", "العربية ✓"},
      {std::string(200, 'k'), "a key longer than its declared 32 characters"},
      {"sql", "x'); DROP TABLE common; --"},
      {"newlines", "line1\nline2\r\n"},
  };
  // All the writes come before the first read, so a write that damaged another row, or dropped the
  // table, would show.
  for (const auto& c : cases) db()->SetValue(c.key, c.value);
  for (const auto& c : cases) EXPECT_EQ(db()->GetValue(c.key), c.value) << c.key;
  // Stored as given, not as escaped text.
  EXPECT_EQ(db()->TryExecQuery("common", "SELECT length(value) AS n FROM common WHERE key = 'quote'", "n", 1),
            "23");
  // Uses hex because SQLite's length() stops counting text at the first NUL. The 00 in the middle
  // shows that the bytes after it were stored too.
  EXPECT_EQ(db()->TryExecQuery("common", "SELECT hex(value) AS h FROM common WHERE key = 'nul'", "h", 1),
            "6265666F7265006166746572");

  Reopen();
  for (const auto& c : cases) EXPECT_EQ(db()->GetValue(c.key), c.value) << c.key;
}

TEST_F(GameLocalDBTest, AKeyThatLooksLikeSqlMatchesOnlyItself) {
  db()->SetValue("a", "1");
  db()->SetValue("b", "2");
  EXPECT_EQ(db()->GetValue("x' OR '1'='1"), "");
  // Pasted in unescaped, this key would turn the condition into key = 'x' OR key <> '' and delete
  // both rows.
  db()->DeleteValue("x' OR key <> '");
  EXPECT_EQ(db()->GetValue("a"), "1");
  EXPECT_EQ(db()->GetValue("b"), "2");
}

TEST_F(GameLocalDBTest, SetTwiceLeavesOneRowWithTheSecondValue) {
  db()->SetValue("Language", "2");
  db()->SetValue("Language", "13");
  EXPECT_EQ(db()->GetValue("Language"), "13");
  // The table has no unique constraint, so it is up to SetValue to replace the row; GetValue alone
  // would not reveal a second one.
  EXPECT_EQ(Count("key = 'Language'"), "1");
}

TEST_F(GameLocalDBTest, AnEmptyStoredValueReadsAsTheDefault) {
  db()->SetValue("DeviceID", "");
  // The row exists, as the count below shows, yet GetValue treats an empty value like a missing
  // one. Callers cannot use it to ask whether a key was stored.
  EXPECT_EQ(db()->GetValue("DeviceID", "fallback"), "fallback");
  EXPECT_EQ(Count("key = 'DeviceID'"), "1");
}

TEST_F(GameLocalDBTest, UsersAndTablesAreSeparate) {
  db()->SetValue("k", "user0");
  db()->SetValue(7, "k", "user7");
  db()->SetValue("custom", 7, "k", "custom7");
  EXPECT_EQ(db()->GetValue("k"), "user0");
  EXPECT_EQ(db()->GetValue(7, "k", ""), "user7");
  EXPECT_EQ(db()->GetValue("custom", 7, "k", ""), "custom7");
  // The overloads without a user work on user 0, and user 7's row in the same table must not be
  // visible there.
  EXPECT_EQ(db()->GetValue("custom", 0, "k", "none"), "none");

  db()->DeleteValue(7, "k");
  EXPECT_EQ(db()->GetValue(7, "k", "gone"), "gone");
  EXPECT_EQ(db()->GetValue("k"), "user0");
  db()->DeleteValue("custom", 7, "k");
  EXPECT_EQ(db()->GetValue("custom", 7, "k", "gone"), "gone");
}

TEST_F(GameLocalDBTest, AllValuesOfAUser) {
  struct Case {
    int limit;
    std::optional<std::string> empty, filled;
  };
  // The limit decides the form as well as the number. 0 gives all values as a JSON array, and 2 an
  // array of at most two. 1 gives the first value bare, or nullopt without a row. -1 gives an
  // empty array without rows but a bare first value with them.
  const std::vector<Case> cases = {
      {0, "[]", R"(["a","b\"q","c"])"},
      {2, "[]", R"(["a","b\"q"])"},
      {5, "[]", R"(["a","b\"q","c"])"},
      {1, std::nullopt, "a"},
      {-1, "[]", "a"},
  };
  EXPECT_EQ(db()->GetAllValues(0, 1), "");  // no table yet: the query is not run
  // Another user's row creates the table, so the empty cases really run their query and find
  // nothing for user 0. The same row must stay out of the filled results.
  db()->SetValue(1, "other", "x");
  for (const auto& c : cases) EXPECT_EQ(db()->GetAllValues(0, c.limit), c.empty) << c.limit;
  db()->SetValue("1", "a");
  db()->SetValue("2", "b\"q");
  db()->SetValue("3", "c");
  for (const auto& c : cases) EXPECT_EQ(db()->GetAllValues(0, c.limit), c.filled) << c.limit;
  EXPECT_EQ(db()->GetAllValues("common", 1), R"(["x"])");
}

TEST_F(GameLocalDBTest, QueriesGiveJsonArraysThatKeepQuotesAndNulBytes) {
  db()->SetValue("1", "plain");
  db()->SetValue("2", "it's \"q\"");
  db()->SetValue("3", "nul\0byte"s);
  const std::string sql = "SELECT value FROM common ORDER BY key";
  auto all = db()->TryExecQuery("common", sql, "value", 0);
  ASSERT_TRUE(all);
  // Compares the parsed strings, so the check does not depend on how the JSON text escapes the NUL
  // byte.
  EXPECT_EQ(nlohmann::json::parse(*all).get<std::vector<std::string>>(),
            (std::vector<std::string>{"plain", "it's \"q\"", "nul\0byte"s}));
  EXPECT_EQ(db()->TryExecQuery("common", sql, "value", 2), R"(["plain","it's \"q\""])");
  EXPECT_EQ(db()->TryExecQuery("common", sql, "value", 1), "plain");
  EXPECT_EQ(db()->TryExecQuery("common", sql, "VALUE", 1), "plain");  // column names are case-insensitive
  // With a limit of 1, nullopt means that no row was found, while a row holding NULL gives an
  // empty string. With a limit of 0, no rows give an empty array.
  EXPECT_EQ(db()->TryExecQuery("common", "SELECT value FROM common WHERE 0", "value", 1), std::nullopt);
  EXPECT_EQ(db()->TryExecQuery("common", "SELECT value FROM common WHERE 0", "value", 0), "[]");
  EXPECT_EQ(db()->TryExecQuery("common", "SELECT NULL AS value", "value", 1), "");
}

TEST_F(GameLocalDBTest, ABatchRunsInOneTransaction) {
  const std::string def = "(id int, name text)";
  EXPECT_EQ(db()->TryExecNonQuery("items", def, "INSERT INTO items VALUES (1, 'one')", false), 1);

  // The second statement fails: the first is rolled back with it.
  const nlohmann::json failing = {"INSERT INTO items VALUES (2, 'two')", "INSERT INTO nowhere VALUES (3)"};
  // The first insert is valid by itself, so only a rollback explains why the query below finds
  // just "one".
  EXPECT_EQ(db()->TryExecNonQuery("items", def, failing.dump(), true), -2);
  EXPECT_TRUE(log.Contains(engine::LogType::Warning, "no such table: nowhere"));
  EXPECT_EQ(db()->TryExecQuery("items", "SELECT name FROM items ORDER BY id", "name", 0), R"(["one"])");

  const nlohmann::json good = {"INSERT INTO items VALUES (2, 'two')", "INSERT INTO items VALUES (3, 'three')",
                               "UPDATE items SET name = upper(name) WHERE id >= 2"};
  // The update changes ids 2 and 3, hence 2. A sum over the batch would be 4, with one row from
  // each insert.
  EXPECT_EQ(db()->TryExecNonQuery("items", def, good.dump(), true), 2);  // the last statement's rows
  EXPECT_EQ(db()->TryExecQuery("items", "SELECT name FROM items ORDER BY id", "name", 0),
            R"(["one","TWO","THREE"])");

  // Refused without running anything.
  const nlohmann::json withEmpty = {"DELETE FROM items", ""};
  EXPECT_EQ(db()->TryExecNonQuery("items", def, withEmpty.dump(), true), -2);
  EXPECT_EQ(db()->TryExecNonQuery("items", def, "[]", true), -2);
  EXPECT_EQ(db()->TryExecNonQuery("items", def, "", false), -2);
  EXPECT_EQ(db()->TryExecQuery("items", "SELECT count(*) AS n FROM items", "n", 1), "3");

  // With the batch flag set, text that is not JSON or an array of non-strings throws instead of
  // returning -2, so a caller has to handle both ways of failing.
  EXPECT_THROW(db()->TryExecNonQuery("items", def, "DELETE FROM items", true), std::invalid_argument);
  EXPECT_THROW(db()->TryExecNonQuery("items", def, "[1, 2]", true), std::invalid_argument);
  EXPECT_EQ(db()->TryExecQuery("items", "SELECT count(*) AS n FROM items", "n", 1), "3");
}

TEST_F(GameLocalDBTest, ATableCreatedWithoutItsDefinitionIsKnownOnlyAfterReopening) {
  // An empty definition means the helper does not create the table itself, so its list of known
  // tables does not learn of it. The 0 is a success that changed no rows, unlike -2.
  EXPECT_EQ(db()->TryExecNonQuery("notes", "", "CREATE TABLE notes (text text)", false), 0);
  EXPECT_EQ(db()->TryExecNonQuery("notes", "", "INSERT INTO notes VALUES ('hi')", false), 1);
  // The row is in the file, but a query on an unknown table is not run and gives an empty string.
  // Reopening makes the table known.
  EXPECT_EQ(db()->TryExecQuery("notes", "SELECT text FROM notes", "text", 0), "");
  Reopen();
  EXPECT_EQ(db()->TryExecQuery("notes", "SELECT text FROM notes", "text", 0), R"(["hi"])");
}

TEST_F(GameLocalDBTest, AddOrUpdateChoosesByTheQuery) {
  const std::string def = "(id int, n int)";
  const std::string query = "SELECT n FROM counters WHERE id = 1";
  const std::string add = "INSERT INTO counters VALUES (1, 1)";
  const std::string update = "UPDATE counters SET n = n + 1 WHERE id = 1";
  // The first pass finds no row and inserts n = 1; the next two find it and count up to 3. Each
  // pass changes one row, so the result is 1 every time.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(db()->TryAddOrUpdate("counters", def, query, "n", add, update), 1);
  EXPECT_EQ(db()->TryExecQuery("counters", "SELECT n FROM counters", "n", 0), R"(["3"])");
  // A query that fails must not be taken for "no row", which would run the insert and return 1.
  EXPECT_EQ(db()->TryAddOrUpdate("counters", def, "SELECT n FROM broken(", "n", add, update), -2);
}

TEST_F(GameLocalDBTest, TheDatabaseSurvivesAReopenButTheMemoryMapDoesNot) {
  db()->SetValue("ReportCacheSize", "2");
  db()->SetMemoryValue("session", "abc");
  EXPECT_EQ(db()->GetMemoryValue("session"), "abc");
  // The memory map returns nullopt for an unknown key, where GetValue returns its default.
  EXPECT_EQ(db()->GetMemoryValue("never"), std::nullopt);
  GameLocalDB* before = db();
  GameLocalDB* after = Reopen();
  EXPECT_NE(before, after);
  EXPECT_TRUE(GameLocalDB::IsActive());
  EXPECT_EQ(after->GetValue("ReportCacheSize"), "2");
  EXPECT_EQ(after->GetMemoryValue("session"), std::nullopt);
  EXPECT_EQ(after->sceneObject()->name(), "GameLocalDB");
}

TEST_F(GameLocalDBTest, FailedQueriesAndStatementsGiveTheirCodesAndAreLogged) {
  std::optional<std::string> value;
  SQliteHelper* h = db()->helper();
  // The SQL itself is valid, so the -1 comes from the table check alone.
  EXPECT_EQ(h->ExecQuery("common", "SELECT 1", "x", 0, value), -1);  // table not known yet
  db()->SetValue("k", "v");
  EXPECT_EQ(h->ExecQuery("common", "", "value", 0, value), -1);
  EXPECT_EQ(h->ExecQuery("common", "SELEKT value FROM common", "value", 0, value), -1);
  EXPECT_EQ(value, "");
  EXPECT_TRUE(log.Contains(engine::LogType::Warning, "[VQDebug] near \"SELEKT\": syntax error"));
  // The statement runs, but its result has no column of the asked name, which counts as a failure
  // too.
  EXPECT_EQ(h->ExecQuery("common", "SELECT value FROM common", "missing", 0, value), -1);
  EXPECT_EQ(h->ExecQuery("common", "SELECT value FROM common", "value", 0, value), 1);
  EXPECT_EQ(h->ExecNonQuery("common", "", "UPDATE nowhere SET a = 1", false), -2);
  EXPECT_EQ(h->ExecNonQuery("fresh", "(broken", "SELECT 1", false), -2);  // the table cannot be created
}

TEST_F(GameLocalDBTest, AFileThatIsNoDatabaseLeavesTheStoreClosed) {
  // Has to be written before db() is first called, since that call opens the file. SQLite
  // recognises a database by its header, which these bytes do not have.
  std::ofstream(file(), std::ios::binary) << std::string(4096, 'x');
  GameLocalDB* store = db();
  EXPECT_FALSE(store->helper()->TryCheckConnection());
  EXPECT_TRUE(log.Contains(engine::LogType::Warning, "[VQDebug] file is not a database"));
  EXPECT_EQ(store->GetValue("k", "default"), "default");
  store->SetValue("k", "v");
  EXPECT_TRUE(log.Contains(engine::LogType::Warning,
                           "[VQDebug] Try query tableName[common] userId[0] key[k] failed"));
  // Without a connection the results match those for a missing table: an empty array without a
  // limit, an empty string with a limit of 1. Callers get defaults and codes, not exceptions.
  EXPECT_EQ(store->GetAllValues(0), "[]");
  EXPECT_EQ(store->GetAllValues(0, 1), "");
  EXPECT_EQ(store->TryExecQuery("common", "SELECT 1", "1", 0), "");
  EXPECT_EQ(store->TryExecNonQuery("common", GameLocalDB::UserTableDefCol, "SELECT 1", false), -2);
  EXPECT_EQ(store->TryAddOrUpdate("common", "", "SELECT 1", "1", "SELECT 1", "SELECT 1"), -2);
}

TEST_F(GameLocalDBTest, EscapeCharactersDoublesQuotes) {
  // An empty list gives nullopt, not an empty list, so the result must be tested before use.
  EXPECT_EQ(SQliteHelper::EscapeCharacters({}), std::nullopt);
  EXPECT_EQ(SQliteHelper::EscapeCharacters({"a'b", "''", "none"}),
            (std::vector<std::string>{"a''b", "''''", "none"}));
}

}  // namespace
