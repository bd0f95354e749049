#pragma once
// Scene objects, their transforms and the component queries.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/component.h"
#include "engine/base/math.h"

namespace engine {

class Scene;

// Placement in the hierarchy: local position, rotation and scale, world values through the parent
// chain. Always the first component of its object; it cannot be removed or disabled.
class Transform : public Component {
 public:
  Transform* parent() const { return parent_; }
  // Reparents; with worldPositionStays the world placement is kept, otherwise the local one.
  // Refused (logged) when the new parent is this transform or one of its descendants.
  void SetParent(Transform* parent, bool worldPositionStays = true);

  size_t childCount() const { return children_.size(); }
  Transform* GetChild(size_t index) const { return index < children_.size() ? children_[index] : nullptr; }
  const std::vector<Transform*>& children() const { return children_; }
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  void SetAsLastSibling() { SetSiblingIndex(-1); }
  // Descendant by path of child names "a/b/c"; none when a step is missing.
  Transform* Find(std::string_view path) const;
  Transform* root() const;
  bool IsChildOf(const Transform* ancestor) const;  // true for itself as well

  Vector3 localPosition() const { return localPosition_; }
  void set_localPosition(Vector3 v) { localPosition_ = v; }
  Quaternion localRotation() const { return localRotation_; }
  void set_localRotation(Quaternion q) { localRotation_ = q.normalized(); }
  Vector3 localScale() const { return localScale_; }
  void set_localScale(Vector3 v) { localScale_ = v; }
  Vector3 localEulerAngles() const { return localRotation_.eulerAngles(); }
  void set_localEulerAngles(Vector3 degrees) { localRotation_ = Quaternion::FromEuler(degrees); }

  Vector3 position() const;
  void set_position(Vector3 world);
  Quaternion rotation() const;
  void set_rotation(Quaternion world);
  Vector3 eulerAngles() const { return rotation().eulerAngles(); }
  void set_eulerAngles(Vector3 degrees) { set_rotation(Quaternion::FromEuler(degrees)); }
  // World scale as the product of the local scales (rotation and shear ignored).
  Vector3 lossyScale() const;

  // Local space to world space and back, as matrices.
  Matrix4x4 localToWorldMatrix() const;
  Matrix4x4 worldToLocalMatrix() const { return localToWorldMatrix().inverse(); }

  Vector3 TransformPoint(Vector3 local) const;
  Vector3 InverseTransformPoint(Vector3 world) const;
  // `p` from this transform's space into `ancestor`'s, without the detour through world space;
  // false (and `p` unchanged) when `ancestor` is not above this transform.
  bool TransformPointTo(const Transform* ancestor, Vector3& p) const;
  Vector3 TransformDirection(Vector3 local) const { return rotation() * local; }
  Vector3 InverseTransformDirection(Vector3 world) const { return rotation().inverse() * world; }
  void Translate(Vector3 delta) { set_localPosition(localPosition_ + delta); }

 protected:
  bool HasEnabledSwitch() const override { return false; }

 private:
  friend class SceneObject;
  friend class Runtime;
  void DetachFromParent();

  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  Vector3 localPosition_{};
  Quaternion localRotation_{};
  Vector3 localScale_{1, 1, 1};
};

class SceneObject : public Object {
 public:
  // A new object in the active scene (or under parent, in the parent's scene).
  static SceneObject* Create(std::string name = "New Object", Transform* parent = nullptr);
  ~SceneObject() override;

  Transform* transform() const { return transform_; }
  const std::string& tag() const { return tag_; }
  void set_tag(std::string tag) { tag_ = std::move(tag); }
  bool CompareTag(std::string_view tag) const { return tag_ == tag; }
  int layer() const { return layer_; }
  void set_layer(int layer) { layer_ = layer; }

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool active);

  Scene* scene() const { return scene_; }
  // Destroy requested: handles already read none, hooks may still be due.
  bool dying() const { return dying_; }

  template <class T, class... Args>
  T* AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    return static_cast<T*>(
        Attach(std::make_unique<T>(std::forward<Args>(args)...), Component::HookMaskOf<T>()));
  }
  // Attaches a component built elsewhere (type registries); hooks says which per-frame hooks it has.
  // Returns none when the attach guard refuses the component (it is then discarded).
  Component* Attach(std::unique_ptr<Component> component, uint8_t hooks);
  // Consulted by every attach when set (the component registry sets it for its one-per-object
  // types); false refuses the component, after reporting why.
  using AttachGuard = bool (*)(const SceneObject* object, const Component& component);
  static inline AttachGuard attachGuard = nullptr;

  // Components in order, the transform first. Includes ones whose destroy is pending.
  size_t componentCount() const { return components_.size(); }
  Component* componentAt(size_t i) const { return components_[i].get(); }

  // Queries skip destroyed and dying components and objects. Derived types match.
  template <class T>
  T* GetComponent() const;
  template <class T>
  void GetComponents(std::vector<T*>& out) const;
  // This object, then its ancestors.
  template <class T>
  T* GetComponentInParent(bool includeInactive = false) const;
  // Depth-first pre-order, this object first; inactive objects are skipped unless includeInactive.
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T>
  void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const;

  // Notices raised by the stand-in or by tests; they reach the enabled components of this object.
  void SendVisible(bool visible);
  void SendContact(bool begin, SceneObject* other, bool is2D = false);
  void SendOverlap(bool begin, SceneObject* other, bool is2D = false);
  void SendParticleStopped();
  void SendRectSizeChanged();

  // First active object with the tag among loaded scenes, or none.
  static SceneObject* FindWithTag(std::string_view tag);
  // Active object by name, or by path "a/b" from a root.
  static SceneObject* Find(std::string_view nameOrPath);
  // First live component of the type among loaded objects.
  template <class T>
  static T* FindObjectOfType(bool includeInactive = false);
  // Calls f on every root of the loaded scenes (kept objects last) until it returns true.
  static bool ForEachLoadedRoot(const std::function<bool(SceneObject*)>& f);

 private:
  friend class Runtime;
  friend class Transform;
  friend class Component;
  friend void KeepAcrossLoads(SceneObject*);
  SceneObject(std::string name, Scene* scene);

  template <class F>
  bool VisitSubtree(F&& f, bool includeInactive) const;  // stops when f returns true
  void UpdateActiveInHierarchy();
  void SetSceneRecursive(Scene* scene);
  template <class F>
  void ForEachEnabled(F&& f);

  std::vector<std::unique_ptr<Component>> components_;
  Transform* transform_ = nullptr;
  Scene* scene_ = nullptr;
  std::string tag_ = "Untagged";
  int layer_ = 0;
  int32_t registrySlot_ = -1;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = false;
  bool dying_ = false;
  bool destroyed_ = false;
};

// Destroys a scene object (with its subtree) or a component. Deferred to the end of the frame
// unless immediate; after a delay above 0 when given. Handles read none at once.
void Destroy(Object* object, float delay = 0);
void DestroyImmediate(Object* object);
// Keeps a root object (the root of the given one) across single scene loads.
void KeepAcrossLoads(SceneObject* object);

// ---- templates ----

template <class T>
T* Component::GetComponent() const {
  return object_ ? object_->GetComponent<T>() : nullptr;
}

template <class T>
T* SceneObject::GetComponent() const {
  if (dying_) return nullptr;
  for (const auto& c : components_)
    if (c->alive())
      if (T* t = dynamic_cast<T*>(c.get())) return t;
  return nullptr;
}

template <class T>
void SceneObject::GetComponents(std::vector<T*>& out) const {
  if (dying_) return;
  for (const auto& c : components_)
    if (c->alive())
      if (T* t = dynamic_cast<T*>(c.get())) out.push_back(t);
}

template <class T>
T* SceneObject::GetComponentInParent(bool includeInactive) const {
  for (Transform* t = transform_; t; t = t->parent()) {
    SceneObject* o = t->sceneObject();
    if (!includeInactive && !o->activeInHierarchy_) continue;
    if (T* c = o->GetComponent<T>()) return c;
  }
  return nullptr;
}

template <class F>
bool SceneObject::VisitSubtree(F&& f, bool includeInactive) const {
  if (dying_ || (!includeInactive && !activeInHierarchy_)) return false;
  if (f(this)) return true;
  for (Transform* child : transform_->children_)
    if (child->sceneObject()->VisitSubtree(f, includeInactive)) return true;
  return false;
}

template <class T>
T* SceneObject::GetComponentInChildren(bool includeInactive) const {
  T* found = nullptr;
  VisitSubtree([&](const SceneObject* o) { return (found = o->GetComponent<T>()) != nullptr; },
               includeInactive);
  return found;
}

template <class T>
T* SceneObject::FindObjectOfType(bool includeInactive) {
  T* found = nullptr;
  ForEachLoadedRoot([&](SceneObject* root) {
    return (found = root->GetComponentInChildren<T>(includeInactive)) != nullptr;
  });
  return found;
}

template <class T>
void SceneObject::GetComponentsInChildren(std::vector<T*>& out, bool includeInactive) const {
  VisitSubtree(
      [&](const SceneObject* o) {
        o->GetComponents<T>(out);
        return false;
      },
      includeInactive);
}

}  // namespace engine
