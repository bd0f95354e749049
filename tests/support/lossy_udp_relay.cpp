/*
 * Passes datagrams between two sockets on one thread: each arrival is dropped, copied or delayed
 * by the settings of its direction, held in a common list, and sent on once due. Run does the
 * receiving and sending, and Take makes the decisions. mutex_ guards the held list and the
 * statistics, which the test may read while the thread runs.
 */
#include "support/lossy_udp_relay.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace velqo::test {

namespace {

// The socket is non-blocking because Run reads until recvfrom fails. The port is reported only if
// the caller passes a pointer.
int OpenLoopback(uint16_t* port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("LossyUdpRelay: no socket");
  // A large receive buffer makes it less likely that the kernel drops a burst, a loss the
  // statistics would not show.
  int size = 4 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  if (port) *port = ntohs(a.sin_port);
  return fd;
}

}  // namespace

// The thread starts last, because Run uses the sockets, the peer address and the directions
// without a lock.
LossyUdpRelay::LossyUdpRelay(uint16_t peerPort, Direction toPeer, Direction toClient, uint32_t seed,
                             size_t maxHeld, std::chrono::seconds maxRun)
    : rng_(seed), maxHeld_(maxHeld), end_(std::chrono::steady_clock::now() + maxRun) {
  clientFd_ = OpenLoopback(&port_);
  peerFd_ = OpenLoopback(nullptr);
  peer_.sin_family = AF_INET;
  peer_.sin_port = htons(peerPort);
  peer_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  dir_[0] = std::move(toPeer);
  dir_[1] = std::move(toClient);
  thread_ = std::thread([this] { Run(); });
}

LossyUdpRelay::~LossyUdpRelay() {
  stop_.store(true);
  thread_.join();
  ::close(clientFd_);
  ::close(peerFd_);
}

LossyUdpRelay::Stats LossyUdpRelay::toPeerStats() {
  std::lock_guard lock(mutex_);
  return stats_[0];
}

LossyUdpRelay::Stats LossyUdpRelay::toClientStats() {
  std::lock_guard lock(mutex_);
  return stats_[1];
}

// Draws from one seeded generator, so the same datagrams in the same order meet the same fate; a
// chance of 0 uses no draw. The drop callback runs with mutex_ held and must not ask for the
// statistics. It comes before the sparing of handshakes, so it can drop those as well.
void LossyUdpRelay::Take(bool toPeer, std::span<const uint8_t> bytes) {
  Direction& d = dir_[toPeer ? 0 : 1];
  std::lock_guard lock(mutex_);
  Stats& s = stats_[toPeer ? 0 : 1];
  auto chance = [&](double p) { return p > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < p; };
  const bool handshake = !bytes.empty() && (bytes[0] == 1 || bytes[0] == 2);
  if (d.drop && d.drop(bytes)) {
    ++s.lost;
    return;
  }
  if (!(handshake && d.spareHandshake) && chance(d.loss)) {
    ++s.lost;
    return;
  }
  const int copies = chance(d.duplicate) ? 2 : 1;
  if (copies == 2) ++s.duplicated;
  for (int i = 0; i < copies; ++i) {
    // Checked per copy, so with one place left a duplicated datagram keeps its first copy and the
    // second counts as overflow.
    if (held_.size() >= maxHeld_) {
      ++s.overflow;
      return;
    }
    auto due = std::chrono::steady_clock::now() + d.delay;
    if (chance(d.reorder)) {
      ++s.reordered;
      // With a window of 20 the remainder is 0 to 19, so 1 to 20 ms are added. The lower bound of
      // 1 avoids a division by zero for an empty window.
      due += std::chrono::milliseconds(1 + rng_() % std::max<int64_t>(1, d.reorderWindow.count()));
    }
    held_.push_back({due, order_++, toPeer, std::vector<uint8_t>(bytes.begin(), bytes.end())});
  }
}

void LossyUdpRelay::Run() {
  std::vector<uint8_t> buffer(65536);
  std::vector<Held> ready;
  while (!stop_.load() && std::chrono::steady_clock::now() < end_) {
    // The 1 ms time-out also limits how late a held datagram goes out when nothing arrives.
    pollfd p[2] = {{clientFd_, POLLIN, 0}, {peerFd_, POLLIN, 0}};
    ::poll(p, 2, 1);
    for (;;) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n =
          ::recvfrom(clientFd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) break;
      client_ = from;
      haveClient_ = true;
      Take(true, std::span<const uint8_t>(buffer.data(), size_t(n)));
    }
    for (;;) {
      const ssize_t n = ::recvfrom(peerFd_, buffer.data(), buffer.size(), 0, nullptr, nullptr);
      if (n < 0) break;
      Take(false, std::span<const uint8_t>(buffer.data(), size_t(n)));
    }
    {
      std::lock_guard lock(mutex_);
      const auto now = std::chrono::steady_clock::now();
      // Equal due times fall back to arrival order, so only the drawn extra delay reorders
      // datagrams of one direction.
      std::stable_sort(held_.begin(), held_.end(), [](const Held& a, const Held& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
      });
      size_t k = 0;
      while (k < held_.size() && held_[k].due <= now) ++k;
      for (size_t i = 0; i < k; ++i) ready.push_back(std::move(held_[i]));
      held_.erase(held_.begin(), held_.begin() + std::ptrdiff_t(k));
    }
    // What is due was moved out under the lock, so the sends themselves do not hold up a test
    // reading the statistics.
    for (Held& h : ready) {
      if (h.toPeer) {
        ::sendto(peerFd_, h.bytes.data(), h.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&peer_),
                 sizeof peer_);
      } else if (haveClient_) {
        ::sendto(clientFd_, h.bytes.data(), h.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&client_),
                 sizeof client_);
      }
      std::lock_guard lock(mutex_);
      ++stats_[h.toPeer ? 0 : 1].forwarded;
    }
    ready.clear();
  }
}

}  // namespace velqo::test
