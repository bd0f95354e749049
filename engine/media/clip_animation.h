#pragma once
// The legacy clip-animation component: named clips played one at a time as states whose time runs
// on the frame's scaled time; nothing is posed. A clip state ends by the wrap mode: Once (and
// Default) stops and rewinds at the clip's length, Loop and PingPong go on, ClampForever holds at
// the length. A state's speed multiplies the time it advances. Enabling the component again (after a disable)
// stops and rewinds every state.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/component.h"
#include "engine/content/bundle_asset.h"

namespace engine {

enum class WrapMode : int32_t { Default = 0, Once = 1, Loop = 2, PingPong = 4, ClampForever = 8 };

class AnimationClip : public Asset {
 public:
  static constexpr const char* kTypeName = "AnimationClip";
  // A new clip of the asset store; a negative length reads 0.
  static AnimationClip* Create(std::string name, float length);
  float length() const { return length_; }

 private:
  float length_ = 0;
};

// One clip of a clip animation as it plays.
class ClipState {
 public:
  const std::string& name() const { return name_; }
  float length() const { return length_; }
  AnimationClip* clip() const { return clip_.get(); }
  bool enabled = false;  // playing
  float time = 0;        // seconds into the clip
  float speed = 1;       // multiplies the frame's time

 private:
  friend class ClipAnimation;
  std::string name_;
  float length_ = 0;
  Ref<AnimationClip> clip_;
};

class ClipAnimation : public Component {
 public:
  WrapMode wrapMode() const { return wrapMode_; }
  void set_wrapMode(WrapMode m) { wrapMode_ = m; }
  AnimationClip* clip() const { return clip_.get(); }  // the default clip
  void set_clip(AnimationClip* c) { clip_ = Ref<AnimationClip>(c); }
  // Adds a state for the clip under a name (a state of that name is replaced).
  void AddClip(AnimationClip* clip, std::string_view name);

  // Plays the default clip, or the named one; the others stop and rewind. A state that was
  // playing, or whose time was set, goes on from its time. False when there is no such clip.
  bool Play();
  bool Play(std::string_view name);
  void Stop();
  bool isPlaying() const;
  bool IsPlaying(std::string_view name) const;
  // The states, one per clip, in the order the clips were given.
  size_t stateCount() const;
  ClipState* stateAt(size_t i) const;
  ClipState* FindState(std::string_view name) const;

  // Stored fields.
  Ref<AnimationClip> clip_;
  std::vector<Ref<AnimationClip>> clips_;
  WrapMode wrapMode_ = WrapMode::Default;

 protected:
  void OnEnable() override;
  void OnDisable() override { wasDisabled_ = true; }
  void OnUpdate() override;

 private:
  void SyncStates() const;  // a state for each stored clip that has none
  mutable std::vector<std::unique_ptr<ClipState>> states_;
  bool wasDisabled_ = false;
};

}  // namespace engine
