// Script bindings of the preloader. GameBoot is not bound.
#include "luabind/registry.h"
#include "res/preloader.h"

namespace {

luabind::Registrar reg([](luabind::Binder& b) {
  b.Class<PreLoader, engine::Component>("PreLoader")
      .Field("nextLoadScene", &PreLoader::nextLoadScene)
      .Method("EndPreLoad", [](PreLoader& p, std::function<void()> done) { p.EndPreLoad(std::move(done)); })
      .Method("OnPreLoad", &PreLoader::OnPreLoad)
      .Method("OnPreLoadEnd", &PreLoader::OnPreLoadEnd)
      .Method("AdaptLogo", &PreLoader::AdaptLogo);
});

}  // namespace
