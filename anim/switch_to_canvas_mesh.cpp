/*
 * Feeds a canvas renderer from the mesh components on the same object. The start hook collects the
 * components, remembers the layer and changes it; each late hook then brings the materials up to
 * date if needed and hands over the mesh. Materials are passed on once and again only when marked
 * dirty, while the mesh is passed every time. Destruction puts the layer back.
 */
#include "anim/switch_to_canvas_mesh.h"

#include <string>

#include "core/vq_debug.h"
#include "engine/base/console.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/material.h"
#include "engine/scene/layers.h"
#include "engine/scene/registry.h"
#include "luabind/call.h"

namespace {
const engine::Registrar kRegister([] { engine::Register<SwitchToCanvasMesh>("SwitchToCanvasMesh"); });
}  // namespace

void SwitchToCanvasMesh::RegisterMaterialModifier(MaterialModifier modifier) {
  if (!_materialModifiers) _materialModifiers = std::make_unique<std::vector<MaterialModifier>>();
  // Registering does not mark the materials dirty, so a modifier added after the hand-over takes
  // effect once SetMaterialsDirty is called.
  _materialModifiers->push_back(std::move(modifier));
}

void SwitchToCanvasMesh::UnregisterMaterialModifier(const MaterialModifier& modifier) {
  // The list stays allocated when its last modifier is removed, so a further removal does nothing
  // instead of throwing.
  if (!_materialModifiers) throw ModifierNotRegistered();
  auto& list = *_materialModifiers;
  for (auto it = list.begin(); it != list.end(); ++it)
    if (luabind::SameCallback(*it, modifier)) {
      list.erase(it);
      return;
    }
}

void SwitchToCanvasMesh::Make(engine::SceneObject* root) {
  if (!root) return;
  std::vector<engine::MeshRenderer*> renderers;
  root->GetComponentsInChildren(renderers, true);
  // The check runs just before each add, so an object listed twice still gets one component.
  for (engine::MeshRenderer* r : renderers)
    if (engine::SceneObject* o = r->sceneObject(); o && !o->GetComponent<SwitchToCanvasMesh>())
      o->AddComponent<SwitchToCanvasMesh>();
}

void SwitchToCanvasMesh::DebugPrint() {
  engine::CanvasRenderer* c = canvasOutput.get();
  if (!c) return;
  for (int i = 0; i < c->materialCount(); ++i)
    if (engine::Material* m = c->GetMaterial(i))
      VQDebug::Log(m->shader() ? m->shader()->name() : std::string(), "VQDebug");
}

void SwitchToCanvasMesh::OnStart() {
  engine::SceneObject* o = sceneObject();
  engine::CanvasRenderer* c = o->GetComponent<engine::CanvasRenderer>();
  if (!c) c = o->AddComponent<engine::CanvasRenderer>();
  canvasOutput = c;
  meshHolder = o->GetComponent<engine::MeshFilter>();
  meshRenderer = o->GetComponent<engine::MeshRenderer>();

  // Saved before the layer changes. switched_ keeps OnDestroy from writing the default 0 when this
  // hook never ran.
  _oldLayer = o->layer();
  switched_ = true;
  if (const int layer = engine::Layers::NameToLayer("IgnoreRender"); layer >= 0) o->set_layer(layer);

  if (engine::MeshFilter* f = meshHolder.get())
    if (engine::Mesh* mesh = f->sharedMesh(); mesh && mesh->subMeshCount() > 8)
      engine::Console::Error("submesh count more than 8:" + o->name(), o);
}

void SwitchToCanvasMesh::SyncMaterials() {
  engine::CanvasRenderer* c = canvasOutput.get();
  if (!c) return;
  if (!meshRenderer) meshRenderer = sceneObject()->GetComponent<engine::MeshRenderer>();
  // Once the canvas has materials, only the dirty flag leads further: a renderer going from 2 to 3
  // materials is not noticed without it.
  if (c->materialCount() > 0 && !_materialsDirty) return;
  engine::MeshRenderer* r = meshRenderer.get();
  const int count = r ? r->sharedMaterialCount() : 0;
  if (c->materialCount() == count && !_materialsDirty) return;
  c->set_materialCount(count);
  // A snapshot: a modifier may register or remove modifiers.
  std::vector<MaterialModifier> modifiers;
  if (_materialModifiers) modifiers = *_materialModifiers;
  for (int i = 0; i < count; ++i) {
    engine::Material* m = r->GetSharedMaterial(i);
    // Modifiers form a chain in registration order, each receiving the previous one's result.
    for (const MaterialModifier& modify : modifiers)
      if (modify) m = modify(m);
    // The modifiers may have destroyed either component.
    if (!canvasOutput || !meshRenderer) return;
    c->SetMaterial(m, i);
  }
  _materialsDirty = false;
}

void SwitchToCanvasMesh::OnLateUpdate() {
  SyncMaterials();
  // Read after SyncMaterials, since a modifier may have destroyed the canvas renderer.
  engine::CanvasRenderer* c = canvasOutput.get();
  if (!c) return;
  engine::MeshFilter* f = meshHolder.get();
  c->SetMesh(f ? f->sharedMesh() : nullptr);
}

void SwitchToCanvasMesh::OnDisable() {
  // Looked up on the object because the component can be disabled before OnStart has filled
  // canvasOutput.
  if (engine::CanvasRenderer* c = sceneObject()->GetComponent<engine::CanvasRenderer>()) c->Clear();
}

void SwitchToCanvasMesh::OnDestroy() {
  if (switched_) sceneObject()->set_layer(_oldLayer);
  if (engine::CanvasRenderer* c = canvasOutput.get()) engine::Destroy(c);
}
