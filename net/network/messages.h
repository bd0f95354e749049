#pragma once
// The older session layer's message objects and error codes. Same frame layout as the transport
// layer's codec, but requests are type 5 (RequestV2), carry user id and token only when both are
// set, and no time stamp.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Assets::Network::Interface {

enum class MessageType : int32_t {
  Ping = 0,
  Pong = 1,
  Request = 2,
  Response = 3,
  Broadcast = 4,
  RequestV2 = 5,
  ResponseV2 = 6,
  BroadcastV2 = 7,
};

// The type's name, or null for a value without one.
const char* MessageTypeName(int32_t type);

class IMessage {
 public:
  virtual ~IMessage() = default;
  virtual int32_t MessageId() const = 0;
  virtual void SetMessageId(int32_t id) = 0;
  virtual Interface::MessageType messageType() const = 0;
  virtual int32_t CommandId() const = 0;
  virtual const std::vector<uint8_t>& Data() const = 0;
};

// Message id, try count and user id may be touched from IO threads (resends) while a script reads
// them, so they are atomic.
class IRequest : public IMessage {
 public:
  virtual int32_t MaxTryTimes() const = 0;
  virtual int32_t TryTimes() const = 0;
  virtual void SetTryTimes(int32_t n) = 0;
  virtual int32_t UserId() const = 0;
  virtual void SetUserId(int32_t id) = 0;
  // None when no token is set.
  virtual std::optional<std::string> Token() const = 0;
  virtual void SetToken(std::optional<std::string> token) = 0;
};

class IResponse : public IMessage {
 public:
  virtual int32_t ErrorCode() const = 0;
  virtual int64_t ResponeTime() const = 0;
  virtual void SetResponeTime(int64_t ms) = 0;
};

}  // namespace Assets::Network::Interface

namespace Assets::Network {

using Interface::MessageType;

// The layer's codes; server error codes of replies pass through beside them.
struct Constants {
  static constexpr int32_t ErrorCode_Sucessful = 0;
  static constexpr int32_t ErrorCode_01 = 1;
  static constexpr int32_t ErrorCode_02 = 2;
  static constexpr int32_t ErrorCode_03 = 3;
  static constexpr int32_t ErrorCode_04 = 4;
  static constexpr int32_t ErrorCode_05 = 5;
  static constexpr int32_t ErrorCode_10 = 10;
  static constexpr int32_t ErrorCode_11 = 11;
  static constexpr int32_t ErrorCode_12 = 12;
  static constexpr int32_t ErrorCode_13 = 13;
  static constexpr int32_t ErrorCode_14 = 14;
  static constexpr int32_t ErrorCode_20 = 20;
  static constexpr int32_t ErrorCode_30 = 30;
  static constexpr int32_t ErrorCode_100 = 100;
};

class BaseRequest : public Interface::IRequest {
 public:
  int32_t MessageId() const override { return messageId_.load(); }
  void SetMessageId(int32_t id) override { messageId_.store(id); }
  int32_t CommandId() const override { return commandId_; }
  const std::vector<uint8_t>& Data() const override { return data_; }
  int32_t MaxTryTimes() const override { return maxTryTimes_; }
  int32_t TryTimes() const override { return tryTimes_.load(); }
  void SetTryTimes(int32_t n) override { tryTimes_.store(n); }
  int32_t UserId() const override { return userId_.load(); }
  void SetUserId(int32_t id) override { userId_.store(id); }
  std::optional<std::string> Token() const override;
  void SetToken(std::optional<std::string> token) override;

 protected:
  BaseRequest(int32_t messageId, int32_t commandId, std::vector<uint8_t> data, int32_t maxTryTimes)
      : commandId_(commandId), data_(std::move(data)), messageId_(messageId), maxTryTimes_(maxTryTimes) {}

  int32_t commandId_;
  std::vector<uint8_t> data_;
  std::atomic<int32_t> messageId_;
  int32_t maxTryTimes_;
  std::atomic<int32_t> tryTimes_{0};
  std::atomic<int32_t> userId_{0};
  mutable std::mutex tokenMutex_;
  std::optional<std::string> token_;
};

class Ping : public BaseRequest {
 public:
  explicit Ping(int32_t messageId = 0, int32_t maxTryTimes = 0)
      : BaseRequest(messageId, 0, {}, maxTryTimes) {}
  Interface::MessageType messageType() const override { return MessageType::Ping; }
};

// Travels as RequestV2 (5), the payload unchanged.
class Request : public BaseRequest {
 public:
  Request(int32_t commandId, std::vector<uint8_t> data) : BaseRequest(0, commandId, std::move(data), 0) {}
  Request(int32_t messageId, int32_t commandId, std::vector<uint8_t> data, int32_t maxTryTimes = 0)
      : BaseRequest(messageId, commandId, std::move(data), maxTryTimes) {}
  Interface::MessageType messageType() const override { return MessageType::RequestV2; }
};

class BaseResponse : public Interface::IResponse {
 public:
  int32_t MessageId() const override { return messageId_; }
  void SetMessageId(int32_t id) override { messageId_ = id; }
  int32_t CommandId() const override { return commandId_; }
  const std::vector<uint8_t>& Data() const override { return data_; }
  int32_t ErrorCode() const override { return errorCode_; }
  int64_t ResponeTime() const override { return responeTime_.load(); }
  void SetResponeTime(int64_t ms) override { responeTime_.store(ms); }

 protected:
  BaseResponse(int32_t messageId, int32_t commandId, int32_t errorCode, std::vector<uint8_t> data)
      : messageId_(messageId), commandId_(commandId), errorCode_(errorCode), data_(std::move(data)) {}

  int32_t messageId_;
  int32_t commandId_;
  int32_t errorCode_;
  std::atomic<int64_t> responeTime_{0};
  std::vector<uint8_t> data_;
};

class Pong : public BaseResponse {
 public:
  Pong(int32_t messageId, int32_t errorCode) : BaseResponse(messageId, 0, errorCode, {}) {}
  Interface::MessageType messageType() const override { return MessageType::Pong; }
};

class Response : public BaseResponse {
 public:
  Response(int32_t messageId, int32_t commandId, int32_t errorCode, std::vector<uint8_t> data)
      : BaseResponse(messageId, commandId, errorCode, std::move(data)) {}
  Interface::MessageType messageType() const override { return MessageType::Response; }
};

// Gunzips a payload that starts with 1F 8B 08 00 (throws Transport::CodecError when that fails).
class ResponseV2 : public Response {
 public:
  ResponseV2(int32_t messageId, int32_t commandId, int32_t errorCode, std::vector<uint8_t> data);
  Interface::MessageType messageType() const override { return MessageType::ResponseV2; }
};

// Message id and error code always 0.
class Broadcast : public BaseResponse {
 public:
  Broadcast(int32_t commandId, std::vector<uint8_t> data) : BaseResponse(0, commandId, 0, std::move(data)) {}
  Interface::MessageType messageType() const override { return MessageType::Broadcast; }
};

// Gunzips like ResponseV2; its type still reads Broadcast (4).
class BroadcastV2 : public Broadcast {
 public:
  BroadcastV2(int32_t commandId, std::vector<uint8_t> data);
};

}  // namespace Assets::Network
