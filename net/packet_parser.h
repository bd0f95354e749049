#pragma once
// Cuts frames out of a CircularBuffer by their length prefix (2 or 4 bytes, little-endian).
#include <cstdint>
#include <vector>

#include "net/circular_buffer.h"

namespace Assets::Transport::Tcp {

struct TPacket {
  static constexpr int32_t PacketSizeLength2 = 2;
  static constexpr int32_t PacketSizeLength4 = 4;
  static constexpr int32_t MinPacketSize = 2;
  static constexpr int32_t MaxPacketSize = 0xFFFF0;  // largest accepted length
};

enum class ParserState : int32_t { PacketSize = 0, PacketBody = 1 };

class PacketParser {
 public:
  PacketParser(Utility::CircularBuffer& buffer, int32_t packetSizeLength)
      : buffer_(buffer), packetSizeLength_(packetSizeLength) {}

  // Whether a whole frame is ready. Throws std::runtime_error "recv packet size error: {0}" for a
  // length outside 2..1048560 and "packet size byte count must be 2 or 4!" for another width.
  bool Parse();
  // The frame, prefix included, in an array of the shared pool (possibly longer than the frame:
  // read it by its prefix); clears the ready flag. Give it back with ByteArrayPool::Return.
  std::vector<uint8_t> GetPacket();

 private:
  Utility::CircularBuffer& buffer_;
  int32_t packetSize_ = 0;
  ParserState state_ = ParserState::PacketSize;
  bool isOK_ = false;
  int32_t packetSizeLength_;
  std::vector<uint8_t> packet_;
  uint8_t prefix_[4] = {};
};

}  // namespace Assets::Transport::Tcp
