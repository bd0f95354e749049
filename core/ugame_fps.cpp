/*
 * Counts frames and unscaled time on every update and turns them into an average rate once enough
 * time has gathered. The GUI pass prints that stored rate with the screen size and memory
 * counters, so between measurements the label repeats the last rate, 0 before the first.
 */
#include "core/ugame_fps.h"

#include "core/cutils.h"
#include "core/string_extension.h"
#include "engine/base/runtime.h"
#include "engine/platform/app.h"

void UGameFPS::OnCreate() {
  _guiStyle.fontSize = 32;
  _guiStyle.textColor = {1, 0.5f, 0, 1};
  _guiStyle.hasBackground = false;
}

void UGameFPS::OnUpdate() {
  ++_FrameCount;
  _timePassed += engine::Runtime::Get().unscaledDeltaTime();
  if (_timePassed >= FPSMeasuringDelta) {
    // With the default 0.05 and frames of 0.016 s, the fourth frame brings 0.064 s, and 4 / 0.064
    // gives 62.5.
    _FPS = static_cast<float>(_FrameCount) / _timePassed;
    _FrameCount = 0;
    _timePassed = 0;
  }
}

void UGameFPS::OnGui() {
  const engine::Application& app = engine::Application::Get();
  engine::Gui::Label(
      _guiRect,
      StringExtension::Format("FPS[{0}] Screen[{1},{2}]", _FPS, app.screenWidth(), app.screenHeight()),
      _guiStyle);
  const engine::MemoryCounters m = app.memory();
  engine::Gui::Label(
      _guiRect_memory,
      StringExtension::Format("Memory: Total[{0}] Alloc[{1}] Free[{2}]", CUtils::ByteFormat(m.reserved),
                              CUtils::ByteFormat(m.allocated), CUtils::ByteFormat(m.unusedReserved)),
      _guiStyle);
  // No managed heap here: the application's own allocation and what it has reserved.
  engine::Gui::Label(_guiRect_heap,
                     StringExtension::Format("Heap: Size[{0}] Used[{1}]", CUtils::ByteFormat(m.reserved),
                                             CUtils::ByteFormat(m.allocated)),
                     _guiStyle);
}
