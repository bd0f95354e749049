// The framework type registry: types by module and full name, operations by name and exact
// parameter types, boxed calls checked before they unbox, primitives' texts and records' JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/math.h"
#include "engine/base/scene_object.h"
#include "engine/scene/type_registry.h"
#include "support/engine_fixture.h"

namespace {

using engine::Boxed;
using engine::RegisteredType;
using engine::TypeRegistry;
using engine::Vector2;
using engine::Vector3;

// Registers two small classes and an enumeration under a test module, then checks the registry
// from lookup to call. The first test finds operations by name and parameter types, invokes them
// with boxed arguments and reads the trace that the methods leave in their receiver. The second
// takes values through their text, number and JSON forms and back.
class Thing {
 public:
  virtual ~Thing() = default;
  std::string trace;
  void Reset() { trace += "reset;"; }
};

class Mover : public Thing {
 public:
  Vector3 to{};
  Mover* To(Vector3 v) {
    to = v;
    trace += "to3;";
    return this;
  }
  // A null transform is accepted and leaves its own trace, so a call made with an empty reference
  // can be told from a call that was refused.
  void Place(engine::Transform* t, float x) {
    if (t) t->set_localPosition(Vector3{x, 0, 0});
    trace += t ? "place;" : "place none;";
  }
  // Has no receiver to leave a trace in, so its row in the table is checked by the result.
  static int Twice(int v) { return 2 * v; }
};

enum class Side : int32_t { Left = 0, Right = 1 };

const engine::TypeRegistrar kTestTypes([](TypeRegistry& r) {
  r.Class<Thing>("TestModule", "Test.Thing").Method("Reset", &Thing::Reset);
  // Reset is registered on Thing alone; the Base link is what lets a lookup on Mover find it.
  r.Class<Mover>("TestModule", "Test.Mover")
      .Base<Thing>()
      .Method("To", &Mover::To)
      .Method("Place", &Mover::Place)
      .StaticMethod("Twice", &Mover::Twice);
  r.Enumeration<Side>("TestModule", "Test.Side", {{"Left", Side::Left}, {"Right", Side::Right}});
});

// Both lookups give null for an unknown name, so the tests assert the result before using it.
const RegisteredType* Core(const char* name) { return TypeRegistry::Get().Find(engine::kCoreModule, name); }
const RegisteredType* Eng(const char* name) { return TypeRegistry::Get().Find(engine::kEngineModule, name); }

class TypeRegistryTest : public velqo::test::EngineTest {};

TEST_F(TypeRegistryTest, OperationsByExactTypesAndCheckedCalls) {
  const auto& r = TypeRegistry::Get();
  const RegisteredType* mover = r.Find("TestModule", "Test.Mover");
  const RegisteredType* thing = r.Find("TestModule", "Test.Thing");
  ASSERT_TRUE(mover && thing);
  EXPECT_EQ(mover->base(), thing);
  EXPECT_TRUE(mover->IsA(*thing));
  EXPECT_EQ(r.Find("OtherModule", "Test.Mover"), nullptr);
  EXPECT_EQ(r.Find<Mover>(), mover);

  engine::SceneObject* o = engine::SceneObject::Create("placed");
  const RegisteredType* v3 = Eng("engine.Vector3");
  const RegisteredType* v2 = Eng("engine.Vector2");
  const RegisteredType* f32 = Core("float32");
  const RegisteredType* i32 = Core("int32");
  const RegisteredType* tr = Eng("engine.Transform");
  ASSERT_TRUE(v3 && v2 && f32 && i32 && tr);

  struct Case {
    const char* what;
    const char* name;
    // The lookup uses types and the call uses args. Rows where the two disagree get past
    // FindOperation and reach the check inside Invoke.
    std::vector<const RegisteredType*> types;
    std::vector<Boxed> args;
    // found is whether the lookup succeeds and called is what Invoke returns. A refused call must
    // also leave the trace empty, which shows that the method's body never ran.
    bool found;
    bool called;
    std::string trace;
    Boxed result;
  };
  const Boxed none;
  std::vector<Case> cases = {
      {"exact types", "To", {v3}, {Boxed(Vector3{1, 2, 3})}, true, true, "to3;", {}},
      {"a Vector2 To is not the Vector3 To", "To", {v2}, {Boxed(Vector2{1, 2})}, false, false, "", {}},
      {"no such name", "Go", {}, {}, false, false, "", {}},
      {"inherited", "Reset", {}, {}, true, true, "reset;", {}},
      {"static", "Twice", {i32}, {Boxed(int32_t{21})}, true, true, "", Boxed(int32_t{42})},
      {"a misfit is refused", "To", {v3}, {Boxed(Vector2{1, 2})}, true, false, "", {}},
      {"a float is no int", "Twice", {i32}, {Boxed(21.0f)}, true, false, "", {}},
      {"an engine object",
       "Place",
       {tr, f32},
       {Boxed(engine::Ref<engine::Object>(o->transform())), Boxed(5.0f)},
       true,
       true,
       "place;",
       {}},
      {"a scene object is no transform",
       "Place",
       {tr, f32},
       {Boxed(engine::Ref<engine::Object>(o)), Boxed(5.0f)},
       true,
       false,
       "",
       {}},
      {"a reference to none",
       "Place",
       {tr, f32},
       {Boxed(engine::Ref<engine::Object>()), Boxed(1.0f)},
       true,
       true,
       "place none;",
       {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new receiver for each row, so that one row's trace cannot leak into the next.
    Mover m;
    const engine::Operation* op = mover->FindOperation(c.name, c.types);
    EXPECT_EQ(op != nullptr, c.found);
    if (!op) continue;
    std::vector<const Boxed*> args;
    // These point into c.args, which must stay unchanged until Invoke returns.
    for (const Boxed& a : c.args) args.push_back(&a);
    Boxed result;
    // The operation may belong to a base: Reset's owner is Thing, so the Mover pointer is
    // converted to that type before it is passed as an untyped pointer. A static operation takes
    // null.
    void* self = op->isStatic() ? nullptr : mover->UpCast(&m, *op->owner());
    EXPECT_EQ(op->Invoke(self, args, &result), c.called);
    EXPECT_EQ(m.trace, c.trace);
    // Only the Twice row gives an expected result, 2 * 21 = 42; for the others the returned value
    // is not compared.
    if (c.result.has_value()) {
      EXPECT_EQ(std::any_cast<int32_t>(result), std::any_cast<int32_t>(c.result));
    }
  }
  // The 5 comes from the row that passes the transform. The refused row and the row with an empty
  // reference must not have moved it.
  EXPECT_EQ(o->transform()->localPosition().x, 5.0f);
  // A returned engine object comes back as a reference.
  Mover m;
  Boxed to(Vector3{0, 1, 0});
  const Boxed* args[] = {&to};
  Boxed result;
  ASSERT_TRUE(mover->FindOperation("To", std::vector<const RegisteredType*>{v3})->Invoke(&m, args, &result));
  EXPECT_FALSE(result.has_value());  // a Mover is no engine object: kept inside
}

TEST_F(TypeRegistryTest, PrimitiveTextsEnumerationsAndRecords) {
  struct Case {
    const char* type;
    std::string text;
    bool parses;
    std::string formatted;  // of the parsed value, or of the default
  };
  // Numbers must fit their type and use the whole text: 99999999999 is beyond int32's 2147483647,
  // -1 is refused for uint8 instead of wrapping, and 4.5 is not cut to 4. Reading and writing may
  // differ in form, as "true" is read but "True" is written.
  const Case cases[] = {
      {"float32", "1.5", true, "1.5"},
      {"float32", "", false, "0"},
      {"float32", "abc", false, "0"},
      {"float32", " -0.25 ", true, "-0.25"},
      {"float64", "0.1", true, "0.1"},
      {"int32", "42", true, "42"},
      {"int32", "abc", false, "0"},
      {"int32", "4.5", false, "0"},
      {"int32", "99999999999", false, "0"},
      {"uint8", "-1", false, "0"},
      {"int64", "-9000000000", true, "-9000000000"},
      {"bool", "true", true, "True"},
      {"bool", "False", true, "False"},
      {"bool", "1", false, "False"},
      {"char", "x", true, "x"},
      {"char", "xy", false, std::string(1, '\0')},
      {"string", "{\"x\": 1}", true, "{\"x\": 1}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " '" + c.text + "'");
    const RegisteredType* t = Core(c.type);
    ASSERT_TRUE(t);
    auto parsed = t->Parse(c.text);
    EXPECT_EQ(parsed.has_value(), c.parses);
    // Text that does not parse falls back to the type's default, so the formatted column of those
    // rows shows the default: 0, False or a single zero character.
    const Boxed value = parsed ? *parsed : t->DefaultValue();
    const std::string text = t->Format(value);
    EXPECT_EQ(text, c.formatted);
    // The text form reads back what it writes.
    auto again = t->Parse(text);
    // This holds for the failing rows too, because the default's text must itself be readable.
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(t->Format(*again), text);
  }
  // Float texts read back exactly.
  const RegisteredType* f = Core("float32");
  // These values have no short exact decimal form, so a writer that kept too few digits would fail
  // the exact comparison below.
  for (float v : {0.1f, 1.0f / 3.0f, 123456.789f, -1e-7f}) {
    auto back = f->Parse(f->Format(Boxed(v)));
    ASSERT_TRUE(back);
    EXPECT_EQ(std::any_cast<float>(*back), v);
  }

  const RegisteredType* side = TypeRegistry::Get().Find("TestModule", "Test.Side");
  ASSERT_TRUE(side);
  EXPECT_EQ(side->kind(), engine::TypeKind::Enumeration);
  ASSERT_EQ(side->members().size(), 2u);
  // Members keep the order of their registration, so index 1 is Right.
  EXPECT_EQ(side->members()[1].first, "Right");
  // The box must hold a Side and not its underlying integer, or any_cast would throw.
  EXPECT_EQ(std::any_cast<Side>(side->FromNumber(1)), Side::Right);
  EXPECT_EQ(side->ToNumber(Boxed(Side::Right)), 1);

  const RegisteredType* v3 = Eng("engine.Vector3");
  const RegisteredType* colour = Eng("engine.Color");
  auto v = v3->FromJson(nlohmann::json::parse(R"({"x": 1, "y": 2.5, "z": -3})"));
  ASSERT_TRUE(v);
  EXPECT_EQ(std::any_cast<Vector3>(*v), (Vector3{1, 2.5f, -3}));
  // Writing the value and reading it again must give the same vector, with the fraction and the
  // sign kept.
  EXPECT_EQ(std::any_cast<Vector3>(*v3->FromJson(v3->ToJson(*v))), (Vector3{1, 2.5f, -3}));
  // The alpha is left out on purpose: a missing "a" reads as 1, not as 0.
  auto c = colour->FromJson(nlohmann::json::parse(R"({"r": 1, "g": 0.5, "b": 0})"));
  ASSERT_TRUE(c);
  EXPECT_EQ(std::any_cast<engine::Color>(*c).a, 1.0f);
  EXPECT_EQ(std::any_cast<engine::Color>(*c).g, 0.5f);
  // JSON of the wrong shape, here a string in place of an object, gives an empty result.
  EXPECT_FALSE(v3->FromJson(nlohmann::json("text")).has_value());
  EXPECT_EQ(v3->qualifiedName(), "engine.Vector3, VelqoEngine");

  // Defaults: values for value types, none for engine objects.
  EXPECT_EQ(std::any_cast<float>(f->DefaultValue()), 0.0f);
  // With no way to create one, the default is an empty box and not a new transform.
  EXPECT_FALSE(Eng("engine.Transform")->canCreate());
  EXPECT_FALSE(Eng("engine.Transform")->DefaultValue().has_value());
}

}  // namespace
