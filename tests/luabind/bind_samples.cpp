// The sample classes as scripts see them.
#include "luabind/registry.h"
#include "samples.h"

namespace sample {
namespace {

// Constructing this namespace-scope object hands the lambda to the registrar, so nothing has to
// call it by name. Functions bound twice under one name form an overload set, and the casts pick
// the C++ overload where the plain address would be ambiguous.
luabind::Registrar reg([](luabind::Binder& b) {
  using luabind::Defaults;

  // Both constructor arguments have defaults, so a script may pass none, one or two numbers.
  // Inside __add the parameter b hides the binder. std::to_string prints six decimals, so a vector
  // of 1 and 2 reads "(1.000000, 2.000000)".
  b.Class<Vec2>("Sample.Vec2")
      .Constructor<float, float>(Defaults(0.0f, 0.0f))
      .Field("x", &Vec2::x)
      .Field("y", &Vec2::y)
      .Method("Dot", &Vec2::Dot)
      .Meta("__add", [](const Vec2& a, const Vec2& b) { return a + b; })
      .Meta("__tostring",
            [](const Vec2& v) { return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ")"; });

  // Bound before its base on purpose: inheritance is resolved once every registration ran.
  b.Class<Widget, Node>("Sample.Widget")
      .Field("clicks", &Widget::clicks)
      .Method("Click", &Widget::Click, Defaults(1))
      .StaticMethod("Create", [](const std::string& name) { return new Widget(name); })
      .StaticMethod("CreateFancy", [](const std::string& name) -> Node* { return new FancyWidget(name); });

  // name and children have no setter and are read-only for scripts. IsNull and Same take pointers,
  // so they can compare a null without touching a node. Destroy deletes the node directly.
  b.Class<Node>("Sample.Node")
      .Field("value", &Node::value)
      .Field("position", &Node::position)
      .Field("buddy", &Node::buddy)
      .Property("name", [](const Node& n) { return n.name(); })
      .Property("parent", &Node::parent, &Node::SetParent)
      .Property("children", &Node::children)
      .Method("Describe", &Node::Describe)
      .Method("SetParent", &Node::SetParent)
      .Method("Find", static_cast<Node* (Node::*)(int) const>(&Node::Find))
      .Method("Find", static_cast<Node* (Node::*)(const std::string&) const>(&Node::Find))
      .Method("Kill", &Node::Kill)
      .Method("IsNull", [](const Node* n) { return n == nullptr; })
      .StaticMethod("Create", &Node::Create)
      .StaticMethod("Destroy", [](Node* n) { delete n; })
      .StaticMethod("FreeKilled", &Node::FreeKilled)
      .StaticMethod("Same", [](const Node* a, const Node* b) { return a == b; })
      .StaticField("liveCount", &Node::liveCount);

  // count and title are bound by address, while Volume passes through its getter and setter on
  // each access.
  b.Class<Config>("Sample.Config")
      .StaticField("count", &Config::count)
      .StaticField("title", &Config::title)
      .StaticField("limit", &Config::kLimit)
      .StaticProperty("Volume", &Config::Volume, &Config::SetVolume)
      .StaticMethod("Bump", &Config::Bump)
      .Constant("VERSION", "1.2");

  // Scripts see only the names listed here, so a new enumerator needs its own entry.
  b.Enum<Kind>("Sample.Kind",
               {{"Circle", Kind::Circle}, {"Square", Kind::Square}, {"Triangle", Kind::Triangle}});

  // Add has two overloads for a pair of numbers, int and double, besides the text pair and the
  // single int. Fail throws to show how a C++ exception reaches a script. Pick cuts its number to
  // an int: 3.7 gives "number 3".
  b.Static("Sample.Calc")
      .StaticMethod("Add", static_cast<std::string (*)(int, int)>(&Calc::Add))
      .StaticMethod("Add", static_cast<std::string (*)(double, double)>(&Calc::Add))
      .StaticMethod("Add", static_cast<std::string (*)(const std::string&, const std::string&)>(&Calc::Add))
      .StaticMethod("Add", static_cast<std::string (*)(int)>(&Calc::Add))
      .StaticMethod("Scale", &Calc::Scale, Defaults(2.0f))
      .StaticMethod("Split", &Calc::Split)
      .StaticMethod("TryParse", &Calc::TryParse)
      .StaticMethod("KindName", &Calc::KindName)
      .StaticMethod("Doubled", &Calc::Doubled)
      .StaticMethod("Lengths", &Calc::Lengths)
      .StaticMethod("Reverse", &Calc::Reverse)
      .StaticMethod("SumChildren", &Calc::SumChildren)
      .StaticMethod("Fail", [](const std::string& text) -> int { throw std::runtime_error(text); })
      // An engine object or a number.
      .StaticMethod("Pick", [](const Node* n) { return n ? "node " + n->name() : std::string("no node"); })
      .StaticMethod("Pick", [](double d) { return "number " + std::to_string(static_cast<int>(d)); });

  // combine and Combine differ only in case and are separate members: the field holds a value, the
  // method is called.
  b.Class<Events>("Sample.Deep.Events")
      .Constructor<>()
      .Method("AddListener", &Events::AddListener)
      .Method("RemoveListener", &Events::RemoveListener)
      .Method("Fire", &Events::Fire)
      .Property("Count", &Events::Count)
      .Field("combine", &Events::combine)
      .Method("Combine", &Events::Combine);
});

}  // namespace
}  // namespace sample
