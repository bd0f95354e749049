/*
 * Implements the transform tree and the scene objects around it: parenting, world-space maths,
 * activation, lookups and destroy requests. Parent and child links live in Transform, while
 * objects without a parent are listed in their scene's roots, so a move has to update both kinds
 * of list. Activation flows down the tree through UpdateActiveInHierarchy, which hands each
 * component to the Runtime for its create, enable and disable hooks. Hooks may change the tree
 * while they run, so components are walked through snapshots. World values are computed from the
 * local ones on each call and not stored.
 */
#include "engine/base/scene_object.h"

#include <algorithm>

#include "engine/base/console.h"
#include "engine/base/runtime.h"

namespace engine {

// ---- Transform ----

void Transform::DetachFromParent() {
  StructureChanged();
  SceneObject* o = sceneObject();
  // Afterwards the object is in no child or root list. SetParent puts it into one again, while
  // teardown leaves it out. scene_ is kept, and SetParent needs it to turn the object into a root.
  if (parent_) {
    auto& siblings = parent_->children_;
    siblings.erase(std::find(siblings.begin(), siblings.end(), this));
    parent_ = nullptr;
  } else if (o->scene_) {
    o->scene_->RemoveRoot(o);
  }
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
  if (parent == parent_) return;
  SceneObject* o = sceneObject();
  // IsChildOf counts the transform itself, so parenting to oneself is refused too. A cycle would
  // make the loops that climb parent_ endless.
  if (parent && parent->IsChildOf(this)) {
    Console::Error("SetParent refused: '" + parent->sceneObject()->name() + "' is inside '" + o->name() + "'",
                   o);
    return;
  }
  // The world pose has to be read while the old parent is still linked.
  const Vector3 wp = position();
  const Quaternion wr = rotation();
  const Vector3 ws = lossyScale();
  Transform* old = parent_;
  DetachFromParent();
  if (parent) {
    parent_ = parent;
    parent->children_.push_back(this);
    // Crossing into another scene updates the whole subtree, not just this object.
    if (parent->sceneObject()->scene_ != o->scene_) o->SetSceneRecursive(parent->sceneObject()->scene_);
  } else {
    o->scene_->roots_.push_back(o);
  }
  // Recomputes the local values so the object stays put: at world (12, 0, 0) under an unrotated,
  // unscaled parent at (10, 0, 0), the local position becomes (2, 0, 0). Without the flag the old
  // local values are kept and the object moves with its new parent.
  if (worldPositionStays) {
    localPosition_ = parent_ ? parent_->InverseTransformPoint(wp) : wp;
    localRotation_ = parent_ ? (parent_->rotation().inverse() * wr).normalized() : wr;
    localScale_ = parent_ ? Vector3::InverseScale(ws, parent_->lossyScale()) : ws;
  }
  // Activation is settled before the notices, so components switched off by an inactive new parent
  // do not receive OnParentChanged.
  o->UpdateActiveInHierarchy();
  o->ForEachEnabled([](Component* c) { c->OnParentChanged(); });
  if (old) old->sceneObject()->ForEachEnabled([](Component* c) { c->OnChildrenChanged(); });
  if (parent) parent->sceneObject()->ForEachEnabled([](Component* c) { c->OnChildrenChanged(); });
}

int Transform::GetSiblingIndex() const {
  const SceneObject* o = sceneObject();
  if (parent_) {
    auto& v = parent_->children_;
    return static_cast<int>(std::find(v.begin(), v.end(), this) - v.begin());
  }
  if (!o->scene_) return 0;
  auto& v = o->scene_->roots_;
  return static_cast<int>(std::find(v.begin(), v.end(), o) - v.begin());
}

namespace {
// The index counts positions after the item is taken out, so it is the item's final place: in {A,
// B, C, D}, moving B to 2 gives {A, C, B, D}. A negative or too large index means the end.
template <class T>
void MoveTo(std::vector<T*>& v, T* item, int index) {
  auto it = std::find(v.begin(), v.end(), item);
  if (it == v.end()) return;
  v.erase(it);
  if (index < 0 || static_cast<size_t>(index) > v.size()) index = static_cast<int>(v.size());
  v.insert(v.begin() + index, item);
}
}  // namespace

void Transform::SetSiblingIndex(int index) {
  SceneObject* o = sceneObject();
  if (parent_) {
    StructureChanged();
    MoveTo(parent_->children_, this, index);
    parent_->sceneObject()->ForEachEnabled([](Component* c) { c->OnChildrenChanged(); });
  } else if (o->scene_) {
    MoveTo(o->scene_->roots_, o, index);
  }
}

// Takes the first live child of each name and never backtracks: if the first "a" has no "b", a
// second "a" is not tried for "a/b". Empty steps are skipped, so "/a//b" equals "a/b", and an
// empty path returns this transform. Inactive children match too.
Transform* Transform::Find(std::string_view path) const {
  const Transform* t = this;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view step = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (step.empty()) continue;
    const Transform* next = nullptr;
    for (Transform* c : t->children_)
      if (!c->sceneObject()->dying() && c->sceneObject()->name() == step) {
        next = c;
        break;
      }
    if (!next) return nullptr;
    t = next;
  }
  return const_cast<Transform*>(t);
}

Transform* Transform::root() const {
  const Transform* t = this;
  while (t->parent_) t = t->parent_;
  return const_cast<Transform*>(t);
}

bool Transform::IsChildOf(const Transform* ancestor) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == ancestor) return true;
  return false;
}

Vector3 Transform::position() const {
  return parent_ ? parent_->TransformPoint(localPosition_) : localPosition_;
}

void Transform::set_position(Vector3 world) {
  localPosition_ = parent_ ? parent_->InverseTransformPoint(world) : world;
}

Quaternion Transform::rotation() const {
  Quaternion q = localRotation_;
  // The parent's rotation goes on the left, so the child's own rotation is applied first.
  for (const Transform* t = parent_; t; t = t->parent_) q = t->localRotation_ * q;
  return q;
}

void Transform::set_rotation(Quaternion world) {
  localRotation_ = (parent_ ? parent_->rotation().inverse() * world : world).normalized();
}

// Multiplies scales axis by axis and leaves rotation out, so with a rotated child under an
// unevenly scaled parent it differs from what the matrix does.
Vector3 Transform::lossyScale() const {
  Vector3 s = localScale_;
  for (const Transform* t = parent_; t; t = t->parent_) s = Vector3::Scale(t->localScale_, s);
  return s;
}

Matrix4x4 Transform::localToWorldMatrix() const {
  Matrix4x4 local = Matrix4x4::TRS(localPosition_, localRotation_, localScale_);
  return parent_ ? parent_->localToWorldMatrix() * local : local;
}

// Climbs to the root, applying scale, then rotation, then translation at each level. The point (1,
// 0, 0) under scale 2, no rotation and position (5, 0, 0) becomes (7, 0, 0).
Vector3 Transform::TransformPoint(Vector3 p) const {
  for (const Transform* t = this; t; t = t->parent_)
    p = t->localRotation_ * Vector3::Scale(t->localScale_, p) + t->localPosition_;
  return p;
}

// Stops before applying the ancestor's own values, so the result is in the ancestor's local space.
// If the ancestor is not on the way up, or is null, it returns false and leaves p untouched.
bool Transform::TransformPointTo(const Transform* ancestor, Vector3& p) const {
  Vector3 q = p;
  const Transform* t = this;
  for (; t && t != ancestor; t = t->parent_)
    q = t->localRotation_ * Vector3::Scale(t->localScale_, q) + t->localPosition_;
  if (!t) return false;
  p = q;
  return true;
}

// Undoes TransformPoint in reverse: the recursion handles the root first, then each level
// subtracts position, undoes rotation and divides out scale. (7, 0, 0) with position 5 and scale 2
// gives (1, 0, 0).
Vector3 Transform::InverseTransformPoint(Vector3 p) const {
  if (parent_) p = parent_->InverseTransformPoint(p);
  return Vector3::InverseScale(localRotation_.inverse() * (p - localPosition_), localScale_);
}

// ---- SceneObject ----

SceneObject::SceneObject(std::string name, Scene* scene) : scene_(scene) { set_name(std::move(name)); }
SceneObject::~SceneObject() = default;

SceneObject* SceneObject::Create(std::string name, Transform* parent) {
  Runtime& rt = Runtime::Get();
  // A dying parent would take the new object with it, so the object becomes a root of the active
  // scene instead.
  if (parent && parent->sceneObject()->dying()) parent = nullptr;
  Scene* scene = parent ? parent->sceneObject()->scene_ : rt.activeScene_;
  auto* o = new SceneObject(std::move(name), scene);
  rt.Register(o);
  // Set before the transform is attached, because Attach copies this value and uses it to decide
  // whether hooks run.
  o->activeInHierarchy_ = parent ? parent->sceneObject()->activeInHierarchy_ : true;
  o->transform_ = static_cast<Transform*>(o->Attach(std::make_unique<Transform>(), 0));
  if (parent) {
    Component::StructureChanged();
    o->transform_->parent_ = parent;
    parent->children_.push_back(o->transform_);
    parent->sceneObject()->ForEachEnabled([](Component* c) { c->OnChildrenChanged(); });
  } else {
    scene->roots_.push_back(o);
  }
  return o;
}

// A refusal by the guard frees the component and returns null. On an active object OnCreate and
// OnEnable run before this returns; on an inactive one they wait for UpdateActiveInHierarchy. The
// component is fully linked first, so its hooks can reach the object.
Component* SceneObject::Attach(std::unique_ptr<Component> component, uint8_t hooks) {
  if (attachGuard && !attachGuard(this, *component)) return nullptr;
  Component* c = component.get();
  c->object_ = this;
  c->hooks_ = hooks;
  c->objectActive_ = activeInHierarchy_;
  components_.push_back(std::move(component));
  Component::StructureChanged();
  Runtime& rt = Runtime::Get();
  if (dying_) {
    // Too late for hooks: the component goes with its object.
    rt.MarkDying(c);
  } else if (activeInHierarchy_) {
    rt.EnsureCreated(c);
    rt.Refresh(c);
  }
  return c;
}

// Under an inactive parent this only records the wish; it takes effect when the parent becomes
// active.
void SceneObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  UpdateActiveInHierarchy();
}

void SceneObject::UpdateActiveInHierarchy() {
  if (dying_) return;
  Transform* p = transform_->parent_;
  const bool should = activeSelf_ && (!p || p->sceneObject()->activeInHierarchy_);
  // An unchanged result ends the descent here, since the children depend only on this value and
  // their own flags. A child with activeSelf_ off stays off when its parent turns on, and so does
  // everything below it.
  if (should == activeInHierarchy_) return;
  activeInHierarchy_ = should;
  Component::StructureChanged();
  for (auto& c : components_) c->objectActive_ = should;  // a nested change rewrites them all
  Runtime& rt = Runtime::Get();
  // Hooks may add or destroy components; walk a snapshot (destroyed ones stay allocated until the
  // end of the frame). Small objects need no heap for it, so pooled objects toggle without
  // allocating.
  constexpr size_t kInline = 16;
  Component* inlineSnapshot[kInline];
  std::vector<Component*> heapSnapshot;
  const size_t n = components_.size();
  Component** snapshot = inlineSnapshot;
  if (n > kInline) {
    heapSnapshot.resize(n);
    snapshot = heapSnapshot.data();
  }
  for (size_t i = 0; i < n; ++i) snapshot[i] = components_[i].get();
  for (size_t i = 0; i < n; ++i) {
    Component* c = snapshot[i];
    // An earlier hook in this walk may have destroyed the component.
    if (c->destroyed_ || c->object_ != this) continue;
    // Deactivating an object ends its routines here, because Refresh does not stop them.
    if (!should && c->routineCount_) rt.scheduler().StopAll(c);
    if (should) {
      if (!activeInHierarchy_) break;  // a hook deactivated the object again
      rt.EnsureCreated(c);
    }
    rt.Refresh(c);
  }
  // Walked by index because hooks may add children. Each child reads the parent's current state,
  // so it follows any change a hook has just made.
  for (size_t i = 0; i < transform_->children_.size(); ++i)
    transform_->children_[i]->sceneObject()->UpdateActiveInHierarchy();
}

// Changes only the scene pointers; callers move the root entry between the scenes' lists
// themselves.
void SceneObject::SetSceneRecursive(Scene* scene) {
  scene_ = scene;
  for (Transform* c : transform_->children_) c->sceneObject()->SetSceneRecursive(scene);
}

void SceneObject::SendVisible(bool visible) {
  if (visible)
    ForEachEnabled([](Component* c) { c->OnVisible(); });
  else
    ForEachEnabled([](Component* c) { c->OnInvisible(); });
}

void SceneObject::SendContact(bool begin, SceneObject* other, bool is2D) {
  ForEachEnabled([&](Component* c) {
    if (is2D)
      begin ? c->OnContactBegin2D(other) : c->OnContactEnd2D(other);
    else
      begin ? c->OnContactBegin(other) : c->OnContactEnd(other);
  });
}

void SceneObject::SendOverlap(bool begin, SceneObject* other, bool is2D) {
  ForEachEnabled([&](Component* c) {
    if (is2D)
      begin ? c->OnOverlapBegin2D(other) : c->OnOverlapEnd2D(other);
    else
      begin ? c->OnOverlapBegin(other) : c->OnOverlapEnd(other);
  });
}

void SceneObject::SendParticleStopped() {
  ForEachEnabled([](Component* c) { c->OnParticleStopped(); });
}

void SceneObject::SendRectSizeChanged() {
  ForEachEnabled([](Component* c) { c->OnRectSizeChanged(); });
}

bool SceneObject::ForEachLoadedRoot(const std::function<bool(SceneObject*)>& f) {
  return Runtime::Get().ForEachRoot(f);
}

// Returning true ends the subtree visit, and that result in turn ends the walk over the roots, so
// the first match wins. The kept scene is searched last.
SceneObject* SceneObject::FindWithTag(std::string_view tag) {
  const SceneObject* found = nullptr;
  Runtime::Get().ForEachRoot([&](SceneObject* root) {
    return root->VisitSubtree(
        [&](const SceneObject* o) {
          if (o->tag_ != tag) return false;
          found = o;
          return true;
        },
        false);
  });
  return const_cast<SceneObject*>(found);
}

// With a slash, the first step must name an active root: "ui/panel" looks for "panel" under each
// root called "ui" until one yields an active object. Without a slash, the name is looked up at
// any depth.
SceneObject* SceneObject::Find(std::string_view nameOrPath) {
  const SceneObject* found = nullptr;
  size_t slash = nameOrPath.find('/');
  if (slash != std::string_view::npos) {
    std::string_view head = nameOrPath.substr(0, slash), rest = nameOrPath.substr(slash + 1);
    Runtime::Get().ForEachRoot([&](SceneObject* root) {
      if (root->dying_ || !root->activeInHierarchy_ || root->name() != head) return false;
      Transform* t = root->transform_->Find(rest);
      if (t && t->sceneObject()->activeInHierarchy_) found = t->sceneObject();
      return found != nullptr;
    });
  } else {
    Runtime::Get().ForEachRoot([&](SceneObject* root) {
      return root->VisitSubtree(
          [&](const SceneObject* o) {
            if (o->name() != nameOrPath) return false;
            found = o;
            return true;
          },
          false);
    });
  }
  return const_cast<SceneObject*>(found);
}

void Destroy(Object* object, float delay) {
  if (!object) return;
  Runtime& rt = Runtime::Get();
  // The due time is in scaled seconds: at time 3 with a delay of 2, the destroy is requested once
  // time reaches 5. Without a delay the object is marked dying now and its final hooks run at the
  // end of the frame.
  if (delay > 0) {
    rt.delayedDestroys_.push_back({Ref<Object>(object), rt.time() + delay});
    return;
  }
  rt.RequestDestroy(object, false);
}

// The final hooks run before this returns, but the memory stays until the graveyard is next
// emptied.
void DestroyImmediate(Object* object) {
  if (object) Runtime::Get().RequestDestroy(object, true);
}

void KeepAcrossLoads(SceneObject* object) {
  if (!object || object->dying()) return;
  Runtime& rt = Runtime::Get();
  // The whole tree is kept, not just the given object, because only roots are listed in a scene.
  SceneObject* root = object->transform()->root()->sceneObject();
  if (root->scene_ == rt.kept_.get()) return;
  // Must come before SetSceneRecursive, which overwrites the scene_ pointer used here to find the
  // old list.
  root->scene_->RemoveRoot(root);
  rt.kept_->roots_.push_back(root);
  root->SetSceneRecursive(rt.kept_.get());
}

}  // namespace engine
