// Tween actions over frames on the manual clock: positions, scales, rotations, rect values,
// alphas, colours and camera sizes, driven through the chained setters and the actions' own
// operations.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <typeindex>
#include <vector>

#include "anim/ease.h"
#include "anim/tween.h"
#include "anim/tween_ext.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/image.h"
#include "engine/canvas/rect.h"
#include "engine/canvas/renderer.h"
#include "engine/platform/camera.h"
#include "tests/anim/tween_fixture.h"

using namespace velqo::test;
using namespace UAnimation;
using engine::Color;
using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;

namespace {

// Tests here attach actions to a tween through TweenExt or GetAction, call Go, step to a known
// fraction and compare the target with a value worked out by hand. The fixture's tweens last one
// second and follow the started loop, so Step(500) means raw progress 0.5. Where the end matters,
// the steps add up to more than 1000 ms, so the last write is the end value itself.
class ActionTest : public TweenTest {
 protected:
  // The base SetUp creates the target, and the loop must exist before Make hands it to a tween.
  // Starting it already spends one 16 ms step.
  void SetUp() override {
    TweenTest::SetUp();
    StartLoop();
  }
  // A linear one-second tween on the target, bound to the loop, not yet started.
  Tween* Make(SceneObject* o = nullptr) {
    Tween* t = Tween::Make(o ? o : obj);
    t->set_loop(loop);
    return t->Duration(1);
  }
  Vector3 pos() const { return obj->transform()->localPosition(); }
};

// The tolerance applies to each axis separately, not to the distance, and a failure names the
// axis.
void ExpectNear(Vector3 got, Vector3 want, float eps = 1e-3f) {
  EXPECT_NEAR(got.x, want.x, eps);
  EXPECT_NEAR(got.y, want.y, eps);
  EXPECT_NEAR(got.z, want.z, eps);
}

TEST_F(ActionTest, MoveToEasesOneAxisOnly) {
  struct Case {
    float easeOnly;
    int32_t stored;
    Vector3 atHalf;  // EaseInQuad from 0 to (100, 100, 0) at raw 0.5
  };
  // With 1, x is eased to 100 * 0.5 * 0.5 = 25 while y stays linear at 50; 2 swaps them, and 0
  // eases both. Fractions are cut off, so 2.7 stores 2 and 0.9 stores 0; values outside the range
  // and NaN also store 0.
  const Case cases[] = {
      {1, 1, {25, 50, 0}},  {2, 2, {50, 25, 0}}, {0, 0, {25, 25, 0}},    {2.7f, 2, {50, 25, 0}},
      {-1, 0, {25, 25, 0}}, {3, 0, {25, 25, 0}}, {0.9f, 0, {25, 25, 0}}, {NAN, 0, {25, 25, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.easeOnly);
    // The previous case ended at (100, 100, 0), and MoveTo without a start begins from where the
    // object is.
    obj->transform()->set_localPosition({});
    Tween* t = Make()->Ease(EaseFunc::GetFunction("EaseInQuad"));
    TweenExt::MoveTo(t, {100, 100, 0});
    t->GetAction<UAnimation::MoveTo>()->EaseOnly(c.easeOnly);
    EXPECT_EQ(t->GetAction<UAnimation::MoveTo>()->_onlyEaseXorY, c.stored);
    t->Go();
    Step(500);
    ExpectNear(pos(), c.atHalf);
    Step(600);
    ExpectNear(pos(), {100, 100, 0});
  }
}

TEST_F(ActionTest, MoveToInLoopRunsTheRawAxisPastTheTarget) {
  Tween* t = Make()->Mode(TweenMode::Loop)->Ease(EaseFunc::GetFunction("EaseInQuad"));
  TweenExt::MoveTo(t, {0, 0, 0}, {100, 100, 0});
  t->GetAction<UAnimation::MoveTo>()->EaseOnly(1);
  t->Go();
  Step(1000);
  Step(500);  // second pass at 0.5: x eased from the start again, y at raw 1.5
  // The eased axis gives 100 * 0.25 = 25; the raw one is not clamped and gives 100 * 1.5 = 150.
  ExpectNear(pos(), {25, 150, 0});
}

TEST_F(ActionTest, MoveToFollowsAMovedTargetAndKeepsTheLastOnceItIsGone) {
  SceneObject* target = SceneObject::Create("goal");
  target->transform()->set_localPosition({100, 0, 0});
  Tween* t = Make();
  t->GetAction<UAnimation::MoveTo>()->ToObject(target->transform());
  t->Go();
  Step(500);
  ExpectNear(pos(), {50, 0, 0});
  target->transform()->set_localPosition({200, 0, 0});
  Step(250);  // bends toward the new place from this step on
  // The interpolation still runs from the original start, not from the current position: 200 *
  // 0.75 = 150.
  ExpectNear(pos(), {150, 0, 0});
  engine::Destroy(target);
  Step(125);
  // At raw 0.875 the remembered goal of 200 gives 175.
  ExpectNear(pos(), {175, 0, 0});
}

TEST_F(ActionTest, MoveToFromObjectInTheParentsSpaceAndDestroyedMeansNotSet) {
  SceneObject* parent = SceneObject::Create("parent");
  parent->transform()->set_localPosition({10, 0, 0});
  obj->transform()->SetParent(parent->transform());
  obj->transform()->set_localPosition({0, 0, 0});
  SceneObject* from = SceneObject::Create("from");
  from->transform()->set_localPosition({50, 20, 0});
  Tween* t = Make();
  // The first call sets only the start object; the second one supplies the end position.
  TweenExt::MoveTo(t, from, nullptr);
  TweenExt::MoveTo(t, Vector3{0, 0, 0});
  t->Go();
  // A zero step applies the tween at progress 0, which makes the start position visible.
  Step(0);
  ExpectNear(pos(), {40, 20, 0});  // world (50, 20) in the parent's space
  // Runs the first tween past its end so that it does not compete with the next one for the
  // position.
  Step(1100);
  // A destroyed start object counts as not set: the stored start stays.
  t = Make();
  TweenExt::MoveTo(t, from, nullptr);
  // A start distinct from the object's own position shows that the fallback is this stored value.
  t->GetAction<UAnimation::MoveTo>()->_fromPos = {5, 5, 5};
  engine::Destroy(from);
  Step(0);
  t->Go();
  Step(0);
  ExpectNear(pos(), {5, 5, 5});
}

TEST_F(ActionTest, ToXReadsTheOtherAxesAtTheCall) {
  obj->transform()->set_localPosition({1, 2, 3});
  Tween* t = Make();
  // The end becomes (5, 2, 3) here, so moving the object to (0, 9, 9) before Go changes where the
  // tween starts but not where it ends.
  t->GetAction<UAnimation::MoveTo>()->ToX(5);
  obj->transform()->set_localPosition({0, 9, 9});
  t->Go();
  Step(1100);
  ExpectNear(pos(), {5, 2, 3});
  t = Make();
  // FromY fills x and z from the current position, where the first tween ended, so the start is
  // (5, 7, 3).
  t->GetAction<UAnimation::MoveTo>()->FromY(7)->ToY(-1);
  t->Go();
  Step(0);
  ExpectNear(pos(), {5, 7, 3});
}

TEST_F(ActionTest, ClampedActionsStayWithinWhilePlainLerpOvershoots) {
  obj->AddComponent<engine::UIRect>()->set_sizeDelta({100, 100});
  auto* image = obj->AddComponent<engine::UIImage>();
  Tween* t = Make()->Ease(EaseFunc::GetFunction("EaseOutBack"));
  TweenExt::RectSize(t, {200, 200});
  TweenExt::AnchorTo(t, {100, 0});
  TweenExt::ImageFill(t, 0, 1);
  TweenExt::GroupFadeTo(t, 0, 0.5f);
  t->Go();
  Step(500);  // EaseOutBack(0.5) is about 1.0877
  auto* rect = obj->GetComponent<engine::UIRect>();
  // Unclamped, the width would be 100 + 100 * 1.0877, about 208.8, and the fill about 1.09; both
  // stop at their end values.
  EXPECT_NEAR(rect->sizeDelta().x, 200, 1e-3);
  EXPECT_NEAR(image->fillAmount(), 1, 1e-5);
  // These two overshoot: 100 * 1.0877 = 108.77 for the anchor and 0.5 * 1.0877 = 0.5438 for the
  // alpha.
  EXPECT_NEAR(rect->anchoredPosition().x, 108.77f, 0.01);
  EXPECT_NEAR(obj->GetComponent<engine::UICanvasGroup>()->alpha(), 0.5438f, 1e-3);
}

TEST_F(ActionTest, RectSizeRestrictionKeepsOneDimension) {
  struct Case {
    RectTransformSize::Restriction r;
    Vector2 atHalf;
  };
  // The restriction names the dimension that is held: Height leaves y at 100 and Width leaves x at
  // 100. Unrestricted, halfway is 150 between 100 and 200, and 250 between 100 and 400.
  const Case cases[] = {{RectTransformSize::Restriction::None, {150, 250}},
                        {RectTransformSize::Restriction::Height, {150, 100}},
                        {RectTransformSize::Restriction::Width, {100, 250}}};
  auto* rect = obj->AddComponent<engine::UIRect>();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.r));
    rect->set_sizeDelta({100, 100});
    Tween* t = Make();
    TweenExt::RectSize(t, {200, 400});
    t->GetAction<RectTransformSize>()->SetResctriction(c.r);
    t->Go();
    Step(500);
    EXPECT_NEAR(rect->sizeDelta().x, c.atHalf.x, 1e-3);
    EXPECT_NEAR(rect->sizeDelta().y, c.atHalf.y, 1e-3);
    // The tween is only half done, so it has to go before the next case resets the size, or it
    // would keep writing to the same rect.
    t->Destroy();
    Step(0);
  }
}

TEST_F(ActionTest, RotateToLerpsEulerAnglesWithoutWrapping) {
  obj->transform()->set_localEulerAngles({0, 0, -30});  // read back as 330
  Tween* t = Make();
  TweenExt::RotateTo(t, {0, 0, 0});
  t->Go();
  Step(500);
  // Starting from the 330 read back, halfway to 0 is 165; a shortest-way rotation would have given
  // -15, which reads as 345.
  EXPECT_NEAR(obj->transform()->localEulerAngles().z, 165, 1e-2);
  Step(600);
  // The remainder lets a full turn of 360 count as 0.
  EXPECT_NEAR(std::fmod(obj->transform()->localEulerAngles().z, 360.f), 0, 1e-2);
}

TEST_F(ActionTest, CircleDefaultsGoOnceAroundAndFlattenZ) {
  obj->transform()->set_localPosition({3, 4, 7});
  Tween* t = Make();
  // Creating the action without calling setters leaves it on its defaults: radius 100 around the
  // origin.
  t->GetAction<UAnimation::Circle>();
  t->Go();
  // No step has run yet, so Go itself writes the first point and replaces the old position, z
  // included.
  ExpectNear(pos(), {100, 0, 0});
  // A quarter of the second is a quarter turn, from +x to +y.
  Step(250);
  ExpectNear(pos(), {0, 100, 0});
  Step(250);
  ExpectNear(pos(), {-100, 0, 0});
  Step(600);
  ExpectNear(pos(), {100, 0, 0});
}

TEST_F(ActionTest, CameraSizeScalesFromTheSizeAtRegistration) {
  auto* cam = obj->AddComponent<engine::Camera>();
  cam->set_orthographicSize(10);
  Tween* t = Make();
  // The base size of 10 is taken here. The scale divides it, so scale 1.5 at the half gives about
  // 6.67 and scale 2 at the end gives 5.
  t->GetAction<CameraSizeScaleTo>()->From(1)->To(2);
  cam->set_orthographicSize(50);  // after registration: not the base
  t->Go();
  Step(500);
  EXPECT_NEAR(cam->orthographicSize(), 10 / 1.5f, 1e-4);
  Step(600);
  EXPECT_NEAR(cam->orthographicSize(), 5, 1e-5);

  // Both scales left at 0: a zero scale writes nothing.
  cam->set_orthographicSize(8);
  t = Make();
  t->GetAction<CameraSizeScaleTo>();
  t->Go();
  Step(500);
  Step(600);
  EXPECT_EQ(cam->orthographicSize(), 8);
}

TEST_F(ActionTest, ScaleToWritesTheObjectAndEveryFollower) {
  SceneObject* a = SceneObject::Create("a");
  SceneObject* b = SceneObject::Create("b");
  a->transform()->set_localScale({5, 5, 5});
  Tween* t = Tween::Make(obj, {engine::Ref<SceneObject>(a), engine::Ref<SceneObject>(b)});
  t->set_loop(loop);
  TweenExt::ScaleTo(t->Duration(1), {3, 3, 3});
  t->Go();
  Step(500);
  // The followers receive the main object's value, halfway from 1 to 3, and do not interpolate
  // from their own scale: a started at 5 and still reads 2.
  for (SceneObject* o : {obj, a, b}) ExpectNear(o->transform()->localScale(), {2, 2, 2});
}

TEST_F(ActionTest, GroupAlphaToAddsAGroupTransparentAtOnce) {
  ASSERT_EQ(obj->GetComponent<engine::UICanvasGroup>(), nullptr);
  Tween* t = Make();
  // This call adds the missing group and writes the start alpha, so the object is already
  // transparent before Go.
  TweenExt::GroupAlphaTo(t, 0, 1);
  auto* group = obj->GetComponent<engine::UICanvasGroup>();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->alpha(), 0);
  t->Go();
  Step(500);
  EXPECT_NEAR(group->alpha(), 0.5f, 1e-5);
}

TEST_F(ActionTest, ASecondGoConvertsWithTheMatrixAgain) {
  // Doubles and then shifts x by 1. The move delta 10 becomes 20, and the point 10 becomes 21. The
  // second Go converts these results again: 20 becomes 40, added to position 20 for 60, and 21
  // becomes 43.
  const engine::Matrix4x4 m = engine::Matrix4x4::TRS({1, 0, 0}, {}, {2, 2, 2});
  SceneObject* other = SceneObject::Create("other");
  Tween* mover = Make()->SetMatrix(m);
  TweenExt::Move(mover, {10, 0, 0});
  Tween* target = Make(other)->SetMatrix(m);
  TweenExt::MoveTo(target, {10, 0, 0});
  engine::Ref<Tween> keepMover(mover), keepTarget(target);
  mover->Mode(TweenMode::Clamp)->Go();
  target->Mode(TweenMode::Clamp)->Go();
  Step(1000);
  ExpectNear(pos(), {20, 0, 0});  // the delta as a direction: no translation
  ExpectNear(other->transform()->localPosition(), {21, 0, 0});
  mover->Go();
  target->Go();
  Step(1000);
  ExpectNear(pos(), {60, 0, 0});
  ExpectNear(other->transform()->localPosition(), {43, 0, 0});
}

TEST_F(ActionTest, TheLastRegisteredPositionActionWins) {
  struct Case {
    std::vector<std::string> order;
    Vector3 atEnd;
  };
  // Each pair appears in both orders, and the end values differ so that the winner can be told
  // apart. Move after PathTo ends at (1, 0, 0), so its delta is not added to the path's (0, 0, 9).
  const Case cases[] = {
      {{"MoveTo", "Circle"}, {100, 0, 0}},
      {{"Circle", "MoveTo"}, {7, 7, 7}},
      {{"PathTo", "Move"}, {1, 0, 0}},
      {{"Move", "PathTo"}, {0, 0, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order.front());
    obj->transform()->set_localPosition({});
    Tween* t = Make();
    for (const std::string& a : c.order) {
      if (a == "MoveTo") TweenExt::MoveTo(t, {7, 7, 7});
      if (a == "Circle") t->GetAction<UAnimation::Circle>();
      if (a == "Move") TweenExt::Move(t, {1, 0, 0});
      if (a == "PathTo") TweenExt::PathTo(t, [](float p) { return Vector3{0, 0, 9 * p}; });
    }
    t->Go();
    Step(1100);
    ExpectNear(pos(), c.atEnd);
  }
}

TEST_F(ActionTest, PathToAddsTheAnchorToThePath) {
  Tween* t = Make();
  TweenExt::PathTo(t, [](float p) { return Vector3{p * 10, p * p * 10, 0}; });
  t->GetAction<UAnimation::PathTo>()->SetAnchor({0, 0, 5});
  t->Go();
  Step(500);
  // At 0.5 the path gives (5, 2.5, 0), and the anchor adds 5 to z.
  ExpectNear(pos(), {5, 2.5f, 5});
}

TEST_F(ActionTest, AlphaActionsKeepTheColourAndColorToLerpsIt) {
  obj->AddComponent<engine::UIRect>();
  auto* image = obj->AddComponent<engine::UIImage>();
  image->set_color({0.2f, 0.4f, 0.6f, 1});
  SceneObject* sprite = SceneObject::Create("sprite");
  auto* sr = sprite->AddComponent<engine::SpriteRenderer>();
  sr->set_color({0.1f, 0.3f, 0.5f, 0.9f});

  Tween* fade = Make();
  TweenExt::AlphaTo(fade, 1, 0);
  Tween* spriteFade = Make(sprite);
  // Both calls reach the same action, because GetAction returns the existing one of that type.
  spriteFade->GetAction<SpriteFade>()->From(0);
  spriteFade->GetAction<SpriteFade>()->To(1);
  fade->Go();
  spriteFade->Go();
  EXPECT_EQ(sr->color().a, 0);  // the start alpha at Go
  // A quarter of the way, the image fades from 1 to 0.75 and the sprite rises from 0 to 0.25, with
  // red, green and blue untouched.
  Step(250);
  EXPECT_EQ(image->color(), (Color{0.2f, 0.4f, 0.6f, 0.75f}));
  EXPECT_EQ(sr->color(), (Color{0.1f, 0.3f, 0.5f, 0.25f}));
  // Finishes both fades, so the image's alpha is free for the tint that follows.
  Step(900);

  image->set_color({0, 0, 0, 1});
  Tween* tint = Make();
  TweenExt::GraphicColorTo(tint, {1, 0.5f, 0, 0});
  tint->Go();
  Step(500);
  // Unlike the fades, this action interpolates all four channels, so alpha also goes from 1 to
  // 0.5.
  EXPECT_EQ(image->color(), (Color{0.5f, 0.25f, 0, 0.5f}));
}

TEST_F(ActionTest, MissingTargetsChangeNothingAndTheFadesSaySo) {
  Tween* t = Make();
  TweenExt::AlphaTo(t, 0, 1);
  t->GetAction<SpriteFade>()->To(1);
  TweenExt::GraphicColorTo(t, {1, 0, 0, 1});
  TweenExt::ImageFill(t, 0, 1);
  TweenExt::RectSize(t, {5, 5});
  TweenExt::AnchorTo(t, {5, 5});
  t->GetAction<CameraSizeScaleTo>()->From(1)->To(2);
  t->Go();
  Step(500);
  Step(600);
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "graphic is null:target"));
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "SpriteRender is null:target"));
  // None of these actions adds the component it lacks, unlike GroupAlphaTo, which creates its
  // group.
  EXPECT_EQ(obj->GetComponent<engine::UIRect>(), nullptr);
  EXPECT_EQ(obj->GetComponent<engine::UIImage>(), nullptr);
  EXPECT_EQ(obj->GetComponent<engine::Camera>(), nullptr);
  ExpectNear(pos(), {0, 0, 0});

  // A component added later is found on the next use.
  auto* sr = obj->AddComponent<engine::SpriteRenderer>();
  t = Make();
  // Only the start is set, since Go alone writes it to the renderer.
  t->GetAction<SpriteFade>()->From(0.5f);
  t->Go();
  EXPECT_EQ(sr->color().a, 0.5f);
}

TEST_F(ActionTest, ActionsAreCreatedByName) {
  for (const char* name :
       {"UAnimation.MoveTo", "UAnimation.Move", "UAnimation.ScaleTo", "UAnimation.RotateTo",
        "UAnimation.AnchorTo", "UAnimation.RectTransformSize", "UAnimation.Circle", "UAnimation.PathTo",
        "UAnimation.GraphicColorTo", "UAnimation.Fade", "UAnimation.GroupFadeTo", "UAnimation.ImageFill",
        "UAnimation.SpriteFade", "UAnimation.SkeletonFadeTo", "UAnimation.CameraSizeScaleTo"}) {
    SCOPED_TRACE(name);
    const std::type_index* type = ActionTypes::FindType(name);
    ASSERT_NE(type, nullptr);
    Tween* t = Make();
    EXPECT_NE(t->GetAction(*type), nullptr);
    // Asking twice must give the same instance, as chained setters rely on reaching one action per
    // type.
    EXPECT_EQ(t->GetAction(*type), t->GetAction(*type));
  }
}

}  // namespace
