/*
 * Turns pointer samples into hit tests and event notices for canvas objects. Once per frame
 * Collect walks the root canvases into a flat list of raycast entries with their sort keys, and
 * RaycastAll tests a screen point against that list. ProcessPointer stores the topmost hit in the
 * shared PointerData, then runs the press, move and drag steps in that order, each reading what
 * the earlier ones left there. Handlers run in the middle of these steps and may destroy objects
 * or end the press or drag, so objects are held as Ref and read again after deliveries.
 */
#include "engine/canvas/pointer.h"

#include <algorithm>
#include <typeinfo>
#include <utility>

#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/graphic.h"
#include "engine/canvas/rect.h"
#include "engine/platform/camera.h"

namespace engine {

// One raycast candidate recorded by Collect. It outlives the walk by up to a frame, so the objects
// are held as Ref and looked up again on use.
struct PointerSystem::Entry {
  Ref<UIGraphic> graphic;
  Ref<UIRect> rect;
  Ref<Camera> camera;
  // Tells an entry that never had a camera from one whose camera has been destroyed since; both
  // give a null camera.
  bool hasCamera;
  // Sort keys, topmost first: overlay before cameras, higher camera depth, layer, order, draw index.
  int category;
  float cameraDepth;
  int layer;
  int order;
  int draw;
  // Half-open range into filters_; equal values mean no filters apply.
  uint32_t filterBegin, filterEnd;
};

namespace {

// Passed by value down the walk, so a nested canvas changes the sorting of its own subtree and not
// of its siblings.
struct Sorting {
  int layer;
  int order;
};

// What a component class is to the hit test, found once per dynamic type.
struct Kinds {
  bool canvas, group, graphic, filter;
};

// Looks the dynamic type up in a small per-thread list, so the four dynamic_casts run once per
// class and thread rather than once per component. The returned reference points into a vector:
// use it before the next call, which may grow the list and move it.
const Kinds& KindsOf(Component* c) {
  static thread_local std::vector<std::pair<const std::type_info*, Kinds>> cache;
  const std::type_info* t = &typeid(*c);
  for (const auto& [type, kinds] : cache)
    if (type == t) return kinds;
  cache.emplace_back(
      t, Kinds{dynamic_cast<UICanvas*>(c) != nullptr, dynamic_cast<UICanvasGroup*>(c) != nullptr,
               dynamic_cast<UIGraphic*>(c) != nullptr, dynamic_cast<RaycastFilter*>(c) != nullptr});
  return cache.back().second;
}

}  // namespace

// Hooks the pointer step into the input phase. While the system is disabled the hook does nothing,
// so position, press and hover keep their last values.
PointerSystem::PointerSystem() : data_(std::make_shared<PointerData>()) {
  hook_ = Runtime::Get().AddPhaseHook(Phase::Input, [this] {
    if (!enabled_) return;
    Input& in = Input::Get();
    ProcessPointer(in.pointerPosition(), in.GetButtonDown(PointerButton::Primary),
                   in.GetButtonUp(PointerButton::Primary));
  });
}

// Defined here because Entry is complete only in this file, and destroying the vector of entries
// needs the full type.
PointerSystem::~PointerSystem() = default;

PointerSystem& PointerSystem::Get() { return Runtime::Get().Service<PointerSystem>(); }

// Rebuilds entries_ and filters_ with a depth-first walk from each usable root canvas. Sorting,
// blocking and inherited filters are worked out on the way down, so the hit test needs no
// hierarchy lookups for them.
void PointerSystem::Collect() {
  entries_.clear();
  filters_.clear();
  UICanvas::ForceUpdatePlacements();
  int draw = 0;
  std::vector<Ref<Component>> chain;  // raycast filters of the current object's parents
  for (UICanvas* root : UICanvas::all()) {
    // Nested canvases are reached by the walk from their root; starting from them as well would
    // enter their graphics twice.
    if (!root->alive() || !root->isActiveAndEnabled() || !root->isRootCanvas()) continue;
    Camera* cam = root->eventCamera();
    // A canvas that is not an overlay but has no event camera is ranked with the overlays.
    const int category = root->renderMode() == RenderMode::ScreenSpaceOverlay || !cam ? 0 : 1;
    const float depth = cam ? cam->depth() : 0;
    struct Walker {
      PointerSystem& self;
      std::vector<Ref<Component>>& chain;
      Camera* cam;
      int category;
      float depth;
      // A reference to one counter shared by all roots, so graphics of a later root get higher
      // draw indexes.
      int& draw;
      void Visit(SceneObject* o, Sorting sorting, bool blocks) {
        // Leaves out the whole subtree, not just this object.
        if (!o->activeInHierarchy() || o->dying()) return;
        const size_t chainMark = chain.size();
        UIGraphic* graphic = nullptr;
        bool ignoreParents = false;
        bool groupBlocks = true;
        for (size_t i = 0; i < o->componentCount(); ++i) {
          Component* c = o->componentAt(i);
          // A disabled canvas, group or filter has no effect, but the object's children are still
          // visited.
          if (!c->alive() || !c->isActiveAndEnabled()) continue;
          const Kinds& k = KindsOf(c);
          if (k.canvas) {
            auto* canvas = static_cast<UICanvas*>(c);
            sorting = {SortingLayers::ValueOf(canvas->sortingLayerName()), canvas->sortingOrder()};
          } else if (k.group) {
            auto* g = static_cast<UICanvasGroup*>(c);
            groupBlocks = groupBlocks && g->blocksRaycasts();
            ignoreParents = ignoreParents || g->ignoreParentGroups();
          } else if (k.graphic && !graphic) {
            graphic = static_cast<UIGraphic*>(c);
          }
          // Tested apart from the chain above, since a component may be a filter as well as a
          // graphic, group or canvas.
          if (k.filter) chain.emplace_back(c);
        }
        // The object's own groups must all block; the inherited answer counts unless a group
        // ignores its parents. With false inherited, a group that ignores parents and blocks gives
        // true, while one that merely blocks gives false. The result is handed on to the children.
        blocks = (ignoreParents ? true : blocks) && groupBlocks;
        if (graphic && blocks && graphic->raycastTarget()) {
          auto& filters = self.filters_;
          // Copies the chain as it stands now, because the walk goes on changing it. With parent
          // filter P and own filter A the chain is P, A and the entry's range reads A, P.
          const auto begin = static_cast<uint32_t>(filters.size());
          // Nearest first: the object's own filters, then its parents'.
          for (size_t i = chain.size(); i-- > 0;) filters.push_back(chain[i]);
          self.entries_.push_back({Ref<UIGraphic>(graphic), Ref<UIRect>(o->GetComponent<UIRect>()),
                                   Ref<Camera>(cam), cam != nullptr, category, depth, sorting.layer,
                                   sorting.order, draw, begin, static_cast<uint32_t>(filters.size())});
        }
        // Counted for each visited object, with or without a graphic. Parents are numbered before
        // their children and earlier siblings before later ones, so children sort above their
        // parent.
        ++draw;
        for (Transform* child : o->transform()->children()) Visit(child->sceneObject(), sorting, blocks);
        // Drops this object's filters before the walk goes on to its siblings.
        chain.resize(chainMark);
      }
    } walker{*this, chain, cam, category, depth, draw};
    walker.Visit(root->sceneObject(),
                 {SortingLayers::ValueOf(root->sortingLayerName()), root->sortingOrder()}, true);
  }
  collectedFrame_ = Runtime::Get().frameCount();
}

// Hit-tests the frame's entries and sorts the survivors. Entries may be older than changes made
// this frame, so liveness, enabled state and the raycast flag are checked again here; an object
// activated since the last collection is not found until the next one.
std::vector<PointerSystem::Hit> PointerSystem::RaycastAll(Vector2 screen) {
  if (collectedFrame_ != Runtime::Get().frameCount()) Collect();
  hitScratch_.clear();
  auto& filters = filters_;
  for (size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    UIGraphic* g = e.graphic.get();
    UIRect* r = e.rect.get();
    if (!g || !r || !g->isActiveAndEnabled() || !g->raycastTarget()) continue;
    Camera* cam = e.camera.get();
    // Without this check a destroyed camera would pass on as null, and the screen point would be
    // taken for a world point as on an overlay.
    if (e.hasCamera && !cam) continue;
    if (!UIRect::RectangleContainsScreenPoint(*r, screen, cam)) continue;
    bool ok = true;
    // Stops at the first filter that refuses. Filters that died or were disabled since collection
    // are passed over and do not block the hit.
    for (uint32_t f = e.filterBegin; ok && f < e.filterEnd; ++f) {
      Component* c = filters[f].get();
      if (!c || !c->isActiveAndEnabled()) continue;
      try {
        ok = dynamic_cast<RaycastFilter*>(c)->IsRaycastLocationValid(screen, cam);
      } catch (...) {
        // A filter that throws counts as a refusal, and the remaining entries are still tested.
        Console::CurrentException(c);
        ok = false;
      }
    }
    // The graphic is checked again because a filter may have destroyed it.
    if (ok && e.graphic) hitScratch_.push_back(i);
  }
  // Indexes are sorted instead of entries, which keeps the Refs in place. Draw indexes are unique
  // within a collection, so no two entries tie and the order is the same on each run.
  std::sort(hitScratch_.begin(), hitScratch_.end(), [&](size_t a, size_t b) {
    const Entry &x = entries_[a], &y = entries_[b];
    if (x.category != y.category) return x.category < y.category;
    if (x.cameraDepth != y.cameraDepth) return x.cameraDepth > y.cameraDepth;
    if (x.layer != y.layer) return x.layer > y.layer;
    if (x.order != y.order) return x.order > y.order;
    return x.draw > y.draw;
  });
  std::vector<Hit> hits;
  hits.reserve(hitScratch_.size());
  for (size_t i : hitScratch_)
    if (UIGraphic* g = entries_[i].graphic.get())
      hits.push_back({g, g->sceneObject(), entries_[i].camera.get()});
  return hits;
}

// The handler interfaces are not related to Component by inheritance, so a dynamic_cast across the
// object is what finds them. The resulting pointer converts to bool.
bool PointerSystem::HasHandler(const Component* c, PointerEventKind kind) {
  switch (kind) {
    case PointerEventKind::Down:
      return dynamic_cast<const PointerDownHandler*>(c);
    case PointerEventKind::Up:
      return dynamic_cast<const PointerUpHandler*>(c);
    case PointerEventKind::Click:
      return dynamic_cast<const PointerClickHandler*>(c);
    case PointerEventKind::BeginDrag:
      return dynamic_cast<const BeginDragHandler*>(c);
    case PointerEventKind::Drag:
      return dynamic_cast<const DragHandler*>(c);
    case PointerEventKind::EndDrag:
      return dynamic_cast<const EndDragHandler*>(c);
    case PointerEventKind::InitializePotentialDrag:
      return dynamic_cast<const InitializePotentialDragHandler*>(c);
    case PointerEventKind::Enter:
      return dynamic_cast<const PointerEnterHandler*>(c);
    case PointerEventKind::Exit:
      return dynamic_cast<const PointerExitHandler*>(c);
  }
  return false;
}

// Requires that HasHandler holds for the same component and kind: the cast result is used without
// a null check. Callers make sure of it by gathering handlers through Takes. Exceptions pass
// through to the caller.
void PointerSystem::Call(Component* c, PointerEventKind kind, PointerData& d) {
  switch (kind) {
    case PointerEventKind::Down:
      dynamic_cast<PointerDownHandler*>(c)->OnPointerDown(d);
      break;
    case PointerEventKind::Up:
      dynamic_cast<PointerUpHandler*>(c)->OnPointerUp(d);
      break;
    case PointerEventKind::Click:
      dynamic_cast<PointerClickHandler*>(c)->OnPointerClick(d);
      break;
    case PointerEventKind::BeginDrag:
      dynamic_cast<BeginDragHandler*>(c)->OnBeginDrag(d);
      break;
    case PointerEventKind::Drag:
      dynamic_cast<DragHandler*>(c)->OnDrag(d);
      break;
    case PointerEventKind::EndDrag:
      dynamic_cast<EndDragHandler*>(c)->OnEndDrag(d);
      break;
    case PointerEventKind::InitializePotentialDrag:
      dynamic_cast<InitializePotentialDragHandler*>(c)->OnInitializePotentialDrag(d);
      break;
    case PointerEventKind::Enter:
      dynamic_cast<PointerEnterHandler*>(c)->OnPointerEnter(d);
      break;
    case PointerEventKind::Exit:
      dynamic_cast<PointerExitHandler*>(c)->OnPointerExit(d);
      break;
  }
}

namespace {
bool Takes(const Component* c, PointerEventKind kind) {
  return c->alive() && c->isActiveAndEnabled() && PointerSystem::HasHandler(c, kind);
}
}  // namespace

// Returns true once a handler has been called, even if it threw. An inactive or dead target gets
// nothing, and then the press and drag state stays untouched too.
bool PointerSystem::Execute(SceneObject* target, PointerEventKind kind, PointerData& data) {
  if (!target || !target->alive() || !target->activeInHierarchy()) return false;
  std::vector<Ref<Component>> handlers;
  for (size_t i = 0; i < target->componentCount(); ++i)
    if (Component* c = target->componentAt(i); Takes(c, kind)) handlers.emplace_back(c);
  // Compared by address, so a caller's own PointerData never alters the system's press or drag.
  // The state is cleared before the handlers run; they already see the press or drag as ended.
  if (&data == data_.get()) {
    // The system's own pointer handed back: the press or the drag ends here.
    if (kind == PointerEventKind::Up && data.pointerPress == target) {
      data.eligibleForClick = false;
      data.pointerPress.Reset();
      data.rawPointerPress.Reset();
    } else if (kind == PointerEventKind::EndDrag && data.pointerDrag == target) {
      data.dragging = false;
      data.pointerDrag.Reset();
    }
  }
  bool any = false;
  for (const Ref<Component>& h : handlers) {
    Component* c = h.get();
    // A handler may destroy, disable or move anything, its own object too.
    if (!c || !c->isActiveAndEnabled()) continue;
    any = true;
    // One throwing handler is reported and the rest are still called.
    try {
      Call(c, kind, data);
    } catch (...) {
      Console::CurrentException(c);
    }
  }
  return any;
}

// Climbs from the given object through its parents. Inactive objects are passed over without
// ending the climb, and a null start gives null.
SceneObject* PointerSystem::GetEventHandler(SceneObject* from, PointerEventKind kind) {
  for (Transform* t = from ? from->transform() : nullptr; t; t = t->parent()) {
    SceneObject* o = t->sceneObject();
    if (!o->alive() || !o->activeInHierarchy()) continue;
    for (size_t i = 0; i < o->componentCount(); ++i)
      if (Takes(o->componentAt(i), kind)) return o;
  }
  return nullptr;
}

// Returns null when the target was destroyed by its own handler, so a caller can't tell that apart
// from finding no handler.
SceneObject* PointerSystem::ExecuteHierarchy(SceneObject* from, PointerEventKind kind, PointerData& data) {
  SceneObject* target = GetEventHandler(from, kind);
  if (!target) return nullptr;
  Ref<SceneObject> keep(target);
  Execute(target, kind, data);
  return keep.get() ? target : nullptr;
}

void PointerSystem::ProcessPointer(Vector2 position, bool pressed, bool released) {
  PointerData& d = *data_;
  // Must be computed before the position is overwritten. Going from (7, 5) to (10, 5) gives a
  // delta of (3, 0); the first step has no earlier position, so it counts as moved with a zero
  // delta.
  moved_ = first_ || !(position == d.position);
  d.delta = first_ ? Vector2{} : position - d.position;
  first_ = false;
  d.position = position;
  d.button = PointerButton::Primary;
  // Tested even when the pointer is still, since objects may move or appear beneath it.
  const std::vector<Hit> hits = RaycastAll(position);
  if (hits.empty()) {
    d.currentObject.Reset();
    d.enterEventCamera.Reset();
  } else {
    d.currentObject = Ref<SceneObject>(hits.front().object);
    d.enterEventCamera = Ref<Camera>(hits.front().camera);
  }
  ProcessPress(pressed, released);
  ProcessMove();
  ProcessDrag();
}

// Handles the press, then the release. Both flags may be set in one step, which yields a whole
// click at once.
void PointerSystem::ProcessPress(bool pressed, bool released) {
  PointerData& d = *data_;
  SceneObject* current = d.currentObject.get();
  if (pressed) {
    d.eligibleForClick = true;
    d.delta = {};
    d.dragging = false;
    d.useDragThreshold = true;
    d.pressPosition = d.position;
    d.pressObject = d.currentObject;
    d.pressEventCamera = d.enterEventCamera;
    // Enter notices go out before the down, so the pressed object is already hovered when it gets
    // it.
    HandleEnterExit(current);
    // Enter and exit handlers may have destroyed the object, so it is read again.
    current = d.currentObject.get();
    Ref<SceneObject> pressed_ = Ref<SceneObject>(ExecuteHierarchy(current, PointerEventKind::Down, d));
    // With no down handler to take the press, the nearest click handler becomes the press object,
    // so plain click targets still work.
    if (!pressed_)
      pressed_ = Ref<SceneObject>(GetEventHandler(d.currentObject.get(), PointerEventKind::Click));
    const double now = Runtime::Get().unscaledTime();
    if (pressed_ && pressed_ == d.lastPress) {
      // Measured from press to press on the same object. Presses at 1.0 and 1.2 seconds count 1
      // and 2; another at 1.6 comes 0.4 later and starts again at 1.
      d.clickCount = now - d.clickTime < 0.3 ? d.clickCount + 1 : 1;
    } else {
      d.clickCount = 1;
    }
    d.clickTime = now;
    d.pointerPress = pressed_;
    d.rawPointerPress = d.currentObject;
    d.lastPress = pressed_;
    // May differ from the press object, as with a button inside a draggable panel.
    d.pointerDrag = Ref<SceneObject>(GetEventHandler(d.currentObject.get(), PointerEventKind::Drag));
    if (SceneObject* drag = d.pointerDrag.get()) Execute(drag, PointerEventKind::InitializePotentialDrag, d);
  }
  if (released) {
    if (SceneObject* press = d.pointerPress.get()) {
      Ref<SceneObject> keep(press);
      // Not through Execute's own-data rule: the click below still needs the press object.
      std::vector<Ref<Component>> handlers;
      for (size_t i = 0; i < press->componentCount(); ++i)
        if (Component* c = press->componentAt(i); Takes(c, PointerEventKind::Up)) handlers.emplace_back(c);
      for (const Ref<Component>& h : handlers)
        if (Component* c = h.get(); c && c->isActiveAndEnabled()) try {
            Call(c, PointerEventKind::Up, d);
          } catch (...) {
            Console::CurrentException(c);
          }
      // Searched from the object under the pointer now. Releasing over a button's label climbs to
      // the button and clicks it; releasing over an unrelated object finds another handler or
      // none.
      SceneObject* clickHandler = GetEventHandler(d.currentObject.get(), PointerEventKind::Click);
      // The up handlers may have destroyed the object, ended the press or cleared its eligibility;
      // each of these cancels the click.
      if (keep && d.pointerPress == keep.get() && clickHandler == keep.get() && d.eligibleForClick)
        Execute(keep.get(), PointerEventKind::Click, d);
    }
    d.eligibleForClick = false;
    d.pointerPress.Reset();
    d.rawPointerPress.Reset();
    // An end-drag is sent only if the drag began; a press that stayed under the threshold just
    // forgets its drag object.
    if (SceneObject* drag = d.pointerDrag.get(); drag && d.dragging)
      Execute(drag, PointerEventKind::EndDrag, d);
    d.dragging = false;
    d.pointerDrag.Reset();
    // Leaves the old hover chain completely and enters the new one, so shared ancestors get an
    // exit and an enter here, unlike in a direct move.
    if (d.currentObject.get() != d.pointerEnter.get()) {
      HandleEnterExit(nullptr);
      HandleEnterExit(d.currentObject.get());
    }
  }
}

// Runs without looking at moved_, because the object under a still pointer can change.
void PointerSystem::ProcessMove() { HandleEnterExit(data_->currentObject.get()); }

// Sends begin-drag once, then a drag for each step in which the pointer moved. A still pointer
// sends nothing.
void PointerSystem::ProcessDrag() {
  PointerData& d = *data_;
  if (!moved_ || !d.pointerDrag) return;
  if (!d.dragging) {
    const Vector2 off = d.position - d.pressPosition;
    const float t = static_cast<float>(dragThreshold_);
    // Compares squares to avoid a root. With a threshold of 10, an offset of (6, 7) gives 85 < 100
    // and waits, while (6, 8) gives exactly 100 and begins. A handler may clear useDragThreshold
    // during initialise-potential-drag to begin on the first movement; each press sets it again.
    if (d.useDragThreshold && off.x * off.x + off.y * off.y < t * t) return;
    if (SceneObject* drag = d.pointerDrag.get()) Execute(drag, PointerEventKind::BeginDrag, d);
    d.dragging = true;
  }
  if (!d.dragging) return;
  // A drag takes over from the press: its up comes now and no click follows.
  if (d.pointerPress && d.pointerPress != d.pointerDrag.get()) {
    Ref<SceneObject> press = d.pointerPress;
    d.eligibleForClick = false;
    // Cleared before the up is delivered, so the release finds no press object and sends no second
    // up.
    d.pointerPress.Reset();
    d.rawPointerPress.Reset();
    if (press) Execute(press.get(), PointerEventKind::Up, d);
  }
  // Read again because the begin-drag or up handlers may have ended the drag or destroyed its
  // object.
  if (SceneObject* drag = d.pointerDrag.get()) Execute(drag, PointerEventKind::Drag, d);
}

// Moves the hover from pointerEnter to newEnter, sending exits from the old object upwards and
// then enters from the new one upwards. For siblings A and B under panel P, going from A to B
// exits A and enters B while P hears nothing. Null means the pointer is over no object.
void PointerSystem::HandleEnterExit(SceneObject* newEnter) {
  PointerData& d = *data_;
  if (!newEnter || !d.pointerEnter) {
    // The list is moved out first, so exit handlers see an empty hover list and can't disturb this
    // loop. This also clears the hover left behind when the entered object was destroyed.
    std::vector<Ref<SceneObject>> hovered = std::move(d.hovered);
    d.hovered.clear();
    for (const Ref<SceneObject>& h : hovered)
      if (h) Execute(h.get(), PointerEventKind::Exit, d);
    if (!newEnter) {
      d.pointerEnter.Reset();
      return;
    }
  }
  if (d.pointerEnter == newEnter && d.pointerEnter) return;
  // The nearest common ancestor keeps its hover.
  Transform* common = nullptr;
  if (SceneObject* old = d.pointerEnter.get())
    for (Transform* t = old->transform(); t && !common; t = t->parent())
      if (newEnter->transform()->IsChildOf(t)) common = t;
  if (SceneObject* old = d.pointerEnter.get()) {
    // The chain is gathered before any delivery, since a handler may reparent or destroy objects
    // along it.
    std::vector<Ref<SceneObject>> leaving;
    for (Transform* t = old->transform(); t && t != common; t = t->parent())
      leaving.emplace_back(t->sceneObject());
    for (const Ref<SceneObject>& o : leaving) {
      // Removed before its exit is sent; dead references are dropped in the same pass.
      std::erase_if(d.hovered, [&](const Ref<SceneObject>& h) { return !h || h == o.get(); });
      if (o) Execute(o.get(), PointerEventKind::Exit, d);
    }
  }
  // Set before the enter notices, so their handlers already read the new object.
  d.pointerEnter = Ref<SceneObject>(newEnter);
  std::vector<Ref<SceneObject>> entering;
  for (Transform* t = newEnter->transform(); t && t != common; t = t->parent())
    entering.emplace_back(t->sceneObject());
  for (const Ref<SceneObject>& o : entering)
    if (o) {
      // Recorded whether or not the object has an enter handler, so a later exit reaches it too.
      d.hovered.push_back(o);
      Execute(o.get(), PointerEventKind::Enter, d);
    }
}

}  // namespace engine
