#pragma once
// gzip of byte arrays. GameCompress writes its own 10-byte header (1F 8B 08 00, a settable header
// time, 00 FF) around raw deflate data and recognises gzip data by 1F 8B 08 00, passing anything
// else through; CompressExtension uses zlib's own gzip wrapper and logs instead of failing.
// Stateless: safe on any thread.
#include <cstdint>
#include <istream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

class GameCompress {
 public:
  // Corrupt or truncated gzip data, a missing or damaged zip archive.
  class DataError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  static constexpr int32_t kFixedHeaderTime = 1567641600;

  // One gzip member; header time the current local time as seconds since 1970 (true) or the fixed
  // 1567641600 (false), so equal input then gives identical bytes.
  static std::vector<uint8_t> Compress(std::span<const uint8_t> orgData, bool modifyTimeEnable = true);
  // Every member of the stream, inflated and checked; throws DataError on any fault.
  static std::vector<uint8_t> DeCompressFromStream(std::istream& zipStream);
  // Inflated when IsCompressed, else zipData itself (moved, not copied). Throws DataError.
  static std::vector<uint8_t> DeCompress(std::vector<uint8_t> zipData);
  // At least four bytes, the first exactly 1F 8B 08 00.
  static bool IsCompressed(std::span<const uint8_t> data);
  // DeCompress decoded as UTF-8 (invalid sequences replaced).
  static std::string DeCompressToString(std::vector<uint8_t> zipData);
  // Records of an int32 little-endian length and that many bytes, one per flag (true: gzip). Never
  // throws: a fault logs a warning and gives the texts read before it.
  static std::vector<std::string> MultiDeCompress(std::span<const uint8_t> bytes,
                                                  const std::vector<bool>& isCompressed);
  // The text of the first entry (central directory order) whose file name contains fileName; ""
  // when none does. Throws DataError for a missing or damaged archive.
  static std::string ReadZipContent(const std::string& zipPath, const std::string& fileName);

  // The header time Compress writes.
  static int32_t HeaderTime(bool modifyTimeEnable);
};

class CompressExtension {
 public:
  // zlib's gzip member at the default level: header time 0, operating-system byte 3.
  static std::vector<uint8_t> Compress(std::span<const uint8_t> input);
  // Never throws: a fault is logged ("Decompress failed") and the bytes inflated before it returned.
  static std::vector<uint8_t> DeCompress(std::istream& zipStream);
  static std::vector<uint8_t> DeCompress(std::span<const uint8_t> zipData);
};
