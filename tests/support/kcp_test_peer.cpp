/*
 * Plays the server end of the KCP transport for tests, with a thread that keeps updating the
 * service. An incoming message reaches OnRead, which parses and records it, picks the rule for its
 * command and either sends the reply at once or queues it in due_ for Run to pass to Deliver when
 * its time comes. Channels to be closed after a reply wait in closing_ until their data has gone
 * out. One mutex guards the rules, queues and records, and a condition variable wakes tests that
 * wait on the records.
 */
#include "support/kcp_test_peer.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace velqo::test {

using namespace Assets::Transport;
using Kcp::KChannel;

// Takes the port in host byte order.
sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

KcpTestPeer::KcpTestPeer(bool ignoreSyn)
    : service_(Kcp::KService::Create(0, true)), port_(service_->localPort()), ignoreSyn_(ignoreSyn) {
  service_->BindAcceptCallback([this](AChannel& c) {
    auto& k = static_cast<KChannel&>(c);
    Accepted a;
    a.id = k.Id;
    a.kcpId = k.KcpId();
    a.remoteId = k.RemoteChannelId();
    // Only the port comes from the channel; the address is rebuilt as loopback.
    a.client = Loopback(k.RemoteAddress()->port);
    std::lock_guard lock(mutex_);
    accepted_.push_back(a);
    changed_.notify_all();
  });
  service_->BindReadCallback([this](AChannel& c, std::span<const uint8_t> bytes) { OnRead(c, bytes); });
  service_->BindErrorCallback([](AChannel& c, int32_t code) {
    c.SetError(code);
    c.Dispose();
  });
  service_->SetRecvObserver([this](std::span<const uint8_t> bytes, const sockaddr_in&) {
    std::lock_guard lock(mutex_);
    // Counts datagrams by their first byte, the key that Received and WaitForReceived look up.
    ++received_[bytes[0]];
    changed_.notify_all();
  });
  // Started once the callbacks are bound, so the first Update in Run already finds them.
  thread_ = std::thread([this] { Run(); });
}

KcpTestPeer::~KcpTestPeer() {
  stop_.store(true);
  // Run uses the service until it returns, so the thread is joined before the service is disposed.
  thread_.join();
  service_->Dispose();
}

void KcpTestPeer::Run() {
  std::vector<Due> ready;
  while (!stop_.load()) {
    if (ignoreSyn_) {
      // The service never reads the socket, so no SYN can reach it.
      auto sock = service_->socket();
      while (sock && sock->Available()) {
        // Only the first byte is used, to count the datagram by type.
        uint8_t head[8];
        sockaddr_in from{};
        bool truncated = false;
        if (sock->RecvFrom(head, from, truncated) <= 0) break;
        std::lock_guard lock(mutex_);
        ++received_[head[0]];
        changed_.notify_all();
      }
      if (sock) sock->Wait(1);
      continue;
    }
    service_->Update();
    {
      // Due replies are moved out under the lock and delivered after it, because Deliver may take
      // mutex_ itself. Those due in the same pass go out in the order they were queued, not by
      // their due times.
      std::lock_guard lock(mutex_);
      const auto now = std::chrono::steady_clock::now();
      for (auto it = due_.begin(); it != due_.end();) {
        if (it->at <= now) {
          ready.push_back(std::move(*it));
          it = due_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (Due& d : ready) Deliver(d.channelId, std::move(d.bytes), d.after);
    ready.clear();
    std::vector<uint32_t> closing;
    {
      std::lock_guard lock(mutex_);
      // Taking the whole list lets the loop below put ids back into closing_ for the next pass
      // without changing what it walks.
      closing.swap(closing_);
    }
    for (uint32_t id : closing) {
      auto channel = std::static_pointer_cast<KChannel>(service_->GetChannel(id));
      // Disposing now would lose data still waiting to be sent, so the id is queued again. An id
      // whose channel has gone is dropped.
      if (channel && channel->WaitSnd() > 0) {
        std::lock_guard lock(mutex_);
        closing_.push_back(id);
      } else if (channel) {
        channel->SetError(ErrorCode::ERR_PeerDisconnect);
        channel->Dispose();
      }
    }
    if (auto sock = service_->socket()) sock->Wait(1);
  }
}

// Looks the channel up by id because it may have gone while the reply was queued; then the reply
// is dropped. Empty bytes send nothing, but after still applies, so a rule with empty raw bytes
// can close a channel without answering.
void KcpTestPeer::Deliver(uint32_t channelId, std::vector<uint8_t> bytes, Rule::After after) {
  auto channel = service_->GetChannel(channelId);
  if (!channel) return;
  if (!bytes.empty()) channel->Send(std::move(bytes));
  if (after != Rule::After::Nothing) {
    std::lock_guard lock(mutex_);
    closing_.push_back(channelId);
  }
}

void KcpTestPeer::OnRead(AChannel& channel, std::span<const uint8_t> bytes) {
  auto request = FramePeer::ParseRequest(bytes);
  // A message that does not parse is neither recorded nor answered.
  if (!request) return;
  Rule rule;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(*request);
    changed_.notify_all();
    auto it = rules_.find(request->commandId);
    // The rule is copied, so SetRule can replace it while this reply is being built.
    rule = it != rules_.end() ? it->second : defaultRule_;
  }
  // The request is already recorded here, so WaitForRequests sees it even when no reply follows.
  if (rule.when == Rule::When::Never) return;
  std::vector<uint8_t> reply;
  if (rule.raw) {
    reply = *rule.raw;
  } else {
    const bool ping = request->type == 0;
    ReplySpec spec;
    spec.messageId = request->messageId;
    // The rule's own type wins, then ping, then gzip. With no type set and gzip on, a request of
    // type 0 gets 1 and another gets 6; without gzip the latter gets 3.
    spec.type = rule.type ? rule.type : ping ? 1 : rule.gzip ? 6 : 3;
    spec.errorCode = rule.errorCode;
    spec.commandId = request->commandId;
    // Without a payload in the rule the request's own is echoed, gunzipped first so that spec.gzip
    // does not compress it twice. A ping gets an empty one.
    spec.payload = rule.payload ? *rule.payload : ping ? std::vector<uint8_t>() : request->PlainPayload();
    spec.gzip = rule.gzip;
    spec.timeStamp = rule.timeStamp;
    reply = FramePeer::BuildReply(spec);
  }
  // The reply is built now and only its sending waits, so a later rule change does not affect it.
  if (rule.when == Rule::When::Delay) {
    std::lock_guard lock(mutex_);
    due_.push_back({std::chrono::steady_clock::now() + rule.delay, channel.Id, std::move(reply), rule.after});
    return;
  }
  // The first copy skips Deliver, so after takes effect once, behind both copies.
  if (rule.when == Rule::When::Twice) channel.Send(reply);
  Deliver(channel.Id, std::move(reply), rule.after);
}

void KcpTestPeer::SetRule(int32_t commandId, Rule rule) {
  std::lock_guard lock(mutex_);
  rules_[commandId] = std::move(rule);
}

void KcpTestPeer::SetDefaultRule(Rule rule) {
  std::lock_guard lock(mutex_);
  defaultRule_ = std::move(rule);
}

std::vector<RequestFrame> KcpTestPeer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool KcpTestPeer::WaitForRequests(size_t n, std::chrono::milliseconds deadline) {
  std::unique_lock lock(mutex_);
  // Counts from construction, not from this call, so requests that came earlier satisfy it at
  // once.
  return changed_.wait_for(lock, deadline, [&] { return requests_.size() >= n; });
}

std::optional<KcpTestPeer::Accepted> KcpTestPeer::WaitForAccept(std::chrono::milliseconds deadline,
                                                                size_t index) {
  std::unique_lock lock(mutex_);
  // The index starts at 0, so index 1 waits for the second accepted channel.
  if (!changed_.wait_for(lock, deadline, [&] { return accepted_.size() > index; })) return std::nullopt;
  return accepted_[index];
}

size_t KcpTestPeer::Received(uint8_t type) const {
  std::lock_guard lock(mutex_);
  auto it = received_.find(type);
  return it == received_.end() ? 0 : it->second;
}

bool KcpTestPeer::WaitForReceived(uint8_t type, size_t n, std::chrono::milliseconds deadline) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, deadline, [&] { return received_[type] >= n; });
}

void KcpTestPeer::Push(const ReplySpec& frame) {
  std::vector<Accepted> all;
  {
    std::lock_guard lock(mutex_);
    // Works on a copy so that the lock is not held while sending; channels that have gone are
    // skipped.
    all = accepted_;
  }
  const auto bytes = FramePeer::BuildReply(frame);
  for (const auto& a : all)
    if (auto c = service_->GetChannel(a.id)) c->Send(bytes);
}

// Queued as due now, so Run sends it on its own thread in a coming pass. An index not yet accepted
// throws std::out_of_range.
void KcpTestPeer::SendFrame(size_t index, std::vector<uint8_t> frame) {
  std::lock_guard lock(mutex_);
  due_.push_back(
      {std::chrono::steady_clock::now(), accepted_.at(index).id, std::move(frame), Rule::After::Nothing});
}

// Goes out through the service's own socket but outside any channel, so the receiver sees the
// server's port as its source.
void KcpTestPeer::SendRaw(std::span<const uint8_t> bytes, const sockaddr_in& to) {
  if (auto sock = service_->socket()) sock->SendTo(to, bytes);
}

void KcpTestPeer::SendAckAgain(size_t index) {
  uint32_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = accepted_.at(index).id;
  }
  if (auto c = std::static_pointer_cast<KChannel>(service_->GetChannel(id))) c->SendAck();
}

// Has a socket of its own, so its datagrams come from a different port than the peer's.
RawUdpInjector::RawUdpInjector() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
  if (fd_ < 0) throw std::runtime_error("RawUdpInjector: no socket");
}

RawUdpInjector::~RawUdpInjector() { ::close(fd_); }

void RawUdpInjector::Send(uint16_t port, std::span<const uint8_t> bytes) {
  const sockaddr_in to = Loopback(port);
  ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

}  // namespace velqo::test
