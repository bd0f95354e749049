/*
 * Keeps one canvas and decides which of its child views is visible. Opening a view hides the
 * others and restarts the stack with it, pushing hides only the current view and keeps it for
 * Back, and Back closes the canvas once no view is left. The stack holds references that can go
 * empty when a view is destroyed, so the top is found by skipping those.
 */
#include "account/vq_account_canvas.h"

#include "engine/base/console.h"
#include "engine/content/bundle_asset.h"
#include "engine/content/resources.h"
#include "engine/scene/registry.h"
#include "engine/scene/template.h"

namespace VQ::AccountSystem {

namespace {

const engine::Registrar kRegister([] {
  engine::Register<View>("View");
  engine::Register<VQAccountCanvas>("VQAccountCanvas");
});

}  // namespace

VQAccountCanvas* VQAccountCanvas::GetInstance() {
  if (VQAccountCanvas* c = _instance.get()) return c;
  auto* asset = engine::Resources::Load<engine::TemplateAsset>(kTemplateName);
  auto tpl = asset ? asset->GetTemplate() : nullptr;
  if (!tpl) {
    engine::Console::Error(std::string("can not load the template ") + kTemplateName);
    return nullptr;
  }
  engine::SceneObject* object = engine::Instantiate(*tpl);
  VQAccountCanvas* canvas = object ? object->GetComponent<VQAccountCanvas>() : nullptr;
  if (!canvas) {
    engine::Console::Error(std::string("the template ") + kTemplateName + " has no VQAccountCanvas");
    // Removes the half-usable object, so a failed attempt leaves nothing in the scene and the next
    // call starts afresh.
    if (object) engine::Destroy(object);
    return nullptr;
  }
  engine::KeepAcrossLoads(object);
  _instance = canvas;
  canvas->CloseAllViews();
  return canvas;
}

bool VQAccountCanvas::isActive() {
  VQAccountCanvas* c = _instance.get();
  return c && c->sceneObject()->activeSelf();
}

View* VQAccountCanvas::currentView() const {
  for (auto it = _stacks.rbegin(); it != _stacks.rend(); ++it)
    if (View* v = it->get()) return v;
  return nullptr;
}

void VQAccountCanvas::SetCanvasActive(bool active) {
  engine::SceneObject* object = sceneObject();
  if (object->activeSelf() == active) return;
  object->SetActive(active);
  (active ? onCanvasOpen : onCanvasClose).Invoke();
}

void VQAccountCanvas::CloseAllViews() {
  // Walks a copy of the child list, because deactivating a view can run code that adds or removes
  // children.
  for (engine::Transform* child : std::vector<engine::Transform*>(transform()->children()))
    if (child->sceneObject()->GetComponent<View>()) child->sceneObject()->SetActive(false);
}

// The first living child of that name decides: if it lacks the wanted view type the search stops
// with an error and nothing is activated. Dying objects are passed over so that a replacement of
// the same name can be found.
View* VQAccountCanvas::ShowViewOf(std::string_view name, const char* typeName, Finder find) {
  for (engine::Transform* child : transform()->children()) {
    engine::SceneObject* object = child->sceneObject();
    if (object->dying() || object->name() != name) continue;
    View* view = find(object);
    if (!view) {
      engine::Console::Error("there is not view " + std::string(typeName) + " bind at " + std::string(name));
      return nullptr;
    }
    object->SetActive(true);
    return view;
  }
  engine::Console::Error("can not find view by name = " + std::string(name));
  return nullptr;
}

void VQAccountCanvas::Opened(View* view) {
  _stacks.clear();
  _stacks.emplace_back(view);
  SetCanvasActive(true);
}

// Pushing the view that is already on top adds no second entry. From [A], pushing B gives [A, B]
// with A hidden; pushing B again leaves [A, B].
void VQAccountCanvas::Pushed(View* previous, View* view) {
  if (previous && previous != view) previous->sceneObject()->SetActive(false);
  if (previous != view) _stacks.emplace_back(view);
  SetCanvasActive(true);
}

View* VQAccountCanvas::Back() {
  View* top = currentView();
  if (!top) return nullptr;
  top->sceneObject()->SetActive(false);
  while (!_stacks.empty() && _stacks.back().get() != top) _stacks.pop_back();
  // The loop before removed emptied references above top, and this removes top itself. With [A, B,
  // empty], B is hidden, both upper entries go and A is shown.
  _stacks.pop_back();
  View* next = currentView();
  if (next)
    next->sceneObject()->SetActive(true);
  else
    SetCanvasActive(false);
  return next;
}

void VQAccountCanvas::OnDestroy() {
  // A second canvas being destroyed must not clear the reference to the one in use.
  if (_instance.get() == this || !_instance) _instance = nullptr;
}

}  // namespace VQ::AccountSystem
