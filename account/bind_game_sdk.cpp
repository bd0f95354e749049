// Script bindings of the SDK facade.
#include "account/game_sdk.h"
#include "luabind/registry.h"

namespace {

luabind::Registrar reg([](luabind::Binder& b) {
  b.Class<GameSDK, engine::Component>("GameSDK")
      .StaticProperty("INSTANCE", &GameSDK::INSTANCE)
      .Method("GetDeviceID", &GameSDK::GetDeviceID);
});

}  // namespace
