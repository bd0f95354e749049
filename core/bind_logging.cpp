// Script bindings of the logging front end and the log capture.
#include "core/game_logger.h"
#include "core/vq_debug.h"
#include "luabind/registry.h"

namespace {

// Binds the logging front end VQDebug and the log capture GameLogger, with its Log record. Switch
// turns an atomic flag of VQDebug into a script property; the flag's address is a template
// argument, so the getter and setter capture nothing. The listener setters wrap script functions
// so that GameLogger can keep them after the binding has returned.
template <std::atomic<bool>* S>
void Switch(luabind::ClassBuilder<VQDebug>& c, const char* name) {
  // Scripts see a plain bool, but each read is an atomic load and each write an atomic store.
  // Reading the flag and then writing it back is still two steps, not one.
  c.StaticProperty(
      name, [] { return S->load(); }, [](bool v) { S->store(v); });
}

luabind::Registrar reg([](luabind::Binder& b) {
  using luabind::Defaults;
  // The builder is kept in a variable because Switch takes it by reference once the chain has
  // ended.
  auto debug = b.Class<VQDebug, engine::Component>("VQDebug");
  debug
      .StaticMethod(
          "Log", [](const std::string& m, const std::string& flag) { VQDebug::Log(m, flag); },
          Defaults(std::string("VQDebug")))
      .StaticMethod(
          "LogWarning", [](const std::string& m, const std::string& flag) { VQDebug::LogWarning(m, flag); },
          Defaults(std::string("VQDebug")))
      .StaticMethod(
          "LogError",
          [](const std::string& m, bool showError, const std::string& flag) {
            // showError comes before flag, so a script that gives a flag must give the bool too;
            // LogError(m) alone means false and "VQDebug".
            VQDebug::LogError(m, showError, flag);
          },
          Defaults(false, std::string("VQDebug")))
      .StaticMethod("LogFormat",
                    [](const std::string& format, const std::vector<std::string>& args) {
                      VQDebug::LogFormat(format, args);
                    })
      .Property("sceneObjectInstanceId", &VQDebug::sceneObjectInstanceId)
      .Method("Info", [](VQDebug& d, const std::string& m) { d.Info(m); })
      .Method("Warning", [](VQDebug& d, const std::string& m) { d.Warning(m); })
      .Method("Error", [](VQDebug& d, const std::string& m) { d.Error(m); });
  Switch<&VQDebug::openLog>(debug, "openLog");
  Switch<&VQDebug::openEditorLog>(debug, "openEditorLog");
  Switch<&VQDebug::openError>(debug, "openError");

  using L = GameLogger;
  b.Class<L, engine::Component>("GameLogger")
      .StaticProperty("INSTANCE", &L::INSTANCE)
      .StaticMethod("Destroy", &L::Destroy)
      .StaticMethod("Clear", &L::Clear)
      .StaticMethod("Quit", &L::Quit)
      .StaticMethod(
          "SetLogMessageListener",
          [](std::function<void(int, std::string, std::string, std::string)> f) {
            // An empty callback is passed on as nullptr, because a wrapper around it would count
            // as set and throw when called.
            if (!f) return L::SetLogMessageListener(nullptr);
            // The wrapper owns f from here on. It receives the strings by reference, while f takes
            // them by value and so gets its own copies.
            L::SetLogMessageListener([f = std::move(f)](int type, const std::string& c, const std::string& s,
                                                        const std::string& t) { f(type, c, s, t); });
          })
      .StaticMethod("SetLogListener",
                    [](std::function<void(L::Log)> f) {
                      if (!f) return L::SetLogListener(nullptr);
                      L::SetLogListener([f = std::move(f)](const L::Log& log) { f(log); });
                    })
      .Method("GetLog", &L::GetLog, Defaults(std::string()))
      .Method("ShowLog", &L::ShowLog)
      .Property("isOpen", &L::isOpen, &L::set_isOpen)
      .Property("conditionFilter", &L::conditionFilter, &L::set_conditionFilter)
      .Property("levelFilter", &L::levelFilter, &L::set_levelFilter)
      .Property("Capacity", &L::Capacity, &L::set_Capacity);

  // The record that a SetLogListener callback receives.
  b.Class<L::Log>("GameLogger.Log")
      .Field("Condition", &L::Log::Condition)
      .Field("StackTrace", &L::Log::StackTrace)
      .Field("Type", &L::Log::Type)
      .Field("Time", &L::Log::Time);
});

}  // namespace
