#pragma once
// The server side of the game-server frame, written apart from the client's codec (own byte
// reader and writer, zlib directly) so that each checks the other.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Replies are spelt with designated initializers that leave the rest at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace velqo::test {

struct RequestFrame {
  int32_t length = 0;  // the prefix L
  int32_t messageId = 0;
  int32_t type = 0;
  int32_t commandId = 0;
  std::vector<uint8_t> payload;  // as it travelled (gzipped when the client zipped it)
  int32_t userId = 0;
  std::string token;
  int64_t timeStamp = 0;
  // The payload gunzipped when it starts with the gzip magic.
  std::vector<uint8_t> PlainPayload() const;
};

struct ReplySpec {
  int32_t messageId = 0;
  int32_t type = 3;
  int32_t errorCode = 0;
  int32_t commandId = 0;
  std::vector<uint8_t> payload;
  bool gzip = false;                 // gzip the payload first
  std::optional<int64_t> timeStamp;  // appended when set
};

class FramePeer {
 public:
  // Parses one whole request frame; nullopt (with `error` set) for anything malformed or partial.
  static std::optional<RequestFrame> ParseRequest(std::span<const uint8_t> bytes,
                                                  std::string* error = nullptr);
  // The older layer's request: L = 16 + n, or 24 + n + m with user id and token; no time stamp.
  static std::optional<RequestFrame> ParseOlderRequest(std::span<const uint8_t> bytes,
                                                       std::string* error = nullptr);
  // The length of the first frame in a stream of bytes, 0 while its prefix is incomplete.
  static size_t FrameLength(std::span<const uint8_t> bytes);
  static std::vector<uint8_t> BuildReply(const ReplySpec& spec);

  static std::vector<uint8_t> Gzip(std::span<const uint8_t> data);
  static std::vector<uint8_t> Gunzip(std::span<const uint8_t> data);  // throws std::runtime_error
  static bool HasGzipMagic(std::span<const uint8_t> data);
};

std::vector<uint8_t> Bytes(std::string_view s);

}  // namespace velqo::test
