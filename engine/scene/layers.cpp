/*
 * Keeps the layer names in one table held by the runtime and finds numbers by linear search,
 * lowest first.
 */
#include "engine/scene/layers.h"

#include <array>

#include "engine/base/runtime.h"

namespace engine {

namespace {
struct LayerNames {
  std::array<std::string, Layers::kCount> names{"Default"};
};
LayerNames& Names() { return Runtime::Get().Service<LayerNames>(); }
}  // namespace

int Layers::NameToLayer(std::string_view name) {
  // Unnamed layers hold empty strings, so without this an empty name would match layer 1 in a
  // fresh table.
  if (name.empty()) return -1;
  const auto& n = Names().names;
  for (int i = 0; i < kCount; ++i)
    if (n[i] == name) return i;
  return -1;
}

std::string Layers::LayerToName(int layer) {
  if (layer < 0 || layer >= kCount) return {};
  return Names().names[layer];
}

void Layers::Set(int layer, std::string name) {
  if (layer < 0 || layer >= kCount) return;
  Names().names[layer] = std::move(name);
}

void Layers::Reset() { Names() = LayerNames{}; }

}  // namespace engine
