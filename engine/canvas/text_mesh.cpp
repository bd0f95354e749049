/*
 * Registers the text mesh under its name, with its base and text field.
 */
#include "engine/canvas/text_mesh.h"

#include "engine/scene/registry.h"

namespace engine {

namespace {
const Registrar kRegister([] {
  Register<TextMesh>("TextMesh").Base<Renderer>().Field("text", &TextMesh::text_);
});
}  // namespace

}  // namespace engine
