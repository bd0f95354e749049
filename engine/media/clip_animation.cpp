/*
 * Advances named clip states by the frame's time and ends, wraps or holds each at its length.
 * States are built on demand: SyncStates adds the missing ones from the stored clip fields when a
 * lookup needs them, so const queries can change the mutable list. Play only sets flags and
 * rewinds the other states; OnUpdate then moves those enabled.
 */
#include "engine/media/clip_animation.h"

#include <cmath>

#include "engine/base/runtime.h"
#include "engine/scene/registry.h"

namespace engine {

AnimationClip* AnimationClip::Create(std::string name, float length) {
  AnimationClip* c = AssetStore::Get().Adopt(std::make_unique<AnimationClip>());
  c->set_name(std::move(name));
  c->length_ = length > 0 ? length : 0;
  return c;
}

void ClipAnimation::SyncStates() const {
  auto add = [this](AnimationClip* c) {
    if (!c) return;
    // Matched by clip, not by name, so a clip already added under another name gets no second
    // state. Name and length are copied once, when the state is made.
    for (const auto& s : states_)
      if (s->clip_.get() == c) return;
    auto s = std::make_unique<ClipState>();
    s->name_ = c->name();
    s->length_ = c->length();
    s->clip_ = Ref<AnimationClip>(c);
    states_.push_back(std::move(s));
  };
  add(clip_.get());
  for (const Ref<AnimationClip>& c : clips_) add(c.get());
}

void ClipAnimation::AddClip(AnimationClip* clip, std::string_view name) {
  if (!clip) return;
  SyncStates();
  for (auto it = states_.begin(); it != states_.end(); ++it)
    if ((*it)->name_ == name) {
      // Destroys the old state, so pointers to it from FindState or stateAt end here. Other states
      // keep their address, as each is allocated on its own.
      states_.erase(it);
      break;
    }
  auto s = std::make_unique<ClipState>();
  s->name_ = std::string(name);
  s->length_ = clip->length();
  s->clip_ = Ref<AnimationClip>(clip);
  states_.push_back(std::move(s));
}

size_t ClipAnimation::stateCount() const {
  SyncStates();
  return states_.size();
}

ClipState* ClipAnimation::stateAt(size_t i) const {
  SyncStates();
  return i < states_.size() ? states_[i].get() : nullptr;
}

ClipState* ClipAnimation::FindState(std::string_view name) const {
  SyncStates();
  for (const auto& s : states_)
    if (s->name_ == name) return s.get();
  return nullptr;
}

bool ClipAnimation::Play() {
  AnimationClip* c = clip_.get();
  if (!c) return false;
  SyncStates();
  for (const auto& s : states_)
    if (s->clip_.get() == c) return Play(s->name_);
  return false;
}

bool ClipAnimation::Play(std::string_view name) {
  ClipState* target = FindState(name);
  if (!target) return false;
  for (const auto& s : states_)
    if (s.get() != target) {
      s->enabled = false;
      s->time = 0;
    }
  target->enabled = true;
  return true;
}

void ClipAnimation::Stop() {
  for (const auto& s : states_) {
    s->enabled = false;
    s->time = 0;
  }
}

bool ClipAnimation::isPlaying() const {
  for (const auto& s : states_)
    if (s->enabled) return true;
  return false;
}

bool ClipAnimation::IsPlaying(std::string_view name) const {
  const ClipState* s = FindState(name);
  return s && s->enabled;
}

void ClipAnimation::OnEnable() {
  // The first enable passes through, so a state started before it keeps playing.
  if (!wasDisabled_) return;
  wasDisabled_ = false;
  Stop();
}

void ClipAnimation::OnUpdate() {
  const float dt = Runtime::Get().deltaTime();
  for (const auto& s : states_) {
    if (!s->enabled) continue;
    s->time += dt * s->speed;
    if (s->time < s->length_) continue;
    switch (wrapMode_) {
      case WrapMode::Loop:
      case WrapMode::PingPong:
        // The overshoot carries over: with length 2, a time of 2.5 becomes 0.5. Zero length is
        // kept away from fmod.
        s->time = s->length_ > 0 ? std::fmod(s->time, s->length_) : 0;
        break;
      case WrapMode::ClampForever:
        // The state stays enabled, so isPlaying() remains true while it holds.
        s->time = s->length_;
        break;
      // Takes Default, Once and any other number a stored wrapMode may hold.
      default:
        s->enabled = false;
        s->time = 0;
        break;
    }
  }
}

namespace {
const Registrar kRegister([] {
  Register<ClipAnimation>("ClipAnimation")
      .Field("clip", &ClipAnimation::clip_)
      .Field("clips", &ClipAnimation::clips_)
      .Field("wrapMode", &ClipAnimation::wrapMode_);
});
}  // namespace

}  // namespace engine
