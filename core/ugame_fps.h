#pragma once
// Debug overlay: frame rate, screen size and memory counters in three labels at the top.
#include <cstdint>

#include "engine/base/component.h"
#include "engine/base/math.h"
#include "engine/platform/gui.h"

class UGameFPS : public engine::Component {
 public:
  float FPSMeasuringDelta = 0.05f;
  float fps() const { return _FPS; }

 protected:
  void OnCreate() override;
  void OnStart() override { _timePassed = 0; }
  void OnUpdate() override;
  void OnGui() override;

 private:
  float _timePassed = 0;
  int32_t _FrameCount = 0;
  float _FPS = 0;
  engine::GuiStyle _guiStyle;
  engine::Rect _guiRect{0, 0, 1080, 200};
  engine::Rect _guiRect_memory{0, 40, 1080, 200};
  engine::Rect _guiRect_heap{0, 80, 1080, 200};
};
