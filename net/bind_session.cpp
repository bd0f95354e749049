// Script bindings of the transport session. Sessions travel as shared objects; payloads as Lua
// strings; script functions become the four callback types.
#include <memory>

#include "luabind/class_binding.h"
#include "luabind/registry.h"
#include "net/session.h"

namespace {

using Assets::Transport::AChannel;
using Assets::Transport::GameCodec;
using Assets::Transport::Session;

// Both classes are registered in one lambda, the channel before the session, whose Channel
// property hands a channel to scripts.
luabind::Registrar reg([](luabind::Binder& b) {
  // Only getters are given here, so this binding offers no way to assign to a channel. ChannelType
  // is cast to int32_t and reaches scripts as a plain number, not as an enumeration value.
  b.Class<AChannel>("Assets.Transport.AChannel")
      .Property("Id", [](AChannel& c) { return c.Id; })
      .Property("Error", [](AChannel& c) { return c.Error(); })
      .Property("ConnectTime", [](AChannel& c) { return c.ConnectTime(); })
      .Property("Connected", [](AChannel& c) { return c.Connected(); })
      .Property("Disposed", [](AChannel& c) { return c.Disposed(); })
      .Property("ChannelType", [](AChannel& c) { return static_cast<int32_t>(c.channelType()); });

  // The optional payload keeps "no data" apart from an empty byte array, and SetAuth does the same
  // for its token. Timeout, AutoPingTime, MaxResponseTime and IsConnected go through load() and
  // store(), one access each, so a script that reads a value and writes it back does so in two
  // separate steps. Writing Disposed goes through SetDisposed, whereas the Dispose method calls
  // Session::Dispose.
  b.Class<Session>("Assets.Transport.Session")
      .Method("Request",
              [](Session& s, int32_t commandId, std::optional<std::vector<uint8_t>> data,
                 Session::OnResponseSuccess onSuccess, Session::OnResponseError onError) {
                // The payload and both callbacks arrive by value, so they are moved on rather than
                // copied again. The result of Request goes back to the script.
                return s.Request(commandId, std::move(data), std::move(onSuccess), std::move(onError));
              })
      .Method("RequestWithTimeOut",
              [](Session& s, int32_t commandId, std::optional<std::vector<uint8_t>> data,
                 Session::OnResponseSuccess onSuccess, Session::OnResponseError onError, int32_t timeOut) {
                // The same call with a time limit for this one request, passed last.
                return s.RequestWithTimeOut(commandId, std::move(data), std::move(onSuccess),
                                            std::move(onError), timeOut);
              })
      .Method("SetAuth", [](Session& s, int32_t userId,
                            std::optional<std::string> token) { s.SetAuth(userId, std::move(token)); })
      .Method("SendPing",
              [](Session& s, Session::OnResponseSuccess onSuccess, Session::OnResponseError onError) {
                // Unlike the two request methods, this one returns nothing to the script.
                s.SendPing(std::move(onSuccess), std::move(onError));
              })
      .Method("Update", [](Session& s) { s.Update(); })
      .Method("BindBroadcastCallback",
              [](Session& s, Session::OnBroadcast cb) { s.BindBroadcastCallback(std::move(cb)); })
      .Method("BindDisconnectedCallback",
              [](Session& s, Session::OnDisconnected cb) { s.BindDisconnectedCallback(std::move(cb)); })
      // A reply frame as bytes, decoded by the codec; a malformed frame is the caller's error.
      .Method("OnResponse",
              [](Session& s, const std::vector<uint8_t>& frame) {
                // A new codec is made for each frame, so no codec object is shared between calls.
                GameCodec codec;
                // Decoding finishes before OnResponse is entered, so a frame that makes the codec
                // throw never reaches the session.
                s.OnResponse(codec.DecodeResponse(frame));
              })
      .Method("Dispose", [](Session& s) { s.Dispose(); })
      .Property(
          "Timeout", [](Session& s) { return s.Timeout.load(); },
          [](Session& s, int32_t v) { s.Timeout.store(v); })
      .Property(
          "AutoPingTime", [](Session& s) { return s.AutoPingTime.load(); },
          [](Session& s, int32_t v) { s.AutoPingTime.store(v); })
      .Property(
          "MaxResponseTime", [](Session& s) { return s.MaxResponseTime.load(); },
          [](Session& s, int32_t v) { s.MaxResponseTime.store(v); })
      .Property(
          "Disposed", [](Session& s) { return s.Disposed(); }, [](Session& s, bool v) { s.SetDisposed(v); })
      .Property(
          "IsConnected", [](Session& s) { return s.IsConnected.load(); },
          [](Session& s, bool v) { s.IsConnected.store(v); })
      .Property("Id", [](Session& s) { return s.Id(); })
      .Property("Channel", [](Session& s) { return s.Channel(); })
      .Property("ConnectTime", [](Session& s) { return s.ConnectTime(); })
      .Property("Active", [](Session& s) { return s.Active(); });
});

}  // namespace
