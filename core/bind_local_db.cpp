// Script bindings of the key-value store.
#include "core/game_local_db.h"
#include "luabind/error.h"
#include "luabind/registry.h"

namespace {

using DB = GameLocalDB;
using Text = std::optional<std::string>;  // nil stays apart from ""

// Keys and values of the key-value operations must be given.
const std::string& Need(const Text& v, const char* what) {
  // Thrown before the store's method is called, so a refused call changes nothing. With "key" as
  // what, the text is "GameLocalDB: the key is nil". An empty string passes, since only a missing
  // value is refused.
  if (!v) throw luabind::Error(std::string("GameLocalDB: the ") + what + " is nil");
  // The reference points into v, so it must not be kept beyond the call that v belongs to.
  return *v;
}

// Exposes the key-value store, with the overloads of each operation gathered under one script
// name. The longer forms put a user id, and then a table name, in front of the key. Keys pass
// through Need on their way to the store, except in TryExecQuery, TryExecNonQuery and
// TryAddOrUpdate, which are bound directly.
luabind::Registrar reg([](luabind::Binder& b) {
  // The two-argument forms of GetAllValues differ in the type of their first argument: a number
  // means user id and limit, a string means table and user id. SetMemoryValue checks its key
  // alone, so a nil value reaches the store as an empty optional, where SetValue would refuse it.
  b.Class<DB, engine::Component>("GameLocalDB")
      .StaticProperty("INSTANCE", &DB::INSTANCE)
      .StaticMethod("IsActive", &DB::IsActive)
      .StaticMethod("Destroy", &DB::Destroy)
      .Constant("UserTableDefName", DB::UserTableDefName)
      .Constant("UserTableDefId", DB::UserTableDefId)
      .Constant("UserTableDefCol", DB::UserTableDefCol)
      .Method("GetValue", [](DB& db, const Text& key) { return db.GetValue(Need(key, "key")); })
      .Method("GetValue", [](DB& db, const Text& key,
                             const std::string& def) { return db.GetValue(Need(key, "key"), def); })
      .Method("GetValue", [](DB& db, int32_t userId, const Text& key,
                             const std::string& def) { return db.GetValue(userId, Need(key, "key"), def); })
      .Method("GetValue",
              [](DB& db, const std::string& table, int32_t userId, const Text& key, const std::string& def) {
                // The default is a plain string, not a Text, so it does not go through Need.
                return db.GetValue(table, userId, Need(key, "key"), def);
              })
      .Method("SetValue", [](DB& db, const Text& key,
                             const Text& value) { db.SetValue(Need(key, "key"), Need(value, "value")); })
      .Method("SetValue",
              [](DB& db, int32_t userId, const Text& key, const Text& value) {
                // Both checks run before SetValue does, but C++ leaves their order open: if key
                // and value are both nil, the error may name either one.
                db.SetValue(userId, Need(key, "key"), Need(value, "value"));
              })
      .Method("SetValue",
              [](DB& db, const std::string& table, int32_t userId, const Text& key, const Text& value) {
                db.SetValue(table, userId, Need(key, "key"), Need(value, "value"));
              })
      .Method("DeleteValue", [](DB& db, const Text& key) { db.DeleteValue(Need(key, "key")); })
      .Method("DeleteValue",
              [](DB& db, int32_t userId, const Text& key) { db.DeleteValue(userId, Need(key, "key")); })
      .Method("DeleteValue", [](DB& db, const std::string& table, int32_t userId,
                                const Text& key) { db.DeleteValue(table, userId, Need(key, "key")); })
      .Method("GetAllValues", [](DB& db, int32_t userId) { return db.GetAllValues(userId); })
      .Method("GetAllValues",
              [](DB& db, int32_t userId, int32_t limit) { return db.GetAllValues(userId, limit); })
      .Method("GetAllValues",
              [](DB& db, const std::string& table, int32_t userId) { return db.GetAllValues(table, userId); })
      .Method("GetAllValues", [](DB& db, const std::string& table, int32_t userId,
                                 int32_t limit) { return db.GetAllValues(table, userId, limit); })
      .Method("TryExecQuery", &DB::TryExecQuery)
      .Method("TryExecNonQuery", &DB::TryExecNonQuery)
      .Method("TryAddOrUpdate", &DB::TryAddOrUpdate)
      .Method("SetMemoryValue",
              [](DB& db, const Text& key, const Text& value) { db.SetMemoryValue(Need(key, "key"), value); })
      .Method("GetMemoryValue",
              [](const DB& db, const Text& key) { return db.GetMemoryValue(Need(key, "key")); });
});

}  // namespace
