/*
 * Checks the path from JSON text to live scene objects: parsing into a dormant prototype, copying
 * that prototype into a scene, and finding or adding components by type name. Probe components
 * registered once at the top have a field of nearly each supported kind and record what their
 * creation hook saw, which lets the tests tell a finished copy from a half-built one. Most cases
 * start from one shared JSON unit whose objects refer to each other. Error handling is judged
 * through the fixture's log, so tests that loop over cases clear it or look for specific messages.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "engine/base/runtime.h"
#include "engine/scene/registry.h"
#include "engine/scene/scene_manager.h"
#include "engine/scene/template.h"
#include "support/engine_fixture.h"
#include "tests/engine/recorder.h"

using engine::Json;
using engine::LogType;
using engine::Ref;
using engine::SceneObject;
using engine::Vector3;

namespace template_test {

// Not registered as a record; it is read through the from_json below, which the JSON library finds
// by argument-dependent lookup. The field kind is still Record.
struct Stats {
  int hp = 0;
  std::string name;
};
// A missing key falls back to 0 or an empty string instead of throwing.
void from_json(const Json& j, Stats& s) {
  s.hp = j.value("hp", 0);
  s.name = j.value("name", "");
}
// Templates store the number, counted from zero: "mode": 2 reads as Fly.
enum class Mode { Idle, Run, Fly };

// Supplies an inherited field, so loading, field order and lookups by base type can be tested on
// TplProbe.
class TplBase : public engine::Component {
 public:
  int baseValue = 0;
};

class TplProbe : public TplBase {
 public:
  bool flag = false;
  int count = 0;
  float speed = 0;
  std::string label;
  Mode mode = Mode::Idle;
  engine::Vector2 size;
  Vector3 dir;
  engine::Vector4 v4;
  // Starts as all zeros instead of the identity, so a value such as {"w": 1} shows which members
  // were read and which were left alone.
  engine::Quaternion rot{0, 0, 0, 0};
  engine::Color tint;
  engine::Rect area;
  Ref<SceneObject> target;
  Ref<TplProbe> peer;
  Ref<engine::Transform> anchor;
  std::vector<Ref<SceneObject>> list;
  std::vector<int> numbers;
  Stats stats;
  Json extra;
  // What the creation hook saw: it runs only once the whole copy is built.
  std::string seenAtCreate;

 protected:
  // Writes its own label, a slash and the peer's label, or "none" without a peer. Reading the peer
  // is what exposes order: if hooks ran before the references and the other object's fields were
  // in place, the text would differ from "root/arm".
  void OnCreate() override { seenAtCreate = label + "/" + (peer ? peer->label : std::string("none")); }
};

// A registered type without fields, used where a lookup or reference has to miss and where a sound
// component follows a faulty one.
class TplOther : public engine::Component {};

// Base links TplProbe to the fields of TplBase, so "baseValue" can be given in a TplProbe entry.
// The order of the Field calls matters as well: it is the order in which ForEachField visits them.
const engine::Registrar kRegister([] {
  engine::Register<TplBase>("TplBase").Field("baseValue", &TplBase::baseValue);
  engine::Register<TplProbe>("TplProbe")
      .Base<TplBase>()
      .Field("flag", &TplProbe::flag)
      .Field("count", &TplProbe::count)
      .Field("speed", &TplProbe::speed)
      .Field("label", &TplProbe::label)
      .Field("mode", &TplProbe::mode)
      .Field("size", &TplProbe::size)
      .Field("dir", &TplProbe::dir)
      .Field("v4", &TplProbe::v4)
      .Field("rot", &TplProbe::rot)
      .Field("tint", &TplProbe::tint)
      .Field("area", &TplProbe::area)
      .Field("target", &TplProbe::target)
      .Field("peer", &TplProbe::peer)
      .Field("anchor", &TplProbe::anchor)
      .Field("list", &TplProbe::list)
      .Field("numbers", &TplProbe::numbers)
      .Field("stats", &TplProbe::stats)
      .Field("extra", &TplProbe::extra);
  engine::Register<TplOther>("TplOther");
});

}  // namespace template_test

namespace {

using template_test::Mode;
using template_test::TplBase;
using template_test::TplProbe;

// Three nested objects, Unit, Arm and Hand, with references running both down and up the tree. Arm
// is inactive and its probe disabled, so its hooks wait until a copy is activated. Arm's peer
// names the id of a component, while the root's peer names the id of an object. Several tests
// depend on these exact values and on the count of three.
const char* kUnit = R"({
  "name": "Unit", "id": "root", "tag": "Player", "layer": 5,
  "transform": {"position": [1, 2, 3], "euler": [0, 90, 0], "scale": {"x": 2, "y": 2, "z": 2}},
  "components": [
    {"type": "TplProbe", "id": "probe", "fields": {
      "baseValue": 9, "flag": true, "count": 4, "speed": 1.5, "label": "root", "mode": 2,
      "size": [3, 4], "dir": {"x": 1, "z": -1}, "v4": [1, 2, 3, 4], "rot": {"w": 1},
      "tint": [1, 0, 0], "area": {"x": 1, "y": 2, "width": 3, "height": 4},
      "target": {"ref": "arm"}, "peer": {"ref": "arm"}, "anchor": {"ref": "hand"},
      "list": [{"ref": "arm"}, null, {"ref": "root"}], "numbers": [1, 2, 3],
      "stats": {"hp": 10, "name": "orc"}, "extra": {"any": [1, "two"]}}}
  ],
  "children": [
    {"name": "Arm", "id": "arm", "active": false,
     "components": [{"type": "TplProbe", "enabled": false, "fields": {"label": "arm", "peer": {"ref": "probe"}}}],
     "children": [{"name": "Hand", "id": "hand"}]}
  ]
})";

class Templates : public velqo::test::EngineTest {
 protected:
  // Passes null through, so a failed lookup shows up as a null probe in the assertion and not as a
  // crash here.
  static TplProbe* Probe(SceneObject* o) { return o ? o->GetComponent<TplProbe>() : nullptr; }
  // The path is relative to the given object and uses slashes, as in "Arm/Hand". It reaches
  // inactive objects too, which the tests need because Arm is inactive. The object itself must not
  // be null.
  static SceneObject* Child(SceneObject* o, const char* path) {
    engine::Transform* t = o->transform()->Find(path);
    return t ? t->sceneObject() : nullptr;
  }
};

TEST_F(Templates, LoadingReadsObjectsAndEveryFieldKind) {
  auto t = engine::Template::Parse(kUnit, "unit");
  ASSERT_TRUE(t);
  // With no errors logged, all keys in the JSON were recognised and all references resolved.
  EXPECT_EQ(log.Count(LogType::Error), 0u);
  SceneObject* root = t->root();
  ASSERT_TRUE(root);
  EXPECT_EQ(t->name(), "unit");
  EXPECT_GT(t->GetInstanceID(), 0);  // an asset
  EXPECT_EQ(root->name(), "Unit");
  EXPECT_EQ(root->tag(), "Player");
  EXPECT_EQ(root->layer(), 5);
  EXPECT_EQ(root->transform()->localPosition(), Vector3(1, 2, 3));
  EXPECT_TRUE(engine::Approximately(root->transform()->localEulerAngles(), Vector3(0, 90, 0)));
  EXPECT_EQ(root->transform()->localScale(), Vector3(2, 2, 2));

  TplProbe* p = Probe(root);
  ASSERT_TRUE(p);
  SceneObject* arm = Child(root, "Arm");
  SceneObject* hand = Child(root, "Arm/Hand");
  ASSERT_TRUE(arm && hand);
  EXPECT_EQ(p->baseValue, 9);  // a base type's field
  EXPECT_TRUE(p->flag);
  EXPECT_EQ(p->count, 4);
  EXPECT_FLOAT_EQ(p->speed, 1.5f);
  EXPECT_EQ(p->label, "root");
  EXPECT_EQ(p->mode, Mode::Fly);
  EXPECT_EQ(p->size, engine::Vector2(3, 4));
  EXPECT_EQ(p->dir, Vector3(1, 0, -1));  // missing members keep their defaults
  EXPECT_EQ(p->v4, (engine::Vector4{1, 2, 3, 4}));
  EXPECT_EQ(p->rot, engine::Quaternion(0, 0, 0, 1));
  // Three numbers are enough for a colour; alpha then stays at 1.
  EXPECT_EQ(p->tint, (engine::Color{1, 0, 0, 1}));
  EXPECT_EQ(p->area, (engine::Rect{1, 2, 3, 4}));
  EXPECT_EQ(p->target.get(), arm);
  EXPECT_EQ(p->peer.get(), Probe(arm));  // an object id read into a component reference
  EXPECT_EQ(p->anchor.get(), hand->transform());
  // A null entry keeps its place as an empty reference, so the entries after it do not shift.
  ASSERT_EQ(p->list.size(), 3u);
  EXPECT_EQ(p->list[0].get(), arm);
  EXPECT_FALSE(p->list[1]);
  EXPECT_EQ(p->list[2].get(), root);
  EXPECT_EQ(p->numbers, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(p->stats.hp, 10);
  EXPECT_EQ(p->stats.name, "orc");
  EXPECT_EQ(p->extra, Json::parse(R"({"any": [1, "two"]})"));
  EXPECT_FALSE(arm->activeSelf());
  EXPECT_FALSE(Probe(arm)->enabled());
  EXPECT_EQ(Probe(arm)->peer.get(), p);  // a component id
}

// The registration states only names and members; the kind is deduced from the C++ type of the
// member. Stats and Json both come from JSON objects yet have different kinds.
TEST_F(Templates, FieldKindsFollowTheMemberTypes) {
  const engine::ComponentType* type = engine::ComponentRegistry::Get().Find("TplProbe");
  ASSERT_TRUE(type);
  const std::pair<const char*, engine::FieldKind> cases[] = {
      {"baseValue", engine::FieldKind::Int},    {"flag", engine::FieldKind::Bool},
      {"speed", engine::FieldKind::Float},      {"label", engine::FieldKind::String},
      {"mode", engine::FieldKind::Enum},        {"dir", engine::FieldKind::Vector3},
      {"rot", engine::FieldKind::Quaternion},   {"tint", engine::FieldKind::Colour},
      {"target", engine::FieldKind::Reference}, {"list", engine::FieldKind::ReferenceList},
      {"numbers", engine::FieldKind::List},     {"stats", engine::FieldKind::Record},
      {"extra", engine::FieldKind::Json},
  };
  for (auto [name, kind] : cases) {
    SCOPED_TRACE(name);
    const engine::FieldInfo* f = type->FindField(name);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind(), kind);
  }
  std::vector<std::string> order;
  // Visits inherited fields as well, which is why the first name comes from TplBase.
  type->ForEachField([&](const engine::FieldInfo& f) { order.push_back(f.name()); });
  EXPECT_EQ(order.front(), "baseValue");  // base fields first, then declaration order
  EXPECT_EQ(order[1], "flag");
  EXPECT_EQ(order.back(), "extra");
}

// One faulty input with a piece of the message it must cause; name only labels the trace.
struct BadCase {
  const char* name;
  const char* json;
  const char* error;  // expected in an error entry
  // False only where there is no object to build from: text that does not parse, or a root that is
  // not a JSON object.
  bool loads;         // the template still loads
};

TEST_F(Templates, BadInputIsReportedAndTheRestStillLoads) {
  // The reference rows differ in what goes wrong. "ghost" is no id at all, "bare" is an object
  // without a TplProbe for the peer field, and "me" is found but has no component of the type the
  // reference asks for. The repeated id and the doubled rotation are reported while the template
  // still loads.
  const BadCase cases[] = {
      {"not JSON", R"({"name": )", "parse_error", false},
      {"not an object", "[1, 2]", "the root must be a JSON object", false},
      {"unknown object key", R"({"chidren": []})", "unknown keys 'chidren'", true},
      {"unknown component type", R"({"components": [{"type": "Nope"}]})", "'Nope' is not a registered", true},
      {"transform as a component", R"({"components": [{"type": "Transform"}]})", "use \"transform\"", true},
      {"unknown field", R"({"components": [{"type": "TplProbe", "fields": {"nope": 1}}]})",
       "TplProbe: no field 'nope'", true},
      {"wrongly typed value", R"({"components": [{"type": "TplProbe", "fields": {"count": "four"}}]})",
       "TplProbe.count: ", true},
      {"short vector", R"({"components": [{"type": "TplProbe", "fields": {"dir": [1, 2]}}]})",
       "expected an array of 3 numbers", true},
      {"unresolved reference",
       R"({"components": [{"type": "TplProbe", "fields": {"target": {"ref": "ghost"}}}]})",
       "reference 'ghost' names nothing", true},
      {"reference of the wrong type",
       R"({"children": [{"id": "bare"}], "components": [{"type": "TplProbe", "fields": {"peer": {"ref": "bare"}}}]})",
       "does not point at an object of the field's type", true},
      {"reference to a missing component type",
       R"({"id": "me", "components": [{"type": "TplProbe", "fields": {"anchor": {"ref": "me", "type": "TplOther"}}}]})",
       "has no fitting TplOther component", true},
      {"repeated id", R"({"id": "a", "children": [{"id": "a"}]})", "id 'a' is used twice", true},
      {"rotation and euler", R"({"transform": {"rotation": [0, 0, 0, 1], "euler": [0, 0, 0]}})", "not both",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row must be judged by its own messages, not by those of the row before.
    log.Clear();
    auto t = engine::Template::Parse(c.json, "bad");
    EXPECT_EQ(static_cast<bool>(t), c.loads);
    EXPECT_TRUE(log.Contains(LogType::Error, c.error))
        << (log.Events().empty() ? "" : log.Events()[0].message);
    if (t) {
      // Once a template exists, its problems carry the name handed to Parse.
      EXPECT_TRUE(log.Contains(LogType::Error, "Template 'bad': "));
    }
  }
}

TEST_F(Templates, AFaultyFieldLosesOnlyItself) {
  auto t = engine::Template::Parse(
      R"({"components": [{"type": "TplProbe", "fields": {"count": "x", "label": "kept", "target": {"ref": 1}}},
                         {"type": "TplOther"}]})",
      "partial");
  ASSERT_TRUE(t);
  TplProbe* p = Probe(t->root());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->count, 0);
  EXPECT_EQ(p->label, "kept");
  EXPECT_TRUE(t->root()->GetComponent<template_test::TplOther>());
  // One error for the text in count and one for the reference whose id is a number; the label and
  // the second component load without complaint.
  EXPECT_EQ(log.Count(LogType::Error), 2u);
}

// A prototype exists only through its template: searches by name or type do not find it, even when
// inactive objects are included, and its three objects are not in the runtime's count.
TEST_F(Templates, APrototypeIsDormantAndUnseen) {
  auto t = engine::Template::Parse(kUnit, "unit");
  EXPECT_EQ(Probe(t->root())->seenAtCreate, "");  // no hook of a prototype runs
  EXPECT_FALSE(t->root()->activeInHierarchy());
  EXPECT_EQ(SceneObject::Find("Unit"), nullptr);
  EXPECT_EQ(SceneObject::FindObjectOfType<TplProbe>(true), nullptr);
  EXPECT_EQ(rt().objectCount(), 0u);
  // The template owns its objects, so unloading the scene leaves them alive; only releasing the
  // template ends them.
  rt().UnloadScene(rt().activeScene());
  EXPECT_TRUE(t->root());
  // A Ref does not keep its target alive. It reads as empty once the object is gone, which makes
  // it safe to test after the reset, unlike a raw pointer.
  Ref<SceneObject> root(t->root());
  t.reset();
  EXPECT_FALSE(root);
}

// References into the copied tree must lead to the matching object or component of the copy,
// whether they point down to a child, up to the root or sit inside a list. A reference left on the
// prototype would tie the copy to a dormant object.
TEST_F(Templates, ACopyRemapsEveryReferenceIntoItself) {
  auto t = engine::Template::Parse(kUnit, "unit");
  SceneObject* copy = engine::Instantiate(*t);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->name(), "Unit(Clone)");
  EXPECT_EQ(copy->scene(), rt().activeScene());
  SceneObject* arm = Child(copy, "Arm");
  SceneObject* hand = Child(copy, "Arm/Hand");
  ASSERT_TRUE(arm && hand);
  TplProbe* p = Probe(copy);
  EXPECT_NE(p, Probe(t->root()));
  EXPECT_EQ(p->target.get(), arm);
  EXPECT_EQ(p->peer.get(), Probe(arm));
  EXPECT_EQ(p->anchor.get(), hand->transform());
  EXPECT_EQ(p->list[0].get(), arm);
  EXPECT_FALSE(p->list[1]);
  EXPECT_EQ(p->list[2].get(), copy);
  EXPECT_EQ(Probe(arm)->peer.get(), p);
  // Values, flags, placement and names come along.
  EXPECT_EQ(p->stats.name, "orc");
  EXPECT_EQ(p->numbers, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(p->baseValue, 9);
  EXPECT_EQ(copy->tag(), "Player");
  EXPECT_EQ(copy->layer(), 5);
  EXPECT_EQ(copy->transform()->localPosition(), Vector3(1, 2, 3));
  EXPECT_FALSE(arm->activeSelf());
  EXPECT_FALSE(Probe(arm)->enabled());
  // Hooks ran on the finished copy: the root saw its peer's stored label.
  EXPECT_EQ(p->seenAtCreate, "root/arm");
  EXPECT_EQ(Probe(arm)->seenAtCreate, "");  // its object is inactive
  // Activation runs the creation hook that was held back. By then the peer reference leads to the
  // copied root, giving "arm/root".
  arm->SetActive(true);
  EXPECT_EQ(Probe(arm)->seenAtCreate, "arm/root");
  // Unit, Arm and Hand of the copy; the prototype adds nothing.
  EXPECT_EQ(rt().objectCount(), 3u);
}

// Copies a live object instead of a template. The tree being copied is the boundary: a reference
// to something inside it is remapped, one to something outside is kept as it is.
TEST_F(Templates, ReferencesOutsideTheCopiedTreeStay) {
  SceneObject* outside = SceneObject::Create("outside");
  SceneObject* original = SceneObject::Create("original");
  SceneObject* child = SceneObject::Create("child", original->transform());
  auto* p = original->AddComponent<TplProbe>();
  auto* c = child->AddComponent<TplProbe>();
  c->label = "child";
  p->target = outside;
  p->peer = c;
  p->list = {Ref<SceneObject>(outside), Ref<SceneObject>(child)};
  c->set_enabled(false);
  original->AddComponent<velqo::test::Plain>();  // not registered: not copied

  SceneObject* copy = engine::Instantiate(original);
  TplProbe* cp = Probe(copy);
  SceneObject* copyChild = Child(copy, "child");
  EXPECT_EQ(cp->target.get(), outside);
  EXPECT_EQ(cp->peer.get(), Probe(copyChild));
  EXPECT_EQ(cp->list[0].get(), outside);
  EXPECT_EQ(cp->list[1].get(), copyChild);
  EXPECT_FALSE(Probe(copyChild)->enabled());
  EXPECT_EQ(copy->GetComponent<velqo::test::Plain>(), nullptr);
  EXPECT_TRUE(log.Contains(LogType::Error, "is not copied"));
  // Dying parts of the original are left out.
  engine::Destroy(child);
  SceneObject* second = engine::Instantiate(original);
  EXPECT_EQ(second->transform()->childCount(), 0u);
  EXPECT_FALSE(Probe(second)->peer);  // pointed at the dying child
}

// Arguments for one copy and the expected result, both relative to its parent and in the world.
struct PlacementCase {
  const char* name;
  bool parent;
  bool worldPositionStays;
  Vector3 localPosition;
  Vector3 position;
};

// The original sits at local 1 under a holder at 10 with scale 2, so its world x is 10 + 2 * 1 =
// 12. Under a parent at 100, keeping the local value gives 100 + 1 = 101, while keeping the world
// value needs a local x of 12 - 100 = -88.
TEST_F(Templates, TheCopysPlacementFollowsParentAndWorldPositionStays) {
  SceneObject* holder = SceneObject::Create("holder");
  holder->transform()->set_localPosition({10, 0, 0});
  holder->transform()->set_localScale({2, 2, 2});
  SceneObject* original = SceneObject::Create("original", holder->transform());
  original->transform()->set_localPosition({1, 0, 0});  // world (12, 0, 0)
  SceneObject* parent = SceneObject::Create("parent");
  parent->transform()->set_localPosition({100, 0, 0});
  const PlacementCase cases[] = {
      {"no parent: the original's world placement", false, false, {12, 0, 0}, {12, 0, 0}},
      {"parent: the original's local placement", true, false, {1, 0, 0}, {101, 0, 0}},
      {"parent, world position stays", true, true, {-88, 0, 0}, {12, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SceneObject* copy =
        engine::Instantiate(original, c.parent ? parent->transform() : nullptr, c.worldPositionStays);
    EXPECT_EQ(copy->transform()->parent(), c.parent ? parent->transform() : nullptr);
    EXPECT_TRUE(engine::Approximately(copy->transform()->localPosition(), c.localPosition));
    EXPECT_TRUE(engine::Approximately(copy->transform()->position(), c.position));
    // The original's own scale is 1 and the holder doubles it. Taking the local placement under an
    // unscaled parent therefore gives 1; the other rows keep the world scale of 2.
    EXPECT_TRUE(engine::Approximately(copy->transform()->lossyScale(), c.parent && !c.worldPositionStays
                                                                           ? Vector3(1, 1, 1)
                                                                           : Vector3(2, 2, 2)));
  }
}

// There are two ways to stay dormant: the copied root is itself inactive, or it is active but sits
// below an inactive parent. The second needs no change to the copy; activating the parent is
// enough to run its hooks.
TEST_F(Templates, CopiesStayDormantUnderAnInactiveParentOrFromAnInactiveRoot) {
  auto t = engine::Template::Parse(
      R"({"name": "Off", "active": false, "components": [{"type": "TplProbe"}]})", "off");
  SceneObject* copy = engine::Instantiate(*t);
  EXPECT_FALSE(copy->activeSelf());  // pooled items arrive inactive, as their template is
  SceneObject* closed = SceneObject::Create("closed");
  closed->SetActive(false);
  auto unit = engine::Template::Parse(kUnit, "unit");
  SceneObject* under = engine::Instantiate(*unit, closed->transform());
  // The copy's own flag is set, but the inactive parent still holds its hooks back.
  EXPECT_TRUE(under->activeSelf());
  EXPECT_EQ(Probe(under)->seenAtCreate, "");
  closed->SetActive(true);
  EXPECT_EQ(Probe(under)->seenAtCreate, "root/arm");
}

TEST_F(Templates, InstantiateRefusesWhatIsGone) {
  SceneObject* o = SceneObject::Create("o");
  SceneObject* parent = SceneObject::Create("p");
  engine::Destroy(parent);
  // Destroy only marks the parent, so its transform can still be passed within this frame;
  // Instantiate has to notice the mark and refuse.
  EXPECT_EQ(engine::Instantiate(o, parent->transform()), nullptr);
  EXPECT_TRUE(log.Contains(LogType::Error, "is being destroyed"));
  engine::Destroy(o);
  EXPECT_EQ(engine::Instantiate(o), nullptr);
  EXPECT_EQ(engine::Instantiate(nullptr), nullptr);
  // One error for each refusal: a dying parent, a dying original and a null original.
  EXPECT_EQ(log.Count(LogType::Error), 3u);
}

// Describes where the request is made and what disappears between the request and its completion.
struct AsyncCase {
  const char* name;
  bool fromHook;  // requested inside a per-frame hook rather than between frames
  bool dropParent;
  bool dropTemplate;
  bool expectCopy;
};

// A request is never served in the frame that makes it, and the step after it finishes the
// operation either way. If the parent or the template has gone by then, the operation still
// completes, but with an empty result and an error.
TEST_F(Templates, AsynchronousInstantiateCompletesOnALaterFrame) {
  const AsyncCase cases[] = {
      {"between frames", false, false, false, true},
      {"inside a hook", true, false, false, true},
      {"parent gone", false, true, false, false},
      {"template gone", false, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = engine::Template::Parse(kUnit, "unit");
    SceneObject* parent = SceneObject::Create("parent");
    std::shared_ptr<engine::InstantiateOperation> op;
    int callbacks = 0;
    // Shared by both ways of asking. It writes to op and callbacks in the enclosing scope, so
    // those must stay alive until the operation has completed.
    auto request = [&] {
      op = engine::InstantiateAsync(t->root(), parent->transform());
      op->OnCompleted([&](engine::AsyncOperation&) { ++callbacks; });
    };
    velqo::test::Trace trace;
    SceneObject* host = SceneObject::Create("host");
    if (c.fromHook) {
      auto* r = host->AddComponent<velqo::test::Recorder>(&trace, "r");
      r->actions["update"] = [&](velqo::test::Recorder* self) {
        self->actions.erase("update");
        request();
      };
      // This frame runs the hook that makes the request, so op is set only after it.
      Step();
      ASSERT_TRUE(op);
      EXPECT_FALSE(op->isDone());  // not in the frame that asked
    } else {
      request();
    }
    // Both drops come after the request and before the step that serves it, the window in which a
    // pending operation can lose what it needs.
    if (c.dropParent) engine::Destroy(parent);
    if (c.dropTemplate) t.reset();
    EXPECT_FALSE(op->isDone());
    Step();
    EXPECT_TRUE(op->isDone());
    // Done and full progress do not mean success. The callback also fires once in the failing
    // rows, so callers must look at the result.
    EXPECT_FLOAT_EQ(op->progress(), 1.0f);
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(static_cast<bool>(op->result()), c.expectCopy);
    if (c.expectCopy) {
      EXPECT_EQ(op->result()->name(), "Unit(Clone)");
      EXPECT_EQ(op->result()->transform()->parent(), parent->transform());
    } else {
      EXPECT_TRUE(log.Contains(LogType::Error, "InstantiateAsync"));
    }
    // Clears the row's objects at once so that the next one starts without them; destroying the
    // parent takes a copy below it along. A dropped parent was already torn down during the step
    // and must not be touched again.
    engine::DestroyImmediate(host);
    if (!c.dropParent) engine::DestroyImmediate(parent);
  }
}

// Goes through the functions that take a type name. A base name matches derived components, both
// when looking up and when removing, but the relation does not hold the other way round.
TEST_F(Templates, ComponentsByTypeName) {
  SceneObject* o = SceneObject::Create("o");
  engine::Component* added = engine::AddComponent(o, "TplProbe");
  ASSERT_TRUE(dynamic_cast<TplProbe*>(added));
  EXPECT_EQ(static_cast<TplProbe*>(added)->seenAtCreate, "/none");  // hooks ran inside the add
  EXPECT_EQ(engine::GetComponent(o, "TplBase"), added);             // is-a
  EXPECT_TRUE(engine::HasComponent(o, "TplProbe"));
  EXPECT_FALSE(engine::HasComponent(o, "TplOther"));
  EXPECT_EQ(engine::GetComponent(o, "Transform"), o->transform());
  EXPECT_TRUE(engine::ComponentRegistry::Get().IsA("TplProbe", "TplBase"));
  EXPECT_FALSE(engine::ComponentRegistry::Get().IsA("TplBase", "TplProbe"));
  EXPECT_EQ(engine::ComponentRegistry::Get().TypeOf(added)->name(), "TplProbe");
  EXPECT_EQ(engine::ComponentRegistry::Get().TypeOf(added)->base()->name(), "TplBase");

  // Removing by the base name takes the TplProbe, since it is the component that fits.
  EXPECT_TRUE(engine::RemoveComponent(o, "TplBase"));
  EXPECT_FALSE(engine::HasComponent(o, "TplProbe"));  // gone at once, torn down at the end of the frame
  // Nothing is left to remove, which returns false but is not an error, as the count below
  // confirms.
  EXPECT_FALSE(engine::RemoveComponent(o, "TplProbe"));
  EXPECT_EQ(log.Count(LogType::Error), 0u);

  // The transform belongs to the object itself: it can be looked up by name, but neither added nor
  // removed. Unknown names are refused with null.
  EXPECT_EQ(engine::AddComponent(o, "Transform"), nullptr);
  EXPECT_EQ(engine::AddComponent(o, "Nope"), nullptr);
  EXPECT_EQ(engine::GetComponent(o, "Nope"), nullptr);
  EXPECT_FALSE(engine::RemoveComponent(o, "Transform"));
  EXPECT_TRUE(log.Contains(LogType::Error, "'Transform' cannot be added"));
  EXPECT_TRUE(log.Contains(LogType::Error, "'Nope' is not a registered component type"));
  EXPECT_TRUE(log.Contains(LogType::Error, "a transform cannot be removed"));
}

// Exists only to claim a name that is already taken, and has a field that must not show up under
// that name.
class TplDuplicate : public engine::Component {
 public:
  int x = 0;
};

// Covers both directions: a second type under a used name, and a used type under a second name.
// The first registration has to survive both unchanged, as the registry is shared and the other
// tests rely on TplProbe.
TEST_F(Templates, ATypeRegistersOnceUnderOneName) {
  engine::Register<TplDuplicate>("TplProbe").Field("x", &TplDuplicate::x);
  EXPECT_TRUE(log.Contains(LogType::Error, "'TplProbe' is registered twice"));
  engine::Register<TplProbe>("TplAlias");
  EXPECT_TRUE(log.Contains(LogType::Error, "registered already as 'TplProbe'"));
  const auto& registry = engine::ComponentRegistry::Get();
  EXPECT_EQ(registry.Find("TplAlias"), nullptr);
  EXPECT_EQ(registry.Find<TplDuplicate>(), nullptr);
  // The chained Field call after the refused Register must not add x to the type that owns the
  // name.
  EXPECT_EQ(registry.Find("TplProbe")->FindField("x"), nullptr);
}

// The template takes its name from the file name without the extension, and so does the root,
// because the JSON gives it no name of its own.
TEST_F(Templates, AFileLoadsUnderItsOwnName) {
  const auto path = tempDir() / "hero.json";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before Load reads it.
  std::ofstream(path) << R"({"components": [{"type": "TplProbe", "fields": {"label": "from file"}}]})";
  auto t = engine::Template::Load(path);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->name(), "hero");
  EXPECT_EQ(t->root()->name(), "hero");
  EXPECT_EQ(Probe(t->root())->label, "from file");
  // A file that cannot be read gives null and a logged error, not an exception.
  EXPECT_EQ(engine::Template::Load(tempDir() / "missing.json"), nullptr);
  EXPECT_TRUE(log.Contains(LogType::Error, "missing.json' cannot be read"));
}

}  // namespace
