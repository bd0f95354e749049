// The world text mesh for scripts.
#include "engine/canvas/text_mesh.h"
#include "luabind/registry.h"

namespace luabind {
namespace {

Registrar reg([](Binder& b) {
  b.Class<engine::TextMesh, engine::Renderer>("TextMesh")
      .Property("text", &engine::TextMesh::text,
                [](engine::TextMesh& m, const std::string& t) { m.set_text(t); });
});

}  // namespace
}  // namespace luabind
