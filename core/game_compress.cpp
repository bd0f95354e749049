/*
 * Packs and unpacks gzip data with zlib and reads text entries from zip archives with libzip. All
 * gzip decoding goes through GzipInflater: Feed takes the input, Finish insists that the last
 * member is complete, and Take hands over the output. Both compressors share DeflateInto, but
 * GameCompress writes the header and trailer around raw deflate data itself, while
 * CompressExtension lets zlib write them, using an encoder kept per thread. GameCompress lets a
 * DataError reach the caller except in MultiDeCompress; CompressExtension logs it when decoding
 * and returns the partial output.
 */
#include "core/game_compress.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <memory>

#include "core/utf8_text.h"
#include "core/vq_debug.h"
#include "engine/base/limits.h"

namespace {

using DataError = GameCompress::DataError;

// Inflates gzip members one after another, checking each header, its deflate data, CRC-32 and
// ISIZE. Output grows in place up to engine::DataLimits::maxInflatedBytes; on a fault what was
// inflated so far stays readable.
class GzipInflater {
 public:
  // Adding 16 to the window bits makes zlib expect a gzip wrapper and check its trailer. The first
  // buffer has at least 256 bytes unless the limit is lower.
  explicit GzipInflater(size_t sizeHint) : cap_(engine::DataLimits::maxInflatedBytes()) {
    if (inflateInit2(&s_, 16 + MAX_WBITS) != Z_OK) throw DataError("cannot start the gzip decoder");
    out_.resize(std::min<uint64_t>(std::max<size_t>(sizeHint, 256), cap_));
  }
  ~GzipInflater() { inflateEnd(&s_); }
  // zlib's internal state points back to its z_stream, so a copied object would hold an unusable
  // stream and free the same state twice.
  GzipInflater(const GzipInflater&) = delete;
  GzipInflater& operator=(const GzipInflater&) = delete;

  // zlib counts input in a 32-bit uInt, so larger buffers go in pieces. Bytes left after a member
  // are taken as the header of the next one: concatenated members join into one output, and
  // trailing junk is a fault.
  void Feed(const uint8_t* data, size_t size) {
    while (size > 0) {
      uInt piece = static_cast<uInt>(std::min<size_t>(size, UINT_MAX));
      s_.next_in = const_cast<Bytef*>(data);
      s_.avail_in = piece;
      while (s_.avail_in > 0) {
        if (!inMember_) {
          // The reset leaves next_in and avail_in alone, so the new member starts exactly where
          // the last one ended.
          inflateReset(&s_);
          inMember_ = true;
        }
        Step();
      }
      data += piece;
      size -= piece;
    }
  }

  // Flushes what the last member still holds; throws when the input ended inside a member.
  void Finish() {
    // Runs without input until the member ends, since output may still be pending when the input
    // is used up. Empty input never starts a member, so it passes and gives an empty result.
    while (inMember_) {
      size_t before = produced_;
      s_.next_in = nullptr;
      s_.avail_in = 0;
      if (!Step() && produced_ == before) throw DataError("unexpected end of gzip data");
    }
  }

  std::vector<uint8_t> Take() {
    // Cuts off the unused tail of the buffer before moving it out; the object is not meant to be
    // fed again afterwards.
    out_.resize(produced_);
    return std::move(out_);
  }

 private:
  // One inflate call; false when it could make no progress for want of input.
  bool Step() {
    // The buffer doubles only when full and stops at the limit: with a limit of 1000 it goes 256,
    // 512, 1000.
    if (produced_ == out_.size() && produced_ < cap_) out_.resize(std::min<uint64_t>(out_.size() * 2, cap_));
    // At the limit, one spare byte tells whether the stream holds more.
    uint8_t spare;
    const bool atCap = produced_ >= cap_;
    size_t room =
        atCap ? 1 : std::min<uint64_t>(std::min<size_t>(out_.size() - produced_, UINT_MAX), cap_ - produced_);
    s_.next_out = atCap ? &spare : out_.data() + produced_;
    s_.avail_out = static_cast<uInt>(room);
    int rc = inflate(&s_, Z_NO_FLUSH);
    // A filled spare byte proves output beyond the limit. A stream of exactly cap_ bytes leaves it
    // unfilled and can still reach its trailer and end normally.
    if (atCap && s_.avail_out == 0)
      throw DataError("gzip data inflates past the limit of " + std::to_string(cap_) + " bytes");
    // Counted before the result code is examined, so that bytes written by a call that then
    // reports an error are still returned by Take.
    if (!atCap) produced_ += room - s_.avail_out;
    switch (rc) {
      case Z_STREAM_END:
        inMember_ = false;
        return true;
      case Z_OK:
        return true;
      case Z_BUF_ERROR:
        // zlib reports a lack of progress this way, and it is not fatal. With output room left it
        // means that more input is needed, which Finish turns into the truncation error.
        return s_.avail_out == 0;
      default:
        throw DataError(s_.msg ? s_.msg : "invalid gzip data");
    }
  }

  const uint64_t cap_;
  z_stream s_{};
  std::vector<uint8_t> out_;
  // Bytes of out_ that hold real output; what lies beyond is only room to write into.
  size_t produced_ = 0;
  // True from the start of a member until zlib has accepted its trailer, so a true value at the
  // end of input means truncation.
  bool inMember_ = false;
};

// The last member's ISIZE as a first output size, bounded by deflate's largest ratio so that a
// forged trailer cannot ask for a huge buffer.
size_t SizeHint(std::span<const uint8_t> in) {
  // Too short to hold a 10-byte header and an 8-byte trailer, so the last four bytes cannot be a
  // size field.
  if (in.size() < 18) return 256;
  const uint8_t* t = in.data() + in.size() - 4;
  size_t isize = t[0] | t[1] << 8 | t[2] << 16 | static_cast<size_t>(t[3]) << 24;
  // The extra byte keeps the buffer from being exactly full, and so doubled, before the trailer is
  // read. For 100 input bytes, a size field of 5000 gives 5001, while one of 4294967295 is held to
  // 100 * 1032 + 64 = 103264.
  return std::min(isize + 1, in.size() * 1032 + 64);
}

std::vector<uint8_t> InflateAll(std::span<const uint8_t> in) {
  GzipInflater z(SizeHint(in));
  z.Feed(in.data(), in.size());
  // Without this call a truncated member would pass as complete.
  z.Finish();
  return z.Take();
}

constexpr size_t kStreamPiece = 16384;

template <class OnFault>
std::vector<uint8_t> InflateStream(std::istream& in, OnFault onFault) {
  // onFault decides what a fault means: if it throws, the partial output is dropped; if it
  // returns, Take below hands that output over.
  GzipInflater z(kStreamPiece);
  try {
    uint8_t piece[kStreamPiece];
    while (in) {
      in.read(reinterpret_cast<char*>(piece), sizeof piece);
      // The last read usually comes up short and sets the fail state, yet gcount still reports its
      // bytes; they must be fed before the loop condition ends the loop.
      if (std::streamsize n = in.gcount(); n > 0) z.Feed(piece, static_cast<size_t>(n));
    }
    // Only bad() marks a real read error, as reaching the end of the stream also sets failbit.
    if (in.bad()) throw DataError("cannot read the gzip stream");
    z.Finish();
  } catch (const DataError& e) {
    onFault(e);
  }
  return z.Take();
}

void PutLE32(uint8_t* p, uint32_t v) {
  // Written byte by byte so that the result does not depend on the machine's byte order:
  // 0x01020304 becomes 04 03 02 01.
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Deflates all of in into out starting at offset; returns the end of the deflate data. The stream
// stays the caller's to end or reset.
size_t DeflateInto(z_stream& s, std::span<const uint8_t> in, std::vector<uint8_t>& out, size_t offset) {
  const uint8_t* data = in.data();
  size_t left = in.size();
  size_t pos = offset;
  for (;;) {
    uInt piece = static_cast<uInt>(std::min<size_t>(left, UINT_MAX));
    s.next_in = const_cast<Bytef*>(data);
    s.avail_in = piece;
    data += piece;
    left -= piece;
    // Z_FINISH goes with the last piece only. Empty input makes a single pass with Z_FINISH and
    // still yields a valid, empty deflate stream.
    int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    do {
      // The added 64 lets even an empty buffer grow; 100 bytes become 214. Since resize may move
      // the storage, next_out is worked out anew from pos on every round.
      if (pos == out.size()) out.resize(out.size() + out.size() / 2 + 64);
      size_t room = std::min<size_t>(out.size() - pos, UINT_MAX);
      s.next_out = out.data() + pos;
      s.avail_out = static_cast<uInt>(room);
      rc = deflate(&s, flush);
      pos += room - s.avail_out;
    } while (rc == Z_OK && (s.avail_in > 0 || flush == Z_FINISH));
    if (flush == Z_FINISH) {
      // Z_OK under Z_FINISH only means that the output room ran out, so the loop goes on;
      // Z_STREAM_END alone proves that the end was written.
      if (rc != Z_STREAM_END) throw DataError("deflate failed");
      return pos;
    }
  }
}

struct ZipCloser {
  // Discarding closes the archive without writing anything back, which suits the read-only use
  // here.
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

// ---- GameCompress ----

int32_t GameCompress::HeaderTime(bool modifyTimeEnable) {
  if (!modifyTimeEnable) return kFixedHeaderTime;
  // The local wall-clock reading counted as if it were UTC, as the header has always held.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // timegm reads the local fields as UTC, so in a zone eight hours ahead the result is 28800
  // larger than now.
  int64_t seconds = timegm(&local);
  return static_cast<int32_t>(static_cast<uint32_t>(seconds));
}

std::vector<uint8_t> GameCompress::Compress(std::span<const uint8_t> orgData, bool modifyTimeEnable) {
  z_stream s{};
  // Negative window bits select raw deflate without any wrapper, which is why the header and
  // trailer are written by hand below.
  if (deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw DataError("cannot start the deflate encoder");
  // Frees the encoder on every way out, including a DataError thrown by DeflateInto.
  struct Ender {
    z_stream& s;
    ~Ender() { deflateEnd(&s); }
  } ender{s};
  // Room for the 10-byte header, zlib's upper bound for the data and the 8-byte trailer, so that
  // growing is normally not needed.
  std::vector<uint8_t> out(10 + deflateBound(&s, static_cast<uLong>(orgData.size())) + 8);
  static constexpr uint8_t kHead[4] = {0x1F, 0x8B, 0x08, 0x00};
  std::memcpy(out.data(), kHead, 4);
  PutLE32(out.data() + 4, static_cast<uint32_t>(HeaderTime(modifyTimeEnable)));
  out[8] = 0x00;
  out[9] = 0xFF;
  size_t end = DeflateInto(s, orgData, out, 10);
  if (out.size() < end + 8) out.resize(end + 8);
  // The trailer covers the uncompressed input: its CRC-32, then its length. The cast keeps the
  // length modulo 2^32, as the gzip format defines that field.
  PutLE32(out.data() + end, static_cast<uint32_t>(crc32_z(0, orgData.data(), orgData.size())));
  PutLE32(out.data() + end + 4, static_cast<uint32_t>(orgData.size()));
  out.resize(end + 8);
  return out;
}

std::vector<uint8_t> GameCompress::DeCompressFromStream(std::istream& zipStream) {
  return InflateStream(zipStream, [](const DataError& e) { throw e; });
}

bool GameCompress::IsCompressed(std::span<const uint8_t> data) {
  // The fourth byte holds the gzip flags, so a member with flags set, such as one storing a file
  // name, is not recognised and DeCompress returns it unchanged.
  return data.size() >= 4 && data[0] == 0x1F && data[1] == 0x8B && data[2] == 0x08 && data[3] == 0x00;
}

std::vector<uint8_t> GameCompress::DeCompress(std::vector<uint8_t> zipData) {
  if (!IsCompressed(zipData)) return zipData;
  return InflateAll(zipData);
}

std::string GameCompress::DeCompressToString(std::vector<uint8_t> zipData) {
  return velqo::Utf8Sanitize(DeCompress(std::move(zipData)));
}

std::vector<std::string> GameCompress::MultiDeCompress(std::span<const uint8_t> bytes,
                                                       const std::vector<bool>& isCompressed) {
  std::vector<std::string> texts;
  const int64_t total = static_cast<int64_t>(bytes.size());
  int64_t sum = 0;  // the record lengths so far, without their length fields
  size_t pos = 0;
  try {
    for (bool compressed : isCompressed) {
      // pos never passes the end, because each record is clipped below, so this unsigned
      // subtraction cannot wrap.
      if (bytes.size() - pos < 4) throw DataError("Unable to read beyond the end of the stream.");
      int32_t len = static_cast<int32_t>(static_cast<uint32_t>(bytes[pos]) | bytes[pos + 1] << 8 |
                                         bytes[pos + 2] << 16 | static_cast<uint32_t>(bytes[pos + 3]) << 24);
      pos += 4;
      if (len < 0) throw DataError("Non-negative number required.");
      sum += len;
      // Lengths that add up to more than the whole input end the reading quietly, without the
      // warning that a thrown fault logs.
      if (sum > total) break;
      // The sum leaves out the length fields, so a record can pass that check and still reach past
      // the end. With 10 bytes and a length of 8, only 6 bytes remain and 6 are taken.
      size_t take = std::min<size_t>(static_cast<size_t>(len), bytes.size() - pos);
      std::span<const uint8_t> record = bytes.subspan(pos, take);
      pos += take;
      if (compressed)
        texts.push_back(DeCompressToString(std::vector<uint8_t>(record.begin(), record.end())));
      else
        texts.push_back(velqo::Utf8Sanitize(record));
    }
  } catch (const std::exception& e) {
    VQDebug::LogWarning(std::string("Exception [") + e.what() + "] []", "VQDebug");
  }
  return texts;
}

std::string GameCompress::ReadZipContent(const std::string& zipPath, const std::string& fileName) {
  int err = 0;
  std::unique_ptr<zip_t, ZipCloser> za(zip_open(zipPath.c_str(), ZIP_RDONLY, &err));
  if (!za) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    // With no archive handle, the message has to be built from the error code. It is copied before
    // zip_error_fini, which may free the text.
    std::string msg = std::string("cannot open zip archive ") + zipPath + ": " + zip_error_strerror(&ze);
    zip_error_fini(&ze);
    throw DataError(msg);
  }
  zip_int64_t count = zip_get_num_entries(za.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* full = zip_get_name(za.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (!full) continue;
    std::string_view name(full);
    // Only the part after the last slash is compared: "cfg/list.txt" is found by "list", but not
    // by "cfg".
    if (size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name.find(fileName) == std::string_view::npos) continue;
    // Declared inside the loop, so the entry is closed before the archive that it belongs to.
    std::unique_ptr<zip_file_t, ZipFileCloser> f(zip_fopen_index(za.get(), static_cast<zip_uint64_t>(i), 0));
    if (!f) throw DataError(std::string("cannot read zip entry ") + full + ": " + zip_strerror(za.get()));
    std::string bytes;
    char piece[16384];
    for (;;) {
      zip_int64_t n = zip_fread(f.get(), piece, sizeof piece);
      if (n < 0)
        throw DataError(std::string("cannot read zip entry ") + full + ": " + zip_file_strerror(f.get()));
      if (n == 0) break;
      bytes.append(piece, static_cast<size_t>(n));
    }
    return velqo::DecodeTextWithBom(bytes);
  }
  return "";
}

// ---- CompressExtension ----

namespace {

// One gzip encoder per thread, reset before each use: starting zlib's encoder (a quarter megabyte
// of state, mapped and zeroed afresh) costs several times what deflating a request payload does.
// A reset encoder writes the same bytes as a new one.
struct ThreadGzipEncoder {
  z_stream s{};
  bool ready = false;
  ~ThreadGzipEncoder() {
    if (ready) deflateEnd(&s);
  }
  z_stream& Fresh() {
    // An encoder that cannot be reset is torn down and built anew. If that fails too, ready stays
    // false and the next call tries again. The returned stream is the thread's only one, so two
    // uses on a thread must not overlap.
    if (ready && deflateReset(&s) != Z_OK) {
      deflateEnd(&s);
      ready = false;
    }
    if (!ready) {
      s = z_stream{};
      // Here zlib writes the gzip header and trailer itself, so Compress below starts at offset 0
      // and adds nothing.
      if (deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw GameCompress::DataError("cannot start the gzip encoder");
      ready = true;
    }
    return s;
  }
};
thread_local ThreadGzipEncoder t_gzipEncoder;

}  // namespace

std::vector<uint8_t> CompressExtension::Compress(std::span<const uint8_t> input) {
  z_stream& s = t_gzipEncoder.Fresh();
  std::vector<uint8_t> out(deflateBound(&s, static_cast<uLong>(input.size())));
  out.resize(DeflateInto(s, input, out, 0));
  return out;
}

namespace {
// Returns instead of throwing, so the callers go on to Take and keep the partial output.
void LogDecompressFault(const std::exception& e) { VQDebug::LogError(e.what(), true, "Decompress failed"); }
}  // namespace

std::vector<uint8_t> CompressExtension::DeCompress(std::istream& zipStream) {
  return InflateStream(zipStream, LogDecompressFault);
}

std::vector<uint8_t> CompressExtension::DeCompress(std::span<const uint8_t> zipData) {
  GzipInflater z(SizeHint(zipData));
  try {
    z.Feed(zipData.data(), zipData.size());
    z.Finish();
  } catch (const DataError& e) {
    LogDecompressFault(e);
  }
  return z.Take();
}
