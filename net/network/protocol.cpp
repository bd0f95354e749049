/*
 * Turns requests into length-prefixed frames and received bytes back into reply objects. Build
 * wraps an encoded frame in a Packet, which tracks how much of it has been sent. Parse takes one
 * frame from the front of the view and reports its size, so a caller can advance and call again.
 */
#include "net/network/protocol.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace Assets::Network {

Packet::Packet(std::shared_ptr<const std::vector<uint8_t>> payload)
    : createdTime_(Utility::DateTimeEx::UtcNow()), payload_(std::move(payload)) {
  // Checked once here, because Payload and IsSent dereference the pointer without a test.
  if (!payload_) throw std::invalid_argument("payload");
}

std::vector<uint8_t> RequestProtocol::Encode(const Interface::IRequest& request) {
  const std::vector<uint8_t>& data = request.Data();
  const std::optional<std::string> token = request.Token();
  const bool auth = request.UserId() > 0 && token && !token->empty();
  const size_t n = data.size(), m = auth ? token->size() : 0;
  constexpr size_t limit = static_cast<size_t>(std::numeric_limits<int32_t>::max()) - 64;
  // Compared by subtraction so that n + m cannot overflow; the first test keeps limit - n from
  // wrapping. The 64 spare bytes cover the fixed fields, 28 at most.
  if (n > limit || m > limit - n) throw Transport::CodecError("Request too large");
  std::vector<uint8_t> out;
  out.reserve(20 + n + (auth ? 8 + m : 0));
  Write(out, int32_t(0));  // the length, filled in below
  Write(out, request.MessageId());
  Write(out, static_cast<int32_t>(request.messageType()));
  Write(out, request.CommandId());
  Write(out, data);
  if (auth) {
    Write(out, request.UserId());
    Write(out, *token);
  }
  // The length leaves out its own 4 bytes: a 3-byte payload without a token makes a 23-byte frame
  // and L = 19.
  const auto L = GetBytes(static_cast<int32_t>(out.size() - 4));
  std::memcpy(out.data(), L.data(), 4);
  return out;
}

std::shared_ptr<Interface::IPacket> RequestProtocol::Build(const Interface::IRequest& request) {
  return std::make_shared<Packet>(std::make_shared<const std::vector<uint8_t>>(Encode(request)));
}

std::shared_ptr<Interface::IResponse> ResponseProtocol::Parse(std::span<const uint8_t> view,
                                                              int32_t& readlength) {
  readlength = 0;
  const std::optional<Transport::ReplyHeader> h = Transport::ReplyHeader::Read(view);
  if (!h) return nullptr;
  const uint8_t* p = view.data() + 24;
  // Copies the payload only in the cases that call it; a Pong needs none.
  auto payload = [&] { return std::vector<uint8_t>(p, p + h->payloadLength); };
  std::shared_ptr<Interface::IResponse> reply;
  switch (static_cast<MessageType>(h->type)) {
    case MessageType::Pong:
      reply = std::make_shared<Pong>(h->messageId, h->errorCode);
      break;
    case MessageType::Response:
      reply = std::make_shared<Response>(h->messageId, h->commandId, h->errorCode, payload());
      break;
    case MessageType::Broadcast:
      reply = std::make_shared<Broadcast>(h->commandId, payload());
      break;
    case MessageType::ResponseV2:
      reply = std::make_shared<ResponseV2>(h->messageId, h->commandId, h->errorCode, payload());
      break;
    case MessageType::BroadcastV2:
      reply = std::make_shared<BroadcastV2>(h->commandId, payload());
      break;
    default: {
      // Known types that are not replies end here too: 2 is reported as Request, 9 as the number.
      const char* name = Interface::MessageTypeName(h->type);
      throw Transport::CodecError(std::string("Bad message type: ") +
                                  (name ? name : std::to_string(h->type)));
    }
  }
  // Set last, so a frame that throws leaves it at 0. A length of 30 consumes 34 bytes.
  readlength = h->length + 4;
  return reply;
}

}  // namespace Assets::Network
