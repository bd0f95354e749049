// Script bindings of the facade's animation, queue, timer, pool, event, video and loop rows.
#include "anim/skeleton_helper.h"
#include "anim/tween.h"
#include "anim/tween_player.h"
#include "lua/go_utils.h"
#include "luabind/registry.h"

namespace {

using A = GOUtils::Action;
using N = GOUtils::NameCallback;
using D = GOUtils::Done;
using S = GOUtils::TaskStep;
using P = GOUtils::PointerCallBack;
using O = engine::SceneObject*;
using TP = TweenPlayer*;
using H = Skeleton::SkeletonHelper*;
using std::string;

// Adds the animation, queue, timer, pool, pointer event, video and loop functions to the script
// table GOUtils, the same name that the general scene-object rows use. As there, a namespace-scope
// object takes the lambda at start-up, and the lambda chains the rows onto one table. Many
// functions come in pairs, one taking a scene object and one taking the component itself, a tween
// player or a skeleton helper, so a script can pass either under one name. The short aliases above
// keep the casts readable and give the empty callbacks in Defaults the exact function type that
// the parameter has.
luabind::Registrar reg([](luabind::Binder& b) {
  // TweenMoveTo shows how defaults and overloads combine. Its first form has ten parameters and
  // four defaults, so six are required: the object and five floats, with the sixth float falling
  // back to 0. The second has eight parameters and the same four defaults, so three objects and
  // one float are required. PlaySkeleton has seven parameters and five defaults, leaving the
  // target and one string. RefreshPoolContainer has no defaults, and its forms take four and five
  // arguments. SetQueueTaskState is cast although it has one row, so only the form taking an
  // object and an int32_t reaches scripts under GOUtils.
  b.Static("GOUtils")
      .StaticMethod("PlayTween", static_cast<void (*)(O, const string&, bool, float)>(&GOUtils::PlayTween),
                    luabind::Defaults(string(), false, 0.0f))
      .StaticMethod("PlayTween", static_cast<void (*)(TP, const string&, bool, float)>(&GOUtils::PlayTween),
                    luabind::Defaults(string(), false, 0.0f))
      .StaticMethod("StopTween", static_cast<void (*)(O, const string&)>(&GOUtils::StopTween),
                    luabind::Defaults(string()))
      .StaticMethod("StopTween", static_cast<void (*)(TP, const string&)>(&GOUtils::StopTween),
                    luabind::Defaults(string()))
      .StaticMethod("SetTweenEvent", static_cast<void (*)(O, const string&, A, A)>(&GOUtils::SetTweenEvent),
                    luabind::Defaults(A(), A()))
      .StaticMethod("SetTweenEvent", static_cast<void (*)(TP, const string&, A, A)>(&GOUtils::SetTweenEvent),
                    luabind::Defaults(A(), A()))
      .StaticMethod("TweenMoveTo",
                    static_cast<UAnimation::Tween* (*)(O, float, float, float, float, float, float,
                                                       const string&, bool, A)>(&GOUtils::TweenMoveTo),
                    luabind::Defaults(0.0f, string(), false, A()))
      .StaticMethod("TweenMoveTo",
                    static_cast<UAnimation::Tween* (*)(O, O, O, float, float, const string&, bool, A)>(
                        &GOUtils::TweenMoveTo),
                    luabind::Defaults(0.0f, string(), false, A()))
      .StaticMethod("SetSkeletonEvent", static_cast<void (*)(O, N, N)>(&GOUtils::SetSkeletonEvent),
                    luabind::Defaults(N(), N()))
      .StaticMethod("SetSkeletonEvent", static_cast<void (*)(H, N, N)>(&GOUtils::SetSkeletonEvent),
                    luabind::Defaults(N(), N()))
      .StaticMethod("StopSkeleton", &GOUtils::StopSkeleton)
      .StaticMethod("PlaySkeleton",
                    static_cast<void (*)(O, const string&, bool, const string&, int32_t, D, bool)>(
                        &GOUtils::PlaySkeleton),
                    luabind::Defaults(false, string(), 0, D(), false))
      .StaticMethod("PlaySkeleton",
                    static_cast<void (*)(H, const string&, bool, const string&, int32_t, D, bool)>(
                        &GOUtils::PlaySkeleton),
                    luabind::Defaults(false, string(), 0, D(), false))
      .StaticMethod("SetSkeletonScale", &GOUtils::SetSkeletonScale, luabind::Defaults(false))
      .StaticMethod("SetSkeletonTimeScale", &GOUtils::SetSkeletonTimeScale)
      .StaticMethod("FollowRenderSkeletonBone", &GOUtils::FollowRenderSkeletonBone,
                    luabind::Defaults(1.0f, true, true, true, false))
      .StaticMethod("PlayRollOverAnimation", &GOUtils::PlayRollOverAnimation, luabind::Defaults(false, A()))
      .StaticMethod("RollToFront", &GOUtils::RollToFront, luabind::Defaults(A()))
      .StaticMethod("RollToBack", &GOUtils::RollToBack, luabind::Defaults(A()))
      .StaticMethod("ExecQueueTask", &GOUtils::ExecQueueTask, luabind::Defaults(S(), S(), S(), 0))
      .StaticMethod("ClearQueueTask", &GOUtils::ClearQueueTask)
      .StaticMethod("SetQueueTaskState", static_cast<void (*)(O, int32_t)>(&GOUtils::SetQueueTaskState))
      .StaticMethod("TimeStartTask", &GOUtils::TimeStartTask)
      .StaticMethod("TimerBegin", &GOUtils::TimerBegin)
      .StaticMethod("TimerSetTaskEvent", &GOUtils::TimerSetTaskEvent, luabind::Defaults(A(), A(), A()))
      .StaticMethod(
          "RefreshPoolContainer",
          static_cast<int32_t (*)(O, const string&, int32_t, const string&)>(&GOUtils::RefreshPoolContainer))
      .StaticMethod("RefreshPoolContainer",
                    static_cast<int32_t (*)(O, const string&, const string&, int32_t, const string&)>(
                        &GOUtils::RefreshPoolContainer))
      .StaticMethod("ReleasePoolContainer", &GOUtils::ReleasePoolContainer)
      .StaticMethod("GetPoolObjectInstanceID", &GOUtils::GetPoolObjectInstanceID)
      .StaticMethod("AddDragEvent", &GOUtils::AddDragEvent, luabind::Defaults(P(), P(), P()))
      .StaticMethod("IgnoreDragEndRecover", &GOUtils::IgnoreDragEndRecover)
      .StaticMethod("AddClickEvent", &GOUtils::AddClickEvent, luabind::Defaults(A()))
      .StaticMethod("RemoveClickEvent", &GOUtils::RemoveClickEvent, luabind::Defaults(A()))
      .StaticMethod("SetObjectClickCallBack", &GOUtils::SetObjectClickCallBack, luabind::Defaults(A()))
      .StaticMethod("SetLongPressTriggerEvent", &GOUtils::SetLongPressTriggerEvent,
                    luabind::Defaults(std::function<void(int, bool)>()))
      .StaticMethod("SetPressEvent", &GOUtils::SetPressEvent, luabind::Defaults(P(), P(), P(), P()))
      .StaticMethod("SetPressMoveEvent", &GOUtils::SetPressMoveEvent,
                    luabind::Defaults(std::function<void(bool)>(), A()))
      .StaticMethod("SetCustomEvent", &GOUtils::SetCustomEvent,
                    luabind::Defaults(std::function<bool(const string&)>()))
      .StaticMethod("ResetCustomEvent", &GOUtils::ResetCustomEvent, luabind::Defaults(string()))
      .StaticMethod("FireCustomEvent", &GOUtils::FireCustomEvent)
      .StaticMethod("FireUIEvent", &GOUtils::FireUIEvent)
      .StaticMethod("SelectActionSelector", &GOUtils::SelectActionSelector)
      .StaticMethod("PlayVideo", &GOUtils::PlayVideo, luabind::Defaults(false, 0, A(), A()))
      .StaticMethod("SetLoopCallBack", &GOUtils::SetLoopCallBack,
                    luabind::Defaults(std::function<int(int, int)>()))
      .StaticMethod("SetLoopTimeScale", &GOUtils::SetLoopTimeScale)
      .StaticMethod("SetLoopMaxDeltaTime", &GOUtils::SetLoopMaxDeltaTime)
      .StaticMethod("ResetLoop", &GOUtils::ResetLoop);
});

}  // namespace
