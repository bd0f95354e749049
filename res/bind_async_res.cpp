// Script bindings of the on-demand registry and the download queues. Records and tasks reach
// scripts as plain tables of their fields.
#include "luabind/registry.h"
#include "res/game_async_res.h"

namespace {

// Creates the table on the Lua stack, takes a reference to it at the top (-1) and pops it, so the
// stack is as high afterwards as before. The returned reference is then what the caller has to
// reach the table by.
luabind::LuaTableRef NewTable(lua_State* L) {
  lua_newtable(L);
  luabind::LuaTableRef t(L, -1);
  lua_pop(L, 1);
  return t;
}

// Copies the record's fields into a new table, so a script that writes to the table does not
// change the registry's record. The urls key stays unset when the record has no list, which a
// script sees as nil rather than as an empty list.
luabind::LuaTableRef InfoTable(lua_State* L, const GameAsyncResInfo& r) {
  luabind::LuaTableRef t = NewTable(L);
  t.Set("bundleName", r.bundleName);
  t.Set("manifestName", r.manifestName);
  t.Set("size", r.size);
  t.Set("hash", r.hash);
  t.Set("loadSource", r.loadSource);
  if (r.urls) t.Set("urls", *r.urls);
  return t;
}

luabind::Registrar reg([](luabind::Binder& b) {
  using A = GameAsyncRes;
  b.Class<A>("GameAsyncRes")
      .StaticMethod("Init", [](const std::string& json) { A::Init(json); })
      .StaticMethod("InitBundleConfig",
                    [](std::optional<luabind::LuaTableRef> config) {
                      // A nil config becomes a null pointer. Otherwise the pointer refers to this
                      // lambda's own parameter and is valid for the length of the call.
                      A::InitBundleConfig(config ? &*config : nullptr);
                    })
      .StaticMethod("Get",
                    [](lua_State* L, const std::string& asset) -> std::optional<luabind::LuaTableRef> {
                      const GameAsyncResInfo* r = A::Get(asset);
                      // An asset without a record reaches the script as nil.
                      if (!r) return std::nullopt;
                      return InfoTable(L, *r);
                    })
      .StaticMethod("GetAsyncBundleName",
                    [](const std::string& asset) { return A::GetAsyncBundleName(asset); })
      .StaticMethod("GetAll",
                    [](lua_State* L) {
                      // Builds new tables on every call, so the cost grows with the number of
                      // records and two calls do not share tables.
                      std::vector<luabind::LuaTableRef> all;
                      for (const GameAsyncResInfo& r : A::GetAll()) all.push_back(InfoTable(L, r));
                      return all;
                    })
      .StaticMethod("IsAssetLoaded", [](const std::string& asset) { return A::IsAssetLoaded(asset); })
      .StaticMethod("IsAsyncEnable", &A::IsAsyncEnable)
      .StaticMethod("OnAsyncResDownloadSuccess",
                    [](const std::string& bundle) { A::OnAsyncResDownloadSuccess(bundle); });

  using D = GameResDownloader;
  b.Class<D, engine::Component>("GameResDownloader")
      .StaticMethod("GetOrCreateDownloader", &D::GetOrCreateDownloader)
      .StaticMethod("Destroy",
                    [](std::optional<std::string> name) { D::Destroy(name.value_or(std::string())); })
      .Method(
          "Start",
          [](D& d, const std::string& bundleName, std::optional<std::vector<std::string>> urls,
             const std::string& hash, int32_t totalSize,
             std::function<void(int32_t, float, int32_t, int32_t)> cb, int32_t timeOut, bool immediately) {
            // The defaults below fill the last two parameters: a script that stops after the
            // callback gets a timeOut of 10 and immediately false. A nil urls stays an empty
            // optional here instead of turning into an empty list.
            return d.Start(bundleName, std::move(urls), hash, totalSize, std::move(cb), timeOut, immediately);
          },
          luabind::Defaults(int32_t{10}, false))
      .Method("CancelTask", [](D& d, int32_t id) { return d.CancelTask(id); })
      .Method("CancelTask", [](D& d, const std::string& bundleName) { return d.CancelTask(bundleName); })
      .Method("UnBindTask", &D::UnBindTask)
      .Method("GetTask",
              [](D& d, lua_State* L, int32_t id) -> std::optional<luabind::LuaTableRef> {
                // The table made from this task is a snapshot: a script has to call GetTask again
                // to see a later state. An unknown id gives nil.
                const GameResDownloadTask* task = d.GetTask(id);
                if (!task) return std::nullopt;
                luabind::LuaTableRef t = NewTable(L);
                t.Set("taskId", task->taskId);
                t.Set("bundleName", task->bundleName);
                if (task->urls) t.Set("urls", *task->urls);
                t.Set("hash", task->hash);
                t.Set("totalSize", task->totalSize);
                t.Set("timeOut", task->timeOut);
                // Passed as the enum's integer value, so reordering the states in C++ changes the
                // numbers that scripts compare with.
                t.Set("state", static_cast<int32_t>(task->state));
                return t;
              })
      .Method("CancelAll", &D::CancelAll);
});

}  // namespace
