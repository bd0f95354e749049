// Script bindings of the session manager.
#include "luabind/class_binding.h"
#include "luabind/registry.h"
#include "net/session_manager.h"

namespace {

using Assets::Transport::Session;
using Assets::Transport::SessionManager;
using M = SessionManager;

// The manager and its transport enumeration are registered together; the lambda runs against
// whatever binder it is given and keeps no state of its own.
luabind::Registrar reg([](luabind::Binder& b) {
  // ConnectAsync has three overloads, and two of them take five arguments. Those differ by type:
  // the first starts with a number and has a function third, as in (type, address, ok, fail,
  // timeout), while the other starts with a boolean and has a number third, as in (useKcp, ip,
  // port, ok, fail). A new overload must stay just as distinguishable.
  b.Class<M, engine::Component>("Assets.Transport.SessionManager")
      .StaticProperty("INSTANCE", &M::INSTANCE)
      .Method("ConnectAsync",
              [](M& m, int32_t type, const std::string& address, M::OnConnectSuccess ok,
                 M::OnConnectFailed fail, int32_t timeout) {
                return m.ConnectAsync(type, address, std::move(ok), std::move(fail), timeout);
              })
      .Method("ConnectAsync",
              [](M& m, int32_t type, const std::string& address, M::OnConnectSuccess ok,
                 M::OnConnectFailed fail) {
                // Without a timeout argument the choice is left to the C++ ConnectAsync.
                return m.ConnectAsync(type, address, std::move(ok), std::move(fail));
              })
      .Method("ConnectAsync",
              [](M& m, bool useKcp, const std::string& ip, int32_t port, M::OnConnectSuccess ok,
                 M::OnConnectFailed fail) {
                return m.ConnectAsync(useKcp, ip, port, std::move(ok), std::move(fail));
              })
      .Method("CreateTcp", [](M& m, const std::string& a) { return m.CreateTcp(a); })
      .Method("CreateKcp", [](M& m, const std::string& a) { return m.CreateKcp(a); })
      .Method("CreateWebSocket", [](M& m, const std::string& a) { return m.CreateWebSocket(a); })
      .Method("Get", [](M& m, uint32_t id) { return m.Get(id); })
      .Method("Remove", [](M& m, uint32_t id, int32_t error) { m.Remove(id, error); })
      .Property(
          "DelayTime", [](M& m) { return m.DelayTime(); }, [](M& m, int32_t v) { m.SetDelayTime(v); })
      .Property(
          "ConnectTimeout", [](M& m) { return m.ConnectTimeout(); },
          [](M& m, int32_t v) { m.SetConnectTimeout(v); });
  // ConnectAsync above takes its type as int32_t, not as this enumeration.
  b.Enum<M::TransportType>("Assets.Transport.SessionManager.TransportType",
                           {{"Tcp", M::TransportType::Tcp},
                            {"Kcp", M::TransportType::Kcp},
                            {"WebSocket", M::TransportType::WebSocket}});
});

}  // namespace
