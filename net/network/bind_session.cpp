// Script bindings of the older layer's sessions and their manager. Sessions travel as shared
// objects, callbacks as script functions; a ping's reply reaches scripts as its own class.
#include <memory>
#include <tuple>

#include "luabind/class_binding.h"
#include "luabind/registry.h"
#include "net/network/session_manager.h"

namespace {

using namespace Assets::Network;
using M = SessionManager;

// Picks the concrete class from messageType() so that a script receives an object with that
// class's bound members instead of the bare interface. The casts are static and unchecked, so the
// reported type must agree with the real object.
void CallWithReply(const luabind::LuaFunctionRef& fn, const std::shared_ptr<Interface::IResponse>& r) {
  switch (r->messageType()) {
    case MessageType::Pong:
      fn.Call(std::static_pointer_cast<Pong>(r));
      break;
    case MessageType::ResponseV2:
      fn.Call(std::static_pointer_cast<ResponseV2>(r));
      break;
    // Every type without a case of its own is treated as Response; a reply class unrelated to
    // Response needs a case above.
    default:
      fn.Call(std::static_pointer_cast<Response>(r));
  }
}

luabind::Registrar reg([](luabind::Binder& b) {
  // Request is bound three times under one name. The first form takes a command, data and retry
  // count and leaves building the message to the session; the other two take a Request or a Ping
  // the script built itself. All three return what the session returns.
  b.Class<Session>("Assets.Network.Session")
      .Method("SetAuth",
              [](Session& s, int32_t userId, std::string token) { s.SetAuth(userId, std::move(token)); })
      .Method("Request",
              [](Session& s, int32_t commandId, std::vector<uint8_t> data, int32_t retryTimes,
                 Session::OnSendResponse onResponse, Session::OnSendFailed onFailed) {
                return s.Request(commandId, std::move(data), retryTimes, std::move(onResponse),
                                 std::move(onFailed));
              })
      .Method("Request",
              [](Session& s, std::shared_ptr<Request> req, Session::OnSendResponse onResponse,
                 Session::OnSendFailed onFailed) {
                return s.Request(req, std::move(onResponse), std::move(onFailed));
              })
      .Method("Request",
              [](Session& s, std::shared_ptr<Ping> req, Session::OnSendResponse onResponse,
                 Session::OnSendFailed onFailed) {
                return s.Request(req, std::move(onResponse), std::move(onFailed));
              })
      .Method("SendPing",
              [](Session& s, luabind::LuaFunctionRef onResponse, OnSendFailedHandler onError) {
                // The script function is captured by value, so the reference lives as long as the
                // session keeps the handler. Replies go through CallWithReply, which turns the
                // interface pointer into a Pong or another concrete class.
                s.SendPing(
                    [onResponse](std::shared_ptr<Interface::IResponse> r) { CallWithReply(onResponse, r); },
                    std::move(onError));
              })
      .Method("Update", [](Session& s) { s.Update(); })
      .Method("RegisterBroadcastHandler",
              [](Session& s, Session::OnBroadcast h) { s.RegisterBroadcastHandler(std::move(h)); })
      .Method("RegisterDisconnectHandler",
              [](Session& s, Session::OnDisconnected h) { s.RegisterDisconnectHandler(std::move(h)); })
      .Property(
          "AutoPingTime", [](Session& s) { return s.AutoPingTime; },
          [](Session& s, float v) { s.AutoPingTime = v; })
      .Property("ConnectTime", [](Session& s) { return s.ConnectTime(); })
      .Property("Active", [](Session& s) { return s.Active(); });

  // Bound as a Component, so scripts also get whatever members that base has registered. Instance
  // is a static property, read from the class rather than from an object.
  b.Class<M, engine::Component>("Assets.Network.SessionManager")
      .StaticProperty("Instance", &M::Instance)
      .Method("TryConnect",
              [](M& m, const std::string& ip, int32_t port) {
                // Lua has no out parameters, so the session filled in by TryConnect becomes a
                // second result, as in "ok, session = m:TryConnect(ip, port)". It starts out null
                // and stays so unless TryConnect sets it.
                std::shared_ptr<Session> session;
                const bool ok = m.TryConnect(ip, port, session);
                return std::make_tuple(ok, session);
              })
      .Method(
          "TryConnectAsync",
          [](M& m, const std::string& ip, int32_t port, M::OnConnectSuccess onSuccess,
             M::OnConnectFailed onFailed, int32_t overTime) {
            // The default registered below belongs to the last parameter: a script that stops
            // after onFailed passes an overTime of 0.
            m.TryConnectAsync(ip, port, std::move(onSuccess), std::move(onFailed), overTime);
          },
          luabind::Defaults(0))
      .Method("TryDisConnect", [](M& m, std::shared_ptr<Session> s) { m.TryDisConnect(s); })
      .Method("Destroy", [](M& m, std::shared_ptr<Session> s) { m.Destroy(s); })
      .Method("Close", [](M& m) { m.Close(); });
});

}  // namespace
