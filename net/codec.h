#pragma once
// The game-server frame: message types, the message objects of the transport layer and GameCodec,
// which turns a request into frame bytes and frame bytes into a reply. Little-endian throughout.
//
// Request frame: L (4) = 32 + n + m, message id, type, command id, n, payload, user id, m, token
// (UTF-8), time stamp (8). Reply frame: L (4) = 20 + n [+ 8], message id, type, error code,
// command id, n, payload [, server time stamp (8)].
#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Assets::Transport::Interface {

enum class MessageType : int32_t {
  Ping = 0,
  Pong = 1,
  Request = 2,
  Response = 3,
  Broadcast = 4,
  RequestZip = 5,
  ResponseZip = 6,
  BroadcastZip = 7,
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
  // Null when the message has no payload at all (which a request cannot be encoded with).
  virtual const std::vector<uint8_t>* Data() const = 0;
  virtual int64_t TimeStamp() const = 0;
  virtual void SetTimeStamp(int64_t ms) = 0;
};

class IRequest : public IMessage {
 public:
  virtual int32_t UserId() const = 0;
  virtual void SetUserId(int32_t id) = 0;
  // Null when no token is set.
  virtual const std::string* Token() const = 0;
  virtual void SetToken(std::optional<std::string> token) = 0;
};

class IResponse : public IMessage {
 public:
  virtual int32_t ErrorCode() const = 0;
  virtual int64_t ResponeTime() const = 0;
  virtual void SetResponeTime(int64_t ms) = 0;
};

class IClientCodec {
 public:
  virtual ~IClientCodec() = default;
  virtual std::vector<uint8_t> EncodeRequest(const IRequest& request) = 0;
  // Null while the bytes do not hold a whole frame; throws CodecError for a malformed one.
  virtual std::shared_ptr<IResponse> DecodeResponse(std::span<const uint8_t> buffer) = 0;
};

}  // namespace Assets::Transport::Interface

namespace Assets::Transport {

using Interface::MessageType;

// Every fault of encoding or decoding a frame.
class CodecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Milliseconds since 1970-01-01 UTC (the system clock: requests are made on any thread).
int64_t NowMilliseconds();

class BaseRequest : public Interface::IRequest {
 public:
  int32_t MessageId() const override { return messageId_; }
  void SetMessageId(int32_t id) override { messageId_ = id; }
  int32_t CommandId() const override { return commandId_; }
  const std::vector<uint8_t>* Data() const override { return data_ ? &*data_ : nullptr; }
  int64_t TimeStamp() const override { return timeStamp_; }
  void SetTimeStamp(int64_t ms) override { timeStamp_ = ms; }
  int32_t UserId() const override { return userId_; }
  void SetUserId(int32_t id) override { userId_ = id; }
  const std::string* Token() const override { return token_ ? &*token_ : nullptr; }
  void SetToken(std::optional<std::string> token) override { token_ = std::move(token); }

 protected:
  BaseRequest(int32_t messageId, int32_t commandId, std::optional<std::vector<uint8_t>> data)
      : commandId_(commandId), data_(std::move(data)), messageId_(messageId) {}

  int32_t commandId_;
  std::optional<std::vector<uint8_t>> data_;
  int32_t messageId_;
  int32_t userId_ = 0;
  std::optional<std::string> token_ = std::string();
  int64_t timeStamp_ = NowMilliseconds();
};

class Ping : public BaseRequest {
 public:
  explicit Ping(int32_t messageId = 0) : BaseRequest(messageId, 0, std::vector<uint8_t>()) {}
  Interface::MessageType messageType() const override { return MessageType::Ping; }
};

class Request : public BaseRequest {
 public:
  Request(int32_t messageId, int32_t commandId, std::optional<std::vector<uint8_t>> data)
      : BaseRequest(messageId, commandId, std::move(data)) {}
  Interface::MessageType messageType() const override { return MessageType::Request; }
};

// Payloads over kZipThreshold bytes travel gzipped; the type is RequestZip either way.
class RequestZip : public BaseRequest {
 public:
  static constexpr size_t kZipThreshold = 1024;
  RequestZip(int32_t messageId, int32_t commandId, std::optional<std::vector<uint8_t>> data);
  Interface::MessageType messageType() const override { return MessageType::RequestZip; }
};

class BaseResponse : public Interface::IResponse {
 public:
  int32_t MessageId() const override { return messageId_; }
  void SetMessageId(int32_t id) override { messageId_ = id; }
  int32_t CommandId() const override { return commandId_; }
  const std::vector<uint8_t>* Data() const override { return &data_; }
  int64_t TimeStamp() const override { return timeStamp_; }
  void SetTimeStamp(int64_t ms) override { timeStamp_ = ms; }
  int32_t ErrorCode() const override { return errorCode_; }
  int64_t ResponeTime() const override { return responeTime_; }
  void SetResponeTime(int64_t ms) override { responeTime_ = ms; }
  // The payload, moved out (the reply is spent afterwards).
  std::vector<uint8_t> TakeData() { return std::move(data_); }

 protected:
  BaseResponse(int32_t messageId, int32_t commandId, int32_t errorCode, std::vector<uint8_t> data)
      : commandId_(commandId), data_(std::move(data)), errorCode_(errorCode), messageId_(messageId) {}

  int32_t commandId_;
  std::vector<uint8_t> data_;
  int32_t errorCode_;
  int32_t messageId_;
  int64_t responeTime_ = 0;
  int64_t timeStamp_ = 0;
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

// Gunzips a payload that starts with 1F 8B 08 00 (throws CodecError when that fails).
class ResponseZip : public Response {
 public:
  ResponseZip(int32_t messageId, int32_t commandId, int32_t errorCode, std::vector<uint8_t> data);
  Interface::MessageType messageType() const override { return MessageType::ResponseZip; }
};

// Message id and error code always 0.
class Broadcast : public BaseResponse {
 public:
  Broadcast(int32_t commandId, std::vector<uint8_t> data) : BaseResponse(0, commandId, 0, std::move(data)) {}
  Interface::MessageType messageType() const override { return MessageType::Broadcast; }
};

class BroadcastZip : public Broadcast {
 public:
  BroadcastZip(int32_t commandId, std::vector<uint8_t> data);
  Interface::MessageType messageType() const override { return MessageType::BroadcastZip; }
};

// Text encodings of the field writer.
enum class Coding { UTF8, ASCII, Unicode /* UTF-16 little-endian */ };

// The fixed part of a reply frame, checked: L within [20, MaxLength], n within [0, L - 20].
struct ReplyHeader {
  static constexpr int32_t MaxLength = 0x40000;  // largest accepted reply length prefix
  int32_t length;                                // L
  int32_t messageId;
  int32_t type;
  int32_t errorCode;
  int32_t commandId;
  int32_t payloadLength;  // n; the payload starts at offset 24
  // Null while the bytes hold no whole frame; CodecError "Bad protocol" for an L out of range and
  // "Bad payload length: n" for a bad n, before anything is copied.
  static std::optional<ReplyHeader> Read(std::span<const uint8_t> bytes);
};

// The field writer: wire bytes of single values. Shared by both session layers' request writers.
class FieldWriter {
 public:
  static std::vector<uint8_t> GetBytes(uint8_t value, Coding coding = Coding::UTF8);
  static std::vector<uint8_t> GetBytes(int32_t value, Coding coding = Coding::UTF8);
  static std::vector<uint8_t> GetBytes(bool value, Coding coding = Coding::UTF8);
  static std::vector<uint8_t> GetBytes(float value, Coding coding = Coding::UTF8);
  static std::vector<uint8_t> GetBytes(double value, Coding coding = Coding::UTF8);
  static std::vector<uint8_t> GetBytes(int64_t value, Coding coding = Coding::UTF8);
  static std::vector<uint8_t> GetBytes(const std::vector<uint8_t>& value, Coding coding = Coding::UTF8);
  static std::vector<uint8_t> GetBytes(std::string_view value, Coding coding = Coding::UTF8);
  static std::vector<uint8_t> GetBytes(const char* value, Coding coding = Coding::UTF8) {
    return GetBytes(std::string_view(value), coding);
  }
  static std::vector<uint8_t> GetBytes(const std::string& value, Coding coding = Coding::UTF8) {
    return GetBytes(std::string_view(value), coding);
  }
  template <class E>
  requires std::is_enum_v<E>
  static std::vector<uint8_t> GetBytes(E value, Coding coding = Coding::UTF8) {
    return GetBytes(static_cast<int32_t>(value), coding);
  }
  // A value of a type known only at run time: one of the kinds above, else CodecError
  // "Unsupported type of value. {type} - {value}".
  static std::vector<uint8_t> GetBytes(const std::any& value, Coding coding = Coding::UTF8);

  static std::vector<uint8_t> GetBytesWithLength(const std::vector<uint8_t>& bytes);
  static std::vector<uint8_t> GetStringBytes(std::string_view text, Coding coding = Coding::UTF8);
  // Appends the field bytes of the value; text is written as UTF-8 whatever the coding.
  template <class V>
  static void Write(std::vector<uint8_t>& stream, const V& value, Coding coding = Coding::UTF8) {
    (void)coding;
    std::vector<uint8_t> bytes;
    if constexpr (std::is_convertible_v<const V&, std::string_view>)
      bytes = GetBytes(std::string_view(value), Coding::UTF8);
    else
      bytes = GetBytes(value, coding);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
  }
};

// Stateless: one instance may serve several threads.
class GameCodec : public Interface::IClientCodec, public FieldWriter {
 public:
  static constexpr int32_t MaxLength = ReplyHeader::MaxLength;

  // The whole frame in one allocation. Throws CodecError when Data is missing, or when the token
  // is missing while the user id is above 0.
  std::vector<uint8_t> EncodeRequest(const Interface::IRequest& request) override;
  std::shared_ptr<Interface::IResponse> DecodeResponse(std::span<const uint8_t> buffer) override;
};

}  // namespace Assets::Transport
