// Script bindings of UI groups and group loaders.
#include <string>

#include "luabind/registry.h"
#include "ui/action_selector.h"
#include "ui/ui_group.h"
#include "ui/ui_scene.h"

namespace {

using LoadDone = UIGroupLoader::LoadDone;

luabind::Registrar reg([](luabind::Binder& b) {
  // isGroupAttached and isEscapeRegisted are bound as plain fields, so a script's write runs no
  // setter, while isSupportEscape and uiPage pass through theirs. groupAction and groupLoader can
  // be read but not assigned.
  b.Class<UIGroup, UIAssembly>("UIGroup")
      .Property("isSupportEscape", &UIGroup::isSupportEscape, &UIGroup::set_isSupportEscape)
      .Field("isGroupAttached", &UIGroup::isGroupAttached)
      .Field("isEscapeRegisted", &UIGroup::isEscapeRegisted)
      .Property("uiPage", &UIGroup::uiPage, &UIGroup::set_uiPage)
      .Property("groupAction", &UIGroup::groupAction)
      .Property("groupLoader", &UIGroup::groupLoader)
      .Method("SelectAction", &UIGroup::SelectAction)
      .Method("SelectLoaderAction", &UIGroup::SelectLoaderAction);

  // OnUIGroupAttached is one static function shared by the loaders: assigning it replaces the
  // former one for all of them, and reading it gives a copy. LoadUIGroup and LoadUIGroupAsync may
  // be called without a callback and then receive an empty LoadDone, while LoadUIGroupSync gets no
  // default. pageName, loaderName and groupWholePath call their method at each read and have no
  // setter.
  b.Class<UIGroupLoader, engine::Component>("UIGroupLoader")
      .StaticProperty(
          "OnUIGroupAttached", [] { return UIGroupLoader::OnUIGroupAttached; },
          [](UIGroupLoader::AttachedFunc fn) { UIGroupLoader::OnUIGroupAttached = std::move(fn); })
      .Property("isAutoLoad", &UIGroupLoader::isAutoLoad, &UIGroupLoader::set_isAutoLoad)
      .Property("isAsyncLoad", &UIGroupLoader::isAsyncLoad, &UIGroupLoader::set_isAsyncLoad)
      .Property("groupName", &UIGroupLoader::groupName, &UIGroupLoader::set_groupName)
      .Property("groupTemplateName", &UIGroupLoader::groupTemplateName, &UIGroupLoader::set_groupTemplateName)
      .Property("uiGroup", &UIGroupLoader::uiGroup, &UIGroupLoader::set_uiGroup)
      .Property("uiPage", &UIGroupLoader::uiPage)
      .Property("loaderAction", &UIGroupLoader::loaderAction)
      .Property("pageName", [](UIGroupLoader& l) { return l.pageName(); })
      .Property("loaderName", [](UIGroupLoader& l) { return l.loaderName(); })
      .Property("groupWholePath", [](UIGroupLoader& l) { return l.groupWholePath(); })
      .Method("LoadUIGroup", &UIGroupLoader::LoadUIGroup, luabind::Defaults(LoadDone()))
      .Method("LoadUIGroupSync", &UIGroupLoader::LoadUIGroupSync)
      .Method("LoadUIGroupAsync", &UIGroupLoader::LoadUIGroupAsync, luabind::Defaults(LoadDone()))
      .Method("SetGroupActive", &UIGroupLoader::SetGroupActive)
      .Method("SelectAction", &UIGroupLoader::SelectAction)
      .Method("SelectGroupAction", &UIGroupLoader::SelectGroupAction);
});

}  // namespace
