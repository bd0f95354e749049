/*
 * Carries a start-up from the preloading scene to the next one. OnStart does the whole run once
 * the engine starts the component, and the registrar publishes four fields and three methods by
 * name. A static reference links one run to the next, and the stored callback links EndPreLoad
 * with OnPreLoadEnd.
 */
#include "res/preloader.h"

#include "engine/base/scene_object.h"
#include "engine/platform/app.h"
#include "engine/scene/registry.h"
#include "engine/scene/scene_manager.h"
#include "lua/lua_manager.h"
#include "res/game_res_loader.h"

namespace {

const engine::Registrar kRegister([] {
  engine::Register<PreLoader>("PreLoader")
      .Field("preLoadEvent", &PreLoader::preLoadEvent)
      .Field("endPreLoadEvent", &PreLoader::endPreLoadEvent)
      .Field("nextLoadScene", &PreLoader::nextLoadScene)
      .Field("appsFlyerConfigs", &PreLoader::appsFlyerConfigs)
      .Method("OnPreLoad", &PreLoader::OnPreLoad)
      .Method("OnPreLoadEnd", &PreLoader::OnPreLoadEnd)
      .Method("AdaptLogo", &PreLoader::AdaptLogo);
});

}  // namespace

void PreLoader::OnStart() {
  if (PreLoader* last = _lastPreLoader.get()) engine::Destroy(last->sceneObject());
  _lastPreLoader.Reset();
  _lastPreLoader = this;
  LuaManager::Destroy();
  GameResLoader::Destroy();
  engine::Application::Get().CollectGarbage();
  AdaptLogo();
  // Marked before the load is requested, because the load would otherwise take this object and its
  // logo down with the old scene.
  engine::KeepAcrossLoads(sceneObject());
  engine::SceneManager::Get().LoadScene(nextLoadScene);
}

void PreLoader::EndPreLoad(std::function<void()> onLoadEndDone) {
  _onLoadEnd = std::move(onLoadEndDone);
  if (_onLoadEnd) _onLoadEnd();
  engine::Destroy(sceneObject());
}

void PreLoader::OnPreLoad() { engine::SceneManager::Get().LoadScene(nextLoadScene); }

void PreLoader::OnPreLoadEnd() {
  if (_onLoadEnd) _onLoadEnd();
  engine::Destroy(sceneObject());
}

void PreLoader::AdaptLogo() {
  engine::Transform* vq = transform()->Find("pnl_vq");
  engine::Transform* duvano = transform()->Find("pnl_duvano");
  // Both panels are looked up before either is switched, so a missing one leaves the logo as it
  // was.
  if (!vq || !duvano) return;
  vq->sceneObject()->SetActive(true);
  duvano->sceneObject()->SetActive(false);
  if (engine::Transform* end = transform()->Find("pnl_end")) end->sceneObject()->SetActive(false);
}
