/*
 * Stores and reads text values by table, user id and key in a SQLite file, and runs SQL given by
 * scripts on the same connection. GameLocalDB turns result codes into values and defaults for its
 * callers, while SQliteHelper owns the connection, the set of known table names and the prepared
 * key-value statements kept per table. A SQLite error while a statement runs travels as a thrown
 * SqlFailure, which the helper's public methods catch, log and turn into a code. OnCreate opens
 * the database; before it, and after OnDestroy, calls give defaults, empty results or failure
 * codes.
 */
#include "core/game_local_db.h"

#include <sqlite3.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "core/game_io.h"
#include "core/vq_debug.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"

namespace {

engine::Ref<GameLocalDB> g_instance;

// Carries a copy of the SQLite message, because the connection's own text can be overwritten by
// the next call on it.
struct SqlFailure {
  std::string message;
};

std::string ErrorText(sqlite3* db) { return db ? sqlite3_errmsg(db) : "database is closed"; }

// Gives compact JSON such as ["a","b"]. The replace handler swaps invalid UTF-8 for the
// replacement character; the default handler would throw on it.
std::string JsonArray(const std::vector<std::string>& texts) {
  return nlohmann::json(texts).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// NULL reads as empty text and numbers as their decimal text. The text is fetched before its byte
// count, since fetching may convert the value, and it is copied because the pointer lasts only
// until the next step.
std::string ColumnText(sqlite3_stmt* st, int col) {
  if (sqlite3_column_type(st, col) == SQLITE_NULL) return {};
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(st, col))) : std::string();
}

// Runs every statement of a text; the rows they changed (0 for statements that change none).
int64_t RunText(sqlite3* db, std::string_view sql) {
  const char* p = sql.data();
  const char* end = p + sql.size();
  int64_t changes = 0;
  // Each prepare compiles one statement and leaves tail at the start of the next, so "A; B" takes
  // two rounds. Rows a statement returns are stepped over and dropped.
  while (p < end) {
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, p, static_cast<int>(end - p), &st, &tail) != SQLITE_OK)
      throw SqlFailure{ErrorText(db)};
    p = tail;
    if (!st) continue;  // blanks or a comment
    int64_t before = sqlite3_total_changes64(db);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
      // The message is taken before the statement is finalized, while it still describes this
      // failure.
      std::string msg = ErrorText(db);
      sqlite3_finalize(st);
      throw SqlFailure{std::move(msg)};
    }
    // sqlite3_changes keeps the count of the latest INSERT, UPDATE or DELETE; statements of other
    // kinds change nothing.
    if (sqlite3_total_changes64(db) != before) changes += sqlite3_changes64(db);
    sqlite3_finalize(st);
  }
  return changes;
}

// Caps a large count at INT32_MAX, so that it cannot wrap to a negative number and be read as a
// failure code.
int ClampCount(int64_t n) { return n > INT32_MAX ? INT32_MAX : static_cast<int>(n); }

}  // namespace

// ---- SQliteHelper ----

void SQliteHelper::Fail(std::string_view message) { VQDebug::LogError(message, false, "VQDebug"); }

void SQliteHelper::TryOpen(const std::string& connectionString) {
  if (_sqlConnection) return;
  static constexpr std::string_view kPrefix = "Data Source=";
  std::string path = connectionString;
  if (std::string_view(path).starts_with(kPrefix)) path.erase(0, kPrefix.size());
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and has to be closed.
    std::string msg = db ? ErrorText(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    Fail(msg);
    return;
  }
  sqlite3_extended_result_codes(db, 1);
  _sqlConnection = db;
  tableNames.clear();
  // The schema table does not list itself, so it is added by hand; otherwise queries on it would
  // be turned away as being on an unknown table.
  tableNames.emplace("sqlite_master");
  sqlite3_stmt* st = nullptr;
  std::vector<std::string> names;
  rc = sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master", -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) names.push_back(ColumnText(st, 0));
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  if (rc != SQLITE_OK) {
    std::string msg = ErrorText(db);
    sqlite3_finalize(st);
    TryClose();
    Fail(msg);
    return;
  }
  sqlite3_finalize(st);
  // Names are added only once the whole list has been read; a failure on the way closes the
  // connection instead.
  for (auto& n : names) tableNames.insert(std::move(n));
}

// Cached statements are finalized before the connection closes, as sqlite3_close_v2 would keep it
// alive while any remained. Calling this again, or on a helper that was never opened, does
// nothing.
void SQliteHelper::TryClose() {
  for (auto& [name, kv] : _kv)
    for (sqlite3_stmt* st : kv.stmt) sqlite3_finalize(st);
  _kv.clear();
  if (_sqlConnection) sqlite3_close_v2(_sqlConnection);
  _sqlConnection = nullptr;
}

bool SQliteHelper::TryCheckTable(std::string_view tableName) const {
  return _sqlConnection && tableNames.find(tableName) != tableNames.end();
}

// True means the caller may go on, not that the table exists: an empty colDefine creates nothing
// and still gives true. With "common" and the default columns the text run is CREATE TABLE common
// (userId int, key char(32), value text).
bool SQliteHelper::TryCreateTable(const std::string& tableName, const std::string& colDefine) {
  if (!_sqlConnection) return false;
  if (tableNames.find(tableName) != tableNames.end() || colDefine.empty()) return true;
  try {
    RunText(_sqlConnection, "CREATE TABLE " + tableName + " " + colDefine);
  } catch (const SqlFailure& f) {
    Fail(f.message);
    return false;
  }
  tableNames.insert(tableName);
  return true;
}

// Steps the statement and returns the number of rows read. With three rows, maxCount 0 gives all
// three as an array, 2 gives two as an array, 1 gives the first text and returns 1, and -1 gives
// the first text but still reads on and returns 3.
int SQliteHelper::ReadRows(sqlite3_stmt* st, int column, int maxCount, std::optional<std::string>& value) {
  std::vector<std::string> texts;
  int rc = SQLITE_DONE;
  while ((maxCount <= 0 || static_cast<int>(texts.size()) < maxCount) &&
         (rc = sqlite3_step(st)) == SQLITE_ROW) {
    // A missing column counts as a failure only once a row arrives; an empty result passes without
    // it.
    if (column < 0) throw SqlFailure{"no such column in the result"};
    texts.push_back(ColumnText(st, column));
  }
  // When the loop stopped at maxCount the last code is SQLITE_ROW, which is no error, so the code
  // is checked only if stepping itself ended the loop.
  if (maxCount <= 0 || static_cast<int>(texts.size()) < maxCount)
    if (rc != SQLITE_DONE) throw SqlFailure{ErrorText(_sqlConnection)};
  int rows = static_cast<int>(texts.size());
  if (maxCount == 1 || maxCount < 0) {
    if (texts.empty())
      value.reset();
    else
      value = std::move(texts.front());
  } else {
    value = JsonArray(texts);
  }
  return rows;
}

int SQliteHelper::ExecQuery(const std::string& tableName, const std::string& sql, const std::string& name,
                            int maxCount, std::optional<std::string>& value) {
  value = std::string();
  if (!_sqlConnection || sql.empty() || !TryCheckTable(tableName)) return -1;
  sqlite3_stmt* st = nullptr;
  try {
    if (sqlite3_prepare_v2(_sqlConnection, sql.data(), static_cast<int>(sql.size()), &st, nullptr) !=
        SQLITE_OK)
      throw SqlFailure{ErrorText(_sqlConnection)};
    // Blank text or a lone comment compiles to no statement: 0 rows, and value stays empty text.
    if (!st) return 0;  // nothing to run
    int column = -1;
    // An exact name wins over one that differs in case: for columns "Key" and "key", the name
    // "key" picks the second. The next loop ignores case and runs only if nothing matched.
    for (int i = 0, n = sqlite3_column_count(st); i < n && column < 0; ++i)
      if (const char* c = sqlite3_column_name(st, i); c && name == c) column = i;
    for (int i = 0, n = sqlite3_column_count(st); i < n && column < 0; ++i)
      if (const char* c = sqlite3_column_name(st, i); c && sqlite3_stricmp(name.c_str(), c) == 0) column = i;
    int rows = ReadRows(st, column, maxCount, value);
    sqlite3_finalize(st);
    return rows;
  } catch (const SqlFailure& f) {
    sqlite3_finalize(st);
    value = std::string();
    Fail(f.message);
    return -1;
  }
}

// Returns the changed rows of the last list entry, not the sum: an insert of 1 row followed by an
// update of 3 returns 3. The table is created before the list is parsed and outside the
// transaction, so it stays even when the statements then fail.
int SQliteHelper::ExecNonQuery(const std::string& tableName, const std::string& colDefine,
                               const std::string& sql, bool inputJSON) {
  if (!_sqlConnection || sql.empty() || !TryCreateTable(tableName, colDefine)) return -2;
  std::vector<std::string> list;
  if (inputJSON) {
    nlohmann::json j = nlohmann::json::parse(sql, nullptr, false);
    if (!j.is_array()) throw std::invalid_argument("statements are not a JSON array of strings");
    for (const auto& e : j) {
      if (!e.is_string()) throw std::invalid_argument("statements are not a JSON array of strings");
      list.push_back(e.get<std::string>());
    }
  } else {
    list.push_back(sql);
  }
  if (list.empty()) return -2;
  // One empty entry turns down the whole list before any of it has run.
  for (const auto& s : list)
    if (s.empty()) return -2;
  const bool transaction = list.size() >= 2;
  bool begun = false;
  try {
    if (transaction) {
      RunText(_sqlConnection, "BEGIN");
      begun = true;
    }
    int64_t last = 0;
    for (const auto& s : list) last = RunText(_sqlConnection, s);
    if (begun) {
      RunText(_sqlConnection, "COMMIT");
      begun = false;
    }
    return ClampCount(last);
  } catch (const SqlFailure& f) {
    // SQLite ends the transaction itself on some errors, and a ROLLBACK would then fail;
    // autocommit being off shows that it is still open. A failed COMMIT also comes here, with
    // begun still set.
    if (begun && !sqlite3_get_autocommit(_sqlConnection))
      sqlite3_exec(_sqlConnection, "ROLLBACK", nullptr, nullptr, nullptr);
    Fail(f.message);
    return -2;
  }
}

// Turns it's into it''s, ready to stand between single quotes in SQL text.
std::optional<std::vector<std::string>> SQliteHelper::EscapeCharacters(
    const std::vector<std::string>& values) {
  if (values.empty()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(values.size());
  for (const auto& v : values) {
    std::string e;
    e.reserve(v.size());
    for (char c : v) {
      e += c;
      if (c == '\'') e += '\'';
    }
    out.push_back(std::move(e));
  }
  return out;
}

// ---- key-value statements ----

sqlite3_stmt* SQliteHelper::Statement(std::string_view tableName, Kv which) {
  auto it = _kv.find(tableName);
  if (it == _kv.end()) it = _kv.emplace(std::string(tableName), KvStatements{}).first;
  // A reference into the cache, so the prepare below fills the slot directly. The connection must
  // be open, which callers check first.
  sqlite3_stmt*& st = it->second.stmt[which];
  if (st) return st;
  std::string t(tableName);
  std::string sql;
  // Parameter numbers are shared so that callers bind alike: 1 is the user, 2 the key and 3 the
  // value. Only kAllLimit differs, with the limit as 2.
  switch (which) {
    case kLookup:
      sql = "SELECT value FROM " + t + " WHERE userId = ?1 AND key = ?2";
      break;
    case kUpdate:
      sql = "UPDATE " + t + " SET value = ?3 WHERE userId = ?1 AND key = ?2";
      break;
    case kInsert:
      sql = "INSERT INTO " + t + " VALUES ( ?1, ?2, ?3 )";
      break;
    case kDelete:
      sql = "DELETE FROM " + t + " WHERE userId = ?1 AND key = ?2";
      break;
    case kAll:
      sql = "SELECT value FROM " + t + " WHERE userId = ?1";
      break;
    case kAllLimit:
      sql = "SELECT value FROM " + t + " WHERE userId = ?1 LIMIT ?2";
      break;
    case kKvCount:
      break;
  }
  if (sqlite3_prepare_v3(_sqlConnection, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                         &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    // The slot is left empty, so the next call prepares again.
    st = nullptr;
    throw SqlFailure{ErrorText(_sqlConnection)};
  }
  return st;
}

// Called after a failure, so that the next use of the table starts from freshly prepared
// statements.
void SQliteHelper::DropStatements(std::string_view tableName) {
  auto it = _kv.find(tableName);
  if (it == _kv.end()) return;
  for (sqlite3_stmt* st : it->second.stmt) sqlite3_finalize(st);
  _kv.erase(it);
}

namespace {

// User ids go in as their decimal text, as the quoted literal of a text statement would.
struct UserIdText {
  // The longest id, -2147483648, has 11 characters and needs 12 with the terminator.
  char buf[12];
  int len;
  explicit UserIdText(int32_t id) { len = std::snprintf(buf, sizeof buf, "%d", id); }
};

// SQLITE_STATIC makes SQLite read the caller's buffer without copying it, so the text has to stay
// alive until stepping is done. Each use binds its parameters anew.
void BindText(sqlite3_stmt* st, int index, std::string_view text) {
  sqlite3_bind_text64(st, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

// A cached statement must be reset before it can be bound again, and one that stopped at a row
// would otherwise stay active. When an exception is thrown this runs before the catch block, so
// the reset comes before DropStatements finalizes the statement.
struct ResetOnExit {
  sqlite3_stmt* st;
  ~ResetOnExit() { sqlite3_reset(st); }
};

}  // namespace

int SQliteHelper::QueryValue(std::string_view tableName, int32_t userId, std::string_view key,
                             std::optional<std::string>& value) {
  value = std::string();
  if (!TryCheckTable(tableName)) return -1;
  try {
    sqlite3_stmt* st = Statement(tableName, kLookup);
    ResetOnExit reset{st};
    UserIdText uid(userId);
    BindText(st, 1, {uid.buf, static_cast<size_t>(uid.len)});
    BindText(st, 2, key);
    return ReadRows(st, 0, 1, value);
  } catch (const SqlFailure& f) {
    DropStatements(tableName);
    value = std::string();
    Fail(f.message);
    return -1;
  }
}

int SQliteHelper::QueryAllValues(std::string_view tableName, int32_t userId, int32_t limit,
                                 std::optional<std::string>& value) {
  value = std::string();
  if (!TryCheckTable(tableName)) return -1;
  try {
    // A limit of 0 or below reads without LIMIT; ReadRows then decides between an array (0) and
    // the first value (negative).
    sqlite3_stmt* st = Statement(tableName, limit > 0 ? kAllLimit : kAll);
    ResetOnExit reset{st};
    UserIdText uid(userId);
    BindText(st, 1, {uid.buf, static_cast<size_t>(uid.len)});
    if (limit > 0) sqlite3_bind_int(st, 2, limit);
    return ReadRows(st, 0, limit, value);
  } catch (const SqlFailure& f) {
    DropStatements(tableName);
    value = std::string();
    Fail(f.message);
    return -1;
  }
}

// Shared by update, insert and delete; returns the rows changed, so an update or delete that
// matches nothing gives 0. An unknown table is created first, even for a delete.
int SQliteHelper::RunKv(const std::string& tableName, Kv which, int32_t userId, std::string_view key,
                        std::string_view value) {
  if (!_sqlConnection || !TryCreateTable(tableName, GameLocalDB::UserTableDefCol)) return -2;
  try {
    sqlite3_stmt* st = Statement(tableName, which);
    ResetOnExit reset{st};
    UserIdText uid(userId);
    BindText(st, 1, {uid.buf, static_cast<size_t>(uid.len)});
    BindText(st, 2, key);
    // The delete statement has no third parameter.
    if (which != kDelete) BindText(st, 3, value);
    if (sqlite3_step(st) != SQLITE_DONE) throw SqlFailure{ErrorText(_sqlConnection)};
    return ClampCount(sqlite3_changes64(_sqlConnection));
  } catch (const SqlFailure& f) {
    DropStatements(tableName);
    Fail(f.message);
    return -2;
  }
}

int SQliteHelper::UpdateValue(const std::string& t, int32_t userId, std::string_view key,
                              std::string_view value) {
  return RunKv(t, kUpdate, userId, key, value);
}
int SQliteHelper::InsertValue(const std::string& t, int32_t userId, std::string_view key,
                              std::string_view value) {
  return RunKv(t, kInsert, userId, key, value);
}
int SQliteHelper::DeleteValue(const std::string& t, int32_t userId, std::string_view key) {
  return RunKv(t, kDelete, userId, key, {});
}

// ---- GameLocalDB ----

GameLocalDB* GameLocalDB::INSTANCE() {
  if (GameLocalDB* g = g_instance.get()) return g;
  GameLocalDB* found = engine::SceneObject::FindObjectOfType<GameLocalDB>();
  if (!found) found = engine::SceneObject::Create("GameLocalDB")->AddComponent<GameLocalDB>();
  g_instance = found;
  return found;
}

// Unlike INSTANCE, neither this nor Destroy creates a store.
bool GameLocalDB::IsActive() { return static_cast<bool>(g_instance); }

void GameLocalDB::Destroy() {
  if (GameLocalDB* g = g_instance.get()) engine::DestroyImmediate(g->sceneObject());
  g_instance.Reset();
}

std::string GameLocalDB::GetValue(std::string_view key, std::string_view defValue) {
  return GetValue(UserTableDefName, UserTableDefId, key, defValue);
}
std::string GameLocalDB::GetValue(int32_t userId, std::string_view key, std::string_view defValue) {
  return GetValue(UserTableDefName, userId, key, defValue);
}
std::string GameLocalDB::GetValue(const std::string& tableName, int32_t userId, std::string_view key,
                                  std::string_view defValue) {
  std::optional<std::string> v;
  // A missing helper, a failure (-1), no row (0) and an empty stored value all lead to the
  // default.
  if (!_sqliteHelper || _sqliteHelper->QueryValue(tableName, userId, key, v) <= 0 || !v || v->empty())
    return std::string(defValue);
  return std::move(*v);
}

void GameLocalDB::SetValue(std::string_view key, std::string_view value) {
  SetValue(UserTableDefName, UserTableDefId, key, value);
}
void GameLocalDB::SetValue(int32_t userId, std::string_view key, std::string_view value) {
  SetValue(UserTableDefName, userId, key, value);
}
// The default table has no unique key on user and key, so a look-up decides between update and
// insert. The first SetValue("volume", "5") finds 0 rows and inserts for user 0 in "common"; the
// next one finds 1 and updates.
void GameLocalDB::SetValue(const std::string& tableName, int32_t userId, std::string_view key,
                           std::string_view value) {
  std::optional<std::string> v;
  int found = -1;
  if (_sqliteHelper) {
    _sqliteHelper->TryCreateTable(tableName, UserTableDefCol);
    found = _sqliteHelper->QueryValue(tableName, userId, key, v);
  }
  if (found < 0) {
    VQDebug::LogError("Try query tableName[" + tableName + "] userId[" + std::to_string(userId) + "] key[" +
                          std::string(key) + "] failed",
                      false, "VQDebug");
    return;
  }
  // The row count decides, not the text, so a row holding an empty value is updated rather than
  // inserted twice.
  if (found > 0)
    _sqliteHelper->UpdateValue(tableName, userId, key, value);
  else
    _sqliteHelper->InsertValue(tableName, userId, key, value);
}

void GameLocalDB::DeleteValue(std::string_view key) { DeleteValue(UserTableDefName, UserTableDefId, key); }
void GameLocalDB::DeleteValue(int32_t userId, std::string_view key) {
  DeleteValue(UserTableDefName, userId, key);
}
void GameLocalDB::DeleteValue(const std::string& tableName, int32_t userId, std::string_view key) {
  if (_sqliteHelper) _sqliteHelper->DeleteValue(tableName, userId, key);
}

std::optional<std::string> GameLocalDB::GetAllValues(int32_t userId, int32_t limit) {
  return GetAllValues(UserTableDefName, userId, limit);
}
std::optional<std::string> GameLocalDB::GetAllValues(const std::string& tableName, int32_t userId,
                                                     int32_t limit) {
  std::optional<std::string> v = std::string();
  if (_sqliteHelper) _sqliteHelper->QueryAllValues(tableName, userId, limit, v);
  // With limit 1 the result passes as it is: none without rows, empty text after a failure. For
  // other limits, none or empty text becomes "[]".
  if (limit == 1 || (v && !v->empty())) return v;
  return std::string("[]");
}

std::optional<std::string> GameLocalDB::TryExecQuery(const std::string& tableName, const std::string& sql,
                                                     const std::string& name, int32_t maxCount) {
  // Stays empty text when the query fails or cannot run, whereas none means that a query for a
  // single value found no row.
  std::optional<std::string> v = std::string();
  if (_sqliteHelper) _sqliteHelper->ExecQuery(tableName, sql, name, maxCount, v);
  return v;
}

int GameLocalDB::TryExecNonQuery(const std::string& tableName, const std::string& colDefine,
                                 const std::string& sql, bool inputJSON) {
  return _sqliteHelper ? _sqliteHelper->ExecNonQuery(tableName, colDefine, sql, inputJSON) : -2;
}

int GameLocalDB::TryAddOrUpdate(const std::string& tableName, const std::string& colDefine,
                                const std::string& query, const std::string& name, const std::string& addSQL,
                                const std::string& updateSQL) {
  if (!_sqliteHelper) return -2;
  const std::string* chosen = &addSQL;
  // ExecQuery reports -1 for an unknown table, so the query is skipped there and addSQL is chosen;
  // ExecNonQuery then creates the table from colDefine.
  if (_sqliteHelper->TryCheckTable(tableName)) {
    std::optional<std::string> v;
    int r = _sqliteHelper->ExecQuery(tableName, query, name, 1, v);
    // A failed query stops here, since it cannot tell whether the row exists.
    if (r < 0) return -2;
    if (r > 0) chosen = &updateSQL;
  }
  return _sqliteHelper->ExecNonQuery(tableName, colDefine, *chosen, false);
}

void GameLocalDB::SetMemoryValue(std::string key, std::optional<std::string> value) {
  // A none value replaces the old one but keeps the key's entry.
  _memoryMap[std::move(key)] = std::move(value);
}

std::optional<std::string> GameLocalDB::GetMemoryValue(std::string_view key) const {
  auto it = _memoryMap.find(key);
  if (it == _memoryMap.end()) return std::nullopt;
  return it->second;
}

void GameLocalDB::OnCreate() {
  g_instance = this;
  engine::KeepAcrossLoads(sceneObject());
  // An earlier connection is closed before the same file is opened again. If opening fails the
  // helper stays in place but closed, and its calls return failure codes.
  if (_sqliteHelper) _sqliteHelper->TryClose();
  _sqliteHelper = std::make_unique<SQliteHelper>();
  _sqliteHelper->TryOpen("Data Source=" + GameIO::CachePath() + "/gamedata.db");
}

void GameLocalDB::OnDestroy() {
  if (_sqliteHelper) _sqliteHelper->TryClose();
  _sqliteHelper.reset();
  // Clears the shared reference only if it still points to this store, so one that has taken over
  // stays registered.
  if (g_instance.raw() == this) g_instance.Reset();
}
