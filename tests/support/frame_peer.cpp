/*
 * Takes request frames apart and builds reply frames, so tests can play the server's end of a
 * connection. Integers are little-endian, and the leading four-byte length does not count itself.
 * The parsers read through Reader, whose ok flag stays false after the first overrun, so they can
 * read several fields and check once; both also refuse leftover bytes. Gzip is undone when a
 * payload's first bytes show it, and applied when the reply spec asks for it.
 */
#include "support/frame_peer.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace velqo::test {

namespace {

struct Reader {
  std::span<const uint8_t> b;
  size_t at = 0;
  bool ok = true;
  // at never passes the end, so the subtraction cannot wrap. Bytes 01 02 00 00 read as 1 + 2 * 256
  // = 513.
  uint64_t Uint(size_t width) {
    if (b.size() - at < width) {
      ok = false;
      at = b.size();
      return 0;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v |= uint64_t(b[at + i]) << (8 * i);
    at += width;
    return v;
  }
  int32_t I32() { return static_cast<int32_t>(static_cast<uint32_t>(Uint(4))); }
  int64_t I64() { return static_cast<int64_t>(Uint(8)); }
  std::vector<uint8_t> Take(int32_t n) {
    // A negative length is refused before the cast, which would turn it into a huge size.
    if (n < 0 || b.size() - at < size_t(n)) {
      ok = false;
      return {};
    }
    std::vector<uint8_t> out(b.begin() + at, b.begin() + at + n);
    at += n;
    return out;
  }
};

void PutU(std::vector<uint8_t>& out, uint64_t v, size_t width) {
  for (size_t i = 0; i < width; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> Bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> RequestFrame::PlainPayload() const {
  return FramePeer::HasGzipMagic(payload) ? FramePeer::Gunzip(payload) : payload;
}

// Returns 0 while the prefix is incomplete, otherwise the whole frame's size: a prefix of 32 gives
// 36. It does not tell whether all those bytes have arrived.
size_t FramePeer::FrameLength(std::span<const uint8_t> bytes) {
  if (bytes.size() < 4) return 0;
  Reader r{bytes};
  return size_t(uint32_t(r.I32())) + 4;
}

std::optional<RequestFrame> FramePeer::ParseRequest(std::span<const uint8_t> bytes, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return std::nullopt;
  };
  Reader r{bytes};
  RequestFrame f;
  f.length = r.I32();
  if (!r.ok) return fail("short prefix");
  // 32 is the smallest body: six four-byte integers and the eight-byte time, with payload and
  // token empty.
  if (f.length < 32 || bytes.size() - 4 < size_t(f.length)) return fail("bad or partial length");
  // Cuts the view to this frame, so a bad inner length cannot reach into a following one.
  r.b = bytes.subspan(0, size_t(f.length) + 4);
  f.messageId = r.I32();
  f.type = r.I32();
  f.commandId = r.I32();
  f.payload = r.Take(r.I32());
  f.userId = r.I32();
  auto token = r.Take(r.I32());
  f.token.assign(token.begin(), token.end());
  f.timeStamp = r.I64();
  if (!r.ok) return fail("fields run past the frame");
  if (r.at != r.b.size()) return fail("bytes left in the frame");
  return f;
}

std::optional<RequestFrame> FramePeer::ParseOlderRequest(std::span<const uint8_t> bytes, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return std::nullopt;
  };
  Reader r{bytes};
  RequestFrame f;
  f.length = r.I32();
  if (!r.ok) return fail("short prefix");
  if (f.length < 16 || bytes.size() - 4 < size_t(f.length)) return fail("bad or partial length");
  r.b = bytes.subspan(0, size_t(f.length) + 4);
  f.messageId = r.I32();
  f.type = r.I32();
  f.commandId = r.I32();
  f.payload = r.Take(r.I32());
  if (!r.ok) return fail("fields run past the frame");
  // Bytes after the payload mean the authentication fields are there; a frame ending here is
  // complete without them.
  if (r.at != r.b.size()) {
    f.userId = r.I32();
    auto token = r.Take(r.I32());
    f.token.assign(token.begin(), token.end());
    if (!r.ok) return fail("fields run past the frame");
    if (f.userId <= 0 || f.token.empty()) return fail("authentication fields without a user or token");
  }
  if (r.at != r.b.size()) return fail("bytes left in the frame");
  return f;
}

std::vector<uint8_t> FramePeer::BuildReply(const ReplySpec& spec) {
  std::vector<uint8_t> payload = spec.gzip ? Gzip(spec.payload) : spec.payload;
  std::vector<uint8_t> out;
  // 20 is the five integers after the prefix. A 10-byte payload with a time gives 38, and 42 bytes
  // in all.
  const size_t body = 20 + payload.size() + (spec.timeStamp ? 8 : 0);
  out.reserve(body + 4);
  PutU(out, body, 4);
  PutU(out, uint32_t(spec.messageId), 4);
  PutU(out, uint32_t(spec.type), 4);
  PutU(out, uint32_t(spec.errorCode), 4);
  PutU(out, uint32_t(spec.commandId), 4);
  PutU(out, payload.size(), 4);
  out.insert(out.end(), payload.begin(), payload.end());
  if (spec.timeStamp) PutU(out, uint64_t(*spec.timeStamp), 8);
  return out;
}

bool FramePeer::HasGzipMagic(std::span<const uint8_t> d) {
  return d.size() >= 4 && d[0] == 0x1F && d[1] == 0x8B && d[2] == 0x08 && d[3] == 0x00;
}

std::vector<uint8_t> FramePeer::Gzip(std::span<const uint8_t> data) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // deflateBound gives the worst case, so one deflate call with Z_FINISH can end the stream.
  std::vector<uint8_t> out(deflateBound(&z, data.size()) + 32);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

std::vector<uint8_t> FramePeer::Gunzip(std::span<const uint8_t> data) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) throw std::runtime_error("inflateInit2");
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  std::vector<uint8_t> out;
  uint8_t buf[16384];
  int rc;
  // A full buffer can leave output pending with no input left, hence the second half of the loop
  // condition. Leaving the loop without Z_STREAM_END means the input stopped early.
  do {
    z.next_out = buf;
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&z);
      throw std::runtime_error("gunzip failed");
    }
    out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
  } while (rc != Z_STREAM_END && (z.avail_in > 0 || z.avail_out == 0));
  inflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("gunzip: truncated");
  return out;
}

}  // namespace velqo::test
