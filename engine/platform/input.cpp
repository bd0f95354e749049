/*
 * Turns injected events into a state of keys, buttons, pointer and text that holds for a frame.
 * Injectors only append to pending queues under the mutex; Sample takes the queues and replays
 * them in order onto the state. Both the input-phase hook and the getters call Sample, and
 * whichever comes first in a frame does the work.
 */
#include "engine/platform/input.h"

#include "engine/base/runtime.h"

namespace engine {

Input::Input() : runtime_(&Runtime::Get()) {
  hook_ = runtime_->AddPhaseHook(Phase::Input, [this] { Sample(); });
}

Input::~Input() { runtime_->RemovePhaseHook(hook_); }

void Input::Push(Event e) {
  std::lock_guard lock(mutex_);
  pending_.push_back(e);
}

void Input::PressKey(Key key) { Push({Event::Key, static_cast<int>(key), true, {}}); }
void Input::ReleaseKey(Key key) { Push({Event::Key, static_cast<int>(key), false, {}}); }
void Input::MovePointer(Vector2 position) { Push({Event::Move, 0, false, position}); }
void Input::PressButton(PointerButton button) { Push({Event::Button, static_cast<int>(button), true, {}}); }
void Input::ReleaseButton(PointerButton button) {
  Push({Event::Button, static_cast<int>(button), false, {}});
}

// The edge flags are set only when held really changes, and are not cleared here. A press and
// release sampled together thus leave held false but down and up both true, so a quick tap is not
// lost.
void Input::Apply(State& s, bool down) {
  if (down && !s.held) s.held = s.down = true;
  if (!down && s.held) {
    s.held = false;
    s.up = true;
  }
}

void Input::Sample() const {
  // Outside a frame the last frame's state stands.
  if (!runtime_->inFrame() || sampledFrame_ == runtime_->frameCount()) return;
  sampledFrame_ = runtime_->frameCount();
  for (State& s : keys_) s.down = s.up = false;
  for (State& s : buttons_) s.down = s.up = false;
  std::vector<Event> events;
  // Cleared before the swap below, which would otherwise put last frame's text back into the
  // pending queue.
  inputString_.clear();
  {
    std::lock_guard lock(mutex_);
    events.swap(pending_);
    inputString_.swap(pendingText_);
  }
  for (const Event& e : events) {
    const auto i = static_cast<size_t>(e.index);
    switch (e.kind) {
      case Event::Key:
        // The index is a cast enum value: Count and anything above it are dropped here, as is a
        // negative one, which becomes a huge size_t.
        if (i < kKeys) Apply(keys_[i], e.down);
        break;
      case Event::Button:
        if (i < kButtons) Apply(buttons_[i], e.down);
        break;
      case Event::Move:
        pointer_ = e.position;
        break;
    }
  }
}

void Input::TypeText(std::u16string_view text) {
  std::lock_guard lock(mutex_);
  pendingText_.append(text);
}

const std::u16string& Input::inputString() const {
  Sample();
  return inputString_;
}

bool Input::GetKey(Key key) const {
  Sample();
  const auto i = static_cast<size_t>(key);
  return i < kKeys && keys_[i].held;
}

bool Input::GetKeyDown(Key key) const {
  Sample();
  const auto i = static_cast<size_t>(key);
  return i < kKeys && keys_[i].down;
}

bool Input::GetKeyUp(Key key) const {
  Sample();
  const auto i = static_cast<size_t>(key);
  return i < kKeys && keys_[i].up;
}

Vector2 Input::pointerPosition() const {
  Sample();
  return pointer_;
}

bool Input::GetButton(PointerButton button) const {
  Sample();
  const auto i = static_cast<size_t>(button);
  return i < kButtons && buttons_[i].held;
}

bool Input::GetButtonDown(PointerButton button) const {
  Sample();
  const auto i = static_cast<size_t>(button);
  return i < kButtons && buttons_[i].down;
}

bool Input::GetButtonUp(PointerButton button) const {
  Sample();
  const auto i = static_cast<size_t>(button);
  return i < kButtons && buttons_[i].up;
}

Input& Input::Get() { return Runtime::Get().Service<Input>(); }

}  // namespace engine
