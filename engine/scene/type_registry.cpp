#include "engine/scene/type_registry.h"

namespace engine {

TypeRegistry& TypeRegistry::Get() {
  static TypeRegistry registry;
  return registry;
}

void TypeRegistry::AddStaticFunction(std::string_view module, std::string_view type, std::string_view name,
                                     StaticFloatFunction fn) {
  if (!fn) return;
  auto m = modules_.try_emplace(std::string(module)).first;
  auto t = m->second.types.try_emplace(std::string(type)).first;
  t->second.functions.insert_or_assign(std::string(name), fn);
}

bool TypeRegistry::HasModule(std::string_view module) const {
  return modules_.find(module) != modules_.end();
}

bool TypeRegistry::HasType(std::string_view module, std::string_view type) const {
  auto m = modules_.find(module);
  return m != modules_.end() && m->second.types.find(type) != m->second.types.end();
}

TypeRegistry::StaticFloatFunction TypeRegistry::FindStaticFunction(std::string_view module,
                                                                   std::string_view type,
                                                                   std::string_view name) const {
  auto m = modules_.find(module);
  if (m == modules_.end()) return nullptr;
  auto t = m->second.types.find(type);
  if (t == m->second.types.end()) return nullptr;
  auto f = t->second.functions.find(name);
  return f == t->second.functions.end() ? nullptr : f->second;
}

TypeRegistry::StaticFloatFunction TypeRegistry::FindStaticFunction(std::string_view longName) const {
  const size_t a = longName.find('/');
  if (a == std::string_view::npos) return nullptr;
  const size_t b = longName.find('/', a + 1);
  if (b == std::string_view::npos || longName.find('/', b + 1) != std::string_view::npos) return nullptr;
  return FindStaticFunction(longName.substr(0, a), longName.substr(a + 1, b - a - 1), longName.substr(b + 1));
}

}  // namespace engine
