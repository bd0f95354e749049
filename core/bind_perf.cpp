// Script bindings of the section profiler.
#include "core/game_perf.h"
#include "engine/base/scene_object.h"
#include "luabind/registry.h"

namespace {

// Exposes the section profiler, whose Begin and End are static, so scripts can mark sections
// without holding the component. The stat record is registered first, then the profiler with its
// queries and listeners, and last the switcher. GetPerfTotalCostTime takes a stat by reference and
// passes its address on, so the pointer GamePerf gets is not null.
luabind::Registrar reg([](luabind::Binder& b) {
  using Stat = GamePerf::GamePerfStat;
  b.Class<Stat>("GamePerf.GamePerfStat")
      .Field("key", &Stat::key)
      .Field("parentKey", &Stat::parentKey)
      .Field("totalTimes", &Stat::totalTimes)
      .Field("totalCostTime", &Stat::totalCostTime)
      .Field("totalRunTime", &Stat::totalRunTime)
      .Field("lastCostTime", &Stat::lastCostTime)
      .Field("recordList", &Stat::recordList)
      .Field("childList", &Stat::childList)
      .Field("statLevel", &Stat::statLevel)
      .Field("realKey", &Stat::realKey);

  // SHOW_LOG and PERF_OPEN are bound by address, so scripts work on the same variables as the C++
  // code. End has two entries instead of a default, which leaves the choice of showLog to GamePerf
  // when it is not given.
  b.Class<GamePerf, engine::Component>("GamePerf")
      .StaticProperty("INSTANCE", &GamePerf::INSTANCE)
      .StaticField("SHOW_LOG", &GamePerf::SHOW_LOG)
      .StaticField("PERF_OPEN", &GamePerf::PERF_OPEN)
      .StaticMethod("Begin", [](const std::string& key) { GamePerf::Begin(key); })
      .StaticMethod(
          "Begin",
          [](const std::string& key, engine::SceneObject* obj, bool ignoreParent) {
            // Begin(key, obj) lands here with ignoreParent false, while Begin(key) takes the entry
            // above.
            GamePerf::Begin(key, obj, ignoreParent);
          },
          luabind::Defaults(false))
      .StaticMethod("End", [] { GamePerf::End(); })
      .StaticMethod("End", [](bool showLog) { GamePerf::End(showLog); })
      .StaticMethod("Clear", &GamePerf::Clear, luabind::Defaults(std::string()))
      .StaticMethod(
          "GetPerfList", [](const std::string& f) { return GamePerf::GetPerfList(f); },
          luabind::Defaults(std::string()))
      .StaticMethod("SetPerfListener", &GamePerf::SetPerfListener)
      .Method("SetPerfStatListener", &GamePerf::SetPerfStatListener)
      .StaticMethod("GetPerfTotalCostTime", [](const Stat& s) { return GamePerf::GetPerfTotalCostTime(&s); })
      .StaticMethod("RefreshLuaCallTime",
                    [](const std::string& key, int32_t count, std::function<void()> cb) {
                      GamePerf::RefreshLuaCallTime(key, count, cb);
                    });

  // Both properties have getters only, so scripts can read these switches but not assign them.
  b.Class<GamePerfSwitcher, engine::Component>("GamePerfSwitcher")
      .Property("isOpen", [](const GamePerfSwitcher& s) { return s.isOpen; })
      .Property("isSingle", [](const GamePerfSwitcher& s) { return s.isSingle; });
});

}  // namespace
