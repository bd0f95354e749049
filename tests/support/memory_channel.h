/*
 * Stands in for a transport without sockets or threads: the service creates channels and keeps
 * them by id, and each channel stores the frames given to it. Nothing happens by itself, so a test
 * drives connects, reads and errors through the Raise methods. The mutexes and atomics allow
 * sending and inspecting from different threads.
 */
#pragma once
// An in-memory channel and service pair: channels record the frames sent on them; a test raises
// the service's callbacks itself (connect results, reads, errors).
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/channel.h"

namespace velqo::test {

class MemoryService;

class MemoryChannel : public Assets::Transport::AChannel {
 public:
  MemoryChannel(const std::shared_ptr<Assets::Transport::AService>& service,
                std::optional<Assets::Transport::IPEndPoint> remote)
      : AChannel(service, Assets::Transport::ChannelType::Connect, std::move(remote)) {}

  bool Connected() const override { return connected.load(); }
  void Start() override { ++starts; }
  void Send(std::vector<uint8_t> frame) override {
    // Frames sent after disposal are dropped, so they do not show up in Sent().
    if (Disposed()) return;
    std::lock_guard lock(mutex);
    sent.push_back(std::move(frame));
  }
  const char* TypeName() const override { return "MemoryChannel"; }

  std::vector<std::vector<uint8_t>> Sent() const {
    std::lock_guard lock(mutex);
    return sent;
  }
  size_t SentCount() const {
    std::lock_guard lock(mutex);
    return sent.size();
  }

  // The service's callbacks, as a transport would raise them.
  void RaiseConnected(bool ok) {
    // Set before the callback, so code run by it already sees the new state in Connected().
    connected = ok;
    OnConnected(ok);
  }
  void RaiseRead(std::span<const uint8_t> frame) { OnRead(frame); }
  void RaiseError(int32_t code) { OnError(code); }

  std::atomic<bool> connected{false};
  std::atomic<int> starts{0};
  mutable std::mutex mutex;
  std::vector<std::vector<uint8_t>> sent;
};

class MemoryService : public Assets::Transport::AService {
 public:
  // The constructor is private because ConnectChannel calls shared_from_this, which needs the
  // service to be owned by a shared_ptr.
  static std::shared_ptr<MemoryService> Create() {
    return std::shared_ptr<MemoryService>(new MemoryService());
  }

  std::shared_ptr<Assets::Transport::AChannel> ConnectChannel(
      const Assets::Transport::IPEndPoint& ep) override {
    auto c = std::make_shared<MemoryChannel>(shared_from_this(), ep);
    std::lock_guard lock(mutex);
    // The map shares ownership, so a channel stays alive here until Remove is called for its id.
    channels[c->Id] = c;
    return c;
  }
  std::shared_ptr<Assets::Transport::AChannel> ConnectChannel(const std::string& address) override {
    auto colon = address.rfind(':');
    Assets::Transport::IPEndPoint ep{
        address.substr(0, colon),
        uint16_t(colon == std::string::npos ? 0 : std::stoi(address.substr(colon + 1)))};
    return ConnectChannel(ep);
  }
  std::shared_ptr<Assets::Transport::AChannel> GetChannel(uint32_t id) override {
    std::lock_guard lock(mutex);
    auto it = channels.find(id);
    return it == channels.end() ? nullptr : it->second;
  }
  void Remove(uint32_t id) override {
    std::lock_guard lock(mutex);
    channels.erase(id);
  }
  void Update() override { ++updates; }

  std::shared_ptr<MemoryChannel> NewChannel() {
    // The cast holds because ConnectChannel creates only MemoryChannel objects.
    return std::static_pointer_cast<MemoryChannel>(
        ConnectChannel(Assets::Transport::IPEndPoint{"127.0.0.1", 1}));
  }

  std::mutex mutex;
  std::map<uint32_t, std::shared_ptr<Assets::Transport::AChannel>> channels;
  std::atomic<int> updates{0};

 private:
  MemoryService() = default;
};

}  // namespace velqo::test
