/*
 * Gives effect objects small controls over a particle system and a legacy clip animation.
 * ParticleHelper looks its partners up when needed, applies the stored speed at start and passes
 * the stop notice on as a UI event. AnimationHelper can remember a partly played clip when
 * disabled and continue it when enabled again.
 */
#include "anim/effect_helpers.h"

#include "engine/base/scene_object.h"
#include "engine/scene/registry.h"
#include "ui/ui_event.h"

namespace {
const engine::Registrar kRegister([] {
  engine::Register<ParticleHelper>("ParticleHelper").Field("_playSpeed", &ParticleHelper::_playSpeed);
  engine::Register<AnimationHelper>("AnimationHelper")
      .Field("_animation", &AnimationHelper::_animation)
      .Field("_wrapMode", &AnimationHelper::_wrapMode)
      .Field("_enableLastState", &AnimationHelper::_enableLastState);
});
}  // namespace

// ---- particles ----

engine::ParticleSystem* ParticleHelper::particle() {
  // While nothing is found the search is repeated on each call, so a component added later is
  // still picked up.
  if (!_particle) _particle = sceneObject()->GetComponent<engine::ParticleSystem>();
  return _particle.get();
}

VelqoUI::UIEvent* ParticleHelper::uiEvent() {
  if (!_uiEvent) _uiEvent = sceneObject()->GetComponent<VelqoUI::UIEvent>();
  return _uiEvent.get();
}

void ParticleHelper::SetPlaySpeed(float speed) {
  _playSpeed = speed;
  if (engine::ParticleSystem* p = particle()) p->main().simulationSpeed = speed;
}

void ParticleHelper::Play() {
  if (engine::ParticleSystem* p = particle(); p && !p->isPlaying()) p->Play();
}

void ParticleHelper::OnStart() {
  if (engine::ParticleSystem* p = particle()) {
    // Asks the system to report its stop, which OnParticleStopped forwards.
    p->main().stopAction = engine::ParticleSystemStopAction::Callback;
    p->main().simulationSpeed = _playSpeed;
  }
}

void ParticleHelper::OnParticleStopped() {
  if (VelqoUI::UIEvent* e = uiEvent()) e->FireUIEvent(std::string("OnParticleStop"));
}

// ---- legacy clip animation ----

void AnimationHelper::OnCreate() {
  if (!_animation) _animation = sceneObject()->GetComponent<engine::ClipAnimation>();
  if (engine::ClipAnimation* a = _animation.get()) a->set_wrapMode(_wrapMode);
}

void AnimationHelper::Play() {
  // Activation comes before playing; PlayDelay relies on this, having switched the object off.
  sceneObject()->SetActive(true);
  if (engine::ClipAnimation* a = _animation.get()) a->Play();
}

void AnimationHelper::Play(const std::string& animation) {
  sceneObject()->SetActive(true);
  if (engine::ClipAnimation* a = _animation.get()) a->Play(animation);
}

void AnimationHelper::PlayDelay(float delay) {
  sceneObject()->SetActive(false);
  // A delayed call, not a routine: it runs while the object is inactive.
  Invoke("Play", delay, [this] { Play(); });
}

void AnimationHelper::SetWrapMode(engine::WrapMode mode) {
  _wrapMode = mode;
  if (engine::ClipAnimation* a = _animation.get()) a->set_wrapMode(mode);
}

void AnimationHelper::OnDisable() {
  if (!_enableLastState) return;
  // The old record is cleared first, so a disable with nothing partly played leaves nothing to
  // resume.
  _lastAniState = nullptr;
  lastStateOwner_ = nullptr;
  engine::ClipAnimation* a = _animation.get();
  if (!a) return;
  for (size_t i = 0; i < a->stateCount(); ++i) {
    engine::ClipState* s = a->stateAt(i);
    // Only enabled states that have started and do not stand exactly at their end count. The loop
    // goes on after a match, so with two such states the later one is kept.
    if (s->enabled && s->time > 0 && s->time != s->length()) {
      _lastAniState = s;
      _lastAniTime = s->time;
      lastStateOwner_ = a;
    }
  }
}

void AnimationHelper::OnEnable() {
  if (!_enableLastState || !_lastAniState) return;
  engine::ClipState* s = _lastAniState;
  // The record is cleared before Play is called, so a kept state is resumed at most once.
  _lastAniState = nullptr;
  // The kept pointer may outlive its state, so it is not dereferenced until the owner is known to
  // exist and still lists that address.
  engine::ClipAnimation* a = lastStateOwner_.get();
  lastStateOwner_ = nullptr;
  if (!a) return;
  // The kept state must still be one of the component's own (looked up by address only).
  for (size_t i = 0; i < a->stateCount(); ++i)
    if (a->stateAt(i) == s) {
      s->time = _lastAniTime;
      Play(s->name());
      return;
    }
}
