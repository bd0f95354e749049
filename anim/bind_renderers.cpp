// Script bindings of the canvas mesh switch, the row layout, the material item and group.
#include "anim/renderer_helpers.h"
#include "anim/switch_to_canvas_mesh.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/material.h"
#include "luabind/registry.h"

namespace {

// Registers four components for scripts: the canvas mesh switch with its material modifiers, the
// row layout with its alignment enum, and the material item and group. They share no state here;
// each block only maps script names to members of its own class.
luabind::Registrar reg([](luabind::Binder& b) {
  using S = SwitchToCanvasMesh;
  // Make is static, so scripts call it on the class, while the other methods need an instance.
  b.Class<S, engine::Component>("SwitchToCanvasMesh")
      .Method("SetMaterialsDirty", &S::SetMaterialsDirty)
      .Method("RegisterMaterialModifier", &S::RegisterMaterialModifier)
      .Method("UnregisterMaterialModifier", &S::UnregisterMaterialModifier)
      .StaticMethod("Make", &S::Make)
      .Method("DebugPrint", &S::DebugPrint);

  using L = RendererLayoutGroup;
  b.Enum<L::AlignType>(
      "RendererLayoutGroup.AlignType",
      {{"Middle", L::AlignType::Middle}, {"Left", L::AlignType::Left}, {"Right", L::AlignType::Right}});
  // The layout values all have setters, and Layout is also bound so that a script can call it
  // directly.
  b.Class<L, engine::Component>("RendererLayoutGroup")
      .Property("groupSize", &L::groupSize, &L::set_groupSize)
      .Property("itemSize", &L::itemSize, &L::set_itemSize)
      .Property("alignment", &L::alignment, &L::set_alignment)
      .Property("itemCount", &L::itemCount, &L::set_itemCount)
      .Method("Layout", &L::Layout)
      .Method("OnCreate", &L::OnCreate);

  using M = RendererMaterialItem;
  b.Class<M, engine::Component>("RendererMaterialItem")
      .Method("SetFloat", &M::SetFloat)
      .Method("SetColor", &M::SetColor);

  using G = RendererMaterialGroup;
  // Unlike the item, the group has two forms of SetFloat and SetColor: one takes a string before
  // the value, the other the value alone. The casts keep the two apart under one script name.
  b.Class<G, engine::Component>("RendererMaterialGroup")
      .Method("SetFloat", static_cast<void (G::*)(const std::string&, float)>(&G::SetFloat))
      .Method("SetFloat", static_cast<void (G::*)(float)>(&G::SetFloat))
      .Method("SetColor", static_cast<void (G::*)(const std::string&, engine::Color)>(&G::SetColor))
      .Method("SetColor", static_cast<void (G::*)(engine::Color)>(&G::SetColor))
      .Method("SetName", &G::SetName);
});

}  // namespace
