// Script bindings of the easing functions, the curve assets and the tween component.
#include "anim/ease.h"
#include "anim/ease_curve.h"
#include "anim/ease_stack.h"
#include "anim/tween.h"
#include "anim/tween_ext.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/rect.h"
#include "luabind/registry.h"

namespace {

using namespace UAnimation;
using engine::Ref;
using engine::SceneObject;
using engine::Vector3;

// Exposes the tween system to scripts: the easing functions and curves, the play modes, the tween
// with its chained setters, and the path helper. The easing functions come from tables and are
// bound in loops, while the rest is listed by hand. The setters of TweenExt are bound twice, once
// as methods of the tween and once as static functions, so both calling styles reach the same
// code. Overloads share one script name and are told apart by their arguments.
luabind::Registrar reg([](luabind::Binder& b) {
  {
    auto c = b.Class<EaseFunc>("UAnimation.EaseFunc");
    // Linear and linear are two different entries, since Lua names are case-sensitive: the first
    // calls a function and the second reads a static member. The lambdas return by value, so what
    // a script gets from AllFunctions is a copy.
    c.StaticMethod("GetFunction", [](const std::string& name) { return EaseFunc::GetFunction(name); })
        .StaticProperty("Linear", [] { return EaseFunc::Linear(); })
        .StaticProperty("linear", [] { return EaseFunc::linear; })
        .StaticProperty("AllFunctions", [] { return EaseFunc::AllFunctions; });
    // The entry call fills n through a reference and returns the first element of the table.
    // Starting at 0 means that nothing is bound if the count is left untouched.
    size_t n = 0;
    const EaseEntry* e = EaseFuncEntries(n);
    // Each table entry becomes a static method under its own name, so a function added to the
    // table reaches scripts with no change here.
    for (size_t i = 0; i < n; ++i) c.StaticMethod(e[i].name, e[i].fn);
  }
  {
    // The same scheme as for EaseFunc, but over the EaseType table, so the two classes can offer
    // different sets of names.
    auto c = b.Class<EaseType>("UAnimation.EaseType");
    // Scripts can create an EaseType without arguments, although the functions bound below are
    // static and need no instance.
    c.Constructor<>();
    size_t n = 0;
    const EaseEntry* e = EaseTypeEntries(n);
    for (size_t i = 0; i < n; ++i) c.StaticMethod(e[i].name, e[i].fn);
  }

  // Reading curve returns a copy. A script that edits the keys must assign the curve back, or the
  // asset keeps its old shape.
  b.Class<EaseCurve, engine::Object>("UAnimation.EaseCurve")
      .Property(
          "curve", [](const EaseCurve& c) { return c.curve; },
          [](EaseCurve& c, engine::KeyframeCurve v) { c.curve = std::move(v); })
      .Method("Ease", &EaseCurve::Ease);

  // The loader is a static member, so assigning it from one script changes it for every user of
  // CustomEase.
  b.Class<CustomEase>("UAnimation.CustomEase")
      .StaticMethod("GetEaseFunc", &CustomEase::GetEaseFunc)
      .StaticProperty(
          "loader", [] { return CustomEase::loader; },
          [](CustomEase::Loader l) { CustomEase::loader = std::move(l); });

  b.Enum<TweenMode>("UAnimation.TweenMode", {{"Once", TweenMode::Once},
                                             {"Loop", TweenMode::Loop},
                                             {"PingPong", TweenMode::PingPong},
                                             {"Clamp", TweenMode::Clamp}});

  using T = Tween;
  using X = TweenExt;
  // The builder methods that return the tween can be chained, and Go comes with or without an
  // action. The TweenExt functions are free of any instance and take the tween as their first
  // parameter; binding them with Method lets the object fill that place. For example, t:MoveTo(v)
  // runs TweenExt::MoveTo(t, v), and t:MoveTo(a, b) picks the form with two vectors. Each cast
  // must match a declared signature exactly, so changing a parameter in C++ stops the build here.
  b.Class<T, GameLoopChild>("UAnimation.Tween")
      .StaticMethod("Make", static_cast<T* (*)(SceneObject*)>(&T::Make))
      .StaticMethod("Make", static_cast<T* (*)(SceneObject*, std::vector<Ref<SceneObject>>)>(&T::Make))
      .StaticMethod("Make", static_cast<T* (*)(SceneObject*, bool)>(&T::Make))
      .StaticMethod("RemoveAllAnimations", &T::RemoveAllAnimations)
      .StaticMethod("GetAnimtions", &T::GetAnimtions)
      .StaticMethod("GetAnimation", &T::GetAnimation)
      .Method("Duration", &T::Duration)
      .Method("Ease", &T::Ease)
      .Method("Delay", &T::Delay)
      .Method("Mode", &T::Mode)
      .Method("TimeScale", &T::TimeScale)
      .Method("PlaySync", &T::PlaySync)
      .Method("IgnoreSystemTimeScale", &T::IgnoreSystemTimeScale)
      .Method("RemoveSelfWhenDisabled", &T::RemoveSelfWhenDisabled)
      .Method("LocateToEndWhenDestroyed", &T::LocateToEndWhenDestroyed)
      .Method("OnStart", static_cast<T* (T::*)(T::Action)>(&T::OnStart))
      .Method("OnUpdate", static_cast<T* (T::*)(T::FloatAction)>(&T::OnUpdate))
      .Method("OnCompleted", &T::OnCompleted)
      .Method("OnTweenDestroy", &T::OnTweenDestroy)
      .Method("OnTweenDisable", &T::OnTweenDisable)
      .Method("AddEvent", &T::AddEvent)
      .Method("SetMatrix", &T::SetMatrix)
      .Method("SetMatrixWorld", &T::SetMatrixWorld)
      .Method("SetMatrixLocal", &T::SetMatrixLocal)
      .Method("SetMatrixSpace", &T::SetMatrixSpace)
      .Method("Pause", &T::Pause)
      .Method("Resume", &T::Resume)
      .Method("SetNormalizedTime", &T::SetNormalizedTime)
      .Method("SetCurrentTime", &T::SetCurrentTime)
      .Method("Prepare", &T::Prepare)
      .Method("Go", static_cast<T* (T::*)(T::Action)>(&T::Go))
      .Method("Go", static_cast<T* (T::*)()>(&T::Go))
      .Method("GoInverse", &T::GoInverse)
      .Method("Destroy", &T::Destroy)
      .Method("LoopUpdate", &T::LoopUpdate)
      .Property("isRunning", &T::isRunning, &T::set_isRunning)
      .Property("currentTime", &T::currentTime, &T::set_currentTime)
      .Property("normalizedTime", &T::normalizedTime, &T::set_normalizedTime)
      .Property("enableMatrix", &T::enableMatrix)
      .Property("matrix", [](const T& t) { return t.matrix(); })
      .Property("rectTransform", &T::rectTransform)
      .Field("tweenFollowers", &T::tweenFollowers)
      // The TweenExt setters, called as members of the tween.
      .Method("MoveTo", static_cast<T* (*)(T*, Vector3)>(&X::MoveTo))
      .Method("MoveTo", static_cast<T* (*)(T*, Vector3, Vector3)>(&X::MoveTo))
      .Method("MoveTo", static_cast<T* (*)(T*, SceneObject*, SceneObject*)>(&X::MoveTo))
      .Method("ScaleTo", static_cast<T* (*)(T*, Vector3)>(&X::ScaleTo))
      .Method("ScaleTo", static_cast<T* (*)(T*, Vector3, Vector3)>(&X::ScaleTo))
      .Method("RotateTo", static_cast<T* (*)(T*, Vector3)>(&X::RotateTo))
      .Method("RotateTo", static_cast<T* (*)(T*, Vector3, Vector3)>(&X::RotateTo))
      .Method("ValueTo", &X::ValueTo)
      .Method("Move", &X::Move)
      .Method("GraphicColorTo", &X::GraphicColorTo)
      .Method("GroupFadeTo", &X::GroupFadeTo)
      .Method("GroupAlphaTo", &X::GroupAlphaTo)
      .Method("AlphaTo", &X::AlphaTo)
      .Method("PathTo", &X::PathTo)
      .Method("ImageFill", &X::ImageFill)
      .Method("Circle", &X::Circle)
      .Method("RectSize", &X::RectSize)
      .Method("AnchorTo", &X::AnchorTo);

  // These are the same functions as in the tween block, but the script passes the tween itself:
  // TweenExt.MoveTo(t, v). A setter added to only one of the two lists is available in only one
  // calling style.
  b.Class<X>("UAnimation.TweenExt")
      .StaticMethod("MoveTo", static_cast<T* (*)(T*, Vector3)>(&X::MoveTo))
      .StaticMethod("MoveTo", static_cast<T* (*)(T*, Vector3, Vector3)>(&X::MoveTo))
      .StaticMethod("MoveTo", static_cast<T* (*)(T*, SceneObject*, SceneObject*)>(&X::MoveTo))
      .StaticMethod("ScaleTo", static_cast<T* (*)(T*, Vector3)>(&X::ScaleTo))
      .StaticMethod("ScaleTo", static_cast<T* (*)(T*, Vector3, Vector3)>(&X::ScaleTo))
      .StaticMethod("RotateTo", static_cast<T* (*)(T*, Vector3)>(&X::RotateTo))
      .StaticMethod("RotateTo", static_cast<T* (*)(T*, Vector3, Vector3)>(&X::RotateTo))
      .StaticMethod("ValueTo", &X::ValueTo)
      .StaticMethod("Move", &X::Move)
      .StaticMethod("GraphicColorTo", &X::GraphicColorTo)
      .StaticMethod("GroupFadeTo", &X::GroupFadeTo)
      .StaticMethod("GroupAlphaTo", &X::GroupAlphaTo)
      .StaticMethod("AlphaTo", &X::AlphaTo)
      .StaticMethod("PathTo", &X::PathTo)
      .StaticMethod("ImageFill", &X::ImageFill)
      .StaticMethod("Circle", &X::Circle)
      .StaticMethod("RectSize", &X::RectSize)
      .StaticMethod("AnchorTo", &X::AnchorTo);

  // This is the PathTo class, not the TweenExt setter of the same name. tween is read-only, while
  // the anchor can be set through SetAnchor or by writing the field directly.
  b.Class<UAnimation::PathTo>("UAnimation.PathTo")
      .Method("SetPathFunc", &UAnimation::PathTo::SetPathFunc)
      .Method("SetAnchor", &UAnimation::PathTo::SetAnchor)
      .Property("tween", &UAnimation::PathTo::tween)
      .Field("_anchor", &UAnimation::PathTo::_anchor);
});

}  // namespace
