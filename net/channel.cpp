/*
 * Carries events from a channel to the callbacks bound on its service. A channel holds its service
 * weakly, so each event first locks that pointer and is dropped once the service is gone. The
 * service keeps its callbacks as shared pointers behind one mutex. A caller copies the pointer
 * under the lock and runs the function after releasing it, so a callback may bind callbacks itself
 * without deadlock.
 */
#include "net/channel.h"

#include "net/log.h"

namespace Assets::Transport {

std::string IPEndPoint::ToString() const {
  return (isV6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

AChannel::AChannel(const std::shared_ptr<AService>& service, ChannelType type,
                   std::optional<IPEndPoint> remote)
    : Id(AService::NextChannelId()),
      channelType_(type),
      service_(service),
      remoteAddress_(std::move(remote)) {}

// The last fallback, 10000 ms, equals the service's default and serves a channel that has outlived
// its service.
int32_t AChannel::ConnectTimeout() const {
  int32_t own = connectTimeout_.load();
  if (own > 0) return own;
  auto service = Service();
  return service ? service->ConnectTimeout.load() : 10000;
}

void AChannel::Dispose() {
  // The exchange lets one caller through, even when threads race. Disposed() is already true while
  // Remove runs, but the type changes only after it.
  if (disposed_.exchange(true)) return;
  if (auto service = Service()) service->Remove(Id);
  channelType_.store(ChannelType::Close);
  Utility::Log::Warning("Channel[" + std::to_string(Id) + "] has been disposed");
}

void AChannel::OnConnected(bool success) {
  auto service = Service();
  if (!service) return;
  // cb shares ownership, so the function survives being rebound while it runs.
  if (auto cb = service->ConnectedCallback()) (*cb)(*this, success);
}

void AChannel::OnRead(std::span<const uint8_t> frame) {
  auto service = Service();
  if (!service) return;
  if (auto cb = service->ReadCallback()) (*cb)(*this, frame);
}

void AChannel::OnError(int32_t error) {
  auto service = Service();
  if (!service) return;
  if (auto cb = service->ErrorCallback()) (*cb)(*this, error);
}

uint32_t AService::NextChannelId() {
  static std::atomic<uint32_t> counter{1000};
  // fetch_add returns the value before the addition, 1000 on the first call, hence the + 1.
  return counter.fetch_add(1) + 1;
}

namespace {

template <class F>
std::shared_ptr<const F> Wrap(F fn) {
  // An empty function becomes null, so binding one unsets the callback.
  return fn ? std::make_shared<const F>(std::move(fn)) : nullptr;
}

}  // namespace

void AService::BindAcceptCallback(AcceptCallbackFn fn) {
  // Declared before the lock and so destroyed after it: the old callback, swapped into p, is
  // released with the mutex already free. The other Bind methods keep this order.
  auto p = Wrap(std::move(fn));
  std::lock_guard lock(callbackMutex_);
  accept_.swap(p);
}

void AService::BindConnectedCallback(ConnectedCallbackFn fn) {
  auto p = Wrap(std::move(fn));
  std::lock_guard lock(callbackMutex_);
  connected_.swap(p);
}

void AService::BindErrorCallback(ErrorCallbackFn fn) {
  auto p = Wrap(std::move(fn));
  std::lock_guard lock(callbackMutex_);
  error_.swap(p);
}

void AService::BindReadCallback(ReadCallbackFn fn) {
  auto p = Wrap(std::move(fn));
  std::lock_guard lock(callbackMutex_);
  read_.swap(p);
}

void AService::BindWorkCallback(std::function<void()> fn) {
  auto p = Wrap(std::move(fn));
  std::lock_guard lock(callbackMutex_);
  work_.swap(p);
}

void AService::NotifyWork() const {
  std::shared_ptr<const std::function<void()>> cb;
  {
    std::lock_guard lock(callbackMutex_);
    cb = work_;
  }
  if (cb) (*cb)();
}

void AService::OnAccept(AChannel& channel) {
  std::shared_ptr<const AcceptCallbackFn> cb;
  {
    std::lock_guard lock(callbackMutex_);
    cb = accept_;
  }
  if (cb) (*cb)(channel);
}

bool AService::HasAcceptCallback() const {
  std::lock_guard lock(callbackMutex_);
  return accept_ != nullptr;
}

std::shared_ptr<const AService::ConnectedCallbackFn> AService::ConnectedCallback() const {
  std::lock_guard lock(callbackMutex_);
  return connected_;
}

std::shared_ptr<const AService::ErrorCallbackFn> AService::ErrorCallback() const {
  std::lock_guard lock(callbackMutex_);
  return error_;
}

std::shared_ptr<const AService::ReadCallbackFn> AService::ReadCallback() const {
  std::lock_guard lock(callbackMutex_);
  return read_;
}

}  // namespace Assets::Transport
