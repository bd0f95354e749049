#include "battle/effect_filter.h"

#include "battle/ubattle_unit.h"
#include "engine/scene/registry.h"

namespace {
const engine::Registrar kRegister([] {
  engine::Register<UBattleEffectFilter>("UBattleEffectFilter");
  engine::Register<UBattleUnitEffectBox>("UBattleUnitEffectBox")
      .Field("battleUnit", &UBattleUnitEffectBox::battleUnit);
});
}  // namespace

bool UBattleUnitEffectBox::Check(const std::string& key, int32_t maxCount) {
  auto it = effectBox.find(key);
  const int32_t count = it == effectBox.end() ? 0 : it->second;
  if (count >= maxCount) return false;
  if (it == effectBox.end())
    effectBox.emplace(key, 1);
  else
    ++it->second;
  return true;
}

void UBattleUnitEffectBox::Remove(const std::string& key) {
  auto it = effectBox.find(key);
  if (it != effectBox.end() && it->second > 0) --it->second;
}
