#pragma once
// The persistent key-value store: SQLite database "gamedata.db" in the persistent data folder, rows
// of (user id, key, value) in a table ("common" and user 0 by default), an in-memory map that is
// not persisted, and the scripts' own statements and queries. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/base/component.h"

struct sqlite3;
struct sqlite3_stmt;

namespace velqo {
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
}  // namespace velqo

// The connection, the known-table set and the statement runner behind the store. Failures are
// logged through VQDebug and reported by the codes: -1 for a query not run or failed, -2 for a
// statement not run or failed, else a row count (queries) or changed rows (statements).
class SQliteHelper {
 public:
  SQliteHelper() = default;
  ~SQliteHelper() { TryClose(); }
  SQliteHelper(const SQliteHelper&) = delete;
  SQliteHelper& operator=(const SQliteHelper&) = delete;

  // "Data Source=<path>"; does nothing while open. A failure leaves the helper closed.
  void TryOpen(const std::string& connectionString);
  void TryClose();
  bool TryCheckConnection() const { return _sqlConnection != nullptr; }
  bool TryCheckTable(std::string_view tableName) const;
  bool TryCreateTable(const std::string& tableName, const std::string& colDefine);

  // The scripts' SQL, run as given. value: the first text for maxCount 1 or negative (none when no
  // row), else a JSON array of the column `name` of the rows read (at most maxCount when above 0).
  int ExecQuery(const std::string& tableName, const std::string& sql, const std::string& name, int maxCount,
                std::optional<std::string>& value);
  // One statement text, or with inputJSON a JSON array of them run in one transaction (all or
  // nothing). Throws std::invalid_argument when inputJSON is set and sql is not such an array.
  int ExecNonQuery(const std::string& tableName, const std::string& colDefine, const std::string& sql,
                   bool inputJSON);

  // Every single quote doubled; none for an empty list.
  static std::optional<std::vector<std::string>> EscapeCharacters(const std::vector<std::string>& values);

  // Key-value rows of tables in the (userId, key, value) layout, the values bound as statement
  // parameters. The same codes and logging as the two runners above.
  int QueryValue(std::string_view tableName, int32_t userId, std::string_view key,
                 std::optional<std::string>& value);
  int QueryAllValues(std::string_view tableName, int32_t userId, int32_t limit,
                     std::optional<std::string>& value);
  int UpdateValue(const std::string& tableName, int32_t userId, std::string_view key, std::string_view value);
  int InsertValue(const std::string& tableName, int32_t userId, std::string_view key, std::string_view value);
  int DeleteValue(const std::string& tableName, int32_t userId, std::string_view key);

  sqlite3* connection() const { return _sqlConnection; }

 private:
  enum Kv { kLookup, kUpdate, kInsert, kDelete, kAll, kAllLimit, kKvCount };
  struct KvStatements {
    sqlite3_stmt* stmt[kKvCount] = {};
  };
  sqlite3_stmt* Statement(std::string_view tableName, Kv which);
  void DropStatements(std::string_view tableName);
  int RunKv(const std::string& tableName, Kv which, int32_t userId, std::string_view key,
            std::string_view value);
  int ReadRows(sqlite3_stmt* stmt, int column, int maxCount, std::optional<std::string>& value);
  void Fail(std::string_view message);

  sqlite3* _sqlConnection = nullptr;
  std::unordered_set<std::string, velqo::TextHash, std::equal_to<>> tableNames;
  std::unordered_map<std::string, KvStatements, velqo::TextHash, std::equal_to<>> _kv;
};

class GameLocalDB : public engine::Component {
 public:
  static inline const std::string UserTableDefName = "common";
  static constexpr int32_t UserTableDefId = 0;
  static inline const std::string UserTableDefCol = "(userId int, key char(32), value text)";

  // The instance; else a store found in the loaded scenes; else a new scene object "GameLocalDB"
  // with one (its creation hook opens the database).
  static GameLocalDB* INSTANCE();
  static bool IsActive();
  static void Destroy();

  // defValue when there is no row, the stored value is empty, or the look-up failed.
  std::string GetValue(std::string_view key, std::string_view defValue = "");
  std::string GetValue(int32_t userId, std::string_view key, std::string_view defValue);
  std::string GetValue(const std::string& tableName, int32_t userId, std::string_view key,
                       std::string_view defValue);
  // Creates the table when needed, then updates the row or inserts it.
  void SetValue(std::string_view key, std::string_view value);
  void SetValue(int32_t userId, std::string_view key, std::string_view value);
  void SetValue(const std::string& tableName, int32_t userId, std::string_view key, std::string_view value);
  void DeleteValue(std::string_view key);
  void DeleteValue(int32_t userId, std::string_view key);
  void DeleteValue(const std::string& tableName, int32_t userId, std::string_view key);
  // A JSON array of the user's values (at most limit when above 0); limit 1 the first value alone
  // (none without rows); a negative limit the first value, or "[]" without rows.
  std::optional<std::string> GetAllValues(int32_t userId, int32_t limit = 0);
  std::optional<std::string> GetAllValues(const std::string& tableName, int32_t userId, int32_t limit = 0);

  // The scripts' own SQL.
  std::optional<std::string> TryExecQuery(const std::string& tableName, const std::string& sql,
                                          const std::string& name, int32_t maxCount);
  int TryExecNonQuery(const std::string& tableName, const std::string& colDefine, const std::string& sql,
                      bool inputJSON);
  int TryAddOrUpdate(const std::string& tableName, const std::string& colDefine, const std::string& query,
                     const std::string& name, const std::string& addSQL, const std::string& updateSQL);

  // A value may be none; GetMemoryValue gives none for it as for a key never set.
  void SetMemoryValue(std::string key, std::optional<std::string> value);
  std::optional<std::string> GetMemoryValue(std::string_view key) const;

  SQliteHelper* helper() const { return _sqliteHelper.get(); }

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  std::unique_ptr<SQliteHelper> _sqliteHelper;
  std::unordered_map<std::string, std::optional<std::string>, velqo::TextHash, std::equal_to<>> _memoryMap;
};
