// Script bindings of the frame loop and its children.
#include "core/game_loop.h"
#include "luabind/registry.h"

namespace {

// Exposes GameLoop and GameLoopChild to scripts as components, mostly through member pointers, so
// a script call runs the C++ method directly. The two work as a pair: a loop takes children
// through BindLoopChild and UnBindChildList, and a child reaches its loop through the loop
// property and its own bind and unbind methods. UnBindChildList needs a lambda because the
// script's table must first become a C++ vector.
luabind::Registrar reg([](luabind::Binder& b) {
  b.Class<GameLoop, engine::Component>("GameLoop")
      .StaticProperty("INSTANCE", &GameLoop::INSTANCE)
      .Field("timeScale", &GameLoop::timeScale)
      .Field("maxDeltaTime", &GameLoop::maxDeltaTime)
      .Field("isLoopEnable", &GameLoop::isLoopEnable)
      .Field("startTime", &GameLoop::startTime)
      .Field("totalTimeDelta", &GameLoop::totalTimeDelta)
      .Field("msTime", &GameLoop::msTime)
      .Field("sTime", &GameLoop::sTime)
      .Field("msGameTime", &GameLoop::msGameTime)
      .Field("sGameTime", &GameLoop::sGameTime)
      .Method("SetLoopCallBack", &GameLoop::SetLoopCallBack)
      .Method("Reset", &GameLoop::Reset)
      // The script's list is emptied as well, as the loop empties the list it is given.
      .Method("UnBindChildList",
              [](GameLoop& loop, luabind::LuaTableRef list) {
                // This vector is separate from the script's table, so what the loop does to it
                // does not show in the table.
                auto children = list.As<std::vector<engine::Ref<GameLoopChild>>>();
                loop.UnBindChildList(children);
                // Slots are cleared from the last to the first, for three children 3, 2, 1, so
                // what remains is a sequence without gaps at each step. An empty list skips the
                // loop.
                for (size_t i = list.Length(); i > 0; --i) list.Set(i, nullptr);
              })
      .Method("BindLoopChild", &GameLoop::BindLoopChild)
      .Method("GetMSTime", &GameLoop::GetMSTime)
      .Method("GetSTime", &GameLoop::GetSTime)
      .Property("childCount", &GameLoop::childCount)
      .Property("pendingCount", &GameLoop::pendingCount)
      .StaticMethod("SWStart", &GameLoop::SWStart)
      .StaticMethod("SWRestart", &GameLoop::SWRestart)
      .StaticMethod("SWStop", &GameLoop::SWStop);

  // Assigning loop from a script runs set_loop. The casts on GetMSTime and GetSTime pick the const
  // forms without arguments.
  b.Class<GameLoopChild, engine::Component>("GameLoopChild")
      .Property("loop", &GameLoopChild::loop, &GameLoopChild::set_loop)
      .Field("isGameLoop", &GameLoopChild::isGameLoop)
      .Method("BindGameLoop", &GameLoopChild::BindGameLoop)
      .Method("TryUnBindGameLoop", &GameLoopChild::TryUnBindGameLoop)
      .Method("UnBindGameLoop", &GameLoopChild::UnBindGameLoop)
      .Method("LoopUpdate", &GameLoopChild::LoopUpdate)
      .Method("IsGameLoopBinded", &GameLoopChild::IsGameLoopBinded)
      .Method("IsUnBinding", &GameLoopChild::IsUnBinding)
      .Method("GetMSTime", static_cast<int (GameLoopChild::*)() const>(&GameLoopChild::GetMSTime))
      .Method("GetSTime", static_cast<float (GameLoopChild::*)() const>(&GameLoopChild::GetSTime))
      .Method("BindBattleLoop", &GameLoopChild::BindBattleLoop);
});

}  // namespace
