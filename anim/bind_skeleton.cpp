// Script bindings of the skeleton additions. Track entries, bones and animations reach scripts as
// read-only copies taken at the call, so a script never holds an entry the state has recycled.
#include <memory>

#include "anim/skeleton_components.h"
#include "anim/skeleton_state.h"
#include "luabind/registry.h"

namespace {

using engine::TrackEntry;

// Exposes the skeleton runtime to scripts: animations, track entries, bones, events, the animation
// state and the two skeleton components. The state returns raw entry pointers, and each lambda
// that hands one out passes it through Snapshot, which copies the entry into a shared object that
// the script owns. The copied types have getters only, so a script changes playback by calling the
// state and not by editing an entry.
std::shared_ptr<TrackEntry> Snapshot(const TrackEntry* e) {
  // A null entry stays null, so scripts must test the result before reading it. A copy does not
  // advance: its trackTime stays as it was at the call.
  return e ? std::make_shared<TrackEntry>(*e) : nullptr;
}

luabind::Registrar reg([](luabind::Binder& b) {
  b.Class<engine::Animation>("Skeleton.Animation")
      .Property("name", [](const engine::Animation& a) { return a.name; })
      .Property("duration", [](const engine::Animation& a) { return a.duration; });

  b.Class<TrackEntry>("Skeleton.TrackEntry")
      .Property("animation",
                [](const TrackEntry& e) {
                  // The animation is copied as well, so its lifetime does not depend on the
                  // skeleton data. Each read builds a new object, so two reads give different
                  // pointers for the same animation.
                  return e.animation ? std::make_shared<engine::Animation>(*e.animation) : nullptr;
                })
      .Property("trackIndex", [](const TrackEntry& e) { return e.trackIndex; })
      .Property("loop", [](const TrackEntry& e) { return e.loop; })
      .Property("trackTime", [](const TrackEntry& e) { return e.trackTime; })
      .Property("trackLast", [](const TrackEntry& e) { return e.trackLast; })
      .Property("animationStart", [](const TrackEntry& e) { return e.animationStart; })
      .Property("animationEnd", [](const TrackEntry& e) { return e.animationEnd; })
      .Property("delay", [](const TrackEntry& e) { return e.delay; })
      .Property("mixDuration", [](const TrackEntry& e) { return e.mixDuration; })
      .Property("timeScale", [](const TrackEntry& e) { return e.timeScale; });

  b.Class<engine::Bone>("Skeleton.Bone")
      .Property("worldX", [](const engine::Bone& x) { return x.worldX; })
      .Property("worldY", [](const engine::Bone& x) { return x.worldY; })
      .Property("worldRotationX", [](const engine::Bone& x) { return x.worldRotationX; })
      .Property("worldScaleX", [](const engine::Bone& x) { return x.worldScaleX; })
      .Property("worldScaleY", [](const engine::Bone& x) { return x.worldScaleY; });

  b.Class<engine::Skeleton>("Skeleton.Skeleton")
      .Method("FindBone",
              [](engine::Skeleton& s, const std::string& name) {
                // The result is null for a name that is not found. Otherwise it is a copy of the
                // bone as posed now, so a script that follows a bone must call FindBone again
                // after each pose update.
                engine::Bone* bone = s.FindBone(name);
                return bone ? std::make_shared<engine::Bone>(*bone) : nullptr;
              })
      .Property("color", [](const engine::Skeleton& s) { return s.color; });

  b.Class<engine::SkeletonEvent>("Skeleton.Event")
      .Property("name", [](const engine::SkeletonEvent& e) { return e.name; })
      .Property("time", [](const engine::SkeletonEvent& e) { return e.time; });

  // Registered without members: scripts can only carry it, for example from the Data property of
  // one state into the factory of another.
  b.Class<engine::AnimationStateData>("Skeleton.AnimationStateData");

  using S = Skeleton::AnimationState;
  // Loop can be read and replaced. Data has no setter, and its const is cast away only because the
  // class is registered as non-const; no member is bound through which a script could alter it.
  b.Class<S>("Skeleton.AnimationState")
      .Factory([](std::shared_ptr<engine::AnimationStateData> data, GameLoop* loop) {
        // Scripts create the state through this factory, and it is held by a shared pointer from
        // the start.
        return std::make_shared<S>(std::move(data), loop);
      })
      .Property(
          "Loop", [](const S& s) { return s.Loop.get(); }, [](S& s, GameLoop* l) { s.Loop = l; })
      .Property("Data",
                [](const S& s) { return std::const_pointer_cast<engine::AnimationStateData>(s.stateData()); })
      .Method("GetCurTime", &S::GetCurTime)
      .Method("GetCurrentTrack", [](const S& s) { return Snapshot(s.GetCurrentTrack()); })
      .Method("SetAnimation",
              [](S& s, int track, const std::string& name, bool loop, bool isSyncPlay) {
                // The real entry stays with the state; the script gets its values as they are
                // right after the call.
                return Snapshot(s.SetAnimation(track, name, loop, isSyncPlay));
              })
      .Method("AddAnimation", [](S& s, int track, const std::string& name, bool loop, float delay,
                                 bool isSyncPlay, bool checkSameLast) {
        return Snapshot(s.AddAnimation(track, name, loop, delay, isSyncPlay, checkSameLast));
      });

  using R = Skeleton::SkeletonRenderer;
  b.Class<R, GameLoopChild>("Skeleton.SkeletonRenderer")
      .Method("SetSkeletonGrayScale", &R::SetSkeletonGrayScale)
      .Method("LoopUpdate", &R::LoopUpdate)
      .Property("Skeleton", [](const R& r) { return r.skeleton; });

  using A = Skeleton::SkeletonAnimation;
  // R is named as the base, so the renderer's members are declared once above. LoopUpdate is bound
  // again to name this class's own method.
  b.Class<A, R>("Skeleton.SkeletonAnimation")
      .Method("BindGameLoop", &A::BindGameLoop)
      .Method("UnBindGameLoop", &A::UnBindGameLoop)
      .Method("LoopUpdate", &A::LoopUpdate)
      .Field("isLoop", &A::isLoop)
      .Field("isSyncPlay", &A::isSyncPlay)
      .Property("AnimationState", [](const A& a) { return a.state; });
});

}  // namespace
