/*
 * Turns JSON into dormant object trees and copies object trees into the active scene or under a
 * parent. Both jobs run in two passes: first all objects and components are made, then their
 * fields are filled in, so a reference may point to something later in the tree. Parsing finds
 * targets through a table of ids, copying through a map from originals to copies. Asset references
 * go to a replaceable resolver or, without one, to the loaded bundles and then Resources. Faults
 * in the content are logged and reading goes on with the rest.
 */
#include "engine/scene/template.h"

#include <cxxabi.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "engine/base/console.h"
#include "engine/base/limits.h"
#include "engine/base/runtime.h"
#include "engine/content/bundle.h"
#include "engine/content/resources.h"
#include "engine/scene/registry.h"

namespace engine {

namespace {

std::string TypeName(const Component* c) {
  int status = 0;
  // The demangler allocates its result with malloc, hence the free below, which also accepts null.
  // When demangling fails, the raw type name is used.
  char* out = abi::__cxa_demangle(typeid(*c).name(), nullptr, nullptr, &status);
  std::string s = status == 0 && out ? out : typeid(*c).name();
  std::free(out);
  return s;
}

// Gives the resolver a type of its own, by which the runtime's service look-up finds it.
struct AssetResolverService {
  AssetResolver resolver;
};

// Ids name objects and components inside one template: strings or integers.
bool IdOf(const Json& j, std::string& out) {
  // Integers are kept as decimal text, so 7 and "7" are the same id. Fractions, booleans and the
  // empty string are refused.
  if (j.is_string())
    out = j.get<std::string>();
  else if (j.is_number_integer())
    out = std::to_string(j.get<int64_t>());
  else
    return false;
  return !out.empty();
}

// Appends each key not in the known list, quoted and separated by commas: unknown keys a and b
// give 'a', 'b'. An empty result means every key was known.
void CheckKeys(const Json& node, std::initializer_list<std::string_view> known, std::string& unknown) {
  for (auto it = node.begin(); it != node.end(); ++it) {
    bool found = false;
    for (std::string_view k : known) found = found || it.key() == k;
    if (!found) unknown += (unknown.empty() ? "'" : ", '") + it.key() + "'";
  }
}

// Loads one template: objects and components first, then their fields, so that references may
// point anywhere in the tree.
class TemplateReader final : public FieldReader {
 public:
  explicit TemplateReader(const std::string& name) : name_(name) {}

  // Makes one object and, by recursion, its subtree. Null comes back only when the node is not a
  // JSON object; other faults are logged and the object is kept.
  SceneObject* Build(const Json& node, Transform* parent, std::string name) {
    // Cleared so that a fault in this node is not reported under the object built before it.
    context_.clear();
    if (!node.is_object()) {
      Error("an object must be a JSON object");
      return nullptr;
    }
    // Read before the object exists because Create takes the name. A name of the wrong type is
    // logged and the caller's default stays.
    Try("name", [&] {
      if (auto it = node.find("name"); it != node.end()) name = it->get<std::string>();
    });
    SceneObject* o = SceneObject::Create(name, parent);
    context_ = "object '" + o->name() + "'";
    std::string unknown;
    CheckKeys(node, {"name", "id", "tag", "layer", "active", "transform", "components", "children"}, unknown);
    if (!unknown.empty()) Error("unknown keys " + unknown);
    Try("tag", [&] {
      if (auto it = node.find("tag"); it != node.end()) o->set_tag(it->get<std::string>());
    });
    Try("layer", [&] {
      if (auto it = node.find("layer"); it != node.end()) o->set_layer(ReadInteger<int>(*it));
    });
    Try("active", [&] {
      if (auto it = node.find("active"); it != node.end()) o->SetActive(it->get<bool>());
    });
    if (auto it = node.find("id"); it != node.end()) AddId(*it, o);
    if (auto it = node.find("transform"); it != node.end()) ReadTransform(*it, o->transform());
    if (auto it = node.find("components"); it != node.end()) {
      if (!it->is_array())
        Error("\"components\" must be an array");
      else
        for (const Json& c : *it) AddComponentNode(c, o);
    }
    if (auto it = node.find("children"); it != node.end()) {
      if (!it->is_array()) {
        Error("\"children\" must be an array");
      } else {
        // Children come last because each nested Build overwrites context_, and later messages
        // about this object would name a child. A child that fails is skipped and its siblings are
        // still built.
        for (const Json& child : *it) Build(child, o->transform(), "New Object");
      }
    }
    return o;
  }

  // Second pass, to be run once Build has returned for the root: only then does ids_ hold every id
  // in the tree. The parsed document must still be alive, as the pending entries point into it.
  void ReadFields() {
    for (const Pending& p : pending_) {
      const std::string prefix = "object '" + p.component->sceneObject()->name() + "', " + p.type->name();
      context_ = prefix;
      if (!p.fields->is_object()) {
        Error("\"fields\" must be an object");
        continue;
      }
      // Counts the JSON keys that belong to registered fields, which decides below whether a
      // search for unknown keys is needed.
      size_t matched = 0;
      p.type->ForEachField([&](const FieldInfo& f) {
        auto it = p.fields->find(f.name());
        if (it == p.fields->end()) return;
        ++matched;
        context_ = prefix + "." + f.name();
        try {
          // A failure costs this field only. A Reported exception is dropped without another
          // message, while other standard exceptions are logged under the field's name.
          f.Read(*p.component, *it, *this);
        } catch (const Reported&) {
        } catch (const std::exception& e) {
          Error(e.what());
        }
      });
      context_ = prefix;
      // Equal counts prove that every key matched. With three keys and two matches, the loop runs
      // and names the third.
      if (matched != p.fields->size())
        for (auto it = p.fields->begin(); it != p.fields->end(); ++it)
          if (!p.type->FindField(it.key())) Error("no field '" + it.key() + "'");
    }
  }

  void Error(std::string_view message) override {
    // Joins the object or field in context_ with the position inside it, as in "object 'Door',
    // Hinge.limits" followed by path_.
    std::string where = context_ + path_;
    Console::Error("Template '" + name_ + "': " + (where.empty() ? "" : where + ": ") + std::string(message));
  }

 protected:
  void Enter(std::string_view part) override {
    // Remembers the length before the part is added, so Leave can cut back to it: entering ".min"
    // at length 2 stores 2, and leaving resizes to 2. Each Leave needs an earlier Enter, since
    // back() on an empty vector is undefined.
    parts_.push_back(path_.size());
    path_ += part;
  }
  void Leave() override {
    path_.resize(parts_.back());
    parts_.pop_back();
  }

  // Finds what a reference field points at; `accepts` tests whether an object fits the field's
  // type. Null is returned silently for a JSON null and with a logged error for a reference that
  // cannot be resolved.
  Object* ResolveObject(const Json& j, bool (*accepts)(const Object*)) override {
    if (j.is_null()) return nullptr;
    if (j.is_object() && j.contains("asset")) return ResolveAssetReference(j, accepts);
    std::string id;
    auto ref = j.is_object() ? j.find("ref") : j.end();
    if (!j.is_object() || ref == j.end() || !IdOf(*ref, id)) {
      Error("a reference is null or {\"ref\": id} with an optional \"type\"");
      return nullptr;
    }
    // The table holds ids of this template only, so a reference cannot reach objects outside it.
    auto found = ids_.find(id);
    if (found == ids_.end()) {
      Error("reference '" + id + "' names nothing in the template");
      return nullptr;
    }
    Object* target = found->second;
    // An id may name a component instead of an object; the cast is then null.
    auto* object = dynamic_cast<SceneObject*>(target);
    if (auto type = j.find("type"); type != j.end()) {
      const ComponentType* t =
          type->is_string() ? ComponentRegistry::Get().Find(type->get<std::string>()) : nullptr;
      if (!t) {
        Error("reference '" + id + "': " + DescribeJson(*type) + " is not a registered component type");
        return nullptr;
      }
      if (!object) {
        Error("reference '" + id + "': \"type\" applies to object ids only");
        return nullptr;
      }
      // Both tests must pass: the component is of the named type and the field can hold it.
      if (Component* c = FirstComponent(object, t, accepts)) return c;
      Error("reference '" + id + "': '" + object->name() + "' has no fitting " + t->name() + " component");
      return nullptr;
    }
    // The named target itself is preferred, so an object field gets the object. If it does not
    // fit, a component field given an object's id gets that object's first fitting component.
    if (accepts(target)) return target;
    if (object)
      if (Component* c = FirstComponent(object, nullptr, accepts)) return c;
    Error("reference '" + id + "' does not point at an object of the field's type");
    return nullptr;
  }

 private:
  // {"asset": path, "type": name}; none, reported, when nothing of a fitting type is there.
  Object* ResolveAssetReference(const Json& j, bool (*accepts)(const Object*)) {
    std::string unknown;
    CheckKeys(j, {"asset", "type"}, unknown);
    // Unknown keys are reported, but the reference is still resolved from the keys that are known.
    if (!unknown.empty()) Error("an asset reference has unknown keys " + unknown);
    const Json& path = j["asset"];
    if (!path.is_string() || path.get_ref<const std::string&>().empty()) {
      Error("an asset reference is {\"asset\": path, \"type\": name}");
      return nullptr;
    }
    // Without a "type" key, an asset of any type may be found, and the field's own test below
    // decides.
    const AssetType* type = &AssetType::Any();
    if (auto it = j.find("type"); it != j.end()) {
      type = it->is_string() ? AssetType::ByName(it->get<std::string>()) : nullptr;
      if (!type) {
        Error("asset '" + path.get<std::string>() + "': " + DescribeJson(*it) + " is not an asset type");
        return nullptr;
      }
    }
    Object* asset = ResolveAsset(path.get<std::string>(), *type);
    if (!asset) {
      Error("asset '" + path.get<std::string>() + "' of type " + type->name + " is not there");
      return nullptr;
    }
    // The type named in the JSON and the type of the field are independent, so an asset found
    // under the first may still not fit the second.
    if (!accepts(asset)) {
      Error("asset '" + path.get<std::string>() + "' does not fit the field's type");
      return nullptr;
    }
    return asset;
  }

  // A component whose fields wait for the second pass. `fields` points into the parsed document
  // and does not own it.
  struct Pending {
    Component* component;
    const ComponentType* type;
    const Json* fields;
  };

  // Runs one property's read and turns a standard exception into a logged error, so a bad value
  // costs that property and not the rest of the node.
  template <class F>
  void Try(std::string_view what, F&& f) {
    try {
      f();
    } catch (const std::exception& e) {
      Error(std::string(what) + ": " + e.what());
    }
  }

  // Component order decides when several fit. A null type leaves the choice to `accepts` alone.
  static Component* FirstComponent(SceneObject* o, const ComponentType* type,
                                   bool (*accepts)(const Object*)) {
    for (size_t i = 0; i < o->componentCount(); ++i) {
      Component* c = o->componentAt(i);
      if ((!type || type->IsInstance(c)) && accepts(c)) return c;
    }
    return nullptr;
  }

  void AddId(const Json& j, Object* o) {
    std::string id;
    if (!IdOf(j, id))
      Error("an id is a non-empty string or an integer");
    else if (!ids_.emplace(id, o).second)
      Error("id '" + id + "' is used twice");
  }

  void ReadTransform(const Json& j, Transform* t) {
    if (!j.is_object()) {
      Error("\"transform\" must be an object");
      return;
    }
    std::string unknown;
    CheckKeys(j, {"position", "rotation", "euler", "scale"}, unknown);
    if (!unknown.empty()) Error("unknown transform keys " + unknown);
    if (j.contains("rotation") && j.contains("euler"))
      Error("transform: give \"rotation\" or \"euler\", not both");
    // Each part has its own Try, so a malformed position does not cost the scale. If rotation and
    // euler are both given, both are applied and euler, coming later, wins.
    Try("transform position", [&] {
      if (auto it = j.find("position"); it != j.end()) t->set_localPosition(it->get<Vector3>());
    });
    Try("transform rotation", [&] {
      if (auto it = j.find("rotation"); it != j.end()) t->set_localRotation(it->get<Quaternion>());
    });
    Try("transform euler", [&] {
      if (auto it = j.find("euler"); it != j.end()) t->set_localEulerAngles(it->get<Vector3>());
    });
    Try("transform scale", [&] {
      if (auto it = j.find("scale"); it != j.end()) t->set_localScale(it->get<Vector3>());
    });
  }

  void AddComponentNode(const Json& node, SceneObject* o) {
    if (!node.is_object()) {
      Error("a component must be a JSON object");
      return;
    }
    auto typeIt = node.find("type");
    if (typeIt == node.end() || !typeIt->is_string()) {
      Error("a component needs a \"type\" name");
      return;
    }
    const std::string typeName = typeIt->get<std::string>();
    const ComponentType* type = ComponentRegistry::Get().Find(typeName);
    if (!type) {
      Error("'" + typeName + "' is not a registered component type");
      return;
    }
    // A registered type may still have no factory. The hint for Transform exists because every
    // object already has one, set through its own key.
    if (!type->canCreate()) {
      Error("'" + typeName + "' cannot be added" +
            (typeName == "Transform" ? std::string(" (use \"transform\")") : std::string()));
      return;
    }
    std::string unknown;
    CheckKeys(node, {"type", "id", "enabled", "fields"}, unknown);
    if (!unknown.empty()) Error(typeName + ": unknown keys " + unknown);
    // Attach may refuse the component; then its id and fields are dropped too, and references to
    // that id fail in the second pass.
    Component* c = o->Attach(type->Create(), type->hooks());
    if (!c) {
      Error("a second " + typeName + " is refused");
      return;
    }
    Try(typeName + " enabled", [&] {
      if (auto it = node.find("enabled"); it != node.end()) c->set_enabled(it->get<bool>());
    });
    if (auto it = node.find("id"); it != node.end()) AddId(*it, c);
    // Queued, not read: a field may refer to an id that a later object will define.
    if (auto it = node.find("fields"); it != node.end()) pending_.push_back({c, type, &*it});
  }

  // A reference, so the string given to the constructor must outlive the reader.
  const std::string& name_;
  std::string context_;
  std::string path_;           // the record fields and list elements being read
  std::vector<size_t> parts_;  // where each entered part starts in path_
  std::unordered_map<std::string, Object*> ids_;
  std::vector<Pending> pending_;
};

// Working data shared by the whole recursion of one Clone call: which copy stands for which
// original, and which components still need their fields.
struct CloneState {
  struct Copy {
    const ComponentType* type;
    const Component* from;
    Component* to;
  };
  CloneMap map;
  std::vector<Copy> copies;
  std::vector<std::pair<const std::type_info*, const ComponentType*>> types;  // look-ups of this copy

  const ComponentType* TypeOf(const Component* c) {
    const std::type_info* info = &typeid(*c);
    // A short linear search saves registry look-ups for repeated types. Pointers are compared, so
    // a type with two type_info objects merely costs a second look-up. Null results are remembered
    // as well.
    for (const auto& [i, t] : types)
      if (i == info) return t;
    const ComponentType* t = ComponentRegistry::Get().TypeOf(c);
    types.emplace_back(info, t);
    return t;
  }
};

// Copies the tag, layer, components and subtree of `from` into `to`. `to` is inactive in the
// hierarchy, so no hook runs.
void CopyInto(const SceneObject* from, SceneObject* to, CloneState& s) {
  // Name, active flag and placement are left to the caller: Clone sets them for the root, the loop
  // below for each child.
  to->set_tag(from->tag());
  to->set_layer(from->layer());
  s.map.Add(from, to);
  s.map.Add(from->transform(), to->transform());
  // Starts at 1 because slot 0 holds the transform, which the new object already has and which was
  // mapped above.
  for (size_t i = 1; i < from->componentCount(); ++i) {
    Component* c = from->componentAt(i);
    if (!c->alive()) continue;
    const ComponentType* type = s.TypeOf(c);
    // The component is left out and the rest of the object is still copied.
    if (!type || !type->canCreate()) {
      Console::Error("Instantiate: a " + TypeName(c) + " on '" + from->name() +
                         "' is not copied: its type is not registered with a factory",
                     from);
      continue;
    }
    Component* copy = to->Attach(type->Create(), type->hooks());
    if (!copy) continue;
    copy->set_enabled(c->enabled());
    s.map.Add(c, copy);
    // Fields wait until the whole tree is mapped; copied now, a reference to a later child would
    // have no counterpart yet.
    s.copies.push_back({type, c, copy});
  }
  const auto& children = from->transform()->children();
  for (size_t i = 0; i < children.size(); ++i) {
    const SceneObject* child = children[i]->sceneObject();
    // Children already being destroyed are left out, with their subtrees.
    if (child->dying()) continue;
    SceneObject* copy = SceneObject::Create(child->name(), to->transform());
    copy->SetActive(child->activeSelf());
    Transform* t = copy->transform();
    t->set_localPosition(child->transform()->localPosition());
    t->set_localRotation(child->transform()->localRotation());
    t->set_localScale(child->transform()->localScale());
    CopyInto(child, copy, s);
  }
}

}  // namespace

// ---- asset references ----

void SetAssetResolver(AssetResolver resolver) {
  Runtime::Get().Service<AssetResolverService>().resolver = std::move(resolver);
}

Object* ResolveAsset(std::string_view path, const AssetType& type) {
  // A resolver that is set has the final say: if it returns null, the bundles and Resources are
  // not searched.
  if (const auto& r = Runtime::Get().Service<AssetResolverService>().resolver) return r(path, type);
  return FindAssetInBundlesOrResources(path, type);
}

Object* FindAssetInBundlesOrResources(std::string_view path, const AssetType& type) {
  // The first bundle that yields an asset wins, so for equal paths bundle order matters and
  // Resources comes last.
  for (Bundle* b : Bundle::GetAllLoadedAssetBundles())
    if (Object* o = b->LoadAsset(path, type)) return o;
  return Resources::Load(path, type);
}

// ---- Template ----

Template::Template(std::string name) : Object(Kind::Asset) { set_name(std::move(name)); }

Template::~Template() {
  // The template owns its tree through the holder, so the objects under it go when the template
  // does. The holder may be gone already, in which case nothing is left to destroy.
  if (SceneObject* holder = holder_.get()) DestroyImmediate(holder);
}

// Null is returned only for text that does not parse or a root that is not an object. Faults
// further inside are logged, and the template is returned without the parts concerned.
std::shared_ptr<Template> Template::Parse(std::string_view json, std::string name) {
  std::string error;
  // The depth limit also bounds the recursion of Build, which follows the nesting of the document.
  Json doc = ParseJsonWithin(json, DataLimits::maxJsonDepth(), &error);
  if (doc.is_discarded()) {
    Console::Error("Template '" + name + "': " + error);
    return nullptr;
  }
  if (!doc.is_object()) {
    Console::Error("Template '" + name + "': the root must be a JSON object");
    return nullptr;
  }
  std::shared_ptr<Template> t(new Template(name));
  SceneObject* holder = Runtime::Get().CreateDormantRoot(name);
  // Stored before reading starts, so that if reading throws, the template's destructor removes the
  // half-built tree.
  t->holder_ = holder;
  TemplateReader reader(t->name());
  t->root_ = reader.Build(doc, holder->transform(), name);
  // Must follow Build and run while `doc` is alive.
  reader.ReadFields();
  return t;
}

std::shared_ptr<Template> Template::Load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    Console::Error("Template file '" + file.string() + "' cannot be read");
    return nullptr;
  }
  std::ostringstream text;
  text << in.rdbuf();
  // The template takes the file name without its extension: props/door.json becomes "door".
  return Parse(text.str(), file.stem().string());
}

// ---- instantiate ----

SceneObject* detail::Clone(SceneObject* original, Transform* parent, bool worldPositionStays,
                           std::string rootName) {
  if (!original || original->dying()) {
    Console::Error("Instantiate: the original is none or destroyed");
    return nullptr;
  }
  if (parent && parent->sceneObject()->dying()) {
    Console::Error("Instantiate: the parent '" + parent->sceneObject()->name() + "' is being destroyed");
    return nullptr;
  }
  // Built inactive at the top of the active scene, then moved under the parent, so that hooks and
  // change notices see the finished copy.
  SceneObject* root = SceneObject::Create(std::move(rootName));
  // Switched off before any component is attached, which is what keeps hooks from running during
  // CopyInto.
  root->SetActive(false);
  CloneState s;
  CopyInto(original, root, s);
  // Runs after CopyInto has filled the map, so references between copied objects can be redirected
  // to the copies.
  for (const auto& c : s.copies)
    c.type->ForEachField([&](const FieldInfo& f) { f.Copy(*c.to, *c.from, s.map); });
  const Transform* from = original->transform();
  Transform* to = root->transform();
  // The root has no parent yet, so its local values are its world values. Take an unrotated,
  // unscaled original at local x 2 under a parent at 10. Without a parent, the copy gets 12. Under
  // a new parent at 5, it gets local 2 (world 7) when worldPositionStays is false, and keeps world
  // 12 (local 7) when it is true.
  const bool world = !parent || worldPositionStays;
  to->set_localPosition(world ? from->position() : from->localPosition());
  to->set_localRotation(world ? from->rotation() : from->localRotation());
  to->set_localScale(world ? from->lossyScale() : from->localScale());
  if (parent) to->SetParent(parent, worldPositionStays);
  // Activated last, with fields and parent in place. The original's own flag is read, so a
  // template root under its dormant holder can still give an active copy.
  if (original->activeSelf()) root->SetActive(true);
  return root;
}

SceneObject* Instantiate(SceneObject* original, Transform* parent, bool worldPositionStays) {
  // Checked here as well as in Clone because the name is read below. A copy of "Door" is called
  // "Door(Clone)".
  if (!original) {
    Console::Error("Instantiate: the original is none or destroyed");
    return nullptr;
  }
  return detail::Clone(original, parent, worldPositionStays, original->name() + "(Clone)");
}

SceneObject* Instantiate(const Template& source, Transform* parent, bool worldPositionStays) {
  return Instantiate(source.root(), parent, worldPositionStays);
}

std::shared_ptr<InstantiateOperation> InstantiateAsync(SceneObject* original, Transform* parent,
                                                       bool worldPositionStays) {
  auto op = std::make_shared<InstantiateOperation>();
  // Original and parent are held through Ref and tested again when the callback runs. hasParent
  // tells a parent that has since gone from none requested; without it, the copy would land at the
  // top of the scene.
  Runtime::Get().AtNextFrameEnd([op, from = Ref<SceneObject>(original), under = Ref<Transform>(parent),
                                 hasParent = parent != nullptr, worldPositionStays] {
    if (hasParent && !under)
      Console::Error("InstantiateAsync: the parent is gone");
    else if (!from)
      Console::Error("InstantiateAsync: the original is gone");
    else
      op->result_ = Instantiate(from.get(), under.get(), worldPositionStays);
    // Completes on failure too, so waiting code is released; result_ is then not assigned.
    op->Complete();
  });
  return op;
}

}  // namespace engine
