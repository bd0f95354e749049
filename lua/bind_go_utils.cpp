// Script bindings of the scene-object facade.
#include "engine/canvas/canvas.h"
#include "engine/canvas/image.h"
#include "engine/canvas/rect.h"
#include "engine/platform/camera.h"
#include "lua/go_utils.h"
#include "luabind/registry.h"
#include "ui/ui_group.h"

namespace {

using A = GOUtils::Action;
using Single = GameSingleAsyncRes::Callback;
using Multi = GameMultiAsyncRes::Listener;
using O = engine::SceneObject*;
using std::string;

// Describes the script table GOUtils to the binder, one row per callable signature, pairing a
// script name with a C++ function pointer and, where wanted, default arguments. The work hangs on
// a namespace-scope object whose constructor takes the lambda, so linking this file in is what
// adds the rows and nothing calls it by name. The animation, queue and event rows register under
// the same table name from another file. C++ leaves the construction order of such objects across
// files open, so neither set may count on the other being there first. The unnamed namespace lets
// every binding file call its object reg.
luabind::Registrar reg([](luabind::Binder& b) {
  // A function pointer carries no C++ default arguments, so Defaults restates them for the last
  // parameters, in order and with matching types. SetImage takes five parameters and lists three
  // defaults, so a script must pass the object and the first string. A parameter added to the C++
  // function needs its row checked, or the values shift. Null defaults are cast because a bare
  // nullptr has its own type, not Transform*. The casts on functions pick one overload, whose bare
  // address would be ambiguous. SetText's two rows differ in argument count, IsPositionInRect's
  // only in the type of the first argument.
  b.Static("GOUtils")
      .StaticMethod("GetChild", &GOUtils::GetChild, luabind::Defaults(true))
      .StaticMethod("GetChildComponent", &GOUtils::GetChildComponent)
      .StaticMethod("GetComponent", &GOUtils::GetComponent, luabind::Defaults(false))
      .StaticMethod("RemoveComponent", &GOUtils::RemoveComponent)
      .StaticMethod("GetComponentWithTag", &GOUtils::GetComponentWithTag, luabind::Defaults(false))
      .StaticMethod("GetTopComponentInParent", &GOUtils::GetTopComponentInParent)
      .StaticMethod("GetFullPath", &GOUtils::GetFullPath, luabind::Defaults(luabind::ClassRef()))
      .StaticMethod("SetText", static_cast<void (*)(O, const string&)>(&GOUtils::SetText))
      .StaticMethod("SetText",
                    static_cast<void (*)(O, const string&, float, float, float, float)>(&GOUtils::SetText))
      .StaticMethod("SetInputFieldValueChangeListener", &GOUtils::SetInputFieldValueChangeListener)
      .StaticMethod("SetDropDownValueChangeListener", &GOUtils::SetDropDownValueChangeListener)
      .StaticMethod("Destroy", &GOUtils::Destroy, luabind::Defaults(false))
      .StaticMethod("DestroyAllChildren", &GOUtils::DestroyAllChildren)
      .StaticMethod("SetAllChildActive", &GOUtils::SetAllChildActive)
      .StaticMethod("LayoutChildren", &GOUtils::LayoutChildren)
      .StaticMethod("SetLayer", &GOUtils::SetLayer, luabind::Defaults(false))
      .StaticMethod("IsPositionInRect",
                    static_cast<bool (*)(O, float, float, float)>(&GOUtils::IsPositionInRect))
      .StaticMethod("IsPositionInRect",
                    static_cast<bool (*)(engine::UIRect*, float, float, float)>(&GOUtils::IsPositionInRect))
      .StaticMethod("InitializeTemplate", &GOUtils::InitializeTemplate,
                    luabind::Defaults(static_cast<engine::Transform*>(nullptr), false))
      .StaticMethod("InitializeTemplateAsync", &GOUtils::InitializeTemplateAsync,
                    luabind::Defaults(static_cast<engine::Transform*>(nullptr), false,
                                      std::function<void(engine::SceneObject*)>()))
      .StaticMethod("LoadUIGroup", &GOUtils::LoadUIGroup, luabind::Defaults(std::function<void(UIGroup*)>()))
      .StaticMethod("SetUIGroupActive", &GOUtils::SetUIGroupActive)
      .StaticMethod(
          "SetImage",
          static_cast<void (*)(O, const string&, const string&, const string&, bool)>(&GOUtils::SetImage),
          luabind::Defaults(string(), string(), false))
      .StaticMethod(
          "SetImage",
          static_cast<void (*)(engine::UIImage*, const string&, const string&, const string&, bool)>(
              &GOUtils::SetImage),
          luabind::Defaults(string(), string(), false))
      .StaticMethod("SetSprite", &GOUtils::SetSprite, luabind::Defaults(string(), string(), false))
      .StaticMethod("LayoutContentSize", &GOUtils::LayoutContentSize, luabind::Defaults(-1))
      .StaticMethod("LayoutElementSize", &GOUtils::LayoutElementSize)
      .StaticMethod("SetGridLayoutGroupCellSize", &GOUtils::SetGridLayoutGroupCellSize)
      .StaticMethod("SetLocalPosition", &GOUtils::SetLocalPosition)
      .StaticMethod("SetPosition", &GOUtils::SetPosition)
      .StaticMethod("SetLocalEulerAngles", &GOUtils::SetLocalEulerAngles)
      .StaticMethod("SetLocalScale", &GOUtils::SetLocalScale)
      .StaticMethod("SetParent", &GOUtils::SetParent, luabind::Defaults(-1.0f, -1.0f, -1.0f, string()))
      .StaticMethod(
          "SyncPosition", &GOUtils::SyncPosition,
          luabind::Defaults(static_cast<engine::Camera*>(nullptr), static_cast<engine::Camera*>(nullptr)))
      .StaticMethod("SetColor", &GOUtils::SetColor, luabind::Defaults(1.0f))
      .StaticMethod("SetCanvasGroup",
                    static_cast<void (*)(O, float, int32_t, int32_t, int32_t)>(&GOUtils::SetCanvasGroup),
                    luabind::Defaults(-1, -1, -1))
      .StaticMethod("SetCanvasGroup",
                    static_cast<void (*)(engine::UICanvasGroup*, float, int32_t, int32_t, int32_t)>(
                        &GOUtils::SetCanvasGroup),
                    luabind::Defaults(-1, -1, -1))
      .StaticMethod("MoveSortingLayerToTop", &GOUtils::MoveSortingLayerToTop, luabind::Defaults(false))
      .StaticMethod("RestoreSortingLayer", &GOUtils::RestoreSortingLayer, luabind::Defaults(false))
      .StaticMethod("SetSelectable", &GOUtils::SetSelectable)
      .StaticMethod("SetEffectGroup", &GOUtils::SetEffectGroup, luabind::Defaults(-1))
      .StaticMethod(
          "SetMultiColorGroup",
          static_cast<void (*)(O, const string&, const string&, int32_t)>(&GOUtils::SetMultiColorGroup),
          luabind::Defaults(0))
      .StaticMethod("SetMultiColorItem",
                    static_cast<void (*)(O, const string&, int32_t)>(&GOUtils::SetMultiColorItem),
                    luabind::Defaults(0))
      .StaticMethod("TimerRunTask", &GOUtils::TimerRunTask, luabind::Defaults(0.0f, 0.0f, 0, A(), A(), A()))
      .StaticMethod("TimerStopTask", &GOUtils::TimerStopTask, luabind::Defaults(std::string()))
      .StaticMethod("StartDownloadAsyncRes", &GOUtils::StartDownloadAsyncRes, luabind::Defaults(Single()))
      .StaticMethod("StopDownloadAsyncRes", &GOUtils::StopDownloadAsyncRes)
      .StaticMethod("SetDownloadAsyncResEvent", &GOUtils::SetDownloadAsyncResEvent,
                    luabind::Defaults(Single(), false))
      .StaticMethod("StartMultiDownloadAsyncRes", &GOUtils::StartMultiDownloadAsyncRes,
                    luabind::Defaults(Multi(), false))
      .StaticMethod("PauseMultiDownloadAsyncRes", &GOUtils::PauseMultiDownloadAsyncRes)
      .StaticMethod("SetMultiDownloadAsyncResEvent", &GOUtils::SetMultiDownloadAsyncResEvent,
                    luabind::Defaults(Multi(), false));
});

}  // namespace
