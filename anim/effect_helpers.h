#pragma once
// Helpers of effect templates: a particle system's speed and its stop reported as the UI event
// "OnParticleStop", and the legacy clip animation's wrap mode, delayed play and resume.
#include <string>

#include "engine/base/component.h"
#include "engine/media/clip_animation.h"
#include "engine/media/particles.h"

namespace VelqoUI {
class UIEvent;
}

class ParticleHelper : public engine::Component {
 public:
  // Found on the object on first use.
  engine::ParticleSystem* particle();
  VelqoUI::UIEvent* uiEvent();
  float playSpeed() const { return _playSpeed; }
  void set_playSpeed(float speed) { SetPlaySpeed(speed); }
  // Stored; given to the particle system when there is one.
  void SetPlaySpeed(float speed);
  // Plays the system unless it is playing.
  void Play();

  engine::Ref<engine::ParticleSystem> _particle;
  engine::Ref<VelqoUI::UIEvent> _uiEvent;
  float _playSpeed = 1;

 protected:
  void OnStart() override;
  void OnParticleStopped() override;
};

class AnimationHelper : public engine::Component {
 public:
  // Stored fields.
  engine::Ref<engine::ClipAnimation> _animation;  // the object's when not set
  engine::WrapMode _wrapMode = engine::WrapMode::Default;
  bool _enableLastState = false;

  // The state kept at the last disable, or none.
  engine::ClipState* _lastAniState = nullptr;
  float _lastAniTime = 0;

  // Activates the object; plays the default clip, or the named one.
  void Play();
  void Play(const std::string& animation);
  // Deactivates the object and plays after delay seconds of scaled time.
  void PlayDelay(float delay);
  void SetWrapMode(engine::WrapMode mode);

 protected:
  void OnCreate() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  engine::Ref<engine::ClipAnimation> lastStateOwner_;  // the component _lastAniState belongs to
};
