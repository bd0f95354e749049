// Script bindings of the older layer's message objects. Requests are shared objects a script builds
// and hands to a session; payloads are Lua strings; types read as their numbers.
#include <memory>

#include "luabind/class_binding.h"
#include "luabind/registry.h"
#include "net/network/messages.h"

namespace {

using namespace Assets::Network;

// Scripts see the enum as a plain integer, so the same helper serves requests and responses alike.
template <class T>
int32_t TypeOf(T& m) {
  return static_cast<int32_t>(m.messageType());
}

// Shared by Ping and Request so both expose the same names. A property given one lambda is
// read-only to scripts: type, command, data and the try limit are fixed at construction, while id,
// try count, user and token can change later. The token setter takes an optional, which keeps "no
// token" distinct from an empty one.
template <class T>
void RequestMembers(luabind::ClassBuilder<T>& b) {
  b.Property(
       "MessageId", [](T& r) { return r.MessageId(); }, [](T& r, int32_t v) { r.SetMessageId(v); })
      .Property("MessageType", [](T& r) { return TypeOf(r); })
      .Property("CommandId", [](T& r) { return r.CommandId(); })
      .Property("Data", [](T& r) { return r.Data(); })
      .Property("MaxTryTimes", [](T& r) { return r.MaxTryTimes(); })
      .Property(
          "TryTimes", [](T& r) { return r.TryTimes(); }, [](T& r, int32_t v) { r.SetTryTimes(v); })
      .Property(
          "UserId", [](T& r) { return r.UserId(); }, [](T& r, int32_t v) { r.SetUserId(v); })
      .Property(
          "Token", [](T& r) { return r.Token(); },
          [](T& r, std::optional<std::string> v) { r.SetToken(std::move(v)); });
}

// Replies are read-only to scripts except for ResponeTime. That spelling is the key scripts use,
// so correcting it here would break them.
template <class T>
void ResponseMembers(luabind::ClassBuilder<T>& b) {
  b.Property("MessageId", [](T& r) { return r.MessageId(); })
      .Property("MessageType", [](T& r) { return TypeOf(r); })
      .Property("CommandId", [](T& r) { return r.CommandId(); })
      .Property("ErrorCode", [](T& r) { return r.ErrorCode(); })
      .Property(
          "ResponeTime", [](T& r) { return r.ResponeTime(); }, [](T& r, int64_t v) { r.SetResponeTime(v); })
      .Property("Data", [](T& r) { return r.Data(); });
}

luabind::Registrar reg([](luabind::Binder& b) {
  auto ping = b.Class<Ping>("Assets.Network.Ping");
  // The overloads differ by argument count: none, an id, or an id with a try limit.
  ping.Factory([] { return std::make_shared<Ping>(); })
      .Factory([](int32_t id) { return std::make_shared<Ping>(id); })
      .Factory([](int32_t id, int32_t maxTry) { return std::make_shared<Ping>(id, maxTry); });
  RequestMembers(ping);

  auto request = b.Class<Request>("Assets.Network.Request");
  // Two of these overloads take three arguments and differ by the position of the data: (7, 12,
  // data) is id 7 and command 12, while (12, data, 3) is command 12 with a limit of 3 tries.
  request
      .Factory([](int32_t cmd, std::vector<uint8_t> data) {
        return std::make_shared<Request>(cmd, std::move(data));
      })
      .Factory([](int32_t id, int32_t cmd, std::vector<uint8_t> data) {
        return std::make_shared<Request>(id, cmd, std::move(data));
      })
      .Factory([](int32_t cmd, std::vector<uint8_t> data, int32_t maxTry) {
        // The constructor that accepts a try limit also wants an id, so 0 is passed for it; a
        // script can still assign MessageId afterwards.
        return std::make_shared<Request>(0, cmd, std::move(data), maxTry);
      })
      .Factory([](int32_t id, int32_t cmd, std::vector<uint8_t> data, int32_t maxTry) {
        return std::make_shared<Request>(id, cmd, std::move(data), maxTry);
      });
  RequestMembers(request);

  auto pong = b.Class<Pong>("Assets.Network.Pong");
  // A pong is built from an id and an error code alone, yet it gets the full response property set
  // below.
  pong.Factory([](int32_t id, int32_t error) { return std::make_shared<Pong>(id, error); });
  ResponseMembers(pong);

  auto response = b.Class<Response>("Assets.Network.Response");
  response.Factory([](int32_t id, int32_t cmd, int32_t error, std::vector<uint8_t> data) {
    return std::make_shared<Response>(id, cmd, error, std::move(data));
  });
  ResponseMembers(response);
  // Declared with Response as its base, so the members bound above are not repeated. Only the
  // factory differs, because it must create the derived object.
  b.Class<ResponseV2, Response>("Assets.Network.ResponseV2")
      .Factory([](int32_t id, int32_t cmd, int32_t error, std::vector<uint8_t> data) {
        return std::make_shared<ResponseV2>(id, cmd, error, std::move(data));
      });

  auto broadcast = b.Class<Broadcast>("Assets.Network.Broadcast");
  broadcast.Factory([](int32_t cmd, std::vector<uint8_t> data) {
    return std::make_shared<Broadcast>(cmd, std::move(data));
  });
  ResponseMembers(broadcast);
  // Same pattern as ResponseV2: the base named here is Broadcast, whose members were bound just
  // before, and the factory makes the derived type.
  b.Class<BroadcastV2, Broadcast>("Assets.Network.BroadcastV2")
      .Factory([](int32_t cmd, std::vector<uint8_t> data) {
        return std::make_shared<BroadcastV2>(cmd, std::move(data));
      });
});

}  // namespace
