#pragma once
// Keys and the pointer, injected by the app or by tests (from any thread) and sampled once per frame
// in the input phase: an event injected before a frame shows in that frame, one injected during a
// frame shows in the next. "Went down" and "went up" last for the frame that sampled them. Reads are
// main thread only.
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/math.h"

namespace engine {

class Runtime;

// Escape is also the Android back button.
enum class Key { Escape, Return, Space, Backspace, Tab, UpArrow, DownArrow, LeftArrow, RightArrow, Count };
enum class PointerButton { Primary, Secondary, Middle, Count };

class Input {
 public:
  Input();
  ~Input();
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // ---- injection ----
  // Pressing a held key or releasing a free one changes nothing.
  void PressKey(Key key);
  void ReleaseKey(Key key);
  // Screen pixels, origin at the bottom left.
  void MovePointer(Vector2 position);
  void PressButton(PointerButton button);
  void ReleaseButton(PointerButton button);
  // Text typed on the keyboard (UTF-16), in order.
  void TypeText(std::u16string_view text);

  // ---- this frame ----
  bool GetKey(Key key) const;
  bool GetKeyDown(Key key) const;
  bool GetKeyUp(Key key) const;
  Vector2 pointerPosition() const;
  bool GetButton(PointerButton button) const;
  bool GetButtonDown(PointerButton button) const;
  bool GetButtonUp(PointerButton button) const;
  // The text typed since the previous frame's sample (empty when none).
  const std::u16string& inputString() const;

  // The input of the current runtime.
  static Input& Get();

 private:
  static constexpr size_t kKeys = static_cast<size_t>(Key::Count);
  static constexpr size_t kButtons = static_cast<size_t>(PointerButton::Count);
  struct Event {
    enum Kind { Key, Button, Move } kind;
    int index;
    bool down;
    Vector2 position;
  };
  struct State {
    bool held = false, down = false, up = false;
  };
  void Push(Event e);
  // Samples once per frame; readers call it too, so a reader in another input-phase hook that runs
  // before this service's own hook still sees this frame's input.
  void Sample() const;
  static void Apply(State& s, bool down);

  Runtime* runtime_;
  int hook_ = 0;
  mutable std::mutex mutex_;
  mutable std::vector<Event> pending_;
  mutable uint64_t sampledFrame_ = 0;
  mutable std::array<State, kKeys> keys_{};
  mutable std::array<State, kButtons> buttons_{};
  mutable Vector2 pointer_{};
  mutable std::u16string pendingText_;
  mutable std::u16string inputString_;
};

}  // namespace engine
