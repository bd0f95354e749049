/*
 * Registers UIScreenAdpter and its seven stored fields with the engine by string name, through a
 * file-local Registrar built during static initialization; the onAutoWidth callback is left out of
 * the registration.
 */
#include "ui/ui_screen_adpter.h"

#include "engine/scene/registry.h"

namespace VelqoUI {
namespace {
const engine::Registrar kRegister([] {
  engine::Register<UIScreenAdpter>("UIScreenAdpter")
      .Field("AutoWidth", &UIScreenAdpter::AutoWidth)
      .Field("WidthAutoScale", &UIScreenAdpter::WidthAutoScale)
      .Field("WHSameScale", &UIScreenAdpter::WHSameScale)
      .Field("XAdapterOffset", &UIScreenAdpter::XAdapterOffset)
      .Field("Width", &UIScreenAdpter::Width)
      .Field("Height", &UIScreenAdpter::Height)
      .Field("SpecialMobileXAdapterOffset", &UIScreenAdpter::SpecialMobileXAdapterOffset);
});
}  // namespace
}  // namespace VelqoUI
