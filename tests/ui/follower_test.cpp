// The follower's target: setting it follows the target's position at once, then its scale.
#include <gtest/gtest.h>

#include "engine/base/scene_object.h"
#include "support/engine_fixture.h"
#include "ui/ui_follower.h"

using engine::SceneObject;
using engine::Vector3;

namespace {

class FollowerTest : public velqo::test::EngineTest {};

TEST_F(FollowerTest, SettingTheTargetFollowsAtOnce) {
  struct Case {
    const char* name;
    bool ignorePosZ;
    bool followScale;
    Vector3 position;
    Vector3 scale;
  };
  const Case cases[] = {
      {"own z", true, false, {4, 5, -1}, {3, 3, 3}},
      {"target's z", false, false, {4, 5, 6}, {3, 3, 3}},
      {"with scale", true, true, {4, 5, -1}, {2, 0.5f, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SceneObject* parent = SceneObject::Create("parent");
    // The parent's scale sets local and world values apart: the target at world (4, 5, 6) has the
    // local position (2, 2.5, 3), so copying the local position would fail here.
    parent->transform()->set_localScale({2, 2, 2});
    SceneObject* target = SceneObject::Create("target", parent->transform());
    target->transform()->set_position({4, 5, 6});
    target->transform()->set_localScale({2, 0.5f, 7});
    SceneObject* o = SceneObject::Create("follower");
    o->transform()->set_position({0, 0, -1});
    o->transform()->set_localScale({3, 3, 3});
    auto* f = o->AddComponent<UIFollower>();
    // Both flags go in before the target, because set_target itself does the following; no frame
    // runs between it and the checks.
    f->_ignorePosZ = c.ignorePosZ;
    f->_followScale = c.followScale;
    f->set_target(target->transform());
    EXPECT_EQ(f->target(), target->transform());
    const Vector3 p = o->transform()->position();
    EXPECT_FLOAT_EQ(p.x, c.position.x);
    EXPECT_FLOAT_EQ(p.y, c.position.y);
    EXPECT_FLOAT_EQ(p.z, c.position.z);
    // With followScale, x and y come from the target's localScale, 2 and 0.5, not from its world
    // scale of 4 and 1, and z becomes 1 rather than 7.
    EXPECT_EQ(o->transform()->localScale(), c.scale);

    // No target: nothing moves.
    o->transform()->set_position({9, 9, 9});
    // The follower was moved away first, so that a follow of the old target would show as a jump
    // back.
    f->set_target(nullptr);
    EXPECT_EQ(o->transform()->position(), (Vector3{9, 9, 9}));
  }
}

}  // namespace
