#pragma once
// The pointer event system: one pointer (the primary button of engine::Input), sampled in the input
// phase. Canvas graphics are hit by rect and raycast filters, topmost first: overlay canvases over
// camera canvases, cameras by depth (higher first), then sorting layer, sorting order and draw order
// (later on top). A notice goes to the nearest object, from the hit one up, that has an enabled
// handler of its kind, and to every such handler on it.
//
// Per frame: press (enter/exit, down, initialise-potential-drag), release (up, click when released
// over the press object, end-drag), then move (enter/exit) and drag (begin-drag once the pointer
// moved past dragThreshold pixels from the press position, then drag). Every delivery walks a
// snapshot of the handlers and checks each is still live and enabled before calling it.
#include <memory>
#include <vector>

#include "engine/base/component.h"
#include "engine/base/math.h"
#include "engine/base/object.h"
#include "engine/platform/input.h"

namespace engine {

class Camera;
class SceneObject;
class UIGraphic;

struct PointerData {
  PointerButton button = PointerButton::Primary;
  Vector2 position{};
  Vector2 pressPosition{};
  Vector2 delta{};
  int clickCount = 0;
  double clickTime = 0;
  bool dragging = false;
  bool eligibleForClick = false;
  bool useDragThreshold = true;
  Ref<SceneObject> pointerPress;     // receives the press (down handler, or click handler)
  Ref<SceneObject> rawPointerPress;  // the object hit at the press
  Ref<SceneObject> lastPress;
  Ref<SceneObject> pointerDrag;    // receives the drag
  Ref<SceneObject> pointerEnter;   // the object the pointer is over
  Ref<SceneObject> pressObject;    // hit at the press
  Ref<SceneObject> currentObject;  // hit now
  Ref<Camera> pressEventCamera;
  Ref<Camera> enterEventCamera;
  std::vector<Ref<SceneObject>> hovered;
};
using PointerDataPtr = std::shared_ptr<PointerData>;

enum class PointerEventKind {
  Down,
  Up,
  Click,
  BeginDrag,
  Drag,
  EndDrag,
  InitializePotentialDrag,
  Enter,
  Exit
};

class PointerDownHandler {
 public:
  virtual ~PointerDownHandler() = default;
  virtual void OnPointerDown(PointerData& data) = 0;
};
class PointerUpHandler {
 public:
  virtual ~PointerUpHandler() = default;
  virtual void OnPointerUp(PointerData& data) = 0;
};
class PointerClickHandler {
 public:
  virtual ~PointerClickHandler() = default;
  virtual void OnPointerClick(PointerData& data) = 0;
};
class BeginDragHandler {
 public:
  virtual ~BeginDragHandler() = default;
  virtual void OnBeginDrag(PointerData& data) = 0;
};
class DragHandler {
 public:
  virtual ~DragHandler() = default;
  virtual void OnDrag(PointerData& data) = 0;
};
class EndDragHandler {
 public:
  virtual ~EndDragHandler() = default;
  virtual void OnEndDrag(PointerData& data) = 0;
};
class InitializePotentialDragHandler {
 public:
  virtual ~InitializePotentialDragHandler() = default;
  virtual void OnInitializePotentialDrag(PointerData& data) = 0;
};
class PointerEnterHandler {
 public:
  virtual ~PointerEnterHandler() = default;
  virtual void OnPointerEnter(PointerData& data) = 0;
};
class PointerExitHandler {
 public:
  virtual ~PointerExitHandler() = default;
  virtual void OnPointerExit(PointerData& data) = 0;
};

class PointerSystem {
 public:
  PointerSystem();
  ~PointerSystem();
  PointerSystem(const PointerSystem&) = delete;
  PointerSystem& operator=(const PointerSystem&) = delete;

  static PointerSystem& Get();

  // Pixels the pointer must move from the press before a drag begins (default 10).
  int dragThreshold() const { return dragThreshold_; }
  void set_dragThreshold(int px) { dragThreshold_ = px < 0 ? 0 : px; }
  bool enabled() const { return enabled_; }
  void set_enabled(bool v) { enabled_ = v; }

  struct Hit {
    UIGraphic* graphic;
    SceneObject* object;
    Camera* camera;
  };
  // Graphics under the screen point, topmost first.
  std::vector<Hit> RaycastAll(Vector2 screen);

  // Delivers a notice to every enabled handler of its kind on the target; false when it has none.
  // Given the system's own pointer data, an up to its press object ends the press (no second up or
  // click at the release) and an end-drag to its drag object ends the drag.
  bool Execute(SceneObject* target, PointerEventKind kind, PointerData& data);
  // From the object up: the first object with an enabled handler of the kind, or none.
  static SceneObject* GetEventHandler(SceneObject* from, PointerEventKind kind);
  // Delivers to GetEventHandler(from, kind); returns the object that took it.
  SceneObject* ExecuteHierarchy(SceneObject* from, PointerEventKind kind, PointerData& data);
  static bool HasHandler(const Component* c, PointerEventKind kind);

  // The pointer's data (shared with whoever keeps it).
  const PointerDataPtr& pointer() const { return data_; }
  // One step of the pointer: its position and whether the button went down and up since the last
  // step. The input phase calls it with engine::Input's primary button.
  void ProcessPointer(Vector2 position, bool pressed, bool released);
  // Forces the next hit test to collect the canvases' graphics again (done once per frame).
  void Invalidate() { collectedFrame_ = ~0ull; }

 private:
  struct Entry;
  void Collect();
  void ProcessPress(bool pressed, bool released);
  void ProcessMove();
  void ProcessDrag();
  void HandleEnterExit(SceneObject* newEnter);
  static void Call(Component* c, PointerEventKind kind, PointerData& data);

  PointerDataPtr data_;
  std::vector<Entry> entries_;
  std::vector<Ref<Component>> filters_;  // raycast filters of the entries, nearest first
  std::vector<size_t> hitScratch_;
  uint64_t collectedFrame_ = ~0ull;
  int dragThreshold_ = 10;
  int hook_ = 0;
  bool enabled_ = true;
  bool moved_ = false;
  bool first_ = true;
};

}  // namespace engine
