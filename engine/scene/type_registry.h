#pragma once
// The registry of the framework's own types as stored data names them: code modules by name, types
// in a module by full name (namespace and type, "UAnimation.EaseFunc"), and their public static
// functions from float to float by name. Stored three-part texts "module/type/function" resolve
// through it.
//
//   static const engine::TypeRegistrar kTypes([](engine::TypeRegistry& r) {
//     r.AddStaticFunction(engine::kGameModule, "UAnimation.EaseFunc", "EaseInQuad", &EaseFunc::EaseInQuad);
//   });
//
// Registration happens during static initialisation; look-ups are main-thread only.
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace engine {

// The game's two code modules: the main one and the first-pass one, which is built before it.
inline constexpr const char* kGameModule = "VelqoGame";
inline constexpr const char* kFirstPassModule = "VelqoGame-firstpass";

class TypeRegistry {
 public:
  using StaticFloatFunction = float (*)(float);

  static TypeRegistry& Get();

  // A second function of the same module, type and name replaces the first.
  void AddStaticFunction(std::string_view module, std::string_view type, std::string_view name,
                         StaticFloatFunction fn);

  bool HasModule(std::string_view module) const;
  bool HasType(std::string_view module, std::string_view type) const;
  // None when the module, the type or the function is missing.
  StaticFloatFunction FindStaticFunction(std::string_view module, std::string_view type,
                                         std::string_view name) const;
  // A three-part text "module/type/function"; none for any other text or a missing part.
  StaticFloatFunction FindStaticFunction(std::string_view longName) const;

 private:
  TypeRegistry() = default;
  struct TypeEntry {
    std::map<std::string, StaticFloatFunction, std::less<>> functions;
  };
  struct ModuleEntry {
    std::map<std::string, TypeEntry, std::less<>> types;
  };
  std::map<std::string, ModuleEntry, std::less<>> modules_;
};

struct TypeRegistrar {
  explicit TypeRegistrar(void (*fill)(TypeRegistry&)) { fill(TypeRegistry::Get()); }
};

}  // namespace engine
