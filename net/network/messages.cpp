/*
 * Names message types, guards a request's token with a mutex and unpacks V2 payloads while the
 * message is being built.
 */
#include "net/network/messages.h"

#include "core/game_compress.h"
#include "net/codec.h"

namespace Assets::Network {

namespace Interface {

const char* MessageTypeName(int32_t type) {
  static const char* const names[] = {"Ping",      "Pong",      "Request",    "Response",
                                      "Broadcast", "RequestV2", "ResponseV2", "BroadcastV2"};
  // The table is indexed by the MessageType value, so both must keep the same order: 5 gives
  // RequestV2, 8 gives null.
  return type >= 0 && type < 8 ? names[type] : nullptr;
}

}  // namespace Interface

namespace {

std::vector<uint8_t> Gunzip(std::vector<uint8_t> data) {
  try {
    return GameCompress::DeCompress(std::move(data));
  } catch (const std::exception& e) {
    // Rethrown as CodecError so that a bad payload looks like any other malformed frame to the
    // caller of Parse.
    throw Transport::CodecError(std::string("Bad compressed payload: ") + e.what());
  }
}

}  // namespace

std::optional<std::string> BaseRequest::Token() const {
  std::lock_guard lock(tokenMutex_);
  // Returned as a copy, so a later SetToken cannot change it under the reader.
  return token_;
}

void BaseRequest::SetToken(std::optional<std::string> token) {
  std::lock_guard lock(tokenMutex_);
  token_ = std::move(token);
}

ResponseV2::ResponseV2(int32_t messageId, int32_t commandId, int32_t errorCode, std::vector<uint8_t> data)
    : Response(messageId, commandId, errorCode, Gunzip(std::move(data))) {}

BroadcastV2::BroadcastV2(int32_t commandId, std::vector<uint8_t> data)
    : Broadcast(commandId, Gunzip(std::move(data))) {}

}  // namespace Assets::Network
