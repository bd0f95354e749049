// Script bindings of the sorting layers.
#include "luabind/registry.h"
#include "ui/sorting_layer.h"

namespace {

luabind::Registrar reg([](luabind::Binder& b) {
  b.Class<USortingLayer, engine::Component>("USortingLayer")
      .Method("MoveSortingLayerToTop", &USortingLayer::MoveSortingLayerToTop)
      .Method("RestoreSortingLayer", &USortingLayer::RestoreSortingLayer)
      .Property("isTopLayer", &USortingLayer::isTopLayer);
});

}  // namespace
