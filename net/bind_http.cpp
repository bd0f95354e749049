// Script bindings of Http: byte arrays travel as Lua strings, listeners are script functions
// (removed by identity), the two modes are enumerations.
#include "engine/base/scene_object.h"
#include "luabind/class_binding.h"
#include "luabind/registry.h"
#include "net/http.h"

namespace {

using H = Http;
using Mode = Http::HttpMode;

// Constructing this namespace-scope object hands the lambda over during static initialization, so
// nothing in this source calls it directly. The lambda only describes the class and its two
// enumerations to the binder.
luabind::Registrar reg([](luabind::Binder& b) {
  // Names registered more than once are overloads, and within each name the argument counts
  // differ: Create takes 0, 2 or 3, Send 0 or 2, SetPostData 1 or 2, and Post 2 or 3, not counting
  // the object itself. Each overload has its own lambda because a bare &H::Send would not say
  // which C++ function is meant. Keep the counts distinct when adding one.
  b.Class<H, engine::Component>("Http")
      .StaticProperty("UTF8", [] { return std::string(H::UTF8); })
      .StaticMethod("Create", [] { return H::Create(); })
      .StaticMethod("Create", [](Mode mode, const std::string& url) { return H::Create(mode, url); })
      .StaticMethod("Create", [](engine::SceneObject* obj, Mode mode,
                                 const std::string& url) { return H::Create(obj, mode, url); })
      .Method("SetHeader", &H::SetHeader)
      .Method("SetTimeOut", &H::SetTimeOut)
      .Method("SetContentType", &H::SetContentType)
      .Method("DontDestroyOnCompleted", &H::DontDestroyOnCompleted)
      .Method("SetPostData", [](H& h, const std::string& data) { return h.SetPostData(data); })
      .Method("SetPostData", [](H& h, const std::string& text,
                                const std::string& encoding) { return h.SetPostData(text, encoding); })
      .Method("SetFormData", &H::SetFormData)
      .Method("Send", [](H& h) { return h.Send(); })
      .Method("Send", [](H& h, Mode mode, const std::string& url) { return h.Send(mode, url); })
      .Method("Get", &H::Get)
      .Method("Post", [](H& h, const std::string& url, const std::string& data) { return h.Post(url, data); })
      .Method("Post", [](H& h, const std::string& url, const std::string& text,
                         const std::string& encoding) { return h.Post(url, text, encoding); })
      .Method("OnCompleted", [](H& h, H::Listener fn) { return h.OnCompleted(std::move(fn)); })
      .Method("OffCompleted", [](H& h, const H::Listener& fn) { return h.OffCompleted(fn); })
      .Property("responseCode", &H::responseCode)
      .Property("isDone", &H::isDone)
      .Property("hasError", &H::hasError)
      .Property("error", &H::error)
      .Property("responseData", &H::responseData)
      .Property("responseText", &H::responseText);
  // Scripts see the names in these strings, so renaming a C++ enumerator leaves them as they are,
  // while changing a string breaks scripts that use it.
  b.Enum<Mode>("Http.HttpMode", {{"Get", Mode::Get}, {"Post", Mode::Post}});
  // A new DestroyMode enumerator has to be listed here as well to get a script name.
  b.Enum<H::DestroyMode>("Http.DestroyMode", {{"DoNot", H::DestroyMode::DoNot},
                                              {"SceneObject", H::DestroyMode::SceneObject},
                                              {"OnlyComponent", H::DestroyMode::OnlyComponent}});
});

}  // namespace
