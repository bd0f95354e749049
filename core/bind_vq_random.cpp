// Script bindings of the deterministic generator.
#include "core/vq_random.h"
#include "luabind/registry.h"

namespace {

using R = VQRandom;

// The registrar is a namespace-scope object, so this lambda is handed over during static
// initialization and should not depend on globals of other source files being ready.
luabind::Registrar reg([](luabind::Binder& b) {
  // NextInt has two overloads, so a bare &R::NextInt would be ambiguous; each static_cast picks
  // one, and both are registered under the same script name.
  b.Class<R>("VQRandom")
      .Constructor<>()
      .Constant("DEFAULT_RANDOM_SEED", R::DEFAULT_RANDOM_SEED)
      .Constant("RANDOM_INT_MAX", R::RANDOM_INT_MAX)
      .Constant("RANDOM_CONST", R::RANDOM_CONST)
      .Constant("RANDOM_Q", R::RANDOM_Q)
      .Constant("RANDOM_R", R::RANDOM_R)
      .StaticMethod("Create", &R::Create)
      .Method("Initialize", &R::Initialize)
      .Method("NextInt", static_cast<int32_t (R::*)()>(&R::NextInt))
      .Method("NextInt", static_cast<int32_t (R::*)(int32_t, int32_t)>(&R::NextInt))
      .Method("NextFloat", &R::NextFloat)
      .Method("NextUniqueInt", &R::NextUniqueInt)
      .Method("MultiNextInt", &R::MultiNextInt)
      .Method("MultiNextUniqueInt", &R::MultiNextUniqueInt)
      .Method("ClearUniqueRecord", &R::ClearUniqueRecord)
      .Method("GetPoolNum", &R::GetPoolNum)
      .Method("GetCount", &R::GetCount)
      .Method("Sync", &R::Sync)
      .Method("Compare", &R::Compare);
});

}  // namespace
