// Script bindings of the facade by cache id.
#include "anim/tween.h"
#include "lua/object_cache.h"
#include "luabind/registry.h"

namespace {

using OC = ObjectCache;
using A = OC::Action;
using S = OC::TaskStep;
using N = std::function<void(const std::string&)>;
using std::string;

// Builds the script table ObjectCache, whose functions mirror much of GOUtils but name their
// targets by integer ids instead of object or component pointers. With a single kind of target,
// functions that need two rows in GOUtils, such as PlayTween, SetImage and SetCanvasGroup, need
// only one here and no cast. The table also has rows of its own, among them text and input-field
// access, image progress, scroll-bar size and page hiding. As in the other binding files, the
// namespace-scope object hands the lambda over during start-up, so no other code has to call in.
luabind::Registrar reg([](luabind::Binder& b) {
  // Defaults fill the last parameters in order, and where a function exists in both tables they
  // mostly match GOUtils, so a change to one table usually belongs in the other too. They differ
  // where ids replace pointers: SyncPosition falls back to 0 and 0 here, to two null cameras
  // there. ResetCustomEvent has no default here, so its last argument must be given, while GOUtils
  // supplies one. SetText is the one name with two rows, told apart by count: two ids and a string
  // make three arguments, four integers make four. Rows without a cast rely on the C++ name having
  // a single overload.
  b.Static("ObjectCache")
      .StaticMethod("SetLocalPosition", &OC::SetLocalPosition)
      .StaticMethod("SetPosition", &OC::SetPosition)
      .StaticMethod("SetLocalEulerAngles", &OC::SetLocalEulerAngles)
      .StaticMethod("SetLocalScale", &OC::SetLocalScale)
      .StaticMethod("SetLayer", &OC::SetLayer, luabind::Defaults(false))
      .StaticMethod("LayoutChildren", &OC::LayoutChildren)
      .StaticMethod("SetParent", &OC::SetParent, luabind::Defaults(-1.0f, -1.0f, -1.0f, string()))
      .StaticMethod("SyncPosition", &OC::SyncPosition, luabind::Defaults(0, 0))
      .StaticMethod("TweenMoveTo", &OC::TweenMoveTo, luabind::Defaults(0.0f, string(), false, A()))
      .StaticMethod("SetActive", &OC::SetActive)
      .StaticMethod("IsPositionInRect", &OC::IsPositionInRect)
      .StaticMethod("SetImage", &OC::SetImage, luabind::Defaults(string(), string(), false))
      .StaticMethod("SetCanvasGroup", &OC::SetCanvasGroup, luabind::Defaults(-1, -1, -1))
      .StaticMethod("SetMultiColorItem", &OC::SetMultiColorItem, luabind::Defaults(0))
      .StaticMethod("SetMultiColorGroup", &OC::SetMultiColorGroup, luabind::Defaults(0))
      .StaticMethod("PlayTween", &OC::PlayTween, luabind::Defaults(string(), false, 0.0f))
      .StaticMethod("StopTween", &OC::StopTween, luabind::Defaults(string()))
      .StaticMethod("SetTweenEvent", &OC::SetTweenEvent, luabind::Defaults(A(), A()))
      .StaticMethod("SetSkeletonEvent", &OC::SetSkeletonEvent, luabind::Defaults(N(), N()))
      .StaticMethod("PlaySkeleton", &OC::PlaySkeleton,
                    luabind::Defaults(false, string(), 0, std::function<void(bool)>(), false))
      .StaticMethod("StopSkeleton", &OC::StopSkeleton)
      .StaticMethod("SetSkeletonTimeScale", &OC::SetSkeletonTimeScale)
      .StaticMethod("SetSkeletonScale", &OC::SetSkeletonScale, luabind::Defaults(false))
      .StaticMethod("SetEnable", &OC::SetEnable)
      .StaticMethod("SetImageProgress", &OC::SetImageProgress)
      .StaticMethod("SetMeshText", &OC::SetMeshText)
      .StaticMethod("SetText", static_cast<void (*)(int32_t, int32_t, const string&)>(&OC::SetText))
      .StaticMethod("SetText", static_cast<void (*)(int32_t, int32_t, int32_t, int32_t)>(&OC::SetText))
      .StaticMethod("GetText", &OC::GetText)
      .StaticMethod("SetInputFieldText", &OC::SetInputFieldText)
      .StaticMethod("GetInputFieldText", &OC::GetInputFieldText)
      .StaticMethod("SetInputFieldContentType", &OC::SetInputFieldContentType)
      .StaticMethod("RefreshPoolContainer", &OC::RefreshPoolContainer)
      .StaticMethod("RequestPoolContainer", &OC::RequestPoolContainer)
      .StaticMethod("RequestExtraPoolContainer", &OC::RequestExtraPoolContainer)
      .StaticMethod("ReleasePoolContainer", &OC::ReleasePoolContainer)
      .StaticMethod("GetPoolObjectInstanceID", &OC::GetPoolObjectInstanceID)
      .StaticMethod("SelectActionSelector", &OC::SelectActionSelector)
      .StaticMethod("ClickButton", &OC::ClickButton)
      .StaticMethod("AddClickEvent", &OC::AddClickEvent, luabind::Defaults(A()))
      .StaticMethod("RemoveClickEvent", &OC::RemoveClickEvent, luabind::Defaults(A()))
      .StaticMethod("HidePage", &OC::HidePage, luabind::Defaults(true))
      .StaticMethod("SetColor", &OC::SetColor, luabind::Defaults(1.0f))
      .StaticMethod("ExecQueueTask", &OC::ExecQueueTask, luabind::Defaults(S(), S(), S(), 0))
      .StaticMethod("ClearQueueTask", &OC::ClearQueueTask)
      .StaticMethod("SetQueueTaskState", &OC::SetQueueTaskState)
      .StaticMethod("TimerRunTask", &OC::TimerRunTask, luabind::Defaults(0.0f, 0.0f, 0, A(), A(), A()))
      .StaticMethod("TimerStartTask", &OC::TimerStartTask)
      .StaticMethod("TimerStopTask", &OC::TimerStopTask, luabind::Defaults(string()))
      .StaticMethod("TimerBegin", &OC::TimerBegin)
      .StaticMethod("TimerSetTaskEvent", &OC::TimerSetTaskEvent, luabind::Defaults(A(), A(), A()))
      .StaticMethod("SetSelectable", &OC::SetSelectable)
      .StaticMethod("SetEffectGroup", &OC::SetEffectGroup, luabind::Defaults(-1))
      .StaticMethod("FireUIEvent", &OC::FireUIEvent)
      .StaticMethod("SetCustomEvent", &OC::SetCustomEvent,
                    luabind::Defaults(std::function<bool(const string&)>()))
      .StaticMethod("ResetCustomEvent", &OC::ResetCustomEvent)
      .StaticMethod("SetScrollBarSize", &OC::SetScrollBarSize)
      .StaticMethod("RebuildLayout", &OC::RebuildLayout)
      .StaticMethod("IsToggleOn", &OC::IsToggleOn);
});

}  // namespace
