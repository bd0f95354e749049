#pragma once
// The TCP transport: one connection per session, frames cut by their own 4-byte length prefix.
// Connects and sends block the calling thread (the network loop); receives complete on the IO
// thread. A channel's connect, receives and close run on its own strand; sends write from the
// network loop straight to the connected socket, under a lock the close takes too.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "net/channel.h"

namespace Assets::Transport::Utility {
class IoThread;
}

namespace Assets::Transport::Tcp {

class TService;

class TChannel : public AChannel {
 public:
  TChannel(const std::shared_ptr<TService>& service, std::optional<IPEndPoint> remote);
  ~TChannel() override;

  bool Connected() const override { return isConnected_.load(); }
  // Not connected: connects, blocking for up to ConnectTimeout. Connected: starts receiving (once)
  // and marks the channel for sending.
  void Start() override;
  // Any thread: queues the frame (dropped once disposed).
  void Send(std::vector<uint8_t> frame) override;
  void Dispose() override;
  const char* TypeName() const override { return "TChannel"; }

  // Network loop: writes the queued frames one by one, blocking.
  void StartSend();
  bool isSending() const { return isSending_.load(); }
  // Receive-buffer chunks made so far (IO thread writes it; read it once receiving has settled).
  size_t createdChunks() const;

  struct Impl;

 private:
  void Connect();
  void StartRecv();
  void OnRecvComplete(size_t transferred, int errorCode, bool eof);

  std::shared_ptr<Impl> impl_;
  std::atomic<bool> isSending_{false};
  std::atomic<bool> isRecving_{false};
  std::atomic<bool> isConnected_{false};
  std::atomic<bool> isConnectTimeout_{false};
  int32_t packetSizeLength_;
};

class TService : public AService {
 public:
  // packetSizeLength 2 or 4. The IO thread is the runtime's unless given.
  static std::shared_ptr<TService> Create(int32_t packetSizeLength = 4,
                                          std::shared_ptr<Utility::IoThread> io = nullptr);
  ~TService() override;

  const int32_t PacketSizeLength;

  std::shared_ptr<AChannel> ConnectChannel(const IPEndPoint& endPoint) override;
  // "host:port" through NetworkHelper; throws for an address it cannot parse, and gives a channel
  // without an end point (whose connect fails) for a name it cannot resolve.
  std::shared_ptr<AChannel> ConnectChannel(const std::string& address) override;
  std::shared_ptr<AChannel> GetChannel(uint32_t id) override;
  void Remove(uint32_t channelId) override;
  void MarkNeedStartSend(uint32_t id);
  void Update() override;
  void Dispose() override;

  const std::shared_ptr<Utility::IoThread>& io() const { return io_; }

 private:
  TService(int32_t packetSizeLength, std::shared_ptr<Utility::IoThread> io);
  std::shared_ptr<AChannel> Add(std::optional<IPEndPoint> endPoint);

  std::shared_ptr<Utility::IoThread> io_;
  std::mutex channelsMutex_;
  std::unordered_map<uint32_t, std::shared_ptr<TChannel>> channels_;
  std::mutex needSendMutex_;
  std::unordered_set<uint32_t> needStartSend_;
  std::vector<uint32_t> updateIds_;  // network loop only
};

}  // namespace Assets::Transport::Tcp
