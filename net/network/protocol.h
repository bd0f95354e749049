#pragma once
// Packets and the older layer's codec: RequestProtocol writes request frames (with the transport
// codec's field writer), ResponseProtocol cuts replies off a stream of received bytes.
#include <cstdint>
#include <memory>
#include <span>

#include "net/codec.h"
#include "net/network/messages.h"
#include "net/network/utility.h"

namespace Assets::Network {

namespace Interface {

class IPacket {
 public:
  virtual ~IPacket() = default;
  virtual int32_t SentSize() const = 0;
  virtual void SetSentSize(int32_t n) = 0;
  virtual Utility::DateTime CreatedTime() const = 0;
  virtual const std::vector<uint8_t>& Payload() const = 0;
  virtual bool IsSent() const = 0;
};

class IRequestProtocol {
 public:
  virtual ~IRequestProtocol() = default;
  virtual std::shared_ptr<IPacket> Build(const IRequest& request) = 0;
};

class IResponseProtocol {
 public:
  virtual ~IResponseProtocol() = default;
  // The reply that starts the view, or null; readlength is the bytes it consumed (0 for none).
  virtual std::shared_ptr<IResponse> Parse(std::span<const uint8_t> view, int32_t& readlength) = 0;
};

}  // namespace Interface

// Touched by one sending thread at a time (the send queue serialises them).
class Packet : public Interface::IPacket {
 public:
  explicit Packet(std::shared_ptr<const std::vector<uint8_t>> payload);  // null throws
  int32_t SentSize() const override { return sentSize_; }
  void SetSentSize(int32_t n) override { sentSize_ = n; }
  Utility::DateTime CreatedTime() const override { return createdTime_; }
  const std::vector<uint8_t>& Payload() const override { return *payload_; }
  bool IsSent() const override { return static_cast<size_t>(sentSize_) == payload_->size(); }

 private:
  Utility::DateTime createdTime_;
  std::shared_ptr<const std::vector<uint8_t>> payload_;
  int32_t sentSize_ = 0;
};

struct SendingItem {
  std::shared_ptr<Interface::IRequest> Request;
  std::shared_ptr<Interface::IPacket> Packet;
};

// Frame: L, message id, type, command id, n, payload [, user id, m, token]; L = 16 + n, or
// 24 + n + m when the user id is above 0 and the token is not empty. No time stamp.
class RequestProtocol : public Interface::IRequestProtocol, public Transport::FieldWriter {
 public:
  std::shared_ptr<Interface::IPacket> Build(const Interface::IRequest& request) override;
  static std::vector<uint8_t> Encode(const Interface::IRequest& request);
};

// Replies as the transport codec reads them (shared header reader), except that a server time
// stamp after the payload is skipped unread and the consumed count is reported.
class ResponseProtocol : public Interface::IResponseProtocol {
 public:
  static constexpr int32_t MaxLength = Transport::ReplyHeader::MaxLength;
  // Throws Transport::CodecError for a malformed frame.
  std::shared_ptr<Interface::IResponse> Parse(std::span<const uint8_t> view, int32_t& readlength) override;
};

}  // namespace Assets::Network
