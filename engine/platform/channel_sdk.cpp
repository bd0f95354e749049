/*
 * Keeps one channel plug-in per runtime in a slot service and passes its events on to a single
 * listener. The slot starts with an implementation that does nothing, and Install puts a fresh one
 * of those in place of null, so Get can dereference the slot unchecked.
 */
#include "engine/platform/channel_sdk.h"

#include <utility>

#include "engine/base/console.h"
#include "engine/base/runtime.h"

namespace engine {
namespace {

class NoChannelSdk final : public ChannelSdk {
 public:
  void Init() override {}
  void Login() override {}
  void Logout() override {}
  void Exit() override {}
  bool HasExitDialog() override { return false; }
  int ChannelType() override { return 0; }
  void SubmitRole(ChannelRoleReport, const ChannelRole&) override {}
  void Pay(const ChannelOrder&, const ChannelRole&) override {}
  void ExitGame() override {}
};

struct ChannelSdkSlot {
  std::shared_ptr<ChannelSdk> installed = std::make_shared<NoChannelSdk>();
};

}  // namespace

ChannelSdk& ChannelSdk::Get() { return *Runtime::Get().Service<ChannelSdkSlot>().installed; }

void ChannelSdk::Install(std::shared_ptr<ChannelSdk> sdk) {
  auto& slot = Runtime::Get().Service<ChannelSdkSlot>();
  if (!sdk) sdk = std::make_shared<NoChannelSdk>();
  // Must come before the slot is overwritten, because the old implementation is what holds the
  // listener pointer.
  sdk->SetListener(slot.installed->listener());
  slot.installed = std::move(sdk);
}

void ChannelSdk::Raise(const std::function<void(ChannelSdkListener&)>& f) {
  if (!listener_) return;
  try {
    f(*listener_);
  } catch (...) {
    Console::CurrentException();
  }
}

}  // namespace engine
