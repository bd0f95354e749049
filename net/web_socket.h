#pragma once
// The WebSocket transport: each frame travels as one binary message through the platform's
// WebSocket client (engine/platform/web_socket.h). The network loop never ticks this service;
// the client's events (on its IO thread) drive the channels.
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/channel.h"

namespace engine {
class WebSocket;
}

namespace Assets::Transport::WebSocket {

class WService;

class WChannel : public AChannel {
 public:
  // Throws std::invalid_argument for a URL that is not an absolute ws or wss URL.
  WChannel(const std::shared_ptr<WService>& service, const std::string& url);
  ~WChannel() override;

  bool Connected() const override;
  // Opens the client with ConnectTimeout unless it is open already.
  void Start() override;
  // Caller's thread: one binary message; error 10 while not open or once disposed.
  void Send(std::vector<uint8_t> frame) override;
  void Dispose() override;
  const char* TypeName() const override { return "WChannel"; }

 private:
  friend class WService;
  void Subscribe();
  std::unique_ptr<engine::WebSocket> client_;
  std::atomic<bool> closed_{false};
};

class WService : public AService {
 public:
  static std::shared_ptr<WService> Create();

  // Not supported: throws std::logic_error.
  std::shared_ptr<AChannel> ConnectChannel(const IPEndPoint& endPoint) override;
  // A channel for the URL, stored under its id; throws std::invalid_argument for a bad URL.
  std::shared_ptr<AChannel> ConnectChannel(const std::string& address) override;
  std::shared_ptr<AChannel> GetChannel(uint32_t id) override;
  void Remove(uint32_t channelId) override;
  void Update() override {}

 private:
  WService() = default;
  std::mutex mutex_;
  std::unordered_map<uint32_t, std::shared_ptr<WChannel>> channels_;
};

}  // namespace Assets::Transport::WebSocket
