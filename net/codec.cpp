/*
 * Turns request objects into frames, frames into reply objects, and single values into field
 * bytes. Integers pass through Put and Get, which fix the byte order whatever the host. On the way
 * in, ReplyHeader::Read checks the sizes first, and DecodeResponse then copies the payload and
 * picks the reply class by type; the zip classes unpack in their constructors, so readers of
 * Data() get the unpacked bytes. Reply objects live in blocks recycled per thread. Faults found in
 * a frame or value are thrown as CodecError.
 */
#include "net/codec.h"

#include <cxxabi.h>

#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <typeinfo>

#include "core/game_compress.h"

namespace Assets::Transport {

namespace Interface {

const char* MessageTypeName(int32_t type) {
  // The position in the table is the enum value, so the order must follow MessageType and the
  // bound 8 must grow with it.
  static const char* const names[] = {"Ping",      "Pong",       "Request",     "Response",
                                      "Broadcast", "RequestZip", "ResponseZip", "BroadcastZip"};
  return type >= 0 && type < 8 ? names[type] : nullptr;
}

}  // namespace Interface

namespace {

template <class U>
U ByteSwap(U u) {
  U r = 0;
  // Takes bytes from the lowest up and pushes each in from the right: 0x11223344 becomes
  // 0x44332211.
  for (size_t i = 0; i < sizeof(U); ++i) r = static_cast<U>(r << 8 | ((u >> (8 * i)) & 0xFF));
  return r;
}

// Little-endian stores and loads on any host.
template <class T>
void Put(uint8_t* p, T v) {
  using U = std::make_unsigned_t<T>;
  U u = static_cast<U>(v);
  if constexpr (std::endian::native != std::endian::little) u = ByteSwap(u);
  // Frame fields follow payloads of any length, so p may be unaligned; memcpy allows that where a
  // cast pointer would not.
  std::memcpy(p, &u, sizeof u);
}

template <class T>
T Get(const uint8_t* p) {
  using U = std::make_unsigned_t<T>;
  U u;
  std::memcpy(&u, p, sizeof u);
  if constexpr (std::endian::native != std::endian::little) u = ByteSwap(u);
  return static_cast<T>(u);
}

template <class T>
std::vector<uint8_t> Le(T v) {
  std::vector<uint8_t> out(sizeof(T));
  Put(out.data(), v);
  return out;
}

// Rethrows decompression failures as CodecError, so callers of the decoder have one exception type
// to handle.
std::vector<uint8_t> Gunzip(std::vector<uint8_t> data) {
  try {
    return GameCompress::DeCompress(std::move(data));
  } catch (const std::exception& e) {
    throw CodecError(std::string("Bad compressed payload: ") + e.what());
  }
}

// Code points of UTF-8 text; invalid sequences give U+FFFD.
template <class F>
void ForEachCodePoint(std::string_view s, F&& f) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<uint8_t>(s[i]);
    uint32_t cp = 0xFFFD;
    // The lead byte's top bits give the sequence length; 0 marks a byte that cannot start one,
    // such as a stray continuation byte.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
      f(0xFFFDu);
      // Only one byte is skipped after a fault, so the valid text behind it is still found: E2 28
      // gives U+FFFD and then "(".
      ++i;
      continue;
    }
    // The mask drops the length bits of the lead byte. For E2 82 AC, len is 3 and the mask 0x0F,
    // leaving 2; the next two bytes add 6 bits each, giving 0x82 and then 0x20AC.
    cp = len == 1 ? c : c & (0x7F >> len);
    bool ok = true;
    for (size_t k = 1; k < len; ++k) {
      auto cc = static_cast<uint8_t>(s[i + k]);
      if ((cc >> 6) != 2) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok) {
      f(0xFFFDu);
      ++i;
      continue;
    }
    f(cp);
    i += len;
  }
}

std::vector<uint8_t> Encode(std::string_view text, Coding coding) {
  std::vector<uint8_t> out;
  switch (coding) {
    case Coding::UTF8:
      // UTF-8 is copied unchecked; invalid bytes are replaced only in the other two codings.
      out.assign(text.begin(), text.end());
      break;
    case Coding::ASCII:
      // One "?" stands for a whole code point, not for each of its bytes.
      ForEachCodePoint(text, [&](uint32_t cp) { out.push_back(cp < 0x80 ? static_cast<uint8_t>(cp) : '?'); });
      break;
    case Coding::Unicode:
      ForEachCodePoint(text, [&](uint32_t cp) {
        auto unit = [&](uint32_t u) {
          out.push_back(static_cast<uint8_t>(u));
          out.push_back(static_cast<uint8_t>(u >> 8));
        };
        if (cp >= 0x10000) {
          // Code points above 0xFFFF need a surrogate pair. U+1F600 leaves 0xF600, which splits
          // into D83D and DE00, written as 3D D8 00 DE.
          cp -= 0x10000;
          unit(0xD800 + (cp >> 10));
          unit(0xDC00 + (cp & 0x3FF));
        } else {
          unit(cp);
        }
      });
      break;
  }
  return out;
}

std::string TypeName(const std::type_info& t) {
  int status = 0;
  char* name = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
  std::string s = status == 0 && name ? name : t.name();
  // __cxa_demangle returns a malloc'd string that the caller must free; on failure it is null,
  // which free accepts.
  std::free(name);
  return s;
}

}  // namespace

int64_t NowMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

RequestZip::RequestZip(int32_t messageId, int32_t commandId, std::optional<std::vector<uint8_t>> data)
    : BaseRequest(messageId, commandId, std::move(data)) {
  // Tests the member because the parameter has been moved from. Exactly 1024 bytes stay plain, and
  // a missing payload stays missing for EncodeRequest to reject.
  if (data_ && data_->size() > kZipThreshold) data_ = CompressExtension::Compress(*data_);
}

ResponseZip::ResponseZip(int32_t messageId, int32_t commandId, int32_t errorCode, std::vector<uint8_t> data)
    : Response(messageId, commandId, errorCode, Gunzip(std::move(data))) {}

BroadcastZip::BroadcastZip(int32_t commandId, std::vector<uint8_t> data)
    : Broadcast(commandId, Gunzip(std::move(data))) {}

std::vector<uint8_t> GameCodec::EncodeRequest(const Interface::IRequest& request) {
  const std::vector<uint8_t>* data = request.Data();
  if (!data) throw CodecError("Request data is missing");
  const std::string* token = request.Token();
  // A missing token differs from an empty one: requests start with an empty token, which passes.
  // Without a user id a missing token is written as length 0.
  if (!token && request.UserId() > 0) throw CodecError("Request token is missing");
  const size_t n = data->size();
  const size_t m = token ? token->size() : 0;
  // The margin of 64 covers the 36 fixed bytes, so the lengths below fit in int32_t. The first
  // test also keeps the subtraction in the second from wrapping.
  if (n > static_cast<size_t>(std::numeric_limits<int32_t>::max()) - 64 ||
      m > static_cast<size_t>(std::numeric_limits<int32_t>::max()) - 64 - n)
    throw CodecError("Request too large");
  // 36 is the 4-byte prefix plus the 32 other fixed bytes, and L does not count itself. With n =
  // 10 and m = 5 the frame has 51 bytes and L is 47.
  std::vector<uint8_t> out(36 + n + m);
  uint8_t* p = out.data();
  Put<int32_t>(p, static_cast<int32_t>(32 + n + m));
  Put<int32_t>(p + 4, request.MessageId());
  Put<int32_t>(p + 8, static_cast<int32_t>(request.messageType()));
  Put<int32_t>(p + 12, request.CommandId());
  Put<int32_t>(p + 16, static_cast<int32_t>(n));
  if (n) std::memcpy(p + 20, data->data(), n);
  // From here offsets count from the payload's end. In the same example the user id is at 30, m at
  // 34, the token at 38 and the time stamp at 43, ending at 51.
  p += 20 + n;
  Put<int32_t>(p, request.UserId());
  Put<int32_t>(p + 4, static_cast<int32_t>(m));
  if (m) std::memcpy(p + 8, token->data(), m);
  Put<int64_t>(p + 8 + m, request.TimeStamp());
  return out;
}

namespace {

// A reply is made and dropped once per received frame: its block (object and count together)
// comes from a small cache of the thread that drops it, in place of the heap. The cache itself is
// trivially destructible, so a reply dropped late in a thread's exit still finds it.
struct BlockCache {
  static constexpr size_t kBlock = 128;
  static constexpr int kKept = 16;
  void* blocks[kKept];
  int count;
  bool closed;
};
// Constant initialisation leaves the cache empty and open in each thread, with no constructor to
// run first.
constinit thread_local BlockCache t_blocks{};

struct BlockCacheCloser {
  ~BlockCacheCloser() {
    // Set before the blocks are freed, so that a reply dropped later in the thread's exit goes to
    // the heap and not into a cache nobody will empty again.
    t_blocks.closed = true;
    while (t_blocks.count > 0) ::operator delete(t_blocks.blocks[--t_blocks.count]);
  }
};

void* TakeBlock(size_t n) {
  if (n > BlockCache::kBlock) return ::operator new(n);
  if (t_blocks.count > 0) return t_blocks.blocks[--t_blocks.count];
  // Small requests are rounded up to the full block size, so a kept block fits whatever small
  // request comes next.
  return ::operator new(BlockCache::kBlock);
}

// n must be the size given to TakeBlock, since it alone tells whether the block has the standard
// size. A block may come from another thread; it joins the cache of the thread that drops it, so
// no lock is needed. When 16 are kept, further ones go back to the heap.
void GiveBlock(void* p, size_t n) {
  if (n <= BlockCache::kBlock && !t_blocks.closed && t_blocks.count < BlockCache::kKept) {
    // Constructed when the thread first keeps a block, which also registers its destructor for
    // thread exit.
    thread_local BlockCacheCloser closer;  // frees the kept blocks at thread exit
    t_blocks.blocks[t_blocks.count++] = p;
    return;
  }
  ::operator delete(p);
}

// Has no state, so all instances are equal and one may free what another allocated. Blocks have
// plain operator new's alignment, so T must not need more.
template <class T>
struct ReplyAllocator {
  using value_type = T;
  ReplyAllocator() = default;
  template <class U>
  ReplyAllocator(const ReplyAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(TakeBlock(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { GiveBlock(p, n * sizeof(T)); }
  friend bool operator==(const ReplyAllocator&, const ReplyAllocator&) { return true; }
};

template <class T, class... A>
std::shared_ptr<T> MakeReply(A&&... args) {
  return std::allocate_shared<T>(ReplyAllocator<T>(), std::forward<A>(args)...);
}

}  // namespace

std::optional<ReplyHeader> ReplyHeader::Read(std::span<const uint8_t> bytes) {
  if (bytes.size() < 4) return std::nullopt;
  const uint8_t* p = bytes.data();
  ReplyHeader h;
  h.length = Get<int32_t>(p);
  // Checked as soon as 4 bytes are there, so a bad prefix fails at once and the caller does not
  // wait for bytes that may never come. It also makes the cast to size_t below valid.
  if (h.length < 20 || h.length > MaxLength) throw CodecError("Bad protocol");
  // L leaves out its own 4 bytes: the smallest reply, L = 20, needs 24. Bytes past the frame are
  // ignored.
  if (bytes.size() < static_cast<size_t>(h.length) + 4) return std::nullopt;
  h.messageId = Get<int32_t>(p + 4);
  h.type = Get<int32_t>(p + 8);
  h.errorCode = Get<int32_t>(p + 12);
  h.commandId = Get<int32_t>(p + 16);
  h.payloadLength = Get<int32_t>(p + 20);
  if (h.payloadLength < 0 || h.payloadLength > h.length - 20)
    throw CodecError("Bad payload length: " + std::to_string(h.payloadLength));
  return h;
}

std::shared_ptr<Interface::IResponse> GameCodec::DecodeResponse(std::span<const uint8_t> buffer) {
  const std::optional<ReplyHeader> h = ReplyHeader::Read(buffer);
  if (!h) return nullptr;
  const uint8_t* p = buffer.data();
  const int32_t L = h->length, messageId = h->messageId, type = h->type, errorCode = h->errorCode,
                commandId = h->commandId, n = h->payloadLength;
  int64_t timeStamp = 0;
  // What follows the payload decides the time stamp: nothing leaves it 0, 1 to 7 bytes are an
  // error, and 8 or more are read from their start. With L = 38 and n = 10, 8 bytes remain and the
  // stamp is at offset 34.
  if (20 + n < L) {
    if (L - 20 - n < 8) throw CodecError("Bad time stamp: " + std::to_string(L - 20 - n) + " bytes");
    timeStamp = Get<int64_t>(p + 24 + n);
  }
  const char* name = Interface::MessageTypeName(type);
  // Copies the bytes, so the reply does not depend on the caller's buffer. A Pong never calls it
  // and drops any payload.
  auto payload = [&] { return std::vector<uint8_t>(p + 24, p + 24 + n); };
  std::shared_ptr<BaseResponse> reply;
  switch (static_cast<MessageType>(type)) {
    case MessageType::Pong:
      reply = MakeReply<Pong>(messageId, errorCode);
      break;
    case MessageType::Response:
      reply = MakeReply<Response>(messageId, commandId, errorCode, payload());
      break;
    case MessageType::Broadcast:
      // The frame's message id and error code are dropped for broadcasts.
      reply = MakeReply<Broadcast>(commandId, payload());
      break;
    case MessageType::ResponseZip:
      reply = MakeReply<ResponseZip>(messageId, commandId, errorCode, payload());
      break;
    case MessageType::BroadcastZip:
      reply = MakeReply<BroadcastZip>(commandId, payload());
      break;
    default:
      // Ping, Request and RequestZip also end here, reported by name; a value such as 9 is
      // reported as its number.
      throw CodecError(std::string("Bad message type: ") + (name ? name : std::to_string(type)));
  }
  reply->SetTimeStamp(timeStamp);
  return reply;
}

std::vector<uint8_t> FieldWriter::GetBytes(uint8_t value, Coding) { return {value}; }
std::vector<uint8_t> FieldWriter::GetBytes(int32_t value, Coding) { return Le(value); }
std::vector<uint8_t> FieldWriter::GetBytes(bool value, Coding) {
  return {static_cast<uint8_t>(value ? 1 : 0)};
}
std::vector<uint8_t> FieldWriter::GetBytes(float value, Coding) {
  uint32_t bits;
  // Copies the bit pattern, so the value travels as its raw bits in little-endian order.
  std::memcpy(&bits, &value, 4);
  return Le(bits);
}
std::vector<uint8_t> FieldWriter::GetBytes(double value, Coding) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  return Le(bits);
}
std::vector<uint8_t> FieldWriter::GetBytes(int64_t value, Coding) { return Le(value); }
std::vector<uint8_t> FieldWriter::GetBytes(const std::vector<uint8_t>& value, Coding) {
  // Byte arrays and text carry a length prefix; the numeric overloads do not, as their width is
  // fixed.
  return GetBytesWithLength(value);
}
std::vector<uint8_t> FieldWriter::GetBytes(std::string_view value, Coding coding) {
  return GetStringBytes(value, coding);
}

std::vector<uint8_t> FieldWriter::GetBytes(const std::any& value, Coding coding) {
  // The stored type must match exactly. An int16_t is not widened but rejected, and so is an enum
  // other than MessageType, although the template overload takes any enum passed directly.
  const std::type_info& t = value.type();
  if (t == typeid(uint8_t)) return GetBytes(std::any_cast<uint8_t>(value), coding);
  if (t == typeid(int32_t)) return GetBytes(std::any_cast<int32_t>(value), coding);
  if (t == typeid(bool)) return GetBytes(std::any_cast<bool>(value), coding);
  if (t == typeid(float)) return GetBytes(std::any_cast<float>(value), coding);
  if (t == typeid(double)) return GetBytes(std::any_cast<double>(value), coding);
  if (t == typeid(int64_t)) return GetBytes(std::any_cast<int64_t>(value), coding);
  if (t == typeid(std::vector<uint8_t>))
    return GetBytes(std::any_cast<const std::vector<uint8_t>&>(value), coding);
  if (t == typeid(std::string)) return GetBytes(std::any_cast<const std::string&>(value), coding);
  if (t == typeid(const char*)) return GetBytes(std::any_cast<const char*>(value), coding);
  if (t == typeid(MessageType)) return GetBytes(std::any_cast<MessageType>(value), coding);
  // The value as text where the type has one, else its type name (as an object without one).
  std::string text;
  if (t == typeid(int16_t))
    text = std::to_string(std::any_cast<int16_t>(value));
  else if (t == typeid(uint16_t))
    text = std::to_string(std::any_cast<uint16_t>(value));
  else if (t == typeid(uint32_t))
    text = std::to_string(std::any_cast<uint32_t>(value));
  else if (t == typeid(uint64_t))
    text = std::to_string(std::any_cast<uint64_t>(value));
  else if (t == typeid(int8_t))
    text = std::to_string(std::any_cast<int8_t>(value));
  else if (t == typeid(char))
    text = std::string(1, std::any_cast<char>(value));
  else
    text = value.has_value() ? TypeName(t) : "";
  // An empty any has no type to name and is reported as "null" with no text.
  throw CodecError("Unsupported type of value. " + (value.has_value() ? TypeName(t) : std::string("null")) +
                   " - " + text);
}

std::vector<uint8_t> FieldWriter::GetBytesWithLength(const std::vector<uint8_t>& bytes) {
  // Three bytes 01 02 03 become 03 00 00 00 01 02 03.
  std::vector<uint8_t> out(4 + bytes.size());
  Put<int32_t>(out.data(), static_cast<int32_t>(bytes.size()));
  if (!bytes.empty()) std::memcpy(out.data() + 4, bytes.data(), bytes.size());
  return out;
}

std::vector<uint8_t> FieldWriter::GetStringBytes(std::string_view text, Coding coding) {
  // The prefix counts encoded bytes, not characters: "€" has length 3 in UTF8, 1 in ASCII (as "?")
  // and 2 in Unicode.
  return GetBytesWithLength(Encode(text, coding));
}

}  // namespace Assets::Transport
