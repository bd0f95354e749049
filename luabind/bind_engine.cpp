// The engine classes scripts use: values (vectors, quaternions, colours, rectangles), objects,
// scene objects, transforms, components by type (class tables are the type objects), the waits of
// staged routines and asynchronous operations.
#include <string>
#include <vector>

#include "engine/base/math.h"
#include "engine/base/operation.h"
#include "engine/base/routine.h"
#include "engine/base/scene_object.h"
#include "engine/content/bundle.h"
#include "engine/platform/camera.h"
#include "engine/scene/registry.h"
#include "luabind/registry.h"

namespace luabind {
namespace {

using engine::Color;
using engine::Component;
using engine::Object;
using engine::Quaternion;
using engine::Rect;
using engine::SceneObject;
using engine::Transform;
using engine::Vector2;
using engine::Vector3;
using engine::Vector4;

// Describes the engine's value types, objects, components, waits and asynchronous operations to
// the script binder. A single Registrar holds one lambda that lists the classes, each base ahead
// of the classes that name it as their base. Component lookups from scripts come down to FirstOf
// and AllOf, which examine one object; Visit carries them down the hierarchy and InParent carries
// FirstOf up it. Both AddComponent overloads find a component type in the engine's registry and
// end in Add, which turns a bad type into a script error.
std::string Text(float v) {
  // std::to_string prints a float with six decimals, so anything finer is lost: 0.0000001 becomes
  // "0.000000" and ends up as "0".
  std::string s = std::to_string(v);
  // "1.500000" -> "1.5", "2.000000" -> "2"
  s.erase(s.find_last_not_of('0') + 1);
  // Stripping stops at the point, so the zeros of a whole number survive: 100 goes from
  // "100.000000" to "100." and then to "100".
  if (s.back() == '.') s.pop_back();
  return s;
}

// ---- components by type ----

Component* FirstOf(const SceneObject* o, ClassRef type) {
  // Null and dying objects count as having no components, so callers can pass on what a hierarchy
  // walk gives them without a test of their own.
  if (!o || o->dying()) return nullptr;
  // The lowest index wins when several components match, so the result depends on the order in
  // which the object lists them.
  for (size_t i = 0; i < o->componentCount(); ++i) {
    Component* c = o->componentAt(i);
    // The object can still list a component that is no longer alive, so that is tested before the
    // type. The enabled flag is not looked at, and a disabled component can be returned.
    if (c->alive() && type.IsInstance(c)) return c;
  }
  // Null means no match and is a normal result here, not an error; InParent relies on it to carry
  // on with the next ancestor.
  return nullptr;
}

// Appends to out without clearing it, which lets AllInChildren gather the matches of many objects
// in one vector, in the order of the visit.
void AllOf(const SceneObject* o, ClassRef type, std::vector<Component*>& out) {
  if (!o || o->dying()) return;
  for (size_t i = 0; i < o->componentCount(); ++i) {
    Component* c = o->componentAt(i);
    if (c->alive() && type.IsInstance(c)) out.push_back(c);
  }
}

// Depth-first pre-order, the object itself first; inactive objects only when asked.
template <class F>
bool Visit(const SceneObject* o, bool includeInactive, F&& f) {
  // False means "not stopped", so a skipped object ends only its own branch and the walk goes on
  // with its siblings. Its children are skipped with it, since the loop below is never reached.
  if (!o || o->dying() || (!includeInactive && !o->activeInHierarchy())) return false;
  // A true result from f ends the whole walk, because each level of the recursion passes it
  // straight up.
  if (f(o)) return true;
  // f runs while the child lists of the ancestors are still being iterated, so it must not
  // reparent or destroy objects. The callers here only read.
  for (Transform* child : o->transform()->children())
    if (Visit(child->sceneObject(), includeInactive, f)) return true;
  return false;
}

// Because the walk is pre-order, a match on the object itself beats one on a child, and a match
// deep under the first child beats one directly on the second child.
Component* InChildren(const SceneObject* o, ClassRef type, bool includeInactive) {
  Component* found = nullptr;
  // Each visited object overwrites found, and the first non-null value stops the walk. If nothing
  // matches, the last write was null, or found kept its initial null.
  Visit(o, includeInactive, [&](const SceneObject* x) { return (found = FirstOf(x, type)) != nullptr; });
  return found;
}

std::vector<Component*> AllInChildren(const SceneObject* o, ClassRef type, bool includeInactive) {
  std::vector<Component*> out;
  // The callback returns false even after a match, since true would end the walk at the first
  // object that has one.
  Visit(o, includeInactive, [&](const SceneObject* x) {
    AllOf(x, type, out);
    return false;
  });
  return out;
}

// Climbs from the object itself to the root and returns the nearest match, so the object's own
// component comes before those of its ancestors.
Component* InParent(const SceneObject* o, ClassRef type, bool includeInactive) {
  // FirstOf has its own null test, but o->transform() is needed before FirstOf is reached.
  if (!o) return nullptr;
  for (Transform* t = o->transform(); t; t = t->parent()) {
    SceneObject* x = t->sceneObject();
    // An inactive object is passed over without ending the climb, unlike in Visit, because its
    // parent may still be active. For an inactive child under an active parent, the child's own
    // component is ignored and the parent's is returned.
    if (!includeInactive && !x->activeInHierarchy()) continue;
    if (Component* c = FirstOf(x, type)) return c;
  }
  return nullptr;
}

// A component type registered with the engine, by class table or by registered name.
Component* Add(SceneObject* o, const engine::ComponentType* type, const std::string& what) {
  // This test comes first, so a null object gives null without an error even when the type is bad
  // too.
  if (!o) return nullptr;
  // There is no type to ask for a name at this point, so the message uses what, the name supplied
  // by the caller.
  if (!type) throw Error("AddComponent: " + what + " is not a component type");
  // Has to precede Create, which is only called for types that report they can be created.
  if (!type->canCreate()) throw Error("AddComponent: " + type->name() + " cannot be added");
  // The new component goes straight from Create to Attach along with its type's hooks, and the
  // script receives whatever Attach returns.
  return o->Attach(type->Create(), type->hooks());
}

// As a namespace-scope object, reg is constructed during static initialisation. The lambda
// captures nothing and gets all it needs from the Binder. Where a name is bound twice in one
// class, as with __mul, the two entries differ in their parameter types.
Registrar reg([](Binder& b) {
  // ---- values ----
  b.Class<Vector2>("Vector2")
      .Constructor<float, float>(Defaults(0.0f, 0.0f))
      .Field("x", &Vector2::x)
      .Field("y", &Vector2::y)
      .Property("magnitude", &Vector2::magnitude)
      .Meta("__add", [](Vector2 a, Vector2 b) { return a + b; })
      .Meta("__sub", [](Vector2 a, Vector2 b) { return a - b; })
      .Meta("__mul", [](Vector2 a, float s) { return a * s; })
      .Meta("__mul", [](float s, Vector2 a) { return a * s; })
      .Meta("__div", [](Vector2 a, float s) { return a / s; })
      .Meta("__unm", [](Vector2 a) { return a * -1.0f; })
      .Meta("__tostring", [](Vector2 v) { return "(" + Text(v.x) + ", " + Text(v.y) + ")"; });

  // The two __mul entries let the number stand on either side, as in v * 2 and 2 * v. Operands are
  // taken by value, so they stay unchanged. Omitted constructor arguments become 0, so Vector3(1,
  // 2.5) prints as "(1, 2.5, 0)".
  b.Class<Vector3>("Vector3")
      .Constructor<float, float, float>(Defaults(0.0f, 0.0f, 0.0f))
      .Field("x", &Vector3::x)
      .Field("y", &Vector3::y)
      .Field("z", &Vector3::z)
      .Property("magnitude", &Vector3::magnitude)
      .Property("normalized", &Vector3::normalized)
      .StaticProperty("zero", &Vector3::zero)
      .StaticProperty("one", &Vector3::one)
      .StaticMethod("Dot", &Vector3::Dot)
      .StaticMethod("Cross", &Vector3::Cross)
      .StaticMethod("Lerp", &Vector3::Lerp)
      .StaticMethod("Scale", &Vector3::Scale)
      .StaticMethod("Distance", [](Vector3 a, Vector3 b) { return (a - b).magnitude(); })
      .Meta("__add", [](Vector3 a, Vector3 b) { return a + b; })
      .Meta("__sub", [](Vector3 a, Vector3 b) { return a - b; })
      .Meta("__mul", [](Vector3 a, float s) { return a * s; })
      .Meta("__mul", [](float s, Vector3 a) { return a * s; })
      .Meta("__div", [](Vector3 a, float s) { return a / s; })
      .Meta("__unm", [](Vector3 a) { return -a; })
      .Meta("__tostring",
            [](Vector3 v) { return "(" + Text(v.x) + ", " + Text(v.y) + ", " + Text(v.z) + ")"; });

  // The factory builds the value with braces, which also works for a type that declares no
  // four-float constructor. Color and Rect are made the same way.
  b.Class<Vector4>("Vector4")
      .Factory(
          [](float x, float y, float z, float w) {
            return Vector4{x, y, z, w};
          },
          Defaults(0.0f, 0.0f, 0.0f, 0.0f))
      .Field("x", &Vector4::x)
      .Field("y", &Vector4::y)
      .Field("z", &Vector4::z)
      .Field("w", &Vector4::w);

  // w defaults to 1, so Quaternion() is the identity rotation; four zeros would not be a rotation
  // at all. For __mul the right operand decides: a quaternion combines the two rotations, a vector
  // is rotated. The Euler lambdas accept either three numbers or one Vector3.
  b.Class<Quaternion>("Quaternion")
      .Constructor<float, float, float, float>(Defaults(0.0f, 0.0f, 0.0f, 1.0f))
      .Field("x", &Quaternion::x)
      .Field("y", &Quaternion::y)
      .Field("z", &Quaternion::z)
      .Field("w", &Quaternion::w)
      .Property("eulerAngles", &Quaternion::eulerAngles)
      .Property("inverse", &Quaternion::inverse)
      .Property("normalized", &Quaternion::normalized)
      .StaticProperty("identity", &Quaternion::identity)
      .StaticMethod("Euler", [](float x, float y, float z) { return Quaternion::FromEuler(x, y, z); })
      .StaticMethod("Euler", [](Vector3 degrees) { return Quaternion::FromEuler(degrees); })
      .StaticMethod("AngleAxis", &Quaternion::AngleAxis)
      .Meta("__mul", [](const Quaternion& a, const Quaternion& b) { return a * b; })
      .Meta("__mul", [](const Quaternion& q, Vector3 v) { return q * v; });

  // Alpha defaults to 1 while the other channels default to 0, so Color(1, 0, 0) is an opaque red
  // and Color() an opaque black.
  b.Class<Color>("Color")
      .Factory(
          [](float r, float g, float b, float a) {
            return Color{r, g, b, a};
          },
          Defaults(0.0f, 0.0f, 0.0f, 1.0f))
      .Field("r", &Color::r)
      .Field("g", &Color::g)
      .Field("b", &Color::b)
      .Field("a", &Color::a)
      .StaticProperty("white", &Color::white)
      .StaticProperty("black", &Color::black)
      .StaticProperty("clear", &Color::clear)
      .Meta("__tostring", [](const Color& c) {
        // Channels are printed as the stored floats, not scaled to 255: Color(1, 0.5, 0) gives
        // "RGBA(1, 0.5, 0, 1)".
        return "RGBA(" + Text(c.r) + ", " + Text(c.g) + ", " + Text(c.b) + ", " + Text(c.a) + ")";
      });

  // The last two arguments are a size, not a second corner: Rect(10, 20, 30, 40) spans x from 10
  // to 40 and y from 20 to 60.
  b.Class<Rect>("Rect")
      .Factory(
          [](float x, float y, float w, float h) {
            return Rect{x, y, w, h};
          },
          Defaults(0.0f, 0.0f, 0.0f, 0.0f))
      .Field("x", &Rect::x)
      .Field("y", &Rect::y)
      .Field("width", &Rect::width)
      .Field("height", &Rect::height)
      .Method("Contains", &Rect::Contains);

  // ---- objects ----
  b.Class<Object>("Object")
      .Property(
          "name", [](const Object& o) { return o.name(); },
          [](Object& o, const std::string& n) { o.set_name(n); })
      .Method("GetInstanceID", &Object::GetInstanceID)
      // The null test: true for a destroyed object, also through a held handle.
      .Method("IsNull", [](const Object* o) { return o == nullptr; })
      .StaticMethod("IsNull", [](const Object* o) { return o == nullptr; })
      .StaticMethod(
          "Destroy",
          [](Object* o, float delay) {
            // A handle to an object already destroyed arrives as null, so destroying it again does
            // nothing. The delay is 0 when the script leaves it out.
            if (o) engine::Destroy(o, delay);
          },
          Defaults(0.0f))
      .StaticMethod("DestroyImmediate",
                    [](Object* o) {
                      // Has the same null guard as Destroy but takes no delay.
                      if (o) engine::DestroyImmediate(o);
                    })
      .StaticMethod("KeepAcrossLoads", [](SceneObject* o) {
        // The parameter is a SceneObject and not just an Object, so a script that holds a
        // component has to pass its sceneObject.
        if (o) engine::KeepAcrossLoads(o);
      });

  // GetComponent searches the owning object, so it can return the very component it was called on.
  // The tag is read-only here and is set through the SceneObject.
  b.Class<Component, Object>("Component")
      .Property("sceneObject", &Component::sceneObject)
      .Property("transform", &Component::transform)
      .Property("tag", &Component::tag)
      .Property("enabled", &Component::enabled, &Component::set_enabled)
      .Property("isActiveAndEnabled", &Component::isActiveAndEnabled)
      .Method("GetComponent",
              [](const Component& c, ClassRef type) { return FirstOf(c.sceneObject(), type); })
      .Method("CompareTag", [](const Component& c, const std::string& tag) { return c.tag() == tag; })
      .Method("StopRoutine", &Component::StopRoutine)
      .Method("StopAllRoutines", &Component::StopAllRoutines);

  // Assigning parent passes true as the second argument of SetParent, which is also its default,
  // so setting the property and calling SetParent(p) do the same. Properties given only a getter,
  // such as root and lossyScale, cannot be assigned.
  b.Class<Transform, Component>("Transform")
      .Property("parent", &Transform::parent, [](Transform& t, Transform* p) { t.SetParent(p, true); })
      .Method("SetParent", &Transform::SetParent, Defaults(true))
      .Property("childCount", &Transform::childCount)
      .Method("GetChild", &Transform::GetChild)
      .Method("GetSiblingIndex", &Transform::GetSiblingIndex)
      .Method("SetSiblingIndex", &Transform::SetSiblingIndex)
      .Method("SetAsFirstSibling", &Transform::SetAsFirstSibling)
      .Method("SetAsLastSibling", &Transform::SetAsLastSibling)
      .Method("Find", &Transform::Find)
      .Property("root", &Transform::root)
      .Method("IsChildOf", &Transform::IsChildOf)
      .Property("localPosition", &Transform::localPosition, &Transform::set_localPosition)
      .Property("localRotation", &Transform::localRotation, &Transform::set_localRotation)
      .Property("localScale", &Transform::localScale, &Transform::set_localScale)
      .Property("localEulerAngles", &Transform::localEulerAngles, &Transform::set_localEulerAngles)
      .Property("position", &Transform::position, &Transform::set_position)
      .Property("rotation", &Transform::rotation, &Transform::set_rotation)
      .Property("eulerAngles", &Transform::eulerAngles, &Transform::set_eulerAngles)
      .Property("lossyScale", &Transform::lossyScale)
      .Method("TransformPoint", &Transform::TransformPoint)
      .Method("InverseTransformPoint", &Transform::InverseTransformPoint)
      .Method("TransformDirection", &Transform::TransformDirection)
      .Method("InverseTransformDirection", &Transform::InverseTransformDirection)
      .Method("Translate", &Transform::Translate);

  // The projection settings and depth can be written, while the pixel sizes only have getters. No
  // factory is bound, so scripts get a camera through main, a component lookup or AddComponent.
  b.Class<engine::Camera, Component>("Camera")
      .StaticProperty("main", &engine::Camera::main)
      .Property("orthographic", &engine::Camera::orthographic, &engine::Camera::set_orthographic)
      .Property("orthographicSize", &engine::Camera::orthographicSize, &engine::Camera::set_orthographicSize)
      .Property("depth", &engine::Camera::depth, &engine::Camera::set_depth)
      .Property("pixelWidth", &engine::Camera::pixelWidth)
      .Property("pixelHeight", &engine::Camera::pixelHeight)
      .Method("WorldToScreenPoint", &engine::Camera::WorldToScreenPoint)
      .Method("ScreenToWorldPoint", &engine::Camera::ScreenToWorldPoint);

  // With no arguments the factory creates an object called "New Object" without a parent.
  // activeSelf has no setter, so scripts switch an object on or off with SetActive. The lookups
  // through children and parents leave out inactive objects unless the last argument is true.
  b.Class<SceneObject, Object>("SceneObject")
      .Factory([](const std::string& name, Transform* parent) { return SceneObject::Create(name, parent); },
               Defaults(std::string("New Object"), nullptr))
      .Property("transform", &SceneObject::transform)
      .Property("tag", &SceneObject::tag, [](SceneObject& o, const std::string& t) { o.set_tag(t); })
      .Method("CompareTag", &SceneObject::CompareTag)
      .Property("layer", &SceneObject::layer, &SceneObject::set_layer)
      .Property("activeSelf", &SceneObject::activeSelf)
      .Property("activeInHierarchy", &SceneObject::activeInHierarchy)
      .Method("SetActive", &SceneObject::SetActive)
      .Method("GetComponent", [](const SceneObject& o, ClassRef type) { return FirstOf(&o, type); })
      .Method("GetComponents",
              [](const SceneObject& o, ClassRef type) {
                std::vector<Component*> out;
                // With no match, out stays empty and the script gets an empty list, where
                // GetComponent would give null.
                AllOf(&o, type, out);
                return out;
              })
      .Method("GetComponentInChildren", &InChildren, Defaults(false))
      .Method("GetComponentsInChildren", &AllInChildren, Defaults(false))
      .Method("GetComponentInParent", &InParent, Defaults(false))
      .Method("AddComponent",
              [](SceneObject& o, ClassRef type) {
                // Classes with only static members have no C++ type.
                const engine::ComponentType* t =
                    type && type.info->type
                        ? engine::ComponentRegistry::Get().Find(std::type_index(*type.info->type))
                        : nullptr;
                // A nil class makes type false, so type.info is not touched and the error reads
                // "AddComponent: nil is not a component type". A bound class that is no component
                // gives a null t and is reported by its own name.
                return Add(&o, t, type ? type.info->name : std::string("nil"));
              })
      .Method("AddComponent",
              [](SceneObject& o, const std::string& name) {
                // The same string serves as the lookup key and as the name in the error, so a
                // misspelt name shows up in the message as the script wrote it.
                return Add(&o, engine::ComponentRegistry::Get().Find(name), name);
              })
      .StaticMethod("Find", &SceneObject::Find)
      .StaticMethod("FindWithTag", &SceneObject::FindWithTag);

  // ---- waits ----
  b.Class<engine::NextFrame>("NextFrame").Constructor<>();
  // Carries no data, as with NextFrame, so the type alone tells the two waits apart.
  b.Class<engine::EndOfFrame>("EndOfFrame").Constructor<>();
  // The factory has no default, so the script must give the time. The seconds field stays writable
  // after creation.
  b.Class<engine::WaitSeconds>("WaitSeconds")
      .Factory([](float s) { return engine::WaitSeconds{s}; })
      .Field("seconds", &engine::WaitSeconds::seconds);
  // Holds the same single number as WaitSeconds and is a separate class because only the type
  // distinguishes the two waits.
  b.Class<engine::WaitRealSeconds>("WaitRealSeconds")
      .Factory([](float s) { return engine::WaitRealSeconds{s}; })
      .Field("seconds", &engine::WaitRealSeconds::seconds);
  // No constructor or factory is bound, so scripts cannot create a plain WaitObject; it serves as
  // the base of AsyncOperation. Each read of the property calls keepWaiting on a non-const object,
  // so do not assume that reading it has no effect.
  b.Class<engine::WaitObject>("WaitObject").Property("keepWaiting", [](engine::WaitObject& w) {
    return w.keepWaiting();
  });
  // Through its base it also has keepWaiting, so a script can use it as a wait. Completion and
  // progress are read-only, and allowSceneActivation is the one property that scripts can set.
  b.Class<engine::AsyncOperation, engine::WaitObject>("AsyncOperation")
      .Property("isDone", &engine::AsyncOperation::isDone)
      .Property("progress", &engine::AsyncOperation::progress)
      .Property("allowSceneActivation", &engine::AsyncOperation::allowSceneActivation,
                &engine::AsyncOperation::set_allowSceneActivation)
      .Method("OnCompleted", &engine::AsyncOperation::OnCompleted);
  // Content bundles, as the resource loader hands them out.
  b.Class<engine::Bundle, Object>("AssetBundle")
      .Property("isManifest", &engine::Bundle::isManifest)
      .Method("Contains", &engine::Bundle::Contains)
      .Method("GetAllAssetNames", &engine::Bundle::GetAllAssetNames)
      .Method("LoadAsset",
              [](engine::Bundle& bundle, const std::string& path) { return bundle.LoadAsset(path); })
      .Method("Unload", &engine::Bundle::Unload);
  // Routines started by bound members, as weak handles: a finished routine reads as done.
  b.Class<engine::RoutineRef>("Routine")
      .Property("isRunning", &engine::RoutineRef::running)
      .Property("isDone", &engine::RoutineRef::done)
      .Property("owner", &engine::RoutineRef::owner)
      .Method("Stop", &engine::RoutineRef::Stop);
});

}  // namespace
}  // namespace luabind
