// The older layer's reply reader on a byte stream: arbitrary bytes, cut into receives of sizes the
// fuzzer chooses (the first byte seeds them), go through ResponseProtocol::Parse as a connection
// feeds it. Only CodecError may leave it; every count consumed must be a whole frame of the view.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "net/network/protocol.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

int32_t I32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                              uint32_t(p[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  using namespace Assets::Network;
  uint32_t seed = data[0] | 1u;
  ++data;
  --size;
  ResponseProtocol protocol;
  std::vector<uint8_t> pending;
  size_t at = 0;
  while (at < size) {
    seed = seed * 1103515245u + 12345u;
    const size_t k = std::min(size - at, size_t(1 + (seed >> 16) % 64));
    pending.insert(pending.end(), data + at, data + at + k);
    at += k;
    for (;;) {
      int32_t consumed = -1;
      std::shared_ptr<Interface::IResponse> reply;
      try {
        reply = protocol.Parse(pending, consumed);
      } catch (const Assets::Transport::CodecError&) {
        return 0;  // the connection closes here
      }
      if (!reply) {
        Check(consumed == 0);
        Check(pending.size() < 4 || pending.size() < size_t(I32(pending.data())) + 4);
        break;
      }
      Check(consumed >= 24 && size_t(consumed) <= pending.size());
      Check(consumed == I32(pending.data()) + 4);
      const int32_t type = I32(&pending[8]);
      const bool broadcast = type == 4 || type == 7;
      Check(reply->MessageId() == (broadcast ? 0 : I32(&pending[4])));
      if (type == 3 || type == 4) {
        const int32_t n = I32(&pending[20]);
        Check(reply->Data().size() == size_t(n));
        if (n > 0) Check(std::memcmp(reply->Data().data(), &pending[24], size_t(n)) == 0);
      }
      pending.erase(pending.begin(), pending.begin() + consumed);
    }
  }
  return 0;
}
