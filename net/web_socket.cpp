/*
 * Runs a network channel over the platform's WebSocket client, with one client per channel.
 * ConnectChannel builds the channel, hooks the client's events to it and stores it under its id;
 * Start then opens the client, and the events feed OnConnected, OnRead and OnError. The channel
 * type goes from Connect to Accept on open, which later tells a broken connection from a failed
 * attempt. The service's map shares ownership of a channel until Remove erases it.
 */
#include "net/web_socket.h"

#include <stdexcept>

#include "engine/platform/web_socket.h"
#include "net/log.h"

namespace Assets::Transport::WebSocket {

WChannel::WChannel(const std::shared_ptr<WService>& service, const std::string& url)
    : AChannel(service, ChannelType::Connect, std::nullopt), client_(engine::WebSocket::Create(url)) {}

// Defined here because destroying the unique_ptr needs the complete client type, which the header
// only forward-declares.
WChannel::~WChannel() = default;

void WChannel::Subscribe() {
  // The channel owns the client that stores these handlers, so a strong pointer here would form a
  // cycle and neither would be freed.
  std::weak_ptr<AChannel> weak = weak_from_this();
  auto with = [weak](auto fn) {
    return [weak, fn](auto&&... args) {
      auto self = weak.lock();
      if (self && !self->Disposed()) fn(static_cast<WChannel&>(*self), args...);
    };
  };
  client_->SetOnOpen(with([](WChannel& c) {
    // Stored before OnConnected, so an error from this point on takes the OnError branch below.
    c.channelType_.store(ChannelType::Accept);
    c.OnConnected(true);
  }));
  client_->SetOnMessage(with([](WChannel& c, const std::vector<uint8_t>& bytes) { c.OnRead(bytes); }));
  client_->SetOnClosed(
      with([](WChannel& c, int, const std::string&) { c.OnError(ErrorCode::ERR_PeerDisconnect); }));
  client_->SetOnError(with([](WChannel& c, const std::string& message) {
    Utility::Log::Debug("Channel[" + std::to_string(c.Id) + "] WebSocket error: " + message);
    if (c.channelType() != ChannelType::Connect)
      c.OnError(ErrorCode::ERR_SocketError);
    else
      c.OnConnected(false);
  }));
}

bool WChannel::Connected() const { return client_->IsOpen(); }

void WChannel::Start() {
  if (client_->IsOpen()) return;
  client_->Open(ConnectTimeout());
}

void WChannel::Send(std::vector<uint8_t> frame) {
  if (Disposed() || !client_->IsOpen()) {
    OnError(ErrorCode::ERR_SocketCantSend);
    return;
  }
  client_->Send(std::move(frame));
}

void WChannel::Dispose() {
  // The exchange lets the first caller through and turns repeated or concurrent calls into no-ops.
  if (closed_.exchange(true)) return;
  AChannel::Dispose();
  try {
    client_->Close();
  } catch (const std::exception& e) {
    Utility::Log::Error(e);
  }
}

std::shared_ptr<WService> WService::Create() { return std::shared_ptr<WService>(new WService()); }

std::shared_ptr<AChannel> WService::ConnectChannel(const IPEndPoint&) {
  throw std::logic_error("WService.ConnectChannel(IPEndPoint) is not implemented");
}

std::shared_ptr<AChannel> WService::ConnectChannel(const std::string& address) {
  auto channel = std::make_shared<WChannel>(std::static_pointer_cast<WService>(shared_from_this()), address);
  // Needs the shared_ptr made above, since weak_from_this yields nothing inside the constructor.
  channel->Subscribe();
  std::lock_guard lock(mutex_);
  channels_[channel->Id] = channel;
  return channel;
}

std::shared_ptr<AChannel> WService::GetChannel(uint32_t id) {
  std::lock_guard lock(mutex_);
  auto it = channels_.find(id);
  return it == channels_.end() ? nullptr : it->second;
}

void WService::Remove(uint32_t channelId) {
  std::lock_guard lock(mutex_);
  channels_.erase(channelId);
}

}  // namespace Assets::Transport::WebSocket
