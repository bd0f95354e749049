#pragma once
// Particle systems as state machines: no particles are simulated. A system plays until it is
// stopped (tests raise the stop); with the stop action Callback its object's components get the
// particle-stopped hook.
#include <cstdint>

#include "engine/base/component.h"

namespace engine {

enum class ParticleSystemStopAction : int32_t { None = 0, Callback = 3 };

class ParticleSystem : public Component {
 public:
  // The main settings.
  struct MainModule {
    float duration = 5;  // seconds of one emission cycle
    float simulationSpeed = 1;
    ParticleSystemStopAction stopAction = ParticleSystemStopAction::None;
  };
  MainModule& main() { return main_; }
  const MainModule& main() const { return main_; }

  bool isPlaying() const { return playing_; }
  // Starts playing (again from the start when stopped); how many times is counted.
  void Play();
  // Stops a playing system; the stop is reported by the stop action.
  void Stop();
  int plays() const { return plays_; }

  MainModule main_;

 private:
  bool playing_ = false;
  int plays_ = 0;
};

}  // namespace engine
