#pragma once
// A countdown text: the text element of the same object shows the remaining time, counted on the
// scaled game time or on the real time since start-up, and the completion event fires once when
// the count reaches 0.
#include <cstdint>
#include <string>

#include "engine/base/component.h"
#include "engine/base/math.h"
#include "engine/scene/designer_event.h"

namespace engine {
class UIText;
}

namespace VelqoUI {

class UITimeCounter : public engine::Component {
 public:
  enum class Format { DHHMMSS = 0, HHMMSS = 1, HHMM = 2, MMSS = 3, SS = 4 };

  // Starts counting; a target not yet set becomes the clock plus the total time.
  void Begin();
  float GetRemainSeconds() const { return _targetTime - currentTime(); }

  float totalTime() const { return _totalTime; }
  // Limited to 0 or more; the target becomes the clock plus it and the text shows it at once.
  void set_totalTime(float seconds);
  // The clock: scaled game time, or real time since start-up (seconds).
  float currentTime() const;
  float targetTime() const { return _targetTime; }
  bool autoBegin() const { return _autoBegin; }
  void set_autoBegin(bool v) { _autoBegin = v; }
  bool enableTimeColor() const { return _enableTimeColor; }
  void set_enableTimeColor(bool v) { _enableTimeColor = v; }
  // Stored as eight hexadecimal digits, red, green, blue, alpha.
  void SetTimeColor(engine::Color c);
  // The stored digits as a colour; digits that do not read as one give all four components 0.
  engine::Color timeColor() const;
  engine::DesignerEvent<>& onCompleted() { return _onCompleted; }
  bool running() const { return _running; }

  // The time text of a number of seconds in a format (the duration rounded to the millisecond,
  // whole parts truncated).
  static std::string TimeText(double seconds, Format format);

  // Stored fields.
  std::string baseString;  // UTF-8; "{0}" takes the time text
  engine::DesignerEvent<> _onCompleted;
  bool _autoBegin = true;
  bool _enableTimeColor = false;
  std::string _timeColorStr;
  bool _scalable = false;
  float _totalTime = 60;
  Format _format = Format::HHMMSS;
  // State.
  bool _running = false;
  float _targetTime = 0;

 protected:
  void OnStart() override;
  void OnUpdate() override;
  void OnDestroy() override;

 private:
  void UpdateText(double seconds);
};

}  // namespace VelqoUI
