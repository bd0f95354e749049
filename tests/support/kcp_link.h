#pragma once
// Two KCP engines joined by an in-memory datagram link on a virtual millisecond clock, with seeded
// loss, duplication, reordering and delay. Each end does what the KCP channel does: a datagram is
// fed to the engine and every whole message is taken out (an update after each, so the
// acknowledgements go out); a tick updates both engines. Datagrams are copied onto the wire and
// their buffers given back at once, as a socket send does. The link holds at most maxInFlight
// datagrams (more are dropped) and every run is bounded in virtual time.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <span>
#include <vector>

#include "net/kcp_core.h"

namespace velqo::test {

struct KcpLinkConditions {
  uint32_t seed = 1;
  double loss = 0;       // chance a datagram is lost
  double duplicate = 0;  // chance it arrives twice
  double reorder = 0;    // chance it is held back by up to reorderDelay more
  uint32_t delay = 0;    // ms each way
  uint32_t jitter = 0;   // up to this many ms more
  uint32_t reorderDelay = 50;
  size_t maxInFlight = 4096;
  bool channelSettings = true;  // the program's settings on both engines
};

class KcpLink {
 public:
  using Conditions = KcpLinkConditions;
  struct Stats {
    uint64_t datagrams = 0, lost = 0, duplicated = 0, reordered = 0, overflow = 0;
  };

  class End : public Assets::Transport::Kcp::IKcpCallback {
   public:
    End(KcpLink& link, int side, uint32_t conv) : kcp(conv, this), link_(link), side_(side) {}
    void Output(Assets::Transport::Kcp::BufferOwner buffer, int avalidLength) override {
      link_.Carry(side_, buffer.Memory().first(size_t(avalidLength)));
    }
    Assets::Transport::Kcp::BufferOwner RentBuffer(int length) override {
      return Assets::Transport::Kcp::BufferOwner::FromSharedPool(size_t(length));
    }

    Assets::Transport::Kcp::KcpCore kcp;
    // Each whole message; when unset, messages are kept in `messages`.
    std::function<void(std::span<const uint8_t>)> onMessage;
    std::vector<std::vector<uint8_t>> messages;

   private:
    KcpLink& link_;
    int side_;
  };

  explicit KcpLink(Conditions c = {}, uint64_t startMs = 1'700'000'000'000ull, uint32_t conv = 1001)
      : conditions_(c), rng_(c.seed), now_(startMs), a_(*this, 0, conv), b_(*this, 1, conv) {
    if (c.channelSettings) {
      Assets::Transport::Kcp::ApplyChannelSettings(a_.kcp);
      Assets::Transport::Kcp::ApplyChannelSettings(b_.kcp);
    }
    flights_.reserve(c.maxInFlight);
    ready_.reserve(c.maxInFlight);
  }

  End& a() { return a_; }
  End& b() { return b_; }
  End& end(int side) { return side == 0 ? a_ : b_; }
  uint64_t nowMs() const { return now_.load(); }
  std::chrono::system_clock::time_point Time() const {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(now_.load()));
  }
  Stats stats() {
    std::lock_guard lock(mutex_);
    return stats_;
  }
  size_t inFlight() {
    std::lock_guard lock(mutex_);
    return flights_.size();
  }

  // Sees every datagram put on the wire (side 0 sent by a); answering true drops it.
  std::function<bool(int from, std::span<const uint8_t>)> filter;

  // Advances the clock, delivers what is due, then updates both engines.
  void Tick(uint32_t ms = 10) {
    now_ += ms;
    Deliver();
    a_.kcp.Update(Time());
    b_.kcp.Update(Time());
  }

  // Ticks until done holds; false when maxMs of virtual time ran out first.
  bool RunUntil(const std::function<bool()>& done, uint64_t maxMs, uint32_t step = 10) {
    const uint64_t end = now_ + maxMs;
    while (!done()) {
      if (now_ >= end) return false;
      Tick(step);
    }
    return true;
  }

  // What the channel does with a datagram that arrived for side to.
  void Receive(int to, std::span<const uint8_t> bytes) {
    End& e = end(to);
    e.kcp.Input(bytes);
    for (;;) {
      auto [buffer, size] = e.kcp.TryRecv();
      if (size <= 0) break;
      e.kcp.Update(Time());
      const auto message = buffer.Memory().first(size_t(size));
      if (e.onMessage) {
        e.onMessage(message);
      } else {
        e.messages.emplace_back(message.begin(), message.end());
      }
    }
  }

 private:
  struct Flight {
    uint64_t due = 0;
    uint64_t order = 0;
    int to = 0;
    size_t size = 0;
    std::vector<uint8_t> bytes;
  };

  void Carry(int from, std::span<const uint8_t> bytes) {
    if (filter && filter(from, bytes)) {
      std::lock_guard lock(mutex_);
      ++stats_.lost;
      return;
    }
    std::lock_guard lock(mutex_);
    ++stats_.datagrams;
    if (Chance(conditions_.loss)) {
      ++stats_.lost;
      return;
    }
    const int copies = Chance(conditions_.duplicate) ? 2 : 1;
    if (copies == 2) ++stats_.duplicated;
    for (int i = 0; i < copies; ++i) {
      uint64_t due = now_ + conditions_.delay + (conditions_.jitter ? rng_() % (conditions_.jitter + 1) : 0);
      if (Chance(conditions_.reorder)) {
        ++stats_.reordered;
        due += 1 + rng_() % conditions_.reorderDelay;
      }
      Schedule(1 - from, due, bytes);
    }
  }

  bool Chance(double p) { return p > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

  void Schedule(int to, uint64_t due, std::span<const uint8_t> bytes) {
    if (flights_.size() >= conditions_.maxInFlight) {
      ++stats_.overflow;
      return;
    }
    Flight f;
    f.due = due;
    f.order = order_++;
    f.to = to;
    f.size = bytes.size();
    if (!spare_.empty()) {
      f.bytes = std::move(spare_.back());
      spare_.pop_back();
    }
    if (f.bytes.size() < bytes.size()) f.bytes.resize(std::max<size_t>(bytes.size(), 2048));
    std::copy(bytes.begin(), bytes.end(), f.bytes.begin());
    auto at = std::upper_bound(flights_.begin(), flights_.end(), due,
                               [](uint64_t d, const Flight& x) { return d < x.due; });
    flights_.insert(at, std::move(f));
  }

  void Deliver() {
    {
      std::lock_guard lock(mutex_);
      size_t n = 0;
      while (n < flights_.size() && flights_[n].due <= now_) ++n;
      for (size_t i = 0; i < n; ++i) ready_.push_back(std::move(flights_[i]));
      flights_.erase(flights_.begin(), flights_.begin() + std::ptrdiff_t(n));
    }
    for (Flight& f : ready_) Receive(f.to, std::span<const uint8_t>(f.bytes.data(), f.size));
    std::lock_guard lock(mutex_);
    for (Flight& f : ready_) spare_.push_back(std::move(f.bytes));
    ready_.clear();
  }

  Conditions conditions_;
  std::mutex mutex_;  // the wire: engines output from whichever thread calls them
  std::mt19937 rng_;
  std::atomic<uint64_t> now_;
  uint64_t order_ = 0;
  std::vector<Flight> flights_;  // by due time, then by order sent
  std::vector<Flight> ready_;
  std::vector<std::vector<uint8_t>> spare_;
  Stats stats_;
  End a_;
  End b_;
};

}  // namespace velqo::test
