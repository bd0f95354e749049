// Component types of the core services that templates place and scripts add by class, with their
// stored fields. GameLoop, GameLoopChild, GameQueueTask and VQPoolItem register beside their code.
#include <string>

#include "core/async_task_util.h"
#include "core/game_io.h"
#include "core/game_local_db.h"
#include "core/game_logger.h"
#include "core/game_main_thread.h"
#include "core/game_perf.h"
#include "core/ugame_fps.h"
#include "core/vq_debug.h"
#include "engine/base/scene_object.h"
#include "engine/scene/registry.h"

namespace {

using SceneObjectRef = engine::Ref<engine::SceneObject>;

const engine::Registrar kRegister([] {
  engine::Register<VQDebug>("VQDebug");
  // The capture settings live in state shared with the logging threads, so they go through the
  // accessors (Capacity drops the oldest records when lowered).
  engine::Register<GameLogger>("GameLogger")
      .Property<SceneObjectRef>(
          "_logPage", [](const GameLogger& g) { return SceneObjectRef(g.logPage()); },
          [](GameLogger& g, SceneObjectRef page) { g.set_logPage(page.get()); })
      .Property<bool>(
          "isOpen", [](const GameLogger& g) { return g.isOpen(); },
          [](GameLogger& g, bool v) { g.set_isOpen(v); })
      .Property<int>(
          "Capacity", [](const GameLogger& g) { return g.Capacity(); },
          [](GameLogger& g, int v) { g.set_Capacity(v); })
      .Property<std::string>(
          "conditionFilter", [](const GameLogger& g) { return g.conditionFilter(); },
          [](GameLogger& g, std::string v) { g.set_conditionFilter(std::move(v)); })
      .Property<int>(
          "levelFilter", [](const GameLogger& g) { return g.levelFilter(); },
          [](GameLogger& g, int v) { g.set_levelFilter(v); });
  engine::Register<GamePerfSwitcher>("GamePerfSwitcher")
      .Field("isOpen", &GamePerfSwitcher::isOpen)
      .Field("isSingle", &GamePerfSwitcher::isSingle);
  engine::Register<GamePerf>("GamePerf");
  engine::Register<UGameFPS>("UGameFPS");
  engine::Register<GameMainThread>("GameMainThread");
  engine::Register<AsyncTaskUtil>("AsyncTaskUtil");
  engine::Register<GameLocalDB>("GameLocalDB");
  engine::Register<GameIO::RoutineRunner>("GameIO.RoutineRunner");
});

}  // namespace
