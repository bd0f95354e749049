#pragma once
// The class registry: every folder's bind_*.cpp adds its registrations here with a static
// registrar, and each runtime applies all of them, in the order they were added, when it binds.
//
//   namespace {
//   luabind::Registrar reg([](luabind::Binder& b) { b.Class<GameLoop, engine::Component>("GameLoop")...; });
//   }
#include <cstddef>
#include <functional>
#include <vector>

#include "luabind/class_binding.h"

namespace luabind {

class Registry {
 public:
  using BindFn = std::function<void(Binder&)>;
  static void Add(BindFn fn);
  static const std::vector<BindFn>& Entries();
};

struct Registrar {
  explicit Registrar(Registry::BindFn fn) { Registry::Add(std::move(fn)); }
};

}  // namespace luabind
