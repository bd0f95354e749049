/*
 * Turns stored calls into component method calls and carries lists of them through JSON reading
 * and cloning. An invoke settles the component type first, then a live receiver, then a method by
 * name and argument count; apart from a vanished target, which is passed over silently, a step
 * that fails logs an error and ends that call. Lists are replaced rather than edited, so an invoke
 * under way can keep walking the one it took. Reading makes the same type and method lookups
 * early, to report mistakes while the data is loaded.
 */
#include "engine/scene/designer_event.h"

#include "engine/base/console.h"
#include "engine/base/scene_object.h"
#include "engine/scene/registry.h"

namespace engine {

namespace detail {

// The counter sits outside the Event template, so events of all signatures share it and an id from
// one event matches no listener of another. The first id is 1.
ListenerId NextListenerId() {
  static ListenerId next = 0;  // main thread only
  return ++next;
}

// Needs an exception in flight: Event::CallOne calls it from inside its catch block.
void LogListenerException() { Console::CurrentException(); }

}  // namespace detail

namespace {

std::string Describe(const Argument& a) {
  switch (a.kind) {
    case Argument::Kind::Text:
      return "text '" + a.text + "'";
    case Argument::Kind::Json:
      return DescribeJson(a.json);
    case Argument::Kind::Object:
      return a.object ? "object '" + a.object->name() + "'" : std::string("object none");
  }
  return {};
}

// The component a call addresses: the target component when it is of the named type, else the
// first component of that type on the target's object.
Component* Receiver(Object* target, const ComponentType& type) {
  auto* comp = dynamic_cast<Component*>(target);
  // Testing the target itself first matters when an object holds two components of one type: a
  // call aimed at the second must not land on the first.
  if (comp && type.IsInstance(comp)) return comp;
  // A target component of another type still leads to its siblings, by way of the object it sits
  // on.
  const SceneObject* o = comp ? comp->sceneObject() : dynamic_cast<SceneObject*>(target);
  if (!o || o->dying()) return nullptr;
  for (size_t i = 0; i < o->componentCount(); ++i) {
    Component* c = o->componentAt(i);
    if (c->alive() && type.IsInstance(c)) return c;
  }
  return nullptr;
}

}  // namespace

void PersistentCall::Invoke() const {
  Object* t = target.get();
  if (!t) return;
  const ComponentRegistry& registry = ComponentRegistry::Get();
  const ComponentType* ct = nullptr;
  if (type.empty()) {
    auto* comp = dynamic_cast<Component*>(t);
    // TypeOf accepts null, so a target that is no component and a component of an unregistered
    // type both end in the one check below, which tells them apart for the message.
    ct = registry.TypeOf(comp);
    if (!ct) {
      Console::Error("Persistent call '" + method + "': " +
                         (comp ? "the target's component type is not registered"
                               : "the target is an object and no component type is named"),
                     t);
      return;
    }
  } else if (!(ct = registry.Find(type))) {
    Console::Error(
        "Persistent call '" + type + "." + method + "': '" + type + "' is not a registered component type",
        t);
    return;
  }
  auto label = [&] { return ct->name() + "." + method; };  // only for the error lines
  Component* receiver = Receiver(t, *ct);
  if (!receiver) {
    Console::Error(
        "Persistent call '" + label() + "': '" + t->name() + "' has no " + ct->name() + " component", t);
    return;
  }
  // Overloads are told apart by argument count alone; the argument kinds play no part in the
  // choice.
  const MethodInfo* m = ct->FindMethod(method, args.size());
  if (!m) {
    Console::Error("Persistent call '" + label() + "': no callable method with " +
                       std::to_string(args.size()) + " arguments",
                   receiver);
    return;
  }
  // Receives the zero-based index of the argument that did not convert; the message counts from 1,
  // so index 0 is reported as argument 1.
  size_t bad = 0;
  // Exceptions stop here, so the remaining persistent calls and the run-time listeners of the same
  // event still run.
  try {
    if (!m->Invoke(*receiver, args, bad))
      Console::Error("Persistent call '" + label() + "': argument " + std::to_string(bad + 1) + " (" +
                         Describe(args[bad]) + ") does not fit its parameter",
                     receiver);
  } catch (...) {
    Console::CurrentException(receiver);
  }
}

void PersistentCalls::AddPersistentCall(PersistentCall call) {
  // Builds a fresh vector even when nobody else holds the old one; the cost is a full copy for
  // each call added.
  auto next = calls_ ? std::make_shared<std::vector<PersistentCall>>(*calls_)
                     : std::make_shared<std::vector<PersistentCall>>();
  next->push_back(std::move(call));
  calls_ = std::move(next);
}

void PersistentCalls::SetPersistentCalls(std::vector<PersistentCall> calls) {
  // An empty list is stored as null, the same state as an event that never had persistent calls.
  if (calls.empty())
    calls_.reset();
  else
    calls_ = std::make_shared<const std::vector<PersistentCall>>(std::move(calls));
}

namespace detail {

std::vector<PersistentCall> ReadPersistentCalls(const Json& j, FieldReader& reader) {
  if (!j.is_array()) throw std::invalid_argument("expected an array of persistent calls");
  std::vector<PersistentCall> calls;
  calls.reserve(j.size());
  for (size_t i = 0; i < j.size(); ++i) {
    const Json& e = j[i];
    const std::string where = "persistent call " + std::to_string(i + 1) + ": ";
    // Each entry has its own try block: a malformed one is reported and left out, and the entries
    // after it are still read.
    try {
      if (!e.is_object()) throw std::invalid_argument("expected an object");
      // Unknown keys are refused, so a misspelled "args" is reported instead of yielding a call
      // without arguments.
      for (auto it = e.begin(); it != e.end(); ++it)
        if (it.key() != "target" && it.key() != "type" && it.key() != "method" && it.key() != "args")
          throw std::invalid_argument("unknown key '" + it.key() + "'");
      PersistentCall call;
      if (auto it = e.find("target"); it != e.end()) call.target = Ref<Object>(reader.Resolve<Object>(*it));
      if (auto it = e.find("type"); it != e.end()) call.type = it->get<std::string>();
      // The one required key: at() throws when it is missing, and the handler below reports that.
      call.method = e.at("method").get<std::string>();
      if (auto it = e.find("args"); it != e.end()) {
        if (!it->is_array()) throw std::invalid_argument("\"args\" must be an array");
        for (const Json& a : *it) {
          // The single key names the argument's kind, so an empty object or one with two keys is
          // ambiguous and refused.
          if (!a.is_object() || a.size() != 1)
            throw std::invalid_argument(
                "an argument is {\"text\": ...}, {\"json\": ...} or {\"object\": ...}");
          const std::string& key = a.begin().key();
          const Json& value = a.begin().value();
          if (key == "text")
            call.args.push_back(Argument::FromText(value.get<std::string>()));
          else if (key == "json")
            call.args.push_back(Argument::FromJson(value));
          else if (key == "object")
            call.args.push_back(Argument::FromObject(reader.Resolve<Object>(value)));
          else
            throw std::invalid_argument("unknown argument kind '" + key + "'");
        }
      }
      // Authoring mistakes are reported now; the call is kept and reports again when invoked.
      const ComponentRegistry& registry = ComponentRegistry::Get();
      // With no type named and a target that is null or a scene object, this is null and neither
      // check below reports; Invoke deals with that case.
      const ComponentType* ct = call.type.empty()
                                    ? registry.TypeOf(dynamic_cast<Component*>(call.target.get()))
                                    : registry.Find(call.type);
      if (!call.type.empty() && !ct)
        reader.Error(where + "'" + call.type + "' is not a registered component type");
      else if (ct && !ct->FindMethod(call.method, call.args.size()))
        reader.Error(where + "'" + ct->name() + "." + call.method + "' is no callable method with " +
                     std::to_string(call.args.size()) + " arguments");
      calls.push_back(std::move(call));
    } catch (const std::exception& ex) {
      reader.Error(where + ex.what());
    }
  }
  return calls;
}

std::vector<PersistentCall> CopyPersistentCalls(const PersistentCalls& from, const CloneMap& map) {
  std::vector<PersistentCall> calls;
  calls.reserve(from.persistentCallCount());
  for (size_t i = 0; i < from.persistentCallCount(); ++i) {
    // Works on a copy, so the remapping below leaves the source event's call as it was.
    PersistentCall call = from.persistentCall(i);
    call.target = Ref<Object>(map.Map(call.target.get()));
    for (Argument& a : call.args)
      if (a.kind == Argument::Kind::Object) a.object = Ref<Object>(map.Map(a.object.get()));
    calls.push_back(std::move(call));
  }
  return calls;
}

}  // namespace detail

}  // namespace engine
