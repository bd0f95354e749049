/*
 * Runs a two-state loop that moves length-prefixed frames from a circular buffer into pooled
 * arrays. Parse keeps its state between calls, so a frame may arrive in pieces; GetPacket must
 * take a finished frame before Parse goes on to the next.
 */
#include "net/packet_parser.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "net/byte_pool.h"

namespace Assets::Transport::Tcp {

bool PacketParser::Parse() {
  if (isOK_) return true;
  for (;;) {
    switch (state_) {
      case ParserState::PacketSize: {
        if (buffer_.Length() < packetSizeLength_) return false;
        if (packetSizeLength_ == TPacket::PacketSizeLength4) {
          buffer_.Read(std::span<uint8_t>(prefix_, 4), 0, 4);
          // Lowest byte first: 10 01 00 00 in hex gives 0x110, which is 272.
          uint32_t u = uint32_t(prefix_[0]) | uint32_t(prefix_[1]) << 8 | uint32_t(prefix_[2]) << 16 |
                       uint32_t(prefix_[3]) << 24;
          packetSize_ = static_cast<int32_t>(u);
        } else if (packetSizeLength_ == TPacket::PacketSizeLength2) {
          buffer_.Read(std::span<uint8_t>(prefix_, 2), 0, 2);
          packetSize_ = int32_t(uint32_t(prefix_[0]) | uint32_t(prefix_[1]) << 8);
        } else {
          throw std::runtime_error("packet size byte count must be 2 or 4!");
        }
        if (packetSize_ < TPacket::MinPacketSize || packetSize_ > TPacket::MaxPacketSize)
          throw std::runtime_error("recv packet size error: " + std::to_string(packetSize_));
        state_ = ParserState::PacketBody;
        break;
      }
      case ParserState::PacketBody: {
        // The prefix is already consumed here; packetSize_ and state_ carry it over to the next
        // call.
        if (buffer_.Length() < packetSize_) return false;
        packet_ = Utility::ByteArrayPool::Shared().Rent(size_t(packetSizeLength_) + size_t(packetSize_));
        // The length counts the body only: a 2-byte prefix saying 5 needs 7 bytes, with the body
        // at offset 2.
        std::memcpy(packet_.data(), prefix_, size_t(packetSizeLength_));
        buffer_.Read(std::span<uint8_t>(packet_), packetSizeLength_, packetSize_);
        isOK_ = true;
        state_ = ParserState::PacketSize;
        return true;
      }
    }
  }
}

std::vector<uint8_t> PacketParser::GetPacket() {
  isOK_ = false;
  return std::move(packet_);
}

}  // namespace Assets::Transport::Tcp
