// Script bindings of the UI mesh effects, their groups and the palette.
#include "anim/palette.h"
#include "anim/ui_effect.h"
#include "luabind/registry.h"

namespace {

// Hands the script registry one callback, held by a static Registrar, that describes the single
// mesh effect, the effect group and the palette. A property given a getter and a setter can be
// assigned from script, one given only a getter is read-only, and a Field reaches the C++ member
// with no accessor in between. Scripts look members up by the quoted names, so changing one breaks
// scripts without any compile error here.
luabind::Registrar reg([](luabind::Binder& b) {
  using E = UIEffect;
  // uiGraphic and drivenByGroup have no setter, so a script can see whether a group drives the
  // effect but cannot change that here.
  b.Class<E, engine::Component>("UIEffect")
      .Property("enableGrey", &E::enableGrey, &E::set_enableGrey)
      .Property("enableGlow", &E::enableGlow, &E::set_enableGlow)
      .Property("glowFactor", &E::glowFactor, &E::set_glowFactor)
      .Property("enableSaturation", &E::enableSaturation, &E::set_enableSaturation)
      .Property("saturation", &E::saturation, &E::set_saturation)
      .Property("light", &E::light, &E::set_light)
      .Property("enableMix", &E::enableMix, &E::set_enableMix)
      .Property("colorMix", &E::colorMix, &E::set_colorMix)
      .Property("enableCover", &E::enableCover, &E::set_enableCover)
      .Property("colorCover", &E::colorCover, &E::set_colorCover)
      .Property("uiGraphic", &E::uiGraphic)
      .Property("drivenByGroup", &E::drivenByGroup)
      .Method("FindMaterial", &E::FindMaterial)
      .Method("GetModifiedMaterial", &E::GetModifiedMaterial)
      .Method("SetDirty", &E::SetDirty);

  using G = UIEffectGroup;
  // The group has switches for cover and mix but binds no colorCover or colorMix, so scripts set
  // those colours on a UIEffect. The syncAllChild flags are plain fields: writing one runs no
  // setter.
  b.Class<G, engine::Component>("UIEffectGroup")
      .Property("enableGrey", &G::enableGrey, &G::set_enableGrey)
      .Property("enableGlow", &G::enableGlow, &G::set_enableGlow)
      .Property("glowFactor", &G::glowFactor, &G::set_glowFactor)
      .Property("enableCover", &G::enableCover, &G::set_enableCover)
      .Property("enableMix", &G::enableMix, &G::set_enableMix)
      .Property("enableSaturation", &G::enableSaturation, &G::set_enableSaturation)
      .Property("saturation", &G::saturation, &G::set_saturation)
      .Property("light", &G::light, &G::set_light)
      .Field("syncAllChildGroup", &G::syncAllChildGroup)
      .Field("syncAllChildGlowFactor", &G::syncAllChildGlowFactor)
      .Field("syncAllChildSaturation", &G::syncAllChildSaturation)
      .Field("syncAllChildLight", &G::syncAllChildLight);

  using P = Palette;
  // get_Item and set_Item are bound as ordinary methods, so scripts call them by name.
  b.Class<P, engine::Object>("Palette")
      .StaticProperty("Instance", &P::Instance)
      .StaticMethod("Pick", &P::Pick)
      .StaticMethod("PickHex", &P::PickHex)
      .StaticProperty("colorKeys", &P::colorKeys)
      .Method("get_Item", &P::get_Item)
      .Method("set_Item", &P::set_Item)
      .Method("OnAfterDeserialize", &P::OnAfterDeserialize)
      .Method("OnBeforeSerialize", &P::OnBeforeSerialize);
});

}  // namespace
