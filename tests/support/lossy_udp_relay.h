#pragma once
// A datagram relay on 127.0.0.1 between a client and a peer, with seeded loss, duplication, a
// reorder window and delay per direction. The client sends to port(); the relay forwards from a
// second socket to the peer and sends the peer's datagrams back to the client's last address.
// It can spare the handshake (SYN and ACK datagrams, first byte 1 or 2) and counts what it did.
// Bounded: at most maxHeld datagrams wait, and the thread stops after maxRun.
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <span>
#include <thread>
#include <vector>

namespace velqo::test {

class LossyUdpRelay {
 public:
  struct Direction {
    double loss = 0;
    double duplicate = 0;
    double reorder = 0;  // chance a datagram is held back by up to reorderWindow more
    std::chrono::milliseconds delay{0};
    std::chrono::milliseconds reorderWindow{20};
    bool spareHandshake = true;
    // Sees each datagram; true drops it.
    std::function<bool(std::span<const uint8_t>)> drop;
  };
  struct Stats {
    uint64_t forwarded = 0, lost = 0, duplicated = 0, reordered = 0, overflow = 0;
  };

  LossyUdpRelay(uint16_t peerPort, Direction toPeer, Direction toClient, uint32_t seed = 1,
                size_t maxHeld = 8192, std::chrono::seconds maxRun = std::chrono::seconds(60));
  ~LossyUdpRelay();
  LossyUdpRelay(const LossyUdpRelay&) = delete;
  LossyUdpRelay& operator=(const LossyUdpRelay&) = delete;

  uint16_t port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  Stats toPeerStats();
  Stats toClientStats();

 private:
  struct Held {
    std::chrono::steady_clock::time_point due;
    uint64_t order;
    bool toPeer;
    std::vector<uint8_t> bytes;
  };
  void Run();
  void Take(bool toPeer, std::span<const uint8_t> bytes);

  int clientFd_ = -1;  // faces the client
  int peerFd_ = -1;    // faces the peer
  uint16_t port_ = 0;
  sockaddr_in peer_{};
  sockaddr_in client_{};
  bool haveClient_ = false;
  Direction dir_[2];  // 0 to the peer, 1 to the client
  std::mt19937 rng_;
  size_t maxHeld_;
  std::chrono::steady_clock::time_point end_;
  std::mutex mutex_;
  Stats stats_[2];
  std::vector<Held> held_;
  uint64_t order_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace velqo::test
