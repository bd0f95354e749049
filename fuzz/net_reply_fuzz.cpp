// Game-server reply frames: arbitrary bytes into GameCodec::DecodeResponse. Only CodecError may
// leave it, and a decoded reply must agree with its bytes as an independent reader sees them.
#include <cstdlib>
#include <cstring>
#include <exception>

#include "fuzz/fuzz_support.h"
#include "net/codec.h"
#include "support/frame_peer.h"

namespace {

using namespace Assets::Transport;

uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckReply(const Interface::IResponse& r, std::span<const uint8_t> b) {
  const int32_t L = I32(b.data());
  Check(L >= 20 && L <= GameCodec::MaxLength && b.size() >= size_t(L) + 4);
  const int32_t type = I32(&b[8]), n = I32(&b[20]);
  Check(n >= 0 && n <= L - 20);
  Check(static_cast<int32_t>(r.messageType()) == type);
  const bool broadcast = type == 4 || type == 7;
  Check(r.MessageId() == (broadcast ? 0 : I32(&b[4])));
  Check(r.ErrorCode() == (broadcast ? 0 : I32(&b[12])));
  Check(r.CommandId() == (type == 1 ? 0 : I32(&b[16])));
  const std::span<const uint8_t> raw = b.subspan(24, size_t(n));
  std::vector<uint8_t> payload;
  if (type == 1) {
  } else if ((type == 6 || type == 7) && velqo::test::FramePeer::HasGzipMagic(raw)) {
    payload = velqo::test::FramePeer::Gunzip(raw);  // the codec already inflated it
  } else {
    payload.assign(raw.begin(), raw.end());
  }
  Check(r.Data() && *r.Data() == payload);
  int64_t stamp = 0;
  if (20 + n < L) std::memcpy(&stamp, &b[24 + size_t(n)], 8);
  Check(r.TimeStamp() == stamp);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GameCodec codec;
  const std::span<const uint8_t> bytes(data, size);
  std::shared_ptr<Interface::IResponse> reply;
  try {
    reply = codec.DecodeResponse(bytes);
  } catch (const CodecError&) {
    return 0;
  }
  if (!reply) {
    // Null only while the bytes hold no whole frame.
    Check(size < 4 || size < size_t(U32(data)) + 4);
    return 0;
  }
  CheckReply(*reply, bytes);
  // The same frame one byte short is partial.
  try {
    Check(codec.DecodeResponse(bytes.first(size_t(U32(data)) + 3)) == nullptr);
  } catch (const CodecError&) {
    std::abort();
  }
  return 0;
}
