// Script bindings of the server-time clock.
#include "core/game_time.h"
#include "luabind/registry.h"

namespace {

// Exposes the UGameTime clock: InitServerTime and GetNowTime are called on an object such as
// INSTANCE, while the two client-time readers are static and need none.
luabind::Registrar reg([](luabind::Binder& b) {
  b.Class<UGameTime>("UGameTime")
      .StaticProperty("INSTANCE", &UGameTime::INSTANCE)
      .Method("InitServerTime", &UGameTime::InitServerTime)
      .Method("GetNowTime", &UGameTime::GetNowTime)
      .StaticMethod("GetNowClientTime", &UGameTime::GetNowClientTime)
      .StaticMethod("GetNowClientMSTime", &UGameTime::GetNowClientMSTime);
});

}  // namespace
