// Script bindings of the preloader. GameBoot is not bound.
#include "luabind/event_ref.h"
#include "luabind/registry.h"
#include "res/preloader.h"

namespace {

using Config = PreLoader::AppsFlyerConfig;

// Copies the calls out one by one into a separate list, which no longer depends on the source
// event once it is returned. An event without persistent calls gives an empty list, and assigning
// that replaces the target's calls with none.
std::vector<engine::PersistentCall> Calls(const engine::PersistentCalls& e) {
  std::vector<engine::PersistentCall> out;
  for (size_t i = 0; i < e.persistentCallCount(); ++i) out.push_back(e.persistentCall(i));
  return out;
}

luabind::Registrar reg([](luabind::Binder& b) {
  b.Class<Config>("PreLoader.AppsFlyerConfig")
      .Constructor<>()
      .Field("isAndroid", &Config::isAndroid)
      .Field("identifier", &Config::identifier)
      .Field("appId", &Config::appId)
      .Field("key", &Config::key)
      .Field("gcmId", &Config::gcmId);
  // Both events are exposed as an EventRef made from the component and its member, so a script
  // works on the live event and not on a copy.
  b.Class<PreLoader, engine::Component>("PreLoader")
      .Field("nextLoadScene", &PreLoader::nextLoadScene)
      .Field("appsFlyerConfigs", &PreLoader::appsFlyerConfigs)
      // Assigning an event takes the other event's persistent calls; listeners stay where they are.
      .Property(
          "preLoadEvent", [](PreLoader& p) { return luabind::EventRef::Of(&p, p.preLoadEvent); },
          [](PreLoader& p, const luabind::EventRef& e) {
            // A reference that yields no event leaves the target unchanged, and so does assigning
            // the event to itself.
            if (auto* ev = e.get(); ev && ev != &p.preLoadEvent)
              p.preLoadEvent.SetPersistentCalls(Calls(*ev));
          })
      .Property(
          "endPreLoadEvent", [](PreLoader& p) { return luabind::EventRef::Of(&p, p.endPreLoadEvent); },
          [](PreLoader& p, const luabind::EventRef& e) {
            // The same two guards as for preLoadEvent, comparing with this property's own event.
            if (auto* ev = e.get(); ev && ev != &p.endPreLoadEvent)
              p.endPreLoadEvent.SetPersistentCalls(Calls(*ev));
          })
      .Method("EndPreLoad", [](PreLoader& p, std::function<void()> done) { p.EndPreLoad(std::move(done)); })
      .Method("OnPreLoad", &PreLoader::OnPreLoad)
      .Method("OnPreLoadEnd", &PreLoader::OnPreLoadEnd)
      .Method("AdaptLogo", &PreLoader::AdaptLogo);
});

}  // namespace
