// Request frames: arbitrary bytes into the test kit's request reader (the game server of the
// tests reads what clients send), and requests built from the input encoded by GameCodec and read
// back by that reader, field for field.
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "net/codec.h"
#include "support/frame_peer.h"

namespace {

using namespace Assets::Transport;

void Check(bool ok) {
  if (!ok) std::abort();
}

int32_t I32(velqo::fuzz::Input& in) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(in.Byte()) << (8 * i);
  return static_cast<int32_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  if (auto f = velqo::test::FramePeer::ParseRequest({data, size}, &error)) {
    Check(f->length >= 32 && size_t(f->length) + 4 <= size);
  } else {
    Check(!error.empty());
  }

  velqo::fuzz::Input in(data, size);
  const uint8_t kind = in.Byte();
  const int32_t messageId = I32(in), commandId = I32(in), userId = I32(in);
  const std::string token(in.Piece(64));
  const auto rest = velqo::fuzz::Bytes(in.Rest());
  std::vector<uint8_t> payload(rest.begin(), rest.end());
  // Payloads past the zip threshold, made of the input repeated, reach the gzip path.
  if (kind & 4)
    while (!payload.empty() && payload.size() <= RequestZip::kZipThreshold)
      payload.insert(payload.end(), rest.begin(), rest.end());
  std::unique_ptr<BaseRequest> request;
  switch (kind % 3) {
    case 0:
      request = std::make_unique<Ping>(messageId);
      break;
    case 1:
      request = std::make_unique<Request>(messageId, commandId, payload);
      break;
    default:
      request = std::make_unique<RequestZip>(messageId, commandId, payload);
      break;
  }
  request->SetUserId(userId);
  request->SetToken(kind & 8 ? std::nullopt : std::optional<std::string>(token));
  std::vector<uint8_t> frame;
  try {
    frame = GameCodec().EncodeRequest(*request);
  } catch (const CodecError&) {
    Check(!request->Token() && userId > 0);
    return 0;
  }
  auto f = velqo::test::FramePeer::ParseRequest(frame, &error);
  Check(f.has_value());
  Check(size_t(f->length) + 4 == frame.size());
  Check(f->messageId == messageId && f->type == static_cast<int32_t>(request->messageType()));
  Check(f->commandId == request->CommandId() && f->userId == userId);
  Check(f->token == (request->Token() ? *request->Token() : std::string()));
  Check(f->timeStamp == request->TimeStamp());
  Check(f->payload == *request->Data());
  // A zipped payload reads back as it was (a short one travels plain, so only a gzipped one can
  // be told by its magic).
  if (kind % 3 == 2 && payload.size() > RequestZip::kZipThreshold) Check(f->PlainPayload() == payload);
  return 0;
}
