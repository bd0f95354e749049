/*
 * Loads UI groups from templates below loader objects and ties each loaded group to its page. A
 * load, direct or asynchronous, ends in Adopt, which takes the new instance's group and passes it
 * to AttachGroup; that reports it to the static attach callback and shows it through
 * SetGroupActive. The group in turn looks up its loader on its direct parent, takes the page from
 * it, and enters or leaves the page's escape list as it is shown and hidden. Callbacks may destroy
 * the objects involved, so handles are tested again after such calls.
 */
#include "ui/ui_group.h"

#include <utility>

#include "engine/base/scene_object.h"
#include "engine/scene/registry.h"
#include "lua/go_utils.h"
#include "lua/lua_manager.h"
#include "ui/action_selector.h"
#include "ui/ui_scene.h"

namespace VelqoUI {

using AsmEvent = UIAssembly::UIEventType;

// ---- UIGroup ----

UIPage* UIGroup::uiPage() const { return _uiPage.get(); }
void UIGroup::set_uiPage(UIPage* page) { _uiPage = engine::Ref<UIPage>(page); }
ActionSelector* UIGroup::groupAction() const { return _groupAction.get(); }
UIGroupLoader* UIGroup::groupLoader() const { return _groupLoader.get(); }

void UIGroup::SelectAction(const std::string& actionName) {
  if (ActionSelector* s = _groupAction.get()) s->Select(actionName);
}

void UIGroup::SelectLoaderAction(const std::string& actionName) {
  if (UIGroupLoader* l = _groupLoader.get()) l->SelectAction(actionName);
}

void UIGroup::OnCreate() {
  UIAssembly::OnCreate();
  _groupAction = engine::Ref<ActionSelector>(GetComponent<ActionSelector>());
  // Only the direct parent is searched for a loader. Asking it for its page also computes and
  // fixes the loader's whole path at this moment. A group placed elsewhere has no page until
  // set_uiPage, and so takes no Escape before that.
  if (engine::Transform* parent = transform()->parent()) {
    _groupLoader = engine::Ref<UIGroupLoader>(parent->GetComponent<UIGroupLoader>());
    if (UIGroupLoader* l = _groupLoader.get()) _uiPage = engine::Ref<UIPage>(l->uiPage());
  }
  // The listeners hold a handle and test it, so an event that arrives after the group is gone does
  // nothing.
  const engine::Ref<UIGroup> self(this);
  const auto reg = [self] {
    if (UIGroup* g = self.get()) g->RegisterEscape();
  };
  _uiEvents.AddEventListener(AsmEvent::OnShowBegin, reg, true);
  _uiEvents.AddEventListener(AsmEvent::OnShowBack, reg, true);
  _uiEvents.AddEventListener(
      AsmEvent::OnHideBegin,
      [self] {
        if (UIGroup* g = self.get()) g->UnregisterEscape();
      },
      true);
}

void UIGroup::OnDestroy() {
  // A group destroyed while shown may not have had its OnHideBegin, so it leaves the page's list
  // here too.
  UnregisterEscape();
  UIAssembly::OnDestroy();
}

void UIGroup::RegisterEscape() {
  UIPage* page = _uiPage.get();
  // The page sets isEscapeRegisted when it takes the group, so OnShowBegin followed by OnShowBack
  // enters it once.
  if (_isSupportEscape && page && !isEscapeRegisted) page->AddEscapeGroup(this);
}

void UIGroup::UnregisterEscape() {
  UIPage* page = _uiPage.get();
  if (_isSupportEscape && page && isEscapeRegisted) page->RemoveEscapeGroup(this);
}

// ---- UIGroupLoader ----

UIGroup* UIGroupLoader::uiGroup() const { return _uiGroup.get(); }
void UIGroupLoader::set_uiGroup(UIGroup* group) { _uiGroup = engine::Ref<UIGroup>(group); }
ActionSelector* UIGroupLoader::loaderAction() const { return _loaderAction.get(); }

UIPage* UIGroupLoader::uiPage() {
  groupWholePath();
  return _uiPage.get();
}

const std::string& UIGroupLoader::pageName() {
  groupWholePath();
  return _pageName;
}

const std::string& UIGroupLoader::loaderName() {
  groupWholePath();
  return _loaderName;
}

const std::string& UIGroupLoader::groupWholePath() {
  // An empty path means not computed yet. A computed one holds at least its two slashes, so even a
  // loader without a page or a group name is computed once.
  if (_groupWholePath.empty()) ComputeWholePath();
  return _groupWholePath;
}

// Walks up from the loader to the nearest page, putting object names in front as it goes. A loader
// "Slot" below "Panel" in the page "Shop(Clone)", with group name "Items", gives loader name
// "Panel/Slot", page name "Shop" and whole path "Shop/Panel/Slot/Items". Without a page the walk
// ends at the root and the path begins with a slash.
void UIGroupLoader::ComputeWholePath() {
  _uiPage.Reset();
  _pageName.clear();
  _loaderName.clear();
  _groupWholePath.clear();
  for (engine::Transform* t = transform(); t; t = t->parent()) {
    if (UIPage* page = t->GetComponent<UIPage>()) {
      _uiPage = engine::Ref<UIPage>(page);
      std::string name = t->sceneObject()->name();
      static constexpr std::string_view kClone = "(Clone)";
      for (size_t at; (at = name.find(kClone)) != std::string::npos;) name.erase(at, kClone.size());
      _pageName = std::move(name);
      break;
    }
    _loaderName = t->sceneObject()->name() + "/" + _loaderName;
  }
  while (!_loaderName.empty() && _loaderName.back() == '/') _loaderName.pop_back();
  _groupWholePath = _pageName + "/" + _loaderName + "/" + _groupName;
}

bool UIGroupLoader::CanLoad() const {
  // A loader that already has a live group does not load a second one.
  return LuaManager::GameRunning && !_uiGroup && !_groupTemplateName.empty();
}

void UIGroupLoader::LoadUIGroup(LoadDone onLoadDone) {
  sceneObject()->SetActive(true);
  if (_isAsyncLoad) {
    LoadUIGroupAsync(std::move(onLoadDone));
    return;
  }
  if (_inFlight) {  // an earlier asynchronous load brings the group
    if (onLoadDone) _inFlight->push_back(std::move(onLoadDone));
    return;
  }
  // The attach callback run by the load may destroy the loader, so it is read through a handle
  // afterwards.
  const engine::Ref<UIGroupLoader> self(this);
  LoadUIGroupSync();
  if (onLoadDone) onLoadDone(self ? self->uiGroup() : nullptr);
}

void UIGroupLoader::LoadUIGroupSync() {
  if (_inFlight || !CanLoad()) return;
  Adopt(GOUtils::InitializeTemplate(_groupTemplateName, transform(), false));
}

void UIGroupLoader::LoadUIGroupAsync(LoadDone onLoadDone) {
  if (_inFlight) {
    if (onLoadDone) _inFlight->push_back(std::move(onLoadDone));
    return;
  }
  if (!CanLoad()) {
    if (onLoadDone) onLoadDone(uiGroup());
    return;
  }
  auto waiters = std::make_shared<std::vector<LoadDone>>();
  if (onLoadDone) waiters->push_back(std::move(onLoadDone));
  // Set before the request goes out, so that its completion finds its own list here and requests
  // made meanwhile join it.
  _inFlight = waiters;
  const engine::Ref<UIGroupLoader> self(this);
  GOUtils::InitializeTemplateAsync(
      _groupTemplateName, transform(), false, [self, waiters](engine::SceneObject* o) {
        const auto notify = [&self, &waiters] {
          const std::vector<LoadDone> calls = std::move(*waiters);
          for (const LoadDone& done : calls) done(self ? self->uiGroup() : nullptr);
        };
        UIGroupLoader* l = self.get();
        // The shared list also identifies the request: the instance is adopted only by the loader
        // that still waits with this very list.
        if (l && l->_inFlight == waiters) {
          l->_inFlight.reset();  // a callback that loads again starts a fresh request
          try {
            l->Adopt(o);
          } catch (...) {
            notify();  // a raising attach callback still lets the waiters go on
            throw;
          }
        } else if (o) {
          GOUtils::Destroy(o, false);  // the loader went while loading
        }
        notify();
      });
}

void UIGroupLoader::Adopt(engine::SceneObject* instance) {
  if (!instance) return;
  if (!_groupName.empty()) instance->set_name(_groupName);
  auto* group = instance->GetComponent<UIGroup>();
  // Stored before AttachGroup, because SetGroupActive(true) would start another load if it found
  // no group.
  _uiGroup = engine::Ref<UIGroup>(group);
  if (!group) {
    GOUtils::Destroy(instance, false);
    return;
  }
  AttachGroup(group);
}

void UIGroupLoader::AttachGroup(UIGroup* group) {
  if (!group || group->isGroupAttached) return;
  if (OnUIGroupAttached) {
    const engine::Ref<UIGroup> kept(group);
    // The callback may also destroy the group, hence the handle that is tested after the call.
    const AttachedFunc fn = OnUIGroupAttached;  // may replace itself while it runs
    fn(groupWholePath(), group);
    if (!kept) return;
    group->isGroupAttached = true;
  }
  SetGroupActive(true);
}

void UIGroupLoader::SetGroupActive(bool isActive) {
  UIGroup* group = _uiGroup.get();
  if (!isActive) {
    if (group) group->Hide();
    return;
  }
  // Loading comes back here through AttachGroup, this time with a group to show. Hiding leaves the
  // loader's own object active.
  if (!group) {
    LoadUIGroup();
    return;
  }
  sceneObject()->SetActive(true);
  group->Show(true);
}

void UIGroupLoader::SelectAction(const std::string& actionName) {
  if (ActionSelector* s = _loaderAction.get()) s->Select(actionName);
}

void UIGroupLoader::SelectGroupAction(const std::string& actionName) {
  if (UIGroup* g = _uiGroup.get()) g->SelectAction(actionName);
}

void UIGroupLoader::OnStart() {
  // Until this lookup SelectAction on the loader has no selector and does nothing.
  _loaderAction = engine::Ref<ActionSelector>(GetComponent<ActionSelector>());
  if (_isAutoLoad) LoadUIGroup();
}

namespace {

const engine::Registrar kRegister([] {
  engine::Register<UIGroup>("UIGroup").Base<UIAssembly>().Field("_isSupportEscape",
                                                                &UIGroup::_isSupportEscape);
  engine::Register<UIGroupLoader>("UIGroupLoader")
      .Field("_isAutoLoad", &UIGroupLoader::_isAutoLoad)
      .Field("_isAsyncLoad", &UIGroupLoader::_isAsyncLoad)
      .Field("_groupName", &UIGroupLoader::_groupName)
      .Field("_groupTemplateName", &UIGroupLoader::_groupTemplateName);
});

}  // namespace

}  // namespace VelqoUI
