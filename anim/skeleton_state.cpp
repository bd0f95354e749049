/*
 * Extends the runtime's animation state with a clock of its own and a way to refuse repeats. Name
 * overloads look the name up through FindOrThrow, then join the path of the overloads that take an
 * animation. NewEntry lets the base build the entry and afterwards only shifts its start time for
 * synced loops.
 */
#include "anim/skeleton_state.h"

#include <cmath>

#include "engine/base/runtime.h"

namespace Skeleton {

// The base class is constructed before keep_, so data.get() is read before the move empties data;
// keep_ then keeps the data alive.
AnimationState::AnimationState(std::shared_ptr<const engine::AnimationStateData> data, GameLoop* loop)
    : engine::AnimationState(data.get()), Loop(loop), keep_(std::move(data)) {}

float AnimationState::GetCurTime() const {
  if (GameLoop* l = Loop.get()) return l->sTime;
  engine::Runtime* rt = engine::Runtime::TryGet();
  return rt ? static_cast<float>(rt->time()) : 0.f;
}

TrackEntry* AnimationState::NewEntry(int trackIndex, const engine::Animation* animation, bool loop,
                                     TrackEntry* last, bool syncPlay) {
  TrackEntry* e = engine::AnimationState::NewEntry(trackIndex, animation, loop, last, syncPlay);
  // In phase with the clock, in single precision; a zero length has no phase and starts at 0.
  const float duration = animation->duration;
  // With the clock at 7.25 s and a 2 s loop, 7250 mod 2000 gives a start at 1.25 s, so synced
  // loops of equal length run together whenever they were started.
  if (loop && syncPlay && duration > 0)
    e->trackTime = std::fmod(GetCurTime() * 1000.f, duration * 1000.f) / 1000.f;
  return e;
}

TrackEntry* AnimationState::SetAnimation(int trackIndex, std::string_view animationName, bool loop,
                                         bool isSyncPlay) {
  return SetAnimationWith(trackIndex, FindOrThrow(animationName), loop, isSyncPlay);
}

TrackEntry* AnimationState::SetAnimation(int trackIndex, const engine::Animation* animation, bool loop,
                                         bool isSyncPlay) {
  return SetAnimationWith(trackIndex, animation, loop, isSyncPlay);
}

TrackEntry* AnimationState::AddAnimation(int trackIndex, std::string_view animationName, bool loop,
                                         float delay, bool isSyncPlay, bool checkSameLast) {
  return AddAnimation(trackIndex, FindOrThrow(animationName), loop, delay, isSyncPlay, checkSameLast);
}

TrackEntry* AnimationState::AddAnimation(int trackIndex, const engine::Animation* animation, bool loop,
                                         float delay, bool isSyncPlay, bool checkSameLast) {
  if (!animation) throw engine::SkeletonArgumentError("animation cannot be null.");
  TrackEntry* last = LastQueued(trackIndex);
  // Names are compared, not pointers, and a loop on either side is never a repeat. Callers must
  // expect the null result.
  if (last && checkSameLast && !loop && !last->loop && last->animation->name == animation->name)
    return nullptr;
  return AddAnimationWith(trackIndex, animation, loop, delay, isSyncPlay);
}

TrackEntry* AnimationState::GetCurrentTrack() const {
  for (TrackEntry* e : tracks()) {
    if (!e) continue;
    // With trackLast 0.4 and a next delay of 0.5 the entry is still current; from 0.5 on the
    // search moves to the next track, not to the queued entry.
    if (e->next) {
      // A difference that is not a number counts as not due as well.
      const float d = e->trackLast - e->next->delay;
      if (!(d >= 0)) return e;
      continue;
    }
    // A finished one-shot still counts while it is mixing from an earlier entry.
    if (e->loop || e->trackLast < e->animationEnd || e->mixingFrom) return e;
  }
  return nullptr;
}

bool GetAllAnimationName(const engine::SkeletonData& data, AniNameMap* aniNameMap) {
  if (!aniNameMap) throw engine::SkeletonArgumentError("aniNameMap cannot be null.");
  aniNameMap->clear();
  for (const auto& a : data.animations()) aniNameMap->emplace_back(a.name, std::string());
  return true;
}

}  // namespace Skeleton
