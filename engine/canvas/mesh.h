#pragma once
// Meshes and the components that hold, draw and hand them to the canvas. Nothing is drawn: a mesh
// keeps its name and its number of submeshes; the canvas draw component keeps what it was given.
#include <string>
#include <vector>

#include "engine/base/component.h"
#include "engine/canvas/renderer.h"
#include "engine/content/bundle_asset.h"

namespace engine {

class Material;

class Mesh : public Asset {
 public:
  static constexpr const char* kTypeName = "Mesh";
  // A new mesh of the asset store.
  static Mesh* Create(std::string name, int subMeshCount = 1);
  int subMeshCount() const { return subMeshCount_; }
  void set_subMeshCount(int n) { subMeshCount_ = n < 0 ? 0 : n; }

 private:
  int subMeshCount_ = 1;
};

// Holds the object's mesh.
class MeshFilter : public Component {
 public:
  Mesh* sharedMesh() const { return sharedMesh_.get(); }
  void set_sharedMesh(Mesh* m) { sharedMesh_ = Ref<Mesh>(m); }

  Ref<Mesh> sharedMesh_;
};

// Draws the mesh of the object's mesh filter with one material per submesh.
class MeshRenderer : public Renderer {};

// The canvas's draw component of an object: a mesh and materials handed to it, kept as given.
class CanvasRenderer : public Component {
 public:
  int materialCount() const { return static_cast<int>(materials_.size()); }
  // Grows with empty slots or drops the last ones (below 0 reads 0).
  void set_materialCount(int n) { materials_.resize(n < 0 ? 0 : static_cast<size_t>(n)); }
  // Index outside 0..materialCount-1: nothing is stored (logged as an error).
  void SetMaterial(Material* m, int index);
  Material* GetMaterial(int index) const;  // none out of range
  void SetMesh(Mesh* m) {
    mesh_ = Ref<Mesh>(m);
    ++meshSets_;
  }
  Mesh* mesh() const { return mesh_.get(); }
  // Forgets the mesh (the materials stay).
  void Clear() {
    mesh_.Reset();
    ++clears_;
  }
  int meshSets() const { return meshSets_; }
  int clears() const { return clears_; }

 private:
  std::vector<Ref<Material>> materials_;
  Ref<Mesh> mesh_;
  int meshSets_ = 0;
  int clears_ = 0;
};

}  // namespace engine
