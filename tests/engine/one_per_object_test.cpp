// Component types registered as one per object: a second add is refused with an error, by type,
// by name and from a template; a derived type counts as the registered one.
#include <gtest/gtest.h>

#include "engine/base/scene_object.h"
#include "engine/scene/registry.h"
#include "engine/scene/template.h"
#include "support/engine_fixture.h"

using engine::SceneObject;

namespace one_per_object_test {

// Registers three component types and checks that an object holds at most one component of a
// limited type, whichever way it is added. The first test makes pairs of adds directly on an
// object, by type, by name and across the base and derived types, and expects the second to return
// null and log an error. The second test goes through a parsed template and then through a copy of
// the live object.
class Single : public engine::Component {};
class SingleChild : public Single {};
class Many : public engine::Component {};

// The limit is set on Single alone; SingleChild gets it only through Base, which the two mixed
// cases below depend on.
const engine::Registrar kRegister([] {
  engine::Register<Single>("OneSingle").OnePerObject();
  engine::Register<SingleChild>("OneSingleChild").Base<Single>();
  engine::Register<Many>("OneMany");
});

class OnePerObjectTest : public velqo::test::EngineTest {};

TEST_F(OnePerObjectTest, ASecondAddIsRefusedWithAClearError) {
  struct Case {
    const char* name;
    std::function<engine::Component*(SceneObject*)> first, second;
  };
  const std::vector<Case> cases = {
      {"by type", [](SceneObject* o) { return o->AddComponent<Single>(); },
       [](SceneObject* o) { return o->AddComponent<Single>(); }},
      {"by name", [](SceneObject* o) { return engine::AddComponent(o, "OneSingle"); },
       [](SceneObject* o) { return engine::AddComponent(o, "OneSingle"); }},
      {"a derived type after the base", [](SceneObject* o) { return o->AddComponent<Single>(); },
       [](SceneObject* o) { return o->AddComponent<SingleChild>(); }},
      {"the base after a derived type", [](SceneObject* o) { return o->AddComponent<SingleChild>(); },
       [](SceneObject* o) { return o->AddComponent<Single>(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case expects the same message, so an error left from the previous case would satisfy
    // the check.
    log.Clear();
    SceneObject* o = SceneObject::Create("holder");
    ASSERT_NE(c.first(o), nullptr);
    EXPECT_EQ(c.second(o), nullptr);
    // The message names the registered type, OneSingle, even when the component held or refused is
    // a SingleChild.
    EXPECT_TRUE(
        log.Contains(engine::LogType::Error, "'holder' already has a OneSingle and can hold only one"));
    // Asking for Single also collects a SingleChild, so a wrongly accepted second add of either
    // type would give 2.
    std::vector<Single*> all;
    o->GetComponents(all);
    EXPECT_EQ(all.size(), 1u);
  }
  SceneObject* o = SceneObject::Create("free");
  EXPECT_NE(o->AddComponent<Many>(), nullptr);
  EXPECT_NE(o->AddComponent<Many>(), nullptr) << "other types stay unlimited";
}

TEST_F(OnePerObjectTest, ATemplateWithTwoKeepsTheFirst) {
  // OneMany stands after the refused duplicate, so finding it shows that one refusal doesn't stop
  // the rest of the template.
  auto tpl = engine::Template::Parse(
      R"({"name": "T", "components": [{"type": "OneSingle"}, {"type": "OneSingle"}, {"type": "OneMany"}]})",
      "T");
  ASSERT_NE(tpl, nullptr);
  SceneObject* o = engine::Instantiate(*tpl);
  ASSERT_NE(o, nullptr);
  std::vector<Single*> singles;
  o->GetComponents(singles);
  EXPECT_EQ(singles.size(), 1u);
  EXPECT_NE(o->GetComponent<Many>(), nullptr);
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "can hold only one"));
  SceneObject* copy = engine::Instantiate(o);
  std::vector<Single*> copied;
  copy->GetComponents(copied);
  EXPECT_EQ(copied.size(), 1u);
}

}  // namespace one_per_object_test
