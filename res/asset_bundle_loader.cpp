/*
 * Starts routines on one shared component, made on first use, for code that has no component of
 * its own to run them.
 */
#include "res/asset_bundle_loader.h"

#include "engine/base/scene_object.h"
#include "engine/scene/registry.h"

namespace {
engine::Ref<AssetBundleLoader::RoutineRunner> g_runner;
const engine::Registrar kRegister([] {
  engine::Register<AssetBundleLoader::RoutineRunner>("AssetBundleLoader.RoutineRunner");
});
}  // namespace

AssetBundleLoader::RoutineRunner* AssetBundleLoader::RoutineRunner::instance() { return g_runner.get(); }

engine::Routine AssetBundleLoader::RoutineRunner::Run(engine::Routine routine) {
  RoutineRunner* runner = g_runner.get();
  if (!runner) {
    engine::SceneObject* obj = engine::SceneObject::Create("RoutineRunner");
    runner = obj->AddComponent<RoutineRunner>();
    // Remembered so the next Run reuses this runner; KeepAcrossLoads then stops a scene change
    // from taking its object away.
    g_runner = runner;
    engine::KeepAcrossLoads(obj);
  }
  return runner->StartRoutine(std::move(routine));
}
