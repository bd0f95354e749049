// Script bindings of the sorting layers, and of the camera sorting group that pages hand out.
#include "engine/platform/camera.h"
#include "luabind/registry.h"
#include "ui/sorting_layer.h"
#include "ui/ui_camera_sorting.h"

namespace {

luabind::Registrar reg([](luabind::Binder& b) {
  // isTopLayer has no setter; scripts change the layer through the two methods and read the state
  // back here.
  b.Class<USortingLayer, engine::Component>("USortingLayer")
      .Method("MoveSortingLayerToTop", &USortingLayer::MoveSortingLayerToTop)
      .Method("RestoreSortingLayer", &USortingLayer::RestoreSortingLayer)
      .Property("isTopLayer", &USortingLayer::isTopLayer);

  // sortingOrderMax is written through its setter, whereas baseSortingOrder and uiCamera are
  // read-only. UpdateGroup is exposed separately, so a script can ask for an update itself.
  b.Class<UICameraSortingGroup, engine::Component>("UICameraSortingGroup")
      .Property("sortingOrderMax", &UICameraSortingGroup::sortingOrderMax,
                &UICameraSortingGroup::set_sortingOrderMax)
      .Property("baseSortingOrder", &UICameraSortingGroup::baseSortingOrder)
      .Property("uiCamera", &UICameraSortingGroup::uiCamera)
      .Method("UpdateGroup", &UICameraSortingGroup::UpdateGroup);
});

}  // namespace
