#include "battle/ubattle.h"

#include "engine/scene/registry.h"

namespace {
engine::Ref<UBattle> g_current;
// The battle's loop is a GameLoop placed by the battle template.
const engine::Registrar kRegister([] {
  engine::Register<UBattle>("UBattle").Field("looper", &UBattle::looper);
});
}  // namespace

UBattle* UBattle::INSTANCE() { return g_current.get(); }

GameLoop* UBattle::LOOPER() {
  UBattle* b = g_current.get();
  return b ? b->looper.get() : nullptr;
}

void UBattle::Init(GameLoop::LoopCallBack loopCallBack) {
  g_current = this;
  if (GameLoop* l = looper.get()) {
    l->Reset();
    l->SetLoopCallBack(std::move(loopCallBack));
  }
}

void UBattle::Destroy() {
  if (GameLoop* l = looper.get()) {
    l->Reset();
    l->SetLoopCallBack(nullptr);
  }
  g_current = nullptr;
}
