/*
 * Creates meshes in the asset store, checks access to the canvas renderer's material slots, and
 * registers the mesh components during static initialisation.
 */
#include "engine/canvas/mesh.h"

#include <memory>

#include "engine/base/console.h"
#include "engine/canvas/material.h"
#include "engine/scene/registry.h"

namespace engine {

Mesh* Mesh::Create(std::string name, int subMeshCount) {
  Mesh* m = AssetStore::Get().Adopt(std::make_unique<Mesh>());
  m->set_name(std::move(name));
  m->set_subMeshCount(subMeshCount);
  return m;
}

void CanvasRenderer::SetMaterial(Material* m, int index) {
  // Slots must exist before they are filled: after set_materialCount(2), indices 0 and 1 are
  // accepted and 2 is logged and dropped. A null material in range empties its slot.
  if (index < 0 || index >= materialCount()) {
    Console::Error("CanvasRenderer: material index " + std::to_string(index) + " is outside the " +
                       std::to_string(materialCount()) + " slots",
                   this);
    return;
  }
  materials_[static_cast<size_t>(index)] = Ref<Material>(m);
}

Material* CanvasRenderer::GetMaterial(int index) const {
  // Fails silently, so a bad index and an empty slot look the same to the caller.
  if (index < 0 || index >= materialCount()) return nullptr;
  return materials_[static_cast<size_t>(index)].get();
}

namespace {
const Registrar kRegister([] {
  Register<MeshFilter>("MeshFilter").Field("sharedMesh", &MeshFilter::sharedMesh_);
  Register<MeshRenderer>("MeshRenderer")
      .Base<Renderer>()
      .Property<std::vector<Ref<Material>>>(
          "sharedMaterials",
          [](const MeshRenderer& r) {
            std::vector<Ref<Material>> list;
            for (int i = 0; i < r.sharedMaterialCount(); ++i) list.emplace_back(r.GetSharedMaterial(i));
            return list;
          },
          [](MeshRenderer& r, std::vector<Ref<Material>> list) {
            std::vector<Material*> raw;
            // Null entries are kept so that each material stays at its index; the list's
            // references last until the setter returns.
            for (const Ref<Material>& m : list) raw.push_back(m.get());
            r.set_sharedMaterials(raw);
          });
  Register<CanvasRenderer>("CanvasRenderer");
});
}  // namespace

}  // namespace engine
