/*
 * Flips a playing flag and registers three main settings as named properties. Play raises the flag
 * that Stop needs in order to act.
 */
#include "engine/media/particles.h"

#include "engine/base/scene_object.h"
#include "engine/scene/registry.h"

namespace engine {

void ParticleSystem::Play() {
  playing_ = true;
  // Counts each call, even one made while already playing.
  ++plays_;
}

void ParticleSystem::Stop() {
  if (!playing_) return;
  // Cleared before the hook, so a handler that calls Stop again returns at the guard and one stop
  // is reported once.
  playing_ = false;
  if (main_.stopAction == ParticleSystemStopAction::Callback && sceneObject())
    sceneObject()->SendParticleStopped();
}

namespace {
const Registrar kRegister([] {
  Register<ParticleSystem>("ParticleSystem")
      .Property<float>(
          "duration", [](const ParticleSystem& p) { return p.main().duration; },
          [](ParticleSystem& p, float v) { p.main().duration = v; })
      .Property<float>(
          "simulationSpeed", [](const ParticleSystem& p) { return p.main().simulationSpeed; },
          [](ParticleSystem& p, float v) { p.main().simulationSpeed = v; })
      .Property<ParticleSystemStopAction>(
          "stopAction", [](const ParticleSystem& p) { return p.main().stopAction; },
          [](ParticleSystem& p, ParticleSystemStopAction v) { p.main().stopAction = v; });
});
}  // namespace

}  // namespace engine
