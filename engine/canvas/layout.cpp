/*
 * Lays out UI rects: size inputs are gathered from the children up, then sizes and positions are
 * set from the parent down, widths before heights. A changed element, group or fitter marks its
 * rect; MarkLayoutForRebuild climbs through the parent groups and queues the topmost, and
 * RebuildPending later runs a pass over each queued root still active. Passes find components and
 * child rects through caches on the rects, refilled when Component::structureVersion() changes.
 * The queue and the running flag live in a LayoutUpdates service, and marks made while a pass runs
 * are dropped.
 */
#include "engine/canvas/layout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <typeinfo>

#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/rect.h"
#include "engine/scene/registry.h"
#include "engine/scene/registry_values.h"

namespace engine {

void to_json(Json& j, const RectOffset& p) {
  j = Json{{"left", p.left}, {"right", p.right}, {"top", p.top}, {"bottom", p.bottom}};
}
// An array is read in the order left, right, top, bottom: [1, 2] sets left and right and leaves
// the other two as they were, and entries past the fourth are ignored. Keys absent from an object
// likewise keep the value p already has, so p must hold sensible values on entry.
void from_json(const Json& j, RectOffset& p) {
  if (j.is_array()) {
    int* f[4] = {&p.left, &p.right, &p.top, &p.bottom};
    for (size_t i = 0; i < 4 && i < j.size(); ++i) *f[i] = j[i].get<int>();
    return;
  }
  if (!j.is_object()) throw std::invalid_argument("expected an object or an array of four integers");
  p.left = j.value("left", p.left);
  p.right = j.value("right", p.right);
  p.top = j.value("top", p.top);
  p.bottom = j.value("bottom", p.bottom);
}

namespace {

// State shared by all passes of a runtime. Constructing it also calls InstallRebuildStep.
struct LayoutUpdates {
  LayoutUpdates() { UIGraphic::InstallRebuildStep(); }
  // Roots waiting for RebuildPending, each listed once.
  std::vector<Ref<UIRect>> pending;
  // True from the start of the outermost Rebuild to its end; MarkLayoutForRebuild does nothing
  // meanwhile.
  bool running = false;
  int passes = 0;
};

LayoutUpdates& Updates() { return Runtime::Get().Service<LayoutUpdates>(); }

bool Usable(Component* c) { return c && c->alive() && c->isActiveAndEnabled(); }

// What a component class is to the layout pass, found once per dynamic type: the offsets of its
// interfaces from the component (none: -1).
struct Kinds {
  std::ptrdiff_t element = -1, controller = -1, group = -1, layoutElement = -1, rect = -1;
};

// The distance is fixed for a given dynamic type, so one dynamic_cast serves every later object of
// that type. 0 is a valid offset (the interface may sit at the start of the object), which is why
// "none" is -1.
template <class T>
std::ptrdiff_t OffsetOf(Component* c) {
  T* x = dynamic_cast<T*>(c);
  return x ? reinterpret_cast<char*>(x) - reinterpret_cast<char*>(c) : -1;
}

const Kinds& KindsOf(Component* c) {
  // Main thread only: a direct-mapped table over the type's identity, then the full list.
  struct Slot {
    const std::type_info* type = nullptr;
    const Kinds* kinds = nullptr;
  };
  static Slot slots[64];
  // The Kinds are held by pointer so that they stay put when the vector grows: the slots and the
  // returned references point at them.
  static std::vector<std::pair<const std::type_info*, std::unique_ptr<Kinds>>> all;
  const std::type_info* t = &typeid(*c);
  // The low four bits are dropped because aligned addresses hardly differ there, and the next six
  // choose the slot: address 0x1230 gives 0x123 & 63 = 35. Two types that fall on one slot replace
  // each other there and are found again in the full list.
  Slot& slot = slots[(reinterpret_cast<std::uintptr_t>(t) >> 4) & 63];
  if (slot.type == t) return *slot.kinds;
  const Kinds* found = nullptr;
  for (const auto& [type, kinds] : all)
    if (type == t) found = kinds.get();
  if (!found) {
    all.emplace_back(t, std::make_unique<Kinds>(Kinds{
                            OffsetOf<ILayoutElement>(c), OffsetOf<ILayoutController>(c),
                            OffsetOf<UILayoutGroup>(c), OffsetOf<UILayoutElement>(c), OffsetOf<UIRect>(c)}));
    found = all.back().second.get();
  }
  slot = {t, found};
  return *found;
}

// The offset must come from KindsOf for this same object's dynamic type; with another type's
// offset the cast would point into unrelated memory.
template <class T>
T* At(Component* c, std::ptrdiff_t offset) {
  return offset < 0 ? nullptr : reinterpret_cast<T*>(reinterpret_cast<char*>(c) + offset);
}

// The usable layout elements and controllers on a rect's object, found again only after a
// structure change.
void FindLayoutParts(UIRect* r, RectLayoutCache& c, uint64_t version) {
  // The parts are filtered by Usable when collected, so the cache is right only as long as
  // enabling, disabling, adding or removing a component changes the structure version.
  c.version = version;
  c.elements.clear();
  c.controllers.clear();
  c.hasGroup = false;
  c.plainOnly = true;
  SceneObject* o = r->sceneObject();
  size_t selfControllers = 0;
  for (size_t i = 0; i < o->componentCount(); ++i) {
    Component* x = o->componentAt(i);
    const Kinds& k = KindsOf(x);
    if ((k.element < 0 && k.controller < 0) || !Usable(x)) continue;
    if (k.element >= 0) {
      UILayoutElement* le = At<UILayoutElement>(x, k.layoutElement);
      // Only the exact class counts as plain. A derived class may override the size getters, and
      // Sizes reads the fields of plain elements directly without calling them.
      const bool plain = le && typeid(*x) == typeid(UILayoutElement);
      c.elements.push_back({At<ILayoutElement>(x, k.element), le, plain});
      c.plainOnly = c.plainOnly && plain;
    }
    if (k.controller >= 0) {
      // Controllers of their own rect first, then the groups.
      ILayoutController* ctl = At<ILayoutController>(x, k.controller);
      // The insert position counts up, so component order is kept within both parts: fitter A,
      // group G, fitter B become A, B, G. A group therefore sees the size a fitter on the same
      // rect has just set.
      if (k.group < 0)
        c.controllers.insert(c.controllers.begin() + static_cast<std::ptrdiff_t>(selfControllers++), ctl);
      else
        c.controllers.push_back(ctl);
    }
    if (k.group >= 0) c.hasGroup = true;
  }
}

// Costs one comparison until the structure changes, then refills on the next use. The refill
// happens in place, so a list reached through the returned reference can change under a caller
// that runs other components' code; such callers copy it into a Scratch first.
inline RectLayoutCache& Info(UIRect* r) {
  RectLayoutCache& c = r->layoutCache();
  if (const uint64_t version = Component::structureVersion(); c.version != version) [[unlikely]]
    FindLayoutParts(r, c, version);
  return c;
}

// The active child rects, in sibling order (each child's first live rect).
void FindChildren(UIRect* r, RectLayoutCache& c, uint64_t version) {
  c.childrenVersion = version;
  c.children.clear();
  for (Transform* t : r->transform()->children()) {
    SceneObject* o = t->sceneObject();
    if (!o->activeInHierarchy()) continue;
    UIRect* found = nullptr;
    for (size_t i = 0; i < o->componentCount() && !found; ++i) {
      Component* x = o->componentAt(i);
      // At gives null for a component that is not a rect, so the loop goes on to the next one. A
      // child without a live rect is left out altogether.
      if (x->alive()) found = At<UIRect>(x, KindsOf(x).rect);
    }
    if (found) c.children.push_back(found);
  }
}

// Children have a version of their own, apart from the one in Info, so asking for one list does
// not force the other to be rebuilt.
inline const std::vector<UIRect*>& Children(UIRect* r) {
  RectLayoutCache& c = r->layoutCache();
  if (const uint64_t version = Component::structureVersion(); c.childrenVersion != version) [[unlikely]]
    FindChildren(r, c, version);
  return c.children;
}

// One usable element with ignoreLayout set is enough, whatever the other elements on the object
// say.
bool Ignored(UIRect* r) {
  const RectLayoutCache& c = Info(r);
  for (size_t i = 0; i < c.elements.size(); ++i)
    if (UILayoutElement* e = c.elements[i].layoutElement; e && e->ignoreLayout()) return true;
  return false;
}

// Replaces the contents of out; a null rect leaves it empty.
void ChildRects(UIRect* r, std::vector<UIRect*>& out, bool skipIgnored) {
  out.clear();
  if (!r) return;
  const std::vector<UIRect*>& children = Children(r);
  for (size_t i = 0; i < children.size(); ++i)
    if (UIRect* c = children[i]; !skipIgnored || !Ignored(c)) out.push_back(c);
}

// Accepts null, whereas HasController needs a real rect.
bool HasGroup(UIRect* r) { return r && Info(r).hasGroup; }

bool HasController(UIRect* r) { return !Info(r).controllers.empty(); }

// Minimum, preferred and flexible size along an axis from the layout elements on the rect's object,
// each by priority: the highest priority with a set value wins, ties take the larger value.
void Sizes(UIRect* rect, int axis, float& min, float& preferred, float& flexible) {
  min = preferred = flexible = 0;
  if (!rect) return;
  // Starting at the lowest int lets an element of any priority take the first value. With
  // preferred widths 80 and 100 at priority 1 and 300 at priority 0, the result is 100; a priority
  // 2 element left at -1 changes nothing.
  int pMin = INT_MIN, pPreferred = INT_MIN, pFlexible = INT_MIN;
  auto take = [](float v, int priority, float& best, int& bestPriority) {
    if (priority < bestPriority || !(v >= 0)) return;  // lower, or unset (negative or NaN)
    if (priority > bestPriority) {
      best = v;
      bestPriority = priority;
    } else if (v > best) {
      best = v;
    }
  };
  const RectLayoutCache& c = Info(rect);
  for (size_t i = 0; i < c.elements.size(); ++i) {
    // Copied, and the size is read again on each turn, because the getters called below are
    // virtual and could cause this rect's cache to be refilled.
    const RectLayoutCache::Element entry = c.elements[i];
    if (entry.layoutElement && entry.layoutElement->ignoreLayout()) continue;
    // Plain elements skip the virtual calls: their fields are read directly.
    if (entry.plain) {
      const UILayoutElement& le = *entry.layoutElement;
      const int priority = le.layoutPriority_;
      take(axis == 0 ? le.minWidth_ : le.minHeight_, priority, min, pMin);
      take(axis == 0 ? le.preferredWidth_ : le.preferredHeight_, priority, preferred, pPreferred);
      take(axis == 0 ? le.flexibleWidth_ : le.flexibleHeight_, priority, flexible, pFlexible);
      continue;
    }
    ILayoutElement* e = entry.element;
    const int priority = e->layoutPriority();
    if (axis == 0) {
      take(e->minWidth(), priority, min, pMin);
      take(e->preferredWidth(), priority, preferred, pPreferred);
      take(e->flexibleWidth(), priority, flexible, pFlexible);
    } else {
      take(e->minHeight(), priority, min, pMin);
      take(e->preferredHeight(), priority, preferred, pPreferred);
      take(e->flexibleHeight(), priority, flexible, pFlexible);
    }
  }
  // Callers may count on preferred >= min: a minimum of 50 with no preferred value set gives 50
  // for both.
  preferred = std::max(min, preferred);
}

// Snapshots of lists a pass walks while calling out, kept on shared stacks so a pass allocates
// nothing once warm; each scope gives its part back.
template <class T>
struct Scratch {
  // One stack for each element type T, shared by all scopes of that type. Scopes must end in
  // reverse order of their start, and an outer scope must not push while an inner one is alive,
  // since the inner destructor cuts the stack back to its own base.
  static inline std::vector<T> stack;
  Scratch() : base(stack.size()) {}
  ~Scratch() { stack.resize(base); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  void push(T v) { stack.push_back(v); }
  size_t size() const { return stack.size() - base; }
  // Returns a copy and finds it by index, because a nested scope's push may move the whole vector.
  T operator[](size_t i) const { return stack[base + i]; }
  size_t base;
};

// Whether a rect's subtree has layout input to compute (plain elements compute nothing).
inline bool HasInput(UIRect* r) {
  // A rect without elements ends the descent, so its children get no input computed in this pass
  // even if they hold groups.
  const RectLayoutCache& info = Info(r);
  return !info.elements.empty() && !(info.plainOnly && Children(r).empty());
}

// Children go first because a group's totals are built from the sizes its children report.
void CalcTree(UIRect* r, int axis) {
  if (!HasInput(r)) return;
  if (const std::vector<UIRect*>& found = Children(r); !found.empty()) {
    Scratch<UIRect*> children;
    for (size_t i = 0; i < found.size(); ++i) children.push(found[i]);
    for (size_t i = 0; i < children.size(); ++i)
      if (HasInput(children[i])) CalcTree(children[i], axis);
  }
  // Fetched only now, since the children's calculations may have refilled the cache.
  const RectLayoutCache& c = Info(r);
  auto calc = [axis](ILayoutElement* e) {
    axis == 0 ? e->CalculateLayoutInputHorizontal() : e->CalculateLayoutInputVertical();
  };
  // With a single element nothing is read from the list after the call, so no snapshot is needed.
  if (c.elements.size() == 1) {
    calc(c.elements[0].element);
    return;
  }
  Scratch<ILayoutElement*> elements;
  for (size_t i = 0; i < c.elements.size(); ++i) elements.push(c.elements[i].element);
  for (size_t i = 0; i < elements.size(); ++i) calc(elements[i]);
}

// The reverse of CalcTree: the rect's own controllers run first, so that children which are groups
// divide up the size their parent has just given them. A rect without controllers ends the
// descent.
void ControlTree(UIRect* r, int axis) {
  {
    const RectLayoutCache& c = Info(r);
    if (c.controllers.empty()) return;
    Scratch<ILayoutController*> controllers;
    for (size_t i = 0; i < c.controllers.size(); ++i) controllers.push(c.controllers[i]);
    for (size_t i = 0; i < controllers.size(); ++i)
      axis == 0 ? controllers[i]->SetLayoutHorizontal() : controllers[i]->SetLayoutVertical();
  }
  // The child list is read after the controllers have run and then copied, as the children's
  // controllers can change it again.
  Scratch<UIRect*> children;
  const std::vector<UIRect*>& found = Children(r);
  for (size_t i = 0; i < found.size(); ++i) children.push(found[i]);
  for (size_t i = 0; i < children.size(); ++i)
    if (!Info(children[i]).controllers.empty()) ControlTree(children[i], axis);
}

// The order of the four steps matters. Heights may depend on final widths: text wraps at its
// rect's width and a flexible grid counts columns from it, so vertical inputs are computed only
// after the horizontal sizes are set.
void Rebuild(UIRect* root) {
  LayoutUpdates& u = Updates();
  // A pass started from inside another finds running already set and leaves it so; only the
  // outermost one clears it. Otherwise the rest of the outer pass would queue its own changes as
  // new work.
  const bool outer = !u.running;
  u.running = true;
  CalcTree(root, 0);
  ControlTree(root, 0);
  CalcTree(root, 1);
  ControlTree(root, 1);
  if (outer) u.running = false;
  ++u.passes;
}

}  // namespace

// ---- utility and rebuilder ----

float LayoutUtility::GetMinSize(UIRect* rect, int axis) {
  // Axis 0 is the width, any other value the height. A null rect, or one where no element sets a
  // value, gives 0.
  float min, preferred, flexible;
  Sizes(rect, axis, min, preferred, flexible);
  return min;
}

// Never below the minimum, because Sizes raises it.
float LayoutUtility::GetPreferredSize(UIRect* rect, int axis) {
  float min, preferred, flexible;
  Sizes(rect, axis, min, preferred, flexible);
  return preferred;
}

float LayoutUtility::GetFlexibleSize(UIRect* rect, int axis) {
  float min, preferred, flexible;
  Sizes(rect, axis, min, preferred, flexible);
  return flexible;
}

// Starts at this very rect without climbing to a parent group, and leaves the pending list alone,
// so a root already queued is still rebuilt later.
void LayoutRebuilder::ForceRebuildLayoutImmediate(UIRect* rect) {
  if (rect && rect->alive()) Rebuild(rect);
}

// Climbs while the parent has a group, since a child's new size can shift everything that group
// arranges. For panel (no group) > list (group) > row (group) > label, marking the label queues
// the list.
void LayoutRebuilder::MarkLayoutForRebuild(UIRect* rect) {
  if (!rect || !rect->alive() || !Runtime::TryGet()) return;
  LayoutUpdates& u = Updates();
  if (u.running) return;  // a pass's own changes
  UIRect* root = rect;
  for (UIRect* p = root->parentUIRect(); p && HasGroup(p); p = p->parentUIRect()) root = p;
  // With no controller on the root a pass would set nothing, so it isn't queued.
  if (!HasController(root)) return;
  for (const Ref<UIRect>& r : u.pending)
    if (r.get() == root) return;
  u.pending.emplace_back(root);
}

void LayoutRebuilder::RebuildPending() {
  if (!Runtime::TryGet()) return;
  LayoutUpdates& u = Updates();
  if (u.pending.empty()) return;
  std::vector<Ref<UIRect>> roots;
  // The list is taken over before any pass runs, so a root queued between two passes goes into the
  // fresh list and waits for the next call, and the loop's own vector cannot change.
  roots.swap(u.pending);
  // A root that is gone or inactive by now is dropped, not kept for later.
  for (const Ref<UIRect>& r : roots)
    if (UIRect* x = r.get(); x && x->sceneObject()->activeInHierarchy()) Rebuild(x);
}

// Counts every Rebuild, nested ones included.
int LayoutRebuilder::passes() { return Updates().passes; }

// ---- layout element ----

void UILayoutElement::SetDirty() {
  if (isActiveAndEnabled()) LayoutRebuilder::MarkLayoutForRebuild(GetComponent<UIRect>());
}

// Defines a setter that does nothing for an equal value and otherwise stores it and calls the
// class's SetDirty. The value type needs an == operator.
#define VQ_LAYOUT_SETTER(Class, name, member, Type) \
  void Class::set_##name(Type v) {                  \
    if (v == member) return;                        \
    member = v;                                     \
    SetDirty();                                     \
  }
VQ_LAYOUT_SETTER(UILayoutElement, ignoreLayout, ignoreLayout_, bool)
VQ_LAYOUT_SETTER(UILayoutElement, minWidth, minWidth_, float)
VQ_LAYOUT_SETTER(UILayoutElement, minHeight, minHeight_, float)
VQ_LAYOUT_SETTER(UILayoutElement, preferredWidth, preferredWidth_, float)
VQ_LAYOUT_SETTER(UILayoutElement, preferredHeight, preferredHeight_, float)
VQ_LAYOUT_SETTER(UILayoutElement, flexibleWidth, flexibleWidth_, float)
VQ_LAYOUT_SETTER(UILayoutElement, flexibleHeight, flexibleHeight_, float)
VQ_LAYOUT_SETTER(UILayoutElement, layoutPriority, layoutPriority_, int)

void UILayoutElement::OnEnable() { SetDirty(); }
// Marks directly, because SetDirty does nothing for a component that is not active and enabled,
// and the remaining siblings still have to be laid out without this one.
void UILayoutElement::OnDisable() { LayoutRebuilder::MarkLayoutForRebuild(GetComponent<UIRect>()); }
void UILayoutElement::OnParentChanged() { SetDirty(); }

// ---- groups ----

UIRect* UILayoutGroup::rectTransform() const {
  // The component search is repeated only after a structure change. The result can be null, which
  // MarkLayoutForRebuild and ChildRects accept.
  const uint64_t version = Component::structureVersion();
  if (rectVersion_ != version) {
    rect_ = GetComponent<UIRect>();
    rectVersion_ = version;
  }
  return rect_;
}

void UILayoutGroup::SetDirty() {
  if (isActiveAndEnabled()) LayoutRebuilder::MarkLayoutForRebuild(rectTransform());
}

VQ_LAYOUT_SETTER(UILayoutGroup, padding, padding_, RectOffset)
VQ_LAYOUT_SETTER(UILayoutGroup, childAlignment, childAlignment_, TextAnchor)
VQ_LAYOUT_SETTER(UIHorizontalOrVerticalLayoutGroup, spacing, spacing_, float)
VQ_LAYOUT_SETTER(UIHorizontalOrVerticalLayoutGroup, childControlWidth, childControlWidth_, bool)
VQ_LAYOUT_SETTER(UIHorizontalOrVerticalLayoutGroup, childControlHeight, childControlHeight_, bool)
VQ_LAYOUT_SETTER(UIHorizontalOrVerticalLayoutGroup, childForceExpandWidth, childForceExpandWidth_, bool)
VQ_LAYOUT_SETTER(UIHorizontalOrVerticalLayoutGroup, childForceExpandHeight, childForceExpandHeight_, bool)
VQ_LAYOUT_SETTER(UIGridLayoutGroup, cellSize, cellSize_, Vector2)
VQ_LAYOUT_SETTER(UIGridLayoutGroup, spacing, spacing_, Vector2)
VQ_LAYOUT_SETTER(UIGridLayoutGroup, constraint, constraint_, Constraint)
VQ_LAYOUT_SETTER(UIContentSizeFitter, horizontalFit, horizontalFit_, FitMode)
VQ_LAYOUT_SETTER(UIContentSizeFitter, verticalFit, verticalFit_, FitMode)
#undef VQ_LAYOUT_SETTER

void UIGridLayoutGroup::set_constraintCount(int n) {
  // Clamped before the comparison, so setting 0 while the count is 1 marks nothing.
  n = std::max(1, n);
  if (n == constraintCount_) return;
  constraintCount_ = n;
  SetDirty();
}

void UILayoutGroup::OnEnable() { SetDirty(); }
void UILayoutGroup::OnDisable() { LayoutRebuilder::MarkLayoutForRebuild(rectTransform()); }
// Size changes made by a pass arrive here too; the running flag makes their marks do nothing,
// which keeps a pass from queueing itself again.
void UILayoutGroup::OnRectSizeChanged() { SetDirty(); }
void UILayoutGroup::OnChildrenChanged() { SetDirty(); }
void UILayoutGroup::OnParentChanged() { SetDirty(); }

void UILayoutGroup::CalculateLayoutInputHorizontal() { ChildRects(rectTransform(), children_, true); }

void UILayoutGroup::SetLayoutInputForAxis(float min, float preferred, float flexible, int axis) {
  totalMin_[axis] = min;
  totalPreferred_[axis] = preferred;
  totalFlexible_[axis] = flexible;
}

// Reads the anchor value as a cell in rows of three and turns it into a fraction, 0 for left or
// top and 1 for right or bottom. The value 5 gives 5 % 3 = 2, so 1 horizontally, and 5 / 3 = 1, so
// 0.5 vertically.
float UILayoutGroup::GetAlignmentOnAxis(int axis) const {
  const int a = static_cast<int>(childAlignment_);
  return axis == 0 ? (a % 3) * 0.5f : (a / 3) * 0.5f;
}

float UILayoutGroup::GetStartOffset(int axis, float requiredSpaceWithoutPadding) const {
  const UIRect* r = rectTransform();
  return StartOffset(axis, requiredSpaceWithoutPadding,
                     r ? (axis == 0 ? r->rect().width : r->rect().height) : 0);
}

// The leading padding plus the aligned share of the spare room. With 200 available, content of
// 100, padding 10 left and 20 right and centred alignment, the surplus is 70 and the start is 10 +
// 35 = 45. Content that is too large makes the surplus negative, so centred content overflows on
// both sides.
float UILayoutGroup::StartOffset(int axis, float requiredSpaceWithoutPadding, float available) const {
  const float required = requiredSpaceWithoutPadding +
                         static_cast<float>(axis == 0 ? padding_.horizontal() : padding_.vertical());
  const float surplus = available - required;
  return static_cast<float>(axis == 0 ? padding_.left : padding_.top) + surplus * GetAlignmentOnAxis(axis);
}

// Places the child at pos from the parent's left or top edge. Both anchors are pinned to the top
// left corner so that sizeDelta is the size itself; a negative size keeps the child's own. Setters
// are called only for real changes, which spares needless notices.
void UILayoutGroup::SetChildAlongAxis(UIRect* child, int axis, float pos, float size) {
  if (!child) return;
  if (child->anchorMin() != Vector2{0, 1}) child->set_anchorMin({0, 1});
  if (child->anchorMax() != Vector2{0, 1}) child->set_anchorMax({0, 1});
  const Vector2 oldDelta = child->sizeDelta();
  Vector2 delta = oldDelta;
  if (size >= 0) {
    if (axis == 0)
      delta.x = size;
    else
      delta.y = size;
    if (delta != oldDelta) child->set_sizeDelta(delta);
  }
  // The position refers to the pivot, and y grows upwards while pos runs down. For pos 10, height
  // 40 and pivot y 0.5, y becomes -10 - 20 = -30.
  const float s = axis == 0 ? delta.x : delta.y;
  const Vector2 oldPosition = child->anchoredPosition();
  Vector2 p = oldPosition;
  if (axis == 0)
    p.x = pos + s * child->pivot().x;
  else
    p.y = -pos - s * (1 - child->pivot().y);
  if (p != oldPosition) child->set_anchoredPosition(p);
}

void UIHorizontalOrVerticalLayoutGroup::GetChildSizes(UIRect* child, int axis, bool control, bool expand,
                                                      float& min, float& preferred, float& flexible) const {
  // A child whose size the group does not control counts with its present size as both minimum and
  // preferred, so it can neither shrink nor, unless expand is set, claim spare room.
  if (!control) {
    min = axis == 0 ? child->sizeDelta().x : child->sizeDelta().y;
    preferred = min;
    flexible = 0;
  } else {
    Sizes(child, axis, min, preferred, flexible);
  }
  if (expand) flexible = std::max(flexible, 1.f);
}

void UIHorizontalOrVerticalLayoutGroup::ChildSizes(size_t i, UIRect* child, int axis, bool control,
                                                   bool expand, float& min, float& preferred,
                                                   float& flexible) const {
  // CalcAlongAxis stores three floats per child, so child 2 has entries 6 to 8. If the length does
  // not match the child list, the sizes are worked out afresh.
  const std::vector<float>& sizes = childSizes_[axis];
  if (sizes.size() == children_.size() * 3) {
    min = sizes[i * 3];
    preferred = sizes[i * 3 + 1];
    flexible = sizes[i * 3 + 2];
    return;
  }
  GetChildSizes(child, axis, control, expand, min, preferred, flexible);
}

void UIHorizontalOrVerticalLayoutGroup::CalcAlongAxis(int axis, bool isVertical) {
  const float padding = static_cast<float>(axis == 0 ? padding_.horizontal() : padding_.vertical());
  const bool control = axis == 0 ? childControlWidth_ : childControlHeight_;
  const bool expand = axis == 0 ? childForceExpandWidth_ : childForceExpandHeight_;
  float totalMin = padding, totalPreferred = padding, totalFlexible = 0;
  // True when the axis runs across the stacking direction, such as the width of a vertical group.
  // There the largest child decides the totals; along the stack they add up.
  const bool alongOtherAxis = isVertical != (axis == 1);
  std::vector<float>& sizes = childSizes_[axis];
  sizes.resize(children_.size() * 3);
  for (size_t i = 0; i < children_.size(); ++i) {
    float min, preferred, flexible;
    GetChildSizes(children_[i], axis, control, expand, min, preferred, flexible);
    sizes[i * 3] = min;
    sizes[i * 3 + 1] = preferred;
    sizes[i * 3 + 2] = flexible;
    if (alongOtherAxis) {
      totalMin = std::max(min + padding, totalMin);
      totalPreferred = std::max(preferred + padding, totalPreferred);
      totalFlexible = std::max(flexible, totalFlexible);
    } else {
      totalMin += min + spacing_;
      totalPreferred += preferred + spacing_;
      totalFlexible += flexible;
    }
  }
  // The loop added one spacing per child, one more than there are gaps. Children of 30 and 50 with
  // spacing 10 and padding 10 reach 110, and 100 is right.
  if (!alongOtherAxis && !children_.empty()) {
    totalMin -= spacing_;
    totalPreferred -= spacing_;
  }
  totalPreferred = std::max(totalMin, totalPreferred);
  SetLayoutInputForAxis(totalMin, totalPreferred, totalFlexible, axis);
}

void UIHorizontalOrVerticalLayoutGroup::SetChildrenAlongAxis(int axis, bool isVertical) {
  const UIRect* r = rectTransform();
  if (!r) return;
  const float size = axis == 0 ? r->rect().width : r->rect().height;
  const bool control = axis == 0 ? childControlWidth_ : childControlHeight_;
  const bool expand = axis == 0 ? childForceExpandWidth_ : childForceExpandHeight_;
  const float alignment = GetAlignmentOnAxis(axis);
  const float padding = static_cast<float>(axis == 0 ? padding_.horizontal() : padding_.vertical());
  const bool alongOtherAxis = isVertical != (axis == 1);
  Scratch<UIRect*> children;  // a child's notices may start another pass over this group
  for (UIRect* c : children_) children.push(c);
  if (alongOtherAxis) {
    const float inner = size - padding;
    for (size_t i = 0; i < children.size(); ++i) {
      UIRect* child = children[i];
      float min, preferred, flexible;
      ChildSizes(i, child, axis, control, expand, min, preferred, flexible);
      // The inner max keeps the upper bound from falling below the lower one, as std::clamp
      // requires. With size 200, padding 20, minimum 50 and preferred 100, a child gets 100, or
      // the full inner 180 if it is flexible.
      const float required = std::clamp(inner, min, std::max(min, flexible > 0 ? size : preferred));
      const float start = StartOffset(axis, required, size);
      if (control) {
        SetChildAlongAxis(child, axis, start, required);
      } else {
        // The child keeps its size and is aligned within the slot: 60 wide in a slot of 180,
        // centred, it moves in by 60.
        const float own = axis == 0 ? child->sizeDelta().x : child->sizeDelta().y;
        SetChildAlongAxis(child, axis, start + (required - own) * alignment);
      }
    }
    return;
  }
  float pos = static_cast<float>(axis == 0 ? padding_.left : padding_.top);
  float flexibleMultiplier = 0;
  const float totalPreferred = axis == 0 ? preferredWidth() : preferredHeight();
  const float totalMin = axis == 0 ? minWidth() : minHeight();
  const float totalFlexible = axis == 0 ? flexibleWidth() : flexibleHeight();
  const float surplus = size - totalPreferred;
  if (surplus > 0) {
    // With nothing flexible the block of children is aligned as a whole; the padding is taken off
    // because StartOffset adds it again. Otherwise the surplus is split by flexible weight: 60
    // over weights 1 and 2 gives 20 and 40.
    if (totalFlexible == 0)
      pos = StartOffset(axis, totalPreferred - padding, size);
    else if (totalFlexible > 0)
      flexibleMultiplier = surplus / totalFlexible;
  }
  // How far each child grows from minimum to preferred. Totals of 40 and 100 in a size of 70 give
  // 0.5, so a child of 20 to 50 gets 35. Equal totals would divide by zero; then minimum and
  // preferred agree for each child and 0 will do.
  float lerp = 0;
  if (totalMin != totalPreferred)
    lerp = std::clamp((size - totalMin) / (totalPreferred - totalMin), 0.f, 1.f);
  for (size_t i = 0; i < children.size(); ++i) {
    UIRect* child = children[i];
    float min, preferred, flexible;
    ChildSizes(i, child, axis, control, expand, min, preferred, flexible);
    float childSize = min + (preferred - min) * lerp;
    childSize += flexible * flexibleMultiplier;
    if (control) {
      SetChildAlongAxis(child, axis, pos, childSize);
    } else {
      const float own = axis == 0 ? child->sizeDelta().x : child->sizeDelta().y;
      SetChildAlongAxis(child, axis, pos + (childSize - own) * alignment);
    }
    pos += childSize + spacing_;
  }
}

void UIHorizontalLayoutGroup::CalculateLayoutInputHorizontal() {
  UILayoutGroup::CalculateLayoutInputHorizontal();
  CalcAlongAxis(0, false);
}
void UIHorizontalLayoutGroup::CalculateLayoutInputVertical() {
  // Collected again because the horizontal controllers have run since the first collection and may
  // have changed the children.
  ChildRects(rectTransform(), children_, true);
  CalcAlongAxis(1, false);
}
void UIHorizontalLayoutGroup::SetLayoutHorizontal() { SetChildrenAlongAxis(0, false); }
void UIHorizontalLayoutGroup::SetLayoutVertical() { SetChildrenAlongAxis(1, false); }

void UIVerticalLayoutGroup::CalculateLayoutInputHorizontal() {
  UILayoutGroup::CalculateLayoutInputHorizontal();
  CalcAlongAxis(0, true);
}
void UIVerticalLayoutGroup::CalculateLayoutInputVertical() {
  ChildRects(rectTransform(), children_, true);
  CalcAlongAxis(1, true);
}
// True stands for vertical stacking: on axis 0 each child's width is fitted on its own, on axis 1
// the height is shared out.
void UIVerticalLayoutGroup::SetLayoutHorizontal() { SetChildrenAlongAxis(0, true); }
void UIVerticalLayoutGroup::SetLayoutVertical() { SetChildrenAlongAxis(1, true); }

// ---- grid ----

namespace {
// Division rounded up: 7 items in groups of 3 make 3. A divisor of 0 or less returns a, which
// avoids dividing by it.
int CeilDiv(int a, int b) { return b > 0 ? (a + b - 1) / b : a; }
}  // namespace

void UIGridLayoutGroup::CalculateLayoutInputHorizontal() {
  UILayoutGroup::CalculateLayoutInputHorizontal();
  const int count = static_cast<int>(children_.size());
  int minColumns = 0, preferredColumns = 0;
  if (constraint_ == Constraint::FixedColumnCount) {
    minColumns = preferredColumns = constraintCount_;
  } else if (constraint_ == Constraint::FixedRowCount) {
    minColumns = preferredColumns = CeilDiv(count, constraintCount_);
  } else {
    // A flexible grid can shrink to one column and prefers a roughly square shape: 10 children ask
    // for 4 columns.
    minColumns = 1;
    preferredColumns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
  }
  const float pad = static_cast<float>(padding_.horizontal());
  // n columns have n - 1 gaps, so one spacing comes off: 3 columns of 100 with spacing 10 and
  // padding 20 need 20 + 330 - 10 = 340. The flexible size of -1 counts as unset in Sizes.
  SetLayoutInputForAxis(pad + (cellSize_.x + spacing_.x) * minColumns - spacing_.x,
                        pad + (cellSize_.x + spacing_.x) * preferredColumns - spacing_.x, -1, 0);
}

void UIGridLayoutGroup::CalculateLayoutInputVertical() {
  ChildRects(rectTransform(), children_, true);
  const int count = static_cast<int>(children_.size());
  int minRows = 0;
  if (constraint_ == Constraint::FixedColumnCount) {
    minRows = CeilDiv(count, constraintCount_);
  } else if (constraint_ == Constraint::FixedRowCount) {
    minRows = constraintCount_;
  } else {
    // Uses the width already set by the horizontal half of the pass. One spacing is added since
    // the last column needs no gap after it: (340 - 20 + 10) / 110 gives 3 columns. The extra
    // 0.001 keeps a rounding error from losing a column that just fits.
    const UIRect* r = rectTransform();
    const float width = r ? r->rect().width : 0;
    const float step = cellSize_.x + spacing_.x;
    const int perRow =
        step > 0 ? std::max(1, static_cast<int>(
                                   std::floor((width - padding_.horizontal() + spacing_.x + 0.001f) / step)))
                 : 1;
    minRows = CeilDiv(count, perRow);
  }
  const float h = static_cast<float>(padding_.vertical()) + (cellSize_.y + spacing_.y) * minRows - spacing_.y;
  SetLayoutInputForAxis(h, h, -1, 1);
}

void UIGridLayoutGroup::SetLayoutHorizontal() { SetCellsAlongAxis(0); }
void UIGridLayoutGroup::SetLayoutVertical() { SetCellsAlongAxis(1); }

void UIGridLayoutGroup::SetCellsAlongAxis(int axis) {
  const UIRect* r = rectTransform();
  if (!r) return;
  const int count = static_cast<int>(children_.size());
  if (count == 0) return;
  const Rect rc = r->rect();
  int cellsX = 1, cellsY = 1;
  if (constraint_ == Constraint::FixedColumnCount) {
    cellsX = constraintCount_;
    cellsY = CeilDiv(count, cellsX);
  } else if (constraint_ == Constraint::FixedRowCount) {
    cellsY = constraintCount_;
    cellsX = CeilDiv(count, cellsY);
  } else {
    const float sx = cellSize_.x + spacing_.x, sy = cellSize_.y + spacing_.y;
    cellsX = sx > 0 ? std::max(1, static_cast<int>(std::floor(
                                      (rc.width - padding_.horizontal() + spacing_.x + 0.001f) / sx)))
                    : 1;
    cellsY = sy > 0 ? std::max(1, static_cast<int>(std::floor(
                                      (rc.height - padding_.vertical() + spacing_.y + 0.001f) / sy)))
                    : 1;
  }
  const int perRow = std::max(1, cellsX);
  // Only the columns and rows really occupied count for the alignment, so 2 children in a grid
  // with room for 5 columns are centred as a block of 2.
  const int actualX = std::clamp(cellsX, 1, count);
  const int actualY = std::clamp(cellsY, 1, CeilDiv(count, perRow));
  const float requiredX = actualX * cellSize_.x + (actualX - 1) * spacing_.x;
  const float requiredY = actualY * cellSize_.y + (actualY - 1) * spacing_.y;
  const float start = axis == 0 ? GetStartOffset(0, requiredX) : GetStartOffset(1, requiredY);
  Scratch<UIRect*> children;
  for (UIRect* c : children_) children.push(c);
  for (int i = 0; i < count; ++i) {
    // Cells fill row by row under every constraint: with 3 per row, child 5 goes to column 2, row
    // 1. A part-filled last row starts at the same edge as the others.
    const int cell = axis == 0 ? i % perRow : i / perRow;
    const float cs = axis == 0 ? cellSize_.x : cellSize_.y;
    const float sp = axis == 0 ? spacing_.x : spacing_.y;
    SetChildAlongAxis(children[static_cast<size_t>(i)], axis, start + (cs + sp) * cell, cs);
  }
}

// ---- fitter ----

void UIContentSizeFitter::SetDirty() {
  if (isActiveAndEnabled()) LayoutRebuilder::MarkLayoutForRebuild(GetComponent<UIRect>());
}
void UIContentSizeFitter::OnEnable() { SetDirty(); }
void UIContentSizeFitter::OnDisable() { LayoutRebuilder::MarkLayoutForRebuild(GetComponent<UIRect>()); }
void UIContentSizeFitter::OnRectSizeChanged() { SetDirty(); }

// Takes the size from the elements on the fitter's own object, so a group there must have computed
// its input first; CalcTree runs before ControlTree for each axis.
void UIContentSizeFitter::Fit(int axis) {
  const FitMode m = axis == 0 ? horizontalFit_ : verticalFit_;
  UIRect* r = GetComponent<UIRect>();
  if (m == FitMode::Unconstrained || !r) return;
  const float size =
      m == FitMode::MinSize ? LayoutUtility::GetMinSize(r, axis) : LayoutUtility::GetPreferredSize(r, axis);
  r->SetSizeWithCurrentAnchors(axis == 0 ? UIRect::Axis::Horizontal : UIRect::Axis::Vertical, size);
}
void UIContentSizeFitter::SetLayoutHorizontal() { Fit(0); }
void UIContentSizeFitter::SetLayoutVertical() { Fit(1); }

namespace {
// The fields name the members themselves, not the setters, so a value written through them marks
// nothing and skips the clamp in set_constraintCount. CeilDiv and the lower bound on perRow keep a
// count of 0 from causing a division by zero.
const Registrar kRegister([] {
  Register<UILayoutElement>("UILayoutElement")
      .Field("ignoreLayout", &UILayoutElement::ignoreLayout_)
      .Field("minWidth", &UILayoutElement::minWidth_)
      .Field("minHeight", &UILayoutElement::minHeight_)
      .Field("preferredWidth", &UILayoutElement::preferredWidth_)
      .Field("preferredHeight", &UILayoutElement::preferredHeight_)
      .Field("flexibleWidth", &UILayoutElement::flexibleWidth_)
      .Field("flexibleHeight", &UILayoutElement::flexibleHeight_)
      .Field("layoutPriority", &UILayoutElement::layoutPriority_);
  Register<UILayoutGroup>("UILayoutGroup")
      .Field("padding", &UILayoutGroup::padding_)
      .Field("childAlignment", &UILayoutGroup::childAlignment_);
  Register<UIHorizontalOrVerticalLayoutGroup>("UIHorizontalOrVerticalLayoutGroup")
      .Base<UILayoutGroup>()
      .Field("spacing", &UIHorizontalOrVerticalLayoutGroup::spacing_)
      .Field("childControlWidth", &UIHorizontalOrVerticalLayoutGroup::childControlWidth_)
      .Field("childControlHeight", &UIHorizontalOrVerticalLayoutGroup::childControlHeight_)
      .Field("childForceExpandWidth", &UIHorizontalOrVerticalLayoutGroup::childForceExpandWidth_)
      .Field("childForceExpandHeight", &UIHorizontalOrVerticalLayoutGroup::childForceExpandHeight_);
  Register<UIHorizontalLayoutGroup>("UIHorizontalLayoutGroup").Base<UIHorizontalOrVerticalLayoutGroup>();
  Register<UIVerticalLayoutGroup>("UIVerticalLayoutGroup").Base<UIHorizontalOrVerticalLayoutGroup>();
  Register<UIGridLayoutGroup>("UIGridLayoutGroup")
      .Base<UILayoutGroup>()
      .Field("cellSize", &UIGridLayoutGroup::cellSize_)
      .Field("spacing", &UIGridLayoutGroup::spacing_)
      .Field("constraint", &UIGridLayoutGroup::constraint_)
      .Field("constraintCount", &UIGridLayoutGroup::constraintCount_);
  Register<UIContentSizeFitter>("UIContentSizeFitter")
      .Field("horizontalFit", &UIContentSizeFitter::horizontalFit_)
      .Field("verticalFit", &UIContentSizeFitter::verticalFit_);
});
}  // namespace

}  // namespace engine
