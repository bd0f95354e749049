#pragma once
// Groups: UI templates loaded into a page by group loaders, placeholder objects inside the page's
// template. A group is a UI assembly that knows its loader and its page and, while shown, may take
// the page's Escape; loaders and groups play their own designer actions by name.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/component.h"
#include "ui/ui_assembly.h"

namespace engine {
class SceneObject;
}

namespace VelqoUI {

class ActionSelector;
class UIGroupLoader;
class UIPage;

class UIGroup : public UIAssembly {
 public:
  bool isSupportEscape() const { return _isSupportEscape; }
  void set_isSupportEscape(bool value) { _isSupportEscape = value; }
  UIPage* uiPage() const;
  void set_uiPage(UIPage* page);
  ActionSelector* groupAction() const;
  UIGroupLoader* groupLoader() const;

  // The named way of the group's own action selector, when it has one.
  void SelectAction(const std::string& actionName);
  // The loader's SelectAction, when the group has a loader.
  void SelectLoaderAction(const std::string& actionName);

  bool _isSupportEscape = false;  // stored
  // Set once the attach callback was called for this instance.
  bool isGroupAttached = false;
  // Set while the group is in its page's escape list.
  bool isEscapeRegisted = false;
  engine::Ref<UIPage> _uiPage;
  engine::Ref<ActionSelector> _groupAction;
  engine::Ref<UIGroupLoader> _groupLoader;

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  void RegisterEscape();
  void UnregisterEscape();
};

class UIGroupLoader : public engine::Component {
 public:
  // Called with the whole path and the group when a loaded group is attached.
  using AttachedFunc = std::function<void(const std::string&, UIGroup*)>;
  using LoadDone = std::function<void(UIGroup*)>;
  static inline AttachedFunc OnUIGroupAttached;

  bool isAutoLoad() const { return _isAutoLoad; }
  void set_isAutoLoad(bool v) { _isAutoLoad = v; }
  bool isAsyncLoad() const { return _isAsyncLoad; }
  void set_isAsyncLoad(bool v) { _isAsyncLoad = v; }
  const std::string& groupName() const { return _groupName; }
  void set_groupName(std::string v) { _groupName = std::move(v); }
  const std::string& groupTemplateName() const { return _groupTemplateName; }
  void set_groupTemplateName(std::string v) { _groupTemplateName = std::move(v); }
  UIGroup* uiGroup() const;
  void set_uiGroup(UIGroup* group);
  ActionSelector* loaderAction() const;
  // The page, its name and the loader's name come with the whole path, computed on the first read
  // of any of them and kept (a later groupName does not change it).
  UIPage* uiPage();
  const std::string& pageName();
  const std::string& loaderName();
  const std::string& groupWholePath();

  // Activates the loader's object, then loads asynchronously (handing onLoadDone on) or at once
  // (then onLoadDone gets the loader's group, which may be none).
  void LoadUIGroup(LoadDone onLoadDone = nullptr);
  void LoadUIGroupSync();
  // onLoadDone gets the loader's group once the instance arrives, or at once when nothing is to be
  // loaded. While a load is in flight, a later request starts none and waits for that one.
  void LoadUIGroupAsync(LoadDone onLoadDone = nullptr);
  void SetGroupActive(bool isActive);
  void SelectAction(const std::string& actionName);
  void SelectGroupAction(const std::string& actionName);

  bool _isAutoLoad = false;        // stored
  bool _isAsyncLoad = false;       // stored
  std::string _groupName;          // stored
  std::string _groupTemplateName;  // stored
  engine::Ref<UIGroup> _uiGroup;
  engine::Ref<UIPage> _uiPage;
  engine::Ref<ActionSelector> _loaderAction;
  std::string _pageName;
  std::string _loaderName;
  std::string _groupWholePath;

 protected:
  void OnStart() override;

 private:
  bool CanLoad() const;
  // Names the new instance, takes its group (destroying an instance without one) and attaches it.
  void Adopt(engine::SceneObject* instance);
  void AttachGroup(UIGroup* group);
  void ComputeWholePath();

  // The callbacks waiting for the asynchronous load in flight; none while nothing is loading.
  std::shared_ptr<std::vector<LoadDone>> _inFlight;
};

}  // namespace VelqoUI

using VelqoUI::UIGroup;
using VelqoUI::UIGroupLoader;
