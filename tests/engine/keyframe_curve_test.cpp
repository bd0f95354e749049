// The keyframe curve value (evaluation and its JSON form), 4x4 matrices of transforms, and the
// registry of the framework's own static functions.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "engine/base/keyframe_curve.h"
#include "engine/base/math.h"
#include "engine/base/scene_object.h"
#include "engine/scene/registry_values.h"
#include "engine/scene/type_registry.h"
#include "support/engine_fixture.h"

using engine::Keyframe;
using engine::KeyframeCurve;

namespace {

// A key lists time, value, in tangent and out tangent. Between two keys the value follows a cubic
// through both; outside them it stays at the nearest end value, and a curve without keys gives 0.
TEST(KeyframeCurve, EvaluatesHermiteBetweenKeysAndEndValuesOutside) {
  const KeyframeCurve empty;
  const KeyframeCurve single({{0.5f, 3, 1, 1}});
  const KeyframeCurve line({{0, 0, 1, 1}, {1, 1, 1, 1}});    // tangents of the chord: a line
  const KeyframeCurve smooth({{1, 1, 0, 0}, {0, 0, 0, 0}});  // given out of order
  const KeyframeCurve steep({{0, 0, 0, 4}, {2, 2, 0, 0}});   // out tangent 4 over 2 s
  // Flat tangents make each half symmetric, so the middle of the rise and of the fall is 1. Times
  // 0.5 and 1.5 together show that the right pair of keys is picked.
  const KeyframeCurve three({{0, 0, 0, 0}, {1, 2, 0, 0}, {2, 0, 0, 0}});
  struct Case {
    const char* name;
    // A reference, so the curves above must outlive the table.
    const KeyframeCurve& curve;
    float t;
    float expected;
  };
  const Case cases[] = {
      {"empty", empty, 0.3f, 0},
      {"single before", single, -5, 3},
      {"single after", single, 5, 3},
      {"line", line, 0.25f, 0.25f},
      {"line", line, 0.8f, 0.8f},
      {"smooth quarter", smooth, 0.25f, 0.15625f},  // 3s^2 - 2s^3
      {"smooth half", smooth, 0.5f, 0.5f},
      {"smooth before", smooth, -1, 0},
      {"smooth after", smooth, 7, 1},
      // s = 0.5, dt = 2: h10 = 0.125, so 0.125 * 2 * 4 from the tangent plus 0.5 * 2.
      {"steep", steep, 1, 2},
      {"three rises", three, 0.5f, 1},
      {"three at key", three, 1, 2},
      {"three falls", three, 1.5f, 1},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.curve.Evaluate(c.t), c.expected, 1e-6) << c.name << " at " << c.t;
  // The key for time 1 was passed first, so the constructor has sorted them.
  EXPECT_EQ(smooth.keys().front().time, 0);
}

// AddKey returns the index at which the key ended up. Adding time 0 after time 1 gives 0 and moves
// the older key to 1; a second key at time 1 then goes to 2, leaving the value 10 at index 1.
TEST(KeyframeCurve, AddKeyKeepsTimeOrder) {
  KeyframeCurve c;
  EXPECT_EQ(c.AddKey(1, 10), 0);
  EXPECT_EQ(c.AddKey(0, 0), 0);
  EXPECT_EQ(c.AddKey(1, 20), 2);  // after the key of the same time
  EXPECT_EQ(c.length(), 3);
  EXPECT_EQ(c.keys()[1].value, 10);
}

TEST(KeyframeCurve, ReadsItsJsonFormsAndRefusesOthers) {
  struct Case {
    const char* json;
    bool ok;
    int keys;
  };
  // Keys may be objects or arrays of four numbers, even mixed in one list, and the list may stand
  // without its "keys" wrapper. Fields left out are 0 and a missing list is an empty curve.
  // Strings and booleans are not taken as numbers, and 1e300 is refused because it fits a double
  // but not a float.
  const Case cases[] = {
      {R"({"keys": [{"time": 0, "value": 1, "inTangent": 0, "outTangent": 2}, [1, 1, 0, 0]]})", true, 2},
      {R"([[0, 0, 0, 0]])", true, 1},
      {R"({"keys": [{"value": 4}]})", true, 1},
      {R"({})", true, 0},
      {R"({"keys": [[0, 0, 0]]})", false, 0},
      {R"({"keys": [[0, "1", 0, 0]]})", false, 0},
      {R"({"keys": [{"time": true}]})", false, 0},
      {R"({"keys": [[0, 1e300, 0, 0]]})", false, 0},
      {R"({"keys": 5})", false, 0},
      {R"({"keys": [7]})", false, 0},
      {R"("curve")", false, 0},
  };
  for (const Case& c : cases) {
    KeyframeCurve curve;
    // Parsed outside the expectations, so an exception seen below comes from the conversion and
    // not from the JSON text.
    const auto j = nlohmann::json::parse(c.json);
    if (c.ok) {
      EXPECT_NO_THROW(j.get_to(curve)) << c.json;
      EXPECT_EQ(curve.length(), c.keys) << c.json;
      // Written and read back, it is the same curve.
      KeyframeCurve again = nlohmann::json(curve).get<KeyframeCurve>();
      EXPECT_EQ(again, curve) << c.json;
    } else {
      // The exact type matters: the JSON library's own exceptions do not derive from
      // std::invalid_argument, so one of them slipping through would fail here.
      EXPECT_THROW(j.get_to(curve), std::invalid_argument) << c.json;
    }
  }
  EXPECT_EQ(nlohmann::json::parse(cases[2].json).get<KeyframeCurve>().keys()[0], (Keyframe{0, 4, 0, 0}));
}

class TransformMatrices : public velqo::test::EngineTest {};

// The parent is scaled unevenly and rotated and the child is rotated about another axis, so scale,
// rotation and position must be combined in the right order for matrix and transform to agree.
TEST_F(TransformMatrices, LocalToWorldAndBack) {
  auto* parent = engine::SceneObject::Create("parent");
  parent->transform()->set_localPosition({1, 2, 3});
  parent->transform()->set_localEulerAngles({0, 90, 30});
  parent->transform()->set_localScale({2, 1, 0.5f});
  auto* child = engine::SceneObject::Create("child", parent->transform());
  child->transform()->set_localPosition({-1, 4, 2});
  child->transform()->set_localEulerAngles({10, 0, 0});
  const engine::Transform* t = child->transform();
  for (engine::Vector3 p :
       {engine::Vector3{0, 0, 0}, engine::Vector3{1, -2, 5}, engine::Vector3{0.5f, 3, -1}}) {
    EXPECT_TRUE(engine::Approximately(t->localToWorldMatrix().MultiplyPoint3x4(p), t->TransformPoint(p)));
    EXPECT_TRUE(
        engine::Approximately(t->worldToLocalMatrix().MultiplyPoint3x4(p), t->InverseTransformPoint(p)));
    // MultiplyVector leaves the translation out. Subtracting position(), the image of the local
    // origin, removes it from the transformed point as well.
    EXPECT_TRUE(engine::Approximately(t->localToWorldMatrix().MultiplyVector(p),
                                      t->TransformPoint(p) - t->position()));
  }
  // No inverse exists, and the result is the zero matrix instead of infinities.
  EXPECT_EQ(engine::Matrix4x4::zero().inverse(), engine::Matrix4x4::zero());  // singular
  nlohmann::json j = engine::Matrix4x4::TRS({1, 2, 3}, {}, {1, 1, 1});
  // The origin is unaffected by rotation and scale, so what comes back through JSON is the
  // translation alone.
  EXPECT_EQ(j.get<engine::Matrix4x4>().MultiplyPoint3x4({0, 0, 0}), (engine::Vector3{1, 2, 3}));
  EXPECT_THROW(nlohmann::json::parse("[1, 2, 3]").get<engine::Matrix4x4>(), std::invalid_argument);
}

// Twice and Half have different bodies, so comparing the pointers tells a wrong entry from the
// right one.
float Twice(float t) { return 2 * t; }
float Half(float t) { return t / 2; }

TEST(TypeRegistry, FindsStaticFunctionsByModuleTypeAndName) {
  auto& r = engine::TypeRegistry::Get();
  r.AddStaticFunction("TestModule", "Test.Maths", "Twice", &Twice);
  r.AddStaticFunction("TestModule", "Test.Maths", "Half", &Half);
  struct Case {
    std::string text;
    engine::TypeRegistry::StaticFloatFunction expected;
  };
  // The text must be module, type and name with a slash between them, matched whole and with case.
  // A dot belongs to the type name, so "Maths" does not find "Test.Maths", and an extra slash at
  // the end also gives null.
  const Case cases[] = {
      {"TestModule/Test.Maths/Twice", &Twice},
      {"TestModule/Test.Maths/Half", &Half},
      {"TestModule/Test.Maths/twice", nullptr},
      {"TestModule/Maths/Twice", nullptr},
      {"OtherModule/Test.Maths/Twice", nullptr},
      {"TestModule/Test.Maths", nullptr},
      {"TestModule/Test.Maths/Twice/", nullptr},
      {"", nullptr},
      {"//", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(r.FindStaticFunction(c.text), c.expected) << c.text;
  EXPECT_TRUE(r.HasModule("TestModule"));
  EXPECT_TRUE(r.HasType("TestModule", "Test.Maths"));
  // A leading part of a registered type name is not itself a type.
  EXPECT_FALSE(r.HasType("TestModule", "Test"));
}

}  // namespace
