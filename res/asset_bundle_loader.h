#pragma once
// The shared routine runner: the one component that runs staged routines for classes that are
// not components. The bundle loaders join AssetBundleLoader later; the runner lives here now.
#include "engine/base/component.h"
#include "engine/base/routine.h"

class AssetBundleLoader {
 public:
  class RoutineRunner : public engine::Component {
   public:
    // Starts the routine on the runner (a scene object "RoutineRunner" kept across scene loads,
    // made when there is none) and returns its handle.
    static engine::Routine Run(engine::Routine routine);
    // The live runner, or none.
    static RoutineRunner* instance();
  };
};
