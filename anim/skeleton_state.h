#pragma once
// The framework's animation state: the runtime's state with a game loop whose real clock starts
// looping entries in phase, the repeat rule of AddAnimation and the current-track query.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/game_loop.h"
#include "engine/media/skeleton.h"

namespace Skeleton {

using engine::TrackEntry;

class AnimationState : public engine::AnimationState {
 public:
  // Missing state data is the runtime's argument error; loop may be none. The state keeps its data.
  AnimationState(std::shared_ptr<const engine::AnimationStateData> data, GameLoop* loop);
  const std::shared_ptr<const engine::AnimationStateData>& stateData() const { return keep_; }

  engine::Ref<GameLoop> Loop;

  // Seconds: the loop's real clock (sTime) with a loop, else the engine's scaled time since start-up.
  float GetCurTime() const;

  TrackEntry* SetAnimation(int trackIndex, std::string_view animationName, bool loop, bool isSyncPlay);
  TrackEntry* SetAnimation(int trackIndex, const engine::Animation* animation, bool loop, bool isSyncPlay);
  // None when checkSameLast skips a repeat of the last queued, non-looping animation.
  TrackEntry* AddAnimation(int trackIndex, std::string_view animationName, bool loop, float delay,
                           bool isSyncPlay, bool checkSameLast);
  TrackEntry* AddAnimation(int trackIndex, const engine::Animation* animation, bool loop, float delay,
                           bool isSyncPlay, bool checkSameLast);
  // The first entry, in track order, that is playing and not handing over; none when none is.
  TrackEntry* GetCurrentTrack() const;

 protected:
  float CurrentTime() const override { return GetCurTime(); }
  TrackEntry* NewEntry(int trackIndex, const engine::Animation* animation, bool loop, TrackEntry* last,
                       bool syncPlay) override;

 private:
  std::shared_ptr<const engine::AnimationStateData> keep_;
};

// A script-side dictionary of names in insertion order.
using AniNameMap = std::vector<std::pair<std::string, std::string>>;
// Empties the map and adds every animation name (value "") in data order; true. A missing map is the
// runtime's argument error.
bool GetAllAnimationName(const engine::SkeletonData& data, AniNameMap* aniNameMap);

}  // namespace Skeleton
