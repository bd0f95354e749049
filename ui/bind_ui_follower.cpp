// Script bindings of the follower.
#include "engine/base/scene_object.h"
#include "luabind/registry.h"
#include "ui/ui_follower.h"

namespace {

luabind::Registrar reg([](luabind::Binder& b) {
  // A script that assigns target runs set_target instead of writing into a field.
  b.Class<UIFollower, engine::Component>("UIFollower")
      .Property("target", &UIFollower::target, &UIFollower::set_target);
});

}  // namespace
