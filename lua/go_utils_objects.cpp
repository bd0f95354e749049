// The facade's operations on objects, the hierarchy, transforms and visual switches.
#include <unordered_map>

#include "anim/palette.h"
#include "anim/ui_effect.h"
#include "core/vq_debug.h"
#include "engine/base/utf.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/graphic.h"
#include "engine/canvas/image.h"
#include "engine/canvas/layout.h"
#include "engine/canvas/rect.h"
#include "engine/canvas/renderer.h"
#include "engine/canvas/selectable.h"
#include "engine/canvas/widgets.h"
#include "engine/platform/camera.h"
#include "engine/scene/layers.h"
#include "engine/scene/registry.h"
#include "engine/scene/template.h"
#include "lua/go_utils.h"
#include "luabind/registry.h"
#include "res/game_res_loader.h"
#include "ui/sorting_layer.h"

namespace {

// Guards the operations below: a null object or one already being destroyed is refused before its
// transform or components are touched.
bool Usable(const engine::SceneObject* object) { return object && !object->dying(); }

// -1 keeps the current value.
float Keep(float v, float current) { return v == -1 ? current : v; }

// Applies the -1 rule to each axis on its own: (-1, 5, -1) over a current (2, 3, 4) gives (2, 5,
// 4). As a consequence -1 itself cannot be set on any axis.
engine::Vector3 Keep(float x, float y, float z, engine::Vector3 current) {
  return {Keep(x, current.x), Keep(y, current.y), Keep(z, current.z)};
}

// Three-state: -1 keep, 0 false, others true.
template <class Set>
void Tri(int32_t v, Set&& set) {
  // For -1 the setter is not called at all, so keeping a value does not even rewrite it.
  if (v != -1) set(v != 0);
}

// Dereferences the object without a test, so callers must have passed it through Usable first.
template <class T>
T* Ensure(engine::SceneObject* object) {
  T* c = object->GetComponent<T>();
  return c ? c : object->AddComponent<T>();
}

// Walks the hierarchy depth first and leaves the starting object itself to the caller. An inactive
// child is skipped together with everything below it, so those objects keep their old layer.
void SetLayerBelow(engine::SceneObject* object, int layer) {
  engine::Transform* t = object->transform();
  for (size_t i = 0; i < t->childCount(); ++i) {
    engine::SceneObject* child = t->GetChild(i)->sceneObject();
    if (!child->activeInHierarchy()) continue;
    child->set_layer(layer);
    SetLayerBelow(child, layer);
  }
}

}  // namespace

// ---- objects and hierarchy ----

engine::SceneObject* GOUtils::GetChild(engine::SceneObject* parent, const std::string& childName,
                                       bool logError) {
  if (!Usable(parent) || childName.empty()) return nullptr;
  if (engine::Transform* t = parent->transform()->Find(childName)) return t->sceneObject();
  // Reached only for a usable parent and a non-empty name; bad arguments return null above without
  // a log entry.
  if (logError) VQDebug::LogError("Child Not Found " + childName, false, "VQDebug");
  return nullptr;
}

namespace {

// Returns the first match in the order the components are listed. Components that are no longer
// alive can still be in the list and are passed over.
engine::Component* FirstOf(const engine::SceneObject* o, luabind::ClassRef type) {
  if (!Usable(o) || !type) return nullptr;
  for (size_t i = 0; i < o->componentCount(); ++i)
    if (engine::Component* c = o->componentAt(i); c->alive() && type.IsInstance(c)) return c;
  return nullptr;
}

}  // namespace

engine::Component* GOUtils::GetChildComponent(engine::SceneObject* parent, const std::string& childName,
                                              luabind::ClassRef type) {
  // A missing child is logged by GetChild. Its null result needs no test here, as FirstOf refuses
  // it.
  return FirstOf(GetChild(parent, childName, true), type);
}

// Prefers an existing component and creates one only when forceAdd is set. Creation goes from the
// script class to its C++ type, then to the registry entry that knows how to build it.
engine::Component* GOUtils::GetComponent(engine::SceneObject* object, luabind::ClassRef type, bool forceAdd) {
  if (!Usable(object) || !type) return nullptr;
  if (engine::Component* c = FirstOf(object, type)) return c;
  // The type pointer is dereferenced on the next line, so a class without one has to stop here.
  if (!forceAdd || !type.info->type) return nullptr;
  const engine::ComponentType* t = engine::ComponentRegistry::Get().Find(std::type_index(*type.info->type));
  // A type that is not registered, or is registered but cannot be created, gives null even with
  // forceAdd.
  if (!t || !t->canCreate()) return nullptr;
  return object->Attach(t->Create(), t->hooks());
}

void GOUtils::RemoveComponent(engine::SceneObject* object, luabind::ClassRef type) {
  // Removes only the first match; further components of the same class stay.
  if (engine::Component* c = FirstOf(object, type)) engine::Destroy(c);
}

engine::Component* GOUtils::GetComponentWithTag(const std::string& tag, luabind::ClassRef type,
                                                bool forceAdd) {
  // A tag that matches nothing gives a null object, which GetComponent turns into a null result.
  return GetComponent(engine::SceneObject::FindWithTag(tag), type, forceAdd);
}

// The walk includes the object itself and does not stop at a match, so each higher one replaces
// the last and the one nearest the root wins.
engine::Component* GOUtils::GetTopComponentInParent(engine::SceneObject* object, luabind::ClassRef type) {
  if (!Usable(object)) return nullptr;
  engine::Component* top = nullptr;
  for (engine::Transform* t = object->transform(); t; t = t->parent())
    if (engine::Component* c = FirstOf(t->sceneObject(), type)) top = c;
  return top;
}

// Joins the names from below the nearest ancestor that has the given component down to the object.
// If Root has it, the button in Root/Panel/Button gives "Panel/Button". The object itself is not
// tested for it, and with an empty type the path goes up to the top.
std::string GOUtils::GetFullPath(engine::SceneObject* object, luabind::ClassRef type) {
  if (!Usable(object)) return "";
  std::string path = object->name();
  for (engine::Transform* t = object->transform()->parent(); t; t = t->parent()) {
    if (FirstOf(t->sceneObject(), type)) break;
    path = t->sceneObject()->name() + "/" + path;
  }
  return path;
}

// The engine:: prefix is needed in the body: a plain Destroy would find this member instead of the
// engine's function.
void GOUtils::Destroy(engine::SceneObject* object, bool isImmediately) {
  if (!Usable(object)) return;
  if (isImmediately)
    engine::DestroyImmediate(object);
  else
    engine::Destroy(object);
}

void GOUtils::DestroyAllChildren(engine::SceneObject* object) {
  if (!Usable(object)) return;
  engine::Transform* t = object->transform();
  // Runs from the last child to the first because detaching shortens the list: three children are
  // taken as 2, 1, 0. Counting upwards would skip some.
  for (size_t i = t->childCount(); i-- > 0;) {
    engine::SceneObject* child = t->GetChild(i)->sceneObject();
    // Detached before it is destroyed, so the parent has no children left when this returns,
    // whenever the destruction itself takes effect.
    child->transform()->SetParent(nullptr);
    engine::Destroy(child);
  }
}

// Switches the direct children only; the active flags further down are not changed.
void GOUtils::SetAllChildActive(engine::SceneObject* object, bool isActive) {
  if (!Usable(object)) return;
  engine::Transform* t = object->transform();
  for (size_t i = 0; i < t->childCount(); ++i) t->GetChild(i)->sceneObject()->SetActive(isActive);
}

// Shows the first activeCount children and hides the rest: with 4 children and a count of 2,
// indexes 0 and 1 are shown. A count above the number of children shows all of them and creates
// none.
void GOUtils::LayoutChildren(engine::SceneObject* object, int32_t activeCount) {
  if (!Usable(object)) return;
  engine::Transform* t = object->transform();
  // The index is cast to a signed type so that a negative count hides every child; an unsigned
  // comparison would turn it into a huge number.
  for (size_t i = 0; i < t->childCount(); ++i)
    t->GetChild(i)->sceneObject()->SetActive(static_cast<int64_t>(i) < activeCount);
}

void GOUtils::SetLayer(engine::SceneObject* object, const std::string& layerName, bool includeChildren) {
  if (!Usable(object)) return;
  const int layer = engine::Layers::NameToLayer(layerName);
  // A negative result means an unknown layer name, and the object is left as it was.
  if (layer < 0) return;
  object->set_layer(layer);
  if (includeChildren) SetLayerBelow(object, layer);
}

bool GOUtils::IsPositionInRect(engine::SceneObject* object, float x, float y, float z) {
  if (!Usable(object)) return false;
  return IsPositionInRect(object->GetComponent<engine::UIRect>(), x, y, z);
}

bool GOUtils::IsPositionInRect(engine::UIRect* rect, float x, float y, float z) {
  if (!rect || !rect->alive()) return false;
  // The point is brought into the rectangle's local space first, so the test takes its position,
  // rotation and scale into account. The local z is then dropped.
  const engine::Vector3 local = rect->transform()->InverseTransformPoint({x, y, z});
  return rect->rect().Contains({local.x, local.y});
}

namespace {

// Accepts any load result: a null asset, one that is not a template and one no longer alive all
// end in null. The shared pointer keeps the template in existence during the copying.
engine::SceneObject* CopyOf(engine::Object* asset, engine::Transform* parent, bool worldPositionStays) {
  auto* t = dynamic_cast<engine::TemplateAsset*>(asset);
  std::shared_ptr<engine::Template> source = t && t->alive() ? t->GetTemplate() : nullptr;
  if (!source) return nullptr;
  return engine::Instantiate(*source, parent, worldPositionStays);
}

}  // namespace

engine::SceneObject* GOUtils::InitializeTemplate(const std::string& path, engine::Transform* parent,
                                                 bool worldPositionStays) {
  GameResLoader* loader = GameResLoader::INSTANCE();
  // A missing loader is treated like a failed load, so the caller sees null in both cases.
  return CopyOf(loader ? loader->LoadRes(path) : nullptr, parent, worldPositionStays);
}

void GOUtils::InitializeTemplateAsync(const std::string& path, engine::Transform* parent,
                                      bool worldPositionStays,
                                      std::function<void(engine::SceneObject*)> onLoadDone) {
  GameResLoader* loader = GameResLoader::INSTANCE();
  if (!loader) {
    // The callback is run even without a loader, so a script waiting for the copy is not left
    // hanging.
    if (onLoadDone) onLoadDone(nullptr);
    return;
  }
  engine::Ref<engine::Transform> keptParent(parent);
  // Recorded separately, because an empty keptParent alone cannot tell "no parent was asked for"
  // from "the parent has gone".
  const bool hadParent = parent != nullptr;
  loader->LoadResAsync(
      path, engine::AssetType::Any(),
      [keptParent, hadParent, worldPositionStays, done = std::move(onLoadDone)](engine::Object* a) {
        // A parent destroyed while loading gives no copy rather than one at the top.
        engine::SceneObject* copy =
            hadParent && !keptParent ? nullptr : CopyOf(a, keptParent.get(), worldPositionStays);
        // Also run with null when the load failed, so the receiver has to test its argument.
        if (done) done(copy);
      });
}

// ---- texts and inputs ----

void GOUtils::SetText(engine::SceneObject* object, const std::string& text) {
  if (!Usable(object)) return;
  // Script strings are UTF-8 while the text component holds UTF-16, hence the conversion.
  if (auto* t = object->GetComponent<engine::UIText>()) t->set_text(engine::Utf8ToUtf16(text));
}

void GOUtils::SetText(engine::SceneObject* object, const std::string& text, float r, float g, float b,
                      float a) {
  if (!Usable(object)) return;
  auto* t = object->GetComponent<engine::UIText>();
  if (!t) return;
  t->set_text(engine::Utf8ToUtf16(text));
  t->set_color({r, g, b, a});
}

void GOUtils::SetInputFieldValueChangeListener(engine::SceneObject* object,
                                               std::function<void(const std::string&)> listener) {
  // An empty listener is refused here, since wrapping it would succeed and then throw when the
  // value changes.
  if (!Usable(object) || !listener) return;
  if (auto* f = object->GetComponent<engine::UIInputField>())
    f->onValueChanged().AddListener(
        [fn = std::move(listener)](std::u16string text) { fn(engine::Utf16ToUtf8(text)); });
}

void GOUtils::SetDropDownValueChangeListener(engine::SceneObject* object,
                                             std::function<void(int32_t)> listener) {
  if (!Usable(object) || !listener) return;
  // Adds to the existing listeners, as for input fields.
  if (auto* d = object->GetComponent<engine::UIDropdown>())
    d->onValueChanged().AddListener([fn = std::move(listener)](int value) { fn(value); });
}

// ---- images ----

namespace {

// The request each target waits on (an asynchronous load or a download); a newer request for the
// same target supersedes it, so a late result cannot replace what a later call showed.
std::unordered_map<int32_t, uint64_t>& PendingSprites() {
  static std::unordered_map<int32_t, uint64_t> pending;
  return pending;
}

// Whether the request is still the target's latest; a current one ends its wait when finished.
bool StillCurrent(int32_t id, uint64_t request, bool finished) {
  auto& pending = PendingSprites();
  auto it = pending.find(id);
  // No entry means that the wait has ended or a later call dropped it; another number means that a
  // newer request has taken over.
  if (it == pending.end() || it->second != request) return false;
  // Only the current request gets this far, so an outdated one cannot end the wait of its
  // successor. Erasing also keeps the map from growing with finished requests.
  if (finished) pending.erase(it);
  return true;
}

// Shows a sprite found at the path in target (an image or a sprite renderer); retry runs the whole
// operation again with another localisation suffix.
template <class Target>
void ShowSprite(Target* target, const std::string& imagePath, const std::string& imagePathExt,
                const std::string& localizeExt, bool isAsyncLoad,
                void (*retry)(Target*, const std::string&, const std::string&, const std::string&, bool)) {
  GameResLoader* loader = GameResLoader::INSTANCE();
  if (!loader) return;
  // "ui/icon" with the suffix "_en" and no extension becomes "ui/icon_en.png".
  const std::string path =
      imagePath + localizeExt + (imagePathExt.empty() ? std::string(".png") : imagePathExt);
  // Each Target type has its own counter. That is enough, because numbers are only compared
  // between requests for the same target, whose instance id is the map's key.
  static uint64_t lastRequest = 0;
  const uint64_t request = ++lastRequest;
  const int32_t id = target->GetInstanceID();
  PendingSprites().erase(id);  // this call supersedes any earlier one
  // Load and download can outlast the target, so their callbacks keep a Ref and test it instead of
  // holding the raw pointer.
  engine::Ref<Target> kept(target);
  // Captures by value, since it may run from the load callback long after this function has
  // returned.
  auto download = [kept, id, request, path, imagePath, imagePathExt, localizeExt, isAsyncLoad, retry] {
    Target* t = kept.get();
    if (!t) return;
    auto onState = [kept, id, request, imagePath, imagePathExt, localizeExt, isAsyncLoad, retry](
                       int32_t state, float, int32_t) {
      using S = GameResDownloadState;
      const bool success = state == static_cast<int32_t>(S::SUCCESS);
      const bool failed = state == static_cast<int32_t>(S::FAILED);
      const bool stopped = state == static_cast<int32_t>(S::STOP) || state == static_cast<int32_t>(S::CANCEL);
      // Progress reports return at the first test and leave the wait untouched. The order of the
      // other two matters: StillCurrent comes before the test for stopped, so a stopped or
      // cancelled download also removes its entry before returning.
      if (!(success || failed || stopped) || !StillCurrent(id, request, true) || stopped) return;
      if (success) {
        // The file should now be available, so the whole operation is run again and loads it under
        // a new request number.
        if (Target* t = kept.get()) retry(t, imagePath, imagePathExt, localizeExt, isAsyncLoad);
      } else if (localizeExt.empty()) {
        VQDebug::LogWarning("Image Not Found [" + imagePath + "]", "VQDebug");
      } else if (Target* t = kept.get()) {
        // A localised image that could not be downloaded falls back to the plain one:
        // "ui/icon_en.png" is followed by "ui/icon.png". The retry has an empty suffix, so its own
        // failure ends in the warning above and cannot repeat forever.
        retry(t, imagePath, imagePathExt, std::string(), isAsyncLoad);
      }
    };
    // Registered before the download starts, so that a state reported during the call already
    // finds its request.
    PendingSprites()[id] = request;
    GOUtils::StartDownloadAsyncRes(t->sceneObject(), path, std::move(onState));
  };
  if (!isAsyncLoad) {
    // A sprite that loads at once needs no entry; any older wait was dropped above.
    if (auto* sprite = loader->LoadRes<engine::Sprite>(path)) {
      target->set_sprite(sprite);
      return;
    }
    download();
    return;
  }
  // Also registered before the call, in case the loader answers before returning.
  PendingSprites()[id] = request;
  loader->LoadResAsync(path, engine::TypeOf<engine::Sprite>(),
                       [kept, id, request, download](engine::Object* asset) {
                         Target* t = kept.get();
                         // A load that found nothing waits on, for the download.
                         if (!StillCurrent(id, request, asset != nullptr || !t) || !t) return;
                         if (!asset) {
                           download();
                           return;
                         }
                         t->set_sprite(dynamic_cast<engine::Sprite*>(asset));
                       });
}

// Fits SetSprite, which takes an object, to the retry signature, which passes the renderer.
void SpriteOf(engine::SpriteRenderer* r, const std::string& imagePath, const std::string& imagePathExt,
              const std::string& localizeExt, bool isAsyncLoad) {
  GOUtils::SetSprite(r->sceneObject(), imagePath, imagePathExt, localizeExt, isAsyncLoad);
}

}  // namespace

void GOUtils::SetImage(engine::SceneObject* object, const std::string& imagePath,
                       const std::string& imagePathExt, const std::string& localizeExt, bool isAsyncLoad) {
  if (!Usable(object)) return;
  SetImage(object->GetComponent<engine::UIImage>(), imagePath, imagePathExt, localizeExt, isAsyncLoad);
}

void GOUtils::SetImage(engine::UIImage* image, const std::string& imagePath, const std::string& imagePathExt,
                       const std::string& localizeExt, bool isAsyncLoad) {
  // Retries come through here as well, so the image is tested again each time.
  if (!image || !image->alive() || imagePath.empty()) return;
  // The lambda captures nothing and so converts to the plain function pointer ShowSprite expects.
  // It also picks the overload that takes an image.
  ShowSprite<engine::UIImage>(image, imagePath, imagePathExt, localizeExt, isAsyncLoad,
                              [](engine::UIImage* i, const std::string& p, const std::string& e,
                                 const std::string& l, bool a) { GOUtils::SetImage(i, p, e, l, a); });
}

void GOUtils::SetSprite(engine::SceneObject* object, const std::string& imagePath,
                        const std::string& imagePathExt, const std::string& localizeExt, bool isAsyncLoad) {
  if (!Usable(object) || imagePath.empty()) return;
  auto* r = object->GetComponent<engine::SpriteRenderer>();
  if (!r) return;
  ShowSprite<engine::SpriteRenderer>(r, imagePath, imagePathExt, localizeExt, isAsyncLoad, &SpriteOf);
}

// ---- layout ----

void GOUtils::LayoutContentSize(engine::SceneObject* object, bool isVertical, int32_t fitMode) {
  if (!Usable(object)) return;
  if (isVertical) {
    if (auto* g = object->GetComponent<engine::UIVerticalLayoutGroup>()) {
      // The input has to be calculated before the layout is set, because the second step works
      // from the result of the first.
      g->CalculateLayoutInputVertical();
      g->SetLayoutVertical();
    }
  } else if (auto* g = object->GetComponent<engine::UIHorizontalLayoutGroup>()) {
    g->CalculateLayoutInputHorizontal();
    g->SetLayoutHorizontal();
  }
  // The fitter is added when missing, even if fitMode is -1 and its mode is left alone.
  engine::UIContentSizeFitter* fitter = Ensure<engine::UIContentSizeFitter>(object);
  if (!fitter) return;
  if (fitMode != -1) {
    using M = engine::UIContentSizeFitter::FitMode;
    // 0 is unconstrained, 1 is the minimum size and any other value is the preferred size.
    const M mode = fitMode == 0 ? M::Unconstrained : fitMode == 1 ? M::MinSize : M::PreferredSize;
    if (isVertical)
      fitter->set_verticalFit(mode);
    else
      fitter->set_horizontalFit(mode);
  }
  // Applied last, after the group has been laid out and the mode chosen, and only on the requested
  // axis.
  if (isVertical)
    fitter->SetLayoutVertical();
  else
    fitter->SetLayoutHorizontal();
}

void GOUtils::LayoutElementSize(engine::SceneObject* object, int32_t type, float size) {
  if (!Usable(object)) return;
  auto* e = object->GetComponent<engine::UILayoutElement>();
  if (!e) return;
  // The number picks the property: 1 and 2 are minimum width and height, 3 and 4 preferred, 5 and
  // 6 flexible. The size is passed on unchanged, so -1 does not mean "keep" here.
  switch (type) {
    case 1:
      e->set_minWidth(size);
      break;
    case 2:
      e->set_minHeight(size);
      break;
    case 3:
      e->set_preferredWidth(size);
      break;
    case 4:
      e->set_preferredHeight(size);
      break;
    case 5:
      e->set_flexibleWidth(size);
      break;
    case 6:
      e->set_flexibleHeight(size);
      break;
    default:
      break;
  }
}

void GOUtils::SetGridLayoutGroupCellSize(engine::SceneObject* object, float x, float y) {
  if (!Usable(object)) return;
  auto* g = object->GetComponent<engine::UIGridLayoutGroup>();
  if (!g) return;
  const engine::Vector2 c = g->cellSize();
  // Each axis follows the -1 rule, so the width can be changed without knowing the height.
  g->set_cellSize({Keep(x, c.x), Keep(y, c.y)});
}

// ---- transforms ----

void GOUtils::SetLocalPosition(engine::SceneObject* object, float x, float y, float z) {
  if (!Usable(object)) return;
  engine::Transform* t = object->transform();
  t->set_localPosition(Keep(x, y, z, t->localPosition()));
}

void GOUtils::SetPosition(engine::SceneObject* object, float x, float y, float z) {
  if (!Usable(object)) return;
  engine::Transform* t = object->transform();
  t->set_position(Keep(x, y, z, t->position()));
}

void GOUtils::SetLocalEulerAngles(engine::SceneObject* object, float x, float y, float z) {
  if (!Usable(object)) return;
  engine::Transform* t = object->transform();
  // An angle of -1 degree reads as "keep"; 359 gives the same rotation.
  t->set_localEulerAngles(Keep(x, y, z, t->localEulerAngles()));
}

void GOUtils::SetLocalScale(engine::SceneObject* object, float x, float y, float z) {
  if (!Usable(object)) return;
  engine::Transform* t = object->transform();
  // Since -1 keeps the current scale, mirroring an axis by exactly -1 cannot be done through this
  // call.
  t->set_localScale(Keep(x, y, z, t->localScale()));
}

void GOUtils::SetParent(engine::SceneObject* object, engine::SceneObject* parent, bool worldPositionStays,
                        float x, float y, float z, const std::string& name) {
  // Both objects are required, so a null parent does not move the object to the top level; the
  // call is ignored.
  if (!Usable(object) || !Usable(parent)) return;
  object->transform()->SetParent(parent->transform(), worldPositionStays);
  // Set after the change of parent, so the coordinates are relative to the new one. Axes left at
  // -1 keep the value they have after that change.
  if (x != -1 || y != -1 || z != -1) SetLocalPosition(object, x, y, z);
  if (!name.empty()) object->set_name(name);
}

void GOUtils::SyncPosition(engine::SceneObject* dstObj, engine::SceneObject* srcObj,
                           engine::Camera* dstCamera, engine::Camera* srcCamera) {
  if (!Usable(dstObj) || !Usable(srcObj)) return;
  const engine::Vector3 world = srcObj->transform()->position();
  // Without two live cameras there is no screen to convert through, so the world position is
  // copied as it is.
  if (!dstCamera || !srcCamera || !dstCamera->alive() || !srcCamera->alive()) {
    dstObj->transform()->set_position(world);
    return;
  }
  // The point goes through the screen: the source camera projects it and the destination camera
  // turns it back into world space. Both objects then appear at the same place on screen even when
  // the cameras differ.
  const engine::Vector3 screen = srcCamera->WorldToScreenPoint(world);
  dstObj->transform()->set_position(dstCamera->ScreenToWorldPoint(screen));
}

// ---- visual switches ----

void GOUtils::SetColor(engine::SceneObject* object, float r, float g, float b, float a) {
  if (!Usable(object)) return;
  if (engine::UIGraphic* graphic = object->GetComponent<engine::UIGraphic>())
    graphic->set_color({r, g, b, a});
}

void GOUtils::SetCanvasGroup(engine::SceneObject* object, float alphaFlag, int32_t isInteractable,
                             int32_t isBlockRaycast, int32_t isIgnoreParentGroup) {
  if (!Usable(object)) return;
  // The group is added when missing, so fading works on any usable object.
  SetCanvasGroup(Ensure<engine::UICanvasGroup>(object), alphaFlag, isInteractable, isBlockRaycast,
                 isIgnoreParentGroup);
}

void GOUtils::SetCanvasGroup(engine::UICanvasGroup* group, float alphaFlag, int32_t isInteractable,
                             int32_t isBlockRaycast, int32_t isIgnoreParentGroup) {
  if (!group || !group->alive()) return;
  // Any negative alpha keeps the current one, not just -1. The switches below treat only -1 that
  // way.
  if (alphaFlag >= 0) group->set_alpha(alphaFlag);
  Tri(isInteractable, [&](bool v) { group->set_interactable(v); });
  Tri(isBlockRaycast, [&](bool v) { group->set_blocksRaycasts(v); });
  Tri(isIgnoreParentGroup, [&](bool v) { group->set_ignoreParentGroups(v); });
}

void GOUtils::SetSelectable(engine::SceneObject* object, int32_t isSelectable) {
  // With -1 there is nothing to change, so the component is not even looked up.
  if (!Usable(object) || isSelectable == -1) return;
  if (engine::UISelectable* s = object->GetComponent<engine::UISelectable>())
    s->set_interactable(isSelectable != 0);
}

void GOUtils::SetEffectGroup(engine::SceneObject* object, int32_t isGray, int32_t isGlow) {
  if (!Usable(object)) return;
  // The effect group is attached even when both switches are -1 and nothing else changes.
  UIEffectGroup* group = Ensure<UIEffectGroup>(object);
  if (!group) return;
  Tri(isGray, [&](bool v) { group->set_enableGrey(v); });
  Tri(isGlow, [&](bool v) { group->set_enableGlow(v); });
}

void GOUtils::SetMultiColorGroup(engine::SceneObject* object, const std::string& itemName,
                                 const std::string& optionName, int32_t optionIndex) {
  if (!Usable(object)) return;
  SetMultiColorGroup(object->GetComponent<MultiColorGroup>(), itemName, optionName, optionIndex);
}

void GOUtils::SetMultiColorGroup(MultiColorGroup* group, const std::string& itemName,
                                 const std::string& optionName, int32_t optionIndex) {
  if (!group || !group->alive()) return;
  // A name takes precedence; the index counts only when the name is empty.
  if (optionName.empty())
    group->SwitchColor(itemName, optionIndex);
  else
    group->SwitchColor(itemName, optionName);
}

void GOUtils::SetMultiColorItem(engine::SceneObject* object, const std::string& optionName,
                                int32_t optionIndex) {
  if (!Usable(object)) return;
  SetMultiColorItem(object->GetComponent<MultiColorItem>(), optionName, optionIndex);
}

void GOUtils::SetMultiColorItem(MultiColorItem* item, const std::string& optionName, int32_t optionIndex) {
  if (!item || !item->alive()) return;
  // Chooses between name and index as SetMultiColorGroup does.
  if (optionName.empty())
    item->SwitchColor(optionIndex);
  else
    item->SwitchColor(optionName);
}

void GOUtils::MoveSortingLayerToTop(engine::SceneObject* object, bool isGroup) {
  if (!Usable(object)) return;
  // A group is added when missing, whereas a single item must already carry its component or the
  // call does nothing.
  if (isGroup) {
    if (auto* g = Ensure<VelqoUI::SortingLayerGroup>(object)) g->MoveToTopLayer();
  } else if (auto* i = object->GetComponent<VelqoUI::SortingLayerItem>()) {
    i->MoveToTopLayer();
  }
}

void GOUtils::RestoreSortingLayer(engine::SceneObject* object, bool isGroup) {
  if (!Usable(object)) return;
  // Pass the same isGroup as for MoveSortingLayerToTop, because the flag decides which component
  // is asked to restore its layer.
  if (isGroup) {
    if (auto* g = Ensure<VelqoUI::SortingLayerGroup>(object)) g->RestoreLayer();
  } else if (auto* i = object->GetComponent<VelqoUI::SortingLayerItem>()) {
    i->RestoreLayer();
  }
}
