/*
 * Runs a countdown and writes the remaining time into the text element beside it. The state is a
 * target point on the chosen clock, not a decreasing counter: starting or setting the total fixes
 * the target, and each update while running subtracts the clock from it. The result goes through
 * TimeText, then an optional colour, then an optional base string. The update that reaches 0 still
 * writes the text before it raises the completion event.
 */
#include "ui_list_text/ui_time_counter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/string_extension.h"
#include "engine/base/runtime.h"
#include "engine/base/utf.h"
#include "engine/canvas/image.h"
#include "engine/scene/registry.h"

namespace VelqoUI {

namespace {

// The longest duration there is: 2^63 ticks of 100 ns, in milliseconds.
constexpr int64_t kMaxMilliseconds = 922337203685477;

// Rounds halves away from zero, so 1.9996 s gives 2000 ms. The limits are tested before the cast
// because converting a double outside the range of int64_t is undefined.
int64_t RoundedMilliseconds(double seconds) {
  if (!(seconds == seconds)) return 0;  // NaN
  const double ms = seconds * 1000 + (seconds >= 0 ? 0.5 : -0.5);
  if (ms >= static_cast<double>(kMaxMilliseconds)) return kMaxMilliseconds;
  if (ms <= -static_cast<double>(kMaxMilliseconds)) return -kMaxMilliseconds;
  return static_cast<int64_t>(ms);
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "#" followed by 3, 4, 6 or 8 hexadecimal digits (RGB, RGBA, RRGGBB, RRGGBBAA).
bool ParseHtmlColor(std::string_view s, engine::Color& out) {
  if (s.empty() || s[0] != '#') return false;
  s.remove_prefix(1);
  // Checking every digit first means the -1 of Hex never enters the sums below.
  for (char c : s)
    if (Hex(c) < 0) return false;
  int v[4] = {255, 255, 255, 255};
  if (s.size() == 3 || s.size() == 4) {
    // Multiplying by 17 doubles the digit: 8 becomes 136, the same as 88 in hexadecimal.
    for (size_t i = 0; i < s.size(); ++i) v[i] = Hex(s[i]) * 17;
  } else if (s.size() == 6 || s.size() == 8) {
    for (size_t i = 0; i < s.size() / 2; ++i) v[i] = Hex(s[2 * i]) * 16 + Hex(s[2 * i + 1]);
  } else {
    return false;
  }
  out = {v[0] / 255.f, v[1] / 255.f, v[2] / 255.f, v[3] / 255.f};
  return true;
}

int Byte(float c) {
  // Written as a negation so that NaN also gives 0.
  if (!(c > 0)) return 0;
  if (c >= 1) return 255;
  return static_cast<int>(std::lround(c * 255.f));
}

}  // namespace

// The target is a point on this clock, so a change of _scalable during a count would compare times
// of two different clocks.
float UITimeCounter::currentTime() const {
  const engine::Runtime& rt = engine::Runtime::Get();
  return static_cast<float>(_scalable ? rt.time() : rt.realtimeSinceStartup());
}

void UITimeCounter::Begin() {
  _running = true;
  // A target of 0 means not yet set. One fixed earlier by set_totalTime is kept, so time passed
  // since that call already counts.
  if (_targetTime == 0) _targetTime = currentTime() + _totalTime;
}

// Leaves _running alone: a running count goes on from the new total, while a stopped one shows it
// unmoving until Begin.
void UITimeCounter::set_totalTime(float seconds) {
  _totalTime = seconds > 0 ? seconds : 0;  // NaN counts 0 as well
  _targetTime = currentTime() + _totalTime;
  UpdateText(_totalTime);
}

void UITimeCounter::SetTimeColor(engine::Color c) {
  _timeColorStr = fmt::format("{:02X}{:02X}{:02X}{:02X}", Byte(c.r), Byte(c.g), Byte(c.b), Byte(c.a));
}

engine::Color UITimeCounter::timeColor() const {
  engine::Color c;
  if (!ParseHtmlColor("#" + _timeColorStr, c)) return engine::Color::clear();
  return c;
}

void UITimeCounter::OnStart() {
  if (_autoBegin) Begin();
}

void UITimeCounter::OnUpdate() {
  if (!_running) return;
  double remaining = static_cast<double>(_targetTime) - currentTime();
  bool done = false;
  if (remaining <= 0) {
    // Cleared before the event, so a listener that sets a new total and calls Begin starts another
    // run that nothing here stops.
    _running = false;
    remaining = 0;
    done = true;
  }
  // Checked again after the text is written, so the event is not raised on a component that is
  // gone by then.
  engine::Ref<UITimeCounter> self(this);
  UpdateText(remaining);
  if (done && self) _onCompleted.Invoke();
}

void UITimeCounter::OnDestroy() { _onCompleted.RemoveAllListeners(); }

void UITimeCounter::UpdateText(double seconds) {
  std::string text = TimeText(seconds, _format);
  // The colour is applied before the base string, so it covers the time alone and not the words
  // around it.
  if (_enableTimeColor) text = "<color=#" + _timeColorStr + ">" + text + "</color>";
  if (!baseString.empty()) text = StringExtension::Format(baseString, text);
  if (engine::UIText* t = GetComponent<engine::UIText>()) t->set_text(engine::Utf8ToUtf16(text));
}

// The largest unit of each format is not wrapped: 3725 s is 01:02:05 in HHMMSS but 62:05 in MMSS,
// and 90000 s is 25:00:00 or, with days, 1:01:00:00.
std::string UITimeCounter::TimeText(double seconds, Format format) {
  const int64_t ms = RoundedMilliseconds(seconds);
  const int64_t whole = ms / 1000;  // truncated towards 0, as every part below
  const int64_t days = whole / 86400, hours = whole / 3600, minutes = whole / 60;
  switch (format) {
    case Format::DHHMMSS:
      return StringExtension::Format("{0:0}:{1:00}:{2:00}:{3:00}", days, hours % 24, minutes % 60,
                                     whole % 60);
    case Format::HHMMSS:
      return StringExtension::Format("{0:00}:{1:00}:{2:00}", hours, minutes % 60, whole % 60);
    case Format::HHMM:
      return StringExtension::Format("{0:00}:{1:00}", hours, minutes % 60);
    case Format::MMSS:
      return StringExtension::Format("{0:00}:{1:00}", minutes, whole % 60);
    case Format::SS: {
      // The whole seconds of the argument itself.
      const double t = std::trunc(seconds);
      if (!(t == t)) return "0";
      const double limit = static_cast<double>(kMaxMilliseconds / 1000);
      return std::to_string(static_cast<int64_t>(std::clamp(t, -limit, limit)));
    }
  }
  // The duration's own text: [-][d.]hh:mm:ss[.fffffff].
  const int64_t a = ms < 0 ? -ms : ms;
  const int64_t aw = a / 1000;
  std::string out = ms < 0 ? "-" : "";
  if (aw >= 86400) out += std::to_string(aw / 86400) + ".";
  out += fmt::format("{:02}:{:02}:{:02}", aw / 3600 % 24, aw / 60 % 60, aw % 60);
  if (a % 1000) out += fmt::format(".{:03}0000", a % 1000);
  return out;
}

namespace {
// Runs during static initialisation. The running flag and the target are not registered, as they
// belong to a single run.
const engine::Registrar kRegister([] {
  engine::Register<UITimeCounter>("UITimeCounter")
      .Field("baseString", &UITimeCounter::baseString)
      .Field("_onCompleted", &UITimeCounter::_onCompleted)
      .Field("_autoBegin", &UITimeCounter::_autoBegin)
      .Field("_enableTimeColor", &UITimeCounter::_enableTimeColor)
      .Field("_timeColorStr", &UITimeCounter::_timeColorStr)
      .Field("_scalable", &UITimeCounter::_scalable)
      .Field("_totalTime", &UITimeCounter::_totalTime)
      .Field("_format", &UITimeCounter::_format)
      .Method("Begin", &UITimeCounter::Begin);
});
}  // namespace

}  // namespace VelqoUI
