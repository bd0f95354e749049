// The tween actions and the value types their operations take, in the framework's type registry:
// what stored action calls may name. Nothing here touches files, processes, the network or scripts.
#include "anim/skeleton_components.h"
#include "anim/tween.h"
#include "anim/tween_ext.h"
#include "core/game_loop.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/graphic.h"
#include "engine/canvas/image.h"
#include "engine/canvas/renderer.h"
#include "engine/platform/camera.h"
#include "engine/scene/type_registry.h"

namespace UAnimation {
namespace {

using engine::kGameModule;

// Nothing refers to kActionTypes by name, so this object file has to be linked in for its own
// sake: a linker that takes it from a static library may drop it, and all the names below would be
// missing at run time. The strings are the keys stored data uses. Renaming a C++ member breaks the
// build here, but changing a string compiles and leaves existing data pointing at nothing.
const engine::TypeRegistrar kActionTypes([](engine::TypeRegistry& r) {
  // Registered without the "UAnimation." prefix that the other names here carry.
  r.EngineObject<GameLoop>(kGameModule, "GameLoop").Base<engine::Component>();
  r.EngineObject<Tween>(kGameModule, "UAnimation.Tween").Base<engine::Component>();
  // An enumerator added to TweenMode stays unknown to the registry until it gets a pair here, and
  // the compiler does not report the omission.
  r.Enumeration<TweenMode>(kGameModule, "UAnimation.TweenMode",
                           {{"Once", TweenMode::Once},
                            {"Loop", TweenMode::Loop},
                            {"PingPong", TweenMode::PingPong},
                            {"Clamp", TweenMode::Clamp}});
  using Restriction = RectTransformSize::Restriction;
  // The "+" is how .NET reflection writes a nested type, here Restriction inside
  // RectTransformSize; it is part of the key and not a separator to tidy up.
  r.Enumeration<Restriction>(
      kGameModule, "UAnimation.RectTransformSize+Restriction",
      {{"None", Restriction::None}, {"Height", Restriction::Height}, {"Width", Restriction::Width}});

  // OnInit is left out: it hands the action to another tween, which stored data must never do.
  r.Class<IAction>(kGameModule, "UAnimation.IAction")
      .Method("OnComplete", &IAction::OnComplete)
      .Method("Go", &IAction::Go)
      .Method("Update", &IAction::Update)
      .Method("tween", &IAction::tween);

  // Adds no operation of its own, only the link to IAction.
  r.Class<ValueTo>(kGameModule, "UAnimation.ValueTo").Base<IAction>();
  // The plain member pointers compile only while each name has a single overload. Adding a second
  // From, for example, makes &MoveTo::From ambiguous and calls for a static_cast like those used
  // for TweenExt below.
  r.Class<MoveTo>(kGameModule, "UAnimation.MoveTo")
      .Base<IAction>()
      .Method("From", &MoveTo::From)
      .Method("To", &MoveTo::To)
      .Method("EaseOnly", &MoveTo::EaseOnly)
      .Method("ToX", &MoveTo::ToX)
      .Method("FromX", &MoveTo::FromX)
      .Method("ToY", &MoveTo::ToY)
      .Method("FromY", &MoveTo::FromY)
      .Method("ToObject", &MoveTo::ToObject)
      .Method("FromObject", &MoveTo::FromObject);
  // Unlike MoveTo, this type offers To without a matching From.
  r.Class<Move>(kGameModule, "UAnimation.Move").Base<IAction>().Method("To", &Move::To);
  r.Class<ScaleTo>(kGameModule, "UAnimation.ScaleTo")
      .Base<IAction>()
      .Method("From", &ScaleTo::From)
      .Method("To", &ScaleTo::To);
  r.Class<RotateTo>(kGameModule, "UAnimation.RotateTo")
      .Base<IAction>()
      .Method("From", &RotateTo::From)
      .Method("To", &RotateTo::To);
  r.Class<AnchorTo>(kGameModule, "UAnimation.AnchorTo")
      .Base<IAction>()
      .Method("From", &AnchorTo::From)
      .Method("To", &AnchorTo::To);
  // The spelling "SetResctriction" follows the C++ member and is also the stored key, so
  // correcting the string alone would cut off data that uses it.
  r.Class<RectTransformSize>(kGameModule, "UAnimation.RectTransformSize")
      .Base<IAction>()
      .Method("To", &RectTransformSize::To)
      .Method("SetResctriction", &RectTransformSize::SetResctriction);
  // Both the centre and radius setters and the From and To pair are exposed, so stored data can
  // configure the whole action by calls on it.
  r.Class<Circle>(kGameModule, "UAnimation.Circle")
      .Base<IAction>()
      .Method("SetCenter", &Circle::SetCenter)
      .Method("SetRadius", &Circle::SetRadius)
      .Method("From", &Circle::From)
      .Method("To", &Circle::To);
  // SetPathFunc takes code, which stored data cannot hold.
  r.Class<PathTo>(kGameModule, "UAnimation.PathTo").Base<IAction>().Method("SetAnchor", &PathTo::SetAnchor);
  // Only To is offered for the colour; there is no From entry, whereas Fade has both.
  r.Class<GraphicColorTo>(kGameModule, "UAnimation.GraphicColorTo")
      .Base<IAction>()
      .Method("To", &GraphicColorTo::To)
      .Method("graphic", &GraphicColorTo::graphic);
  r.Class<Fade>(kGameModule, "UAnimation.Fade")
      .Base<IAction>()
      .Method("From", &Fade::From)
      .Method("To", &Fade::To)
      .Method("graphic", &Fade::graphic);
  r.Class<GroupFadeTo>(kGameModule, "UAnimation.GroupFadeTo")
      .Base<IAction>()
      .Method("From", &GroupFadeTo::From)
      .Method("To", &GroupFadeTo::To)
      .Method("group", &GroupFadeTo::group);
  r.Class<ImageFill>(kGameModule, "UAnimation.ImageFill")
      .Base<IAction>()
      .Method("From", &ImageFill::From)
      .Method("To", &ImageFill::To);
  // TweenExt has no entry of this name below, and the same holds for SkeletonFadeTo and
  // CameraSizeScaleTo.
  r.Class<SpriteFade>(kGameModule, "UAnimation.SpriteFade")
      .Base<IAction>()
      .Method("From", &SpriteFade::From)
      .Method("To", &SpriteFade::To)
      .Method("spriteRender", &SpriteFade::spriteRender);
  r.Class<SkeletonFadeTo>(kGameModule, "UAnimation.SkeletonFadeTo")
      .Base<IAction>()
      .Method("From", &SkeletonFadeTo::From)
      .Method("To", &SkeletonFadeTo::To)
      .Method("animation", &SkeletonFadeTo::animation);
  r.Class<CameraSizeScaleTo>(kGameModule, "UAnimation.CameraSizeScaleTo")
      .Base<IAction>()
      .Method("From", &CameraSizeScaleTo::From)
      .Method("To", &CameraSizeScaleTo::To)
      .Method("camera", &CameraSizeScaleTo::camera);

  // The chained setters whose parameters stored data can hold, as static operations.
  using T = Tween;
  using V = engine::Vector3;
  // Each cast picks one overload by its full signature: MoveTo appears three times, for one
  // vector, for two vectors and for two scene objects. A further overload reaches stored data only
  // through a line of its own. The cast forms take a Tween first and return a Tween, so one call's
  // result can be the next call's first argument. The entries without a cast depend on their names
  // having no second overload.
  r.Class<TweenExt>(kGameModule, "UAnimation.TweenExt")
      .StaticMethod("MoveTo", static_cast<T* (*)(T*, V)>(&TweenExt::MoveTo))
      .StaticMethod("MoveTo", static_cast<T* (*)(T*, V, V)>(&TweenExt::MoveTo))
      .StaticMethod("MoveTo",
                    static_cast<T* (*)(T*, engine::SceneObject*, engine::SceneObject*)>(&TweenExt::MoveTo))
      .StaticMethod("ScaleTo", static_cast<T* (*)(T*, V)>(&TweenExt::ScaleTo))
      .StaticMethod("ScaleTo", static_cast<T* (*)(T*, V, V)>(&TweenExt::ScaleTo))
      .StaticMethod("RotateTo", static_cast<T* (*)(T*, V)>(&TweenExt::RotateTo))
      .StaticMethod("RotateTo", static_cast<T* (*)(T*, V, V)>(&TweenExt::RotateTo))
      .StaticMethod("Move", &TweenExt::Move)
      .StaticMethod("GraphicColorTo", &TweenExt::GraphicColorTo)
      .StaticMethod("GroupFadeTo", &TweenExt::GroupFadeTo)
      .StaticMethod("GroupAlphaTo", &TweenExt::GroupAlphaTo)
      .StaticMethod("AlphaTo", &TweenExt::AlphaTo)
      .StaticMethod("ImageFill", &TweenExt::ImageFill)
      .StaticMethod("Circle", &TweenExt::Circle)
      .StaticMethod("RectSize", &TweenExt::RectSize)
      .StaticMethod("AnchorTo", &TweenExt::AnchorTo);
});

}  // namespace
}  // namespace UAnimation
