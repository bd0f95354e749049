#pragma once
// Templates: object trees stored as JSON (format in engine/README.md), loaded into a dormant
// prototype and instantiated as deep copies.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/base/operation.h"
#include "engine/base/scene_object.h"

namespace engine {

struct AssetType;

// Finds the asset that a template's asset reference names ({"asset": path, "type": name}); none
// when there is none. The default looks in the loaded bundles, in load order, then in the built-in
// resources; res/ installs the resource loader's. Kept per runtime; an empty resolver restores the
// default.
using AssetResolver = std::function<Object*(std::string_view path, const AssetType& type)>;
void SetAssetResolver(AssetResolver resolver);
Object* ResolveAsset(std::string_view path, const AssetType& type);
// The default: the first loaded bundle holding the path, else the built-in resource of that name.
Object* FindAssetInBundlesOrResources(std::string_view path, const AssetType& type);

// A loaded template asset. Its objects live outside every scene, inactive under a hidden holder:
// no hook of theirs runs, and queries and scene loads never see them. Read the prototype like any
// object (components, fields, children); copy it with Instantiate. Destroying the asset destroys
// the prototype.
class Template : public Object {
 public:
  // Loads template JSON. None (logged) when the text is not JSON or not an object; problems inside
  // (unknown keys, types or fields, bad values, unresolved references) are logged and skipped.
  static std::shared_ptr<Template> Parse(std::string_view json, std::string name);
  // Loads a template file; the template is named after the file without its extension.
  static std::shared_ptr<Template> Load(const std::filesystem::path& file);
  ~Template() override;

  // The prototype's root object (named by the JSON, or after the template); none once the runtime
  // that loaded it is gone.
  SceneObject* root() const { return root_.get(); }

 private:
  explicit Template(std::string name);
  Ref<SceneObject> holder_;
  Ref<SceneObject> root_;
};

// A deep copy of original (a template's root or any object) and its subtree: objects with name,
// tag, layer, active flag and local placement; components of registered types with their stored
// fields and enabled switch. References that point inside the copied tree point at the copies;
// others stay. Components of unregistered types are not copied (logged). The copy's root is named
// "<name>(Clone)" and goes under parent when given (its local placement as the original's, or its
// world placement kept with worldPositionStays), else to the top of the active scene. Creation and
// enable hooks run once the whole copy is built, as its activation reaches them. None (logged)
// when original is none or being destroyed.
SceneObject* Instantiate(SceneObject* original, Transform* parent = nullptr, bool worldPositionStays = false);
SceneObject* Instantiate(const Template& source, Transform* parent = nullptr,
                         bool worldPositionStays = false);

class InstantiateOperation : public AsyncOperation {
 public:
  // The copy once done; none when the instantiate failed.
  SceneObject* result() const { return result_.get(); }

 private:
  friend std::shared_ptr<InstantiateOperation> InstantiateAsync(SceneObject*, Transform*, bool);
  Ref<SceneObject> result_;
};

// Instantiate at the structural-change point of the first frame that starts after this call, then
// completes. The result is none (logged) when the original, or the parent given, is gone by then.
std::shared_ptr<InstantiateOperation> InstantiateAsync(SceneObject* original, Transform* parent = nullptr,
                                                       bool worldPositionStays = false);

namespace detail {
// Instantiate with the copy's root named rootName (scene contents keep their template's names).
SceneObject* Clone(SceneObject* original, Transform* parent, bool worldPositionStays, std::string rootName);
}  // namespace detail

}  // namespace engine
