#pragma once
// The account system's own screens: one canvas, made from the built-in template
// "VQAccountCanvas" at first use and kept across scene loads, whose child views show one at a time
// through a small view stack. Main thread only.
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/scene_object.h"
#include "engine/scene/designer_event.h"

namespace VQ::AccountSystem {

// The base of every account view; lets the canvas recognise its views.
class View : public engine::Component {
 public:
  static constexpr const char* kViewName = "View";
};

class VQAccountCanvas : public engine::Component {
 public:
  static constexpr const char* kTemplateName = "VQAccountCanvas";

  // The canvas, made from the built-in template when there is none (all views hidden); none, with
  // a console error, when the template is missing.
  static VQAccountCanvas* GetInstance();
  // The canvas when it exists, without making one.
  static VQAccountCanvas* instance() { return _instance.get(); }
  // An instance exists and its object is active.
  static bool isActive();

  // Raised when the canvas object is activated or deactivated through SetCanvasActive.
  static inline engine::Event<> onCanvasOpen;
  static inline engine::Event<> onCanvasClose;

  // The top of the stack, or none.
  View* currentView() const;
  const std::vector<engine::Ref<View>>& stacks() const { return _stacks; }

  // Nothing when the canvas has that state already; otherwise (de)activates it and raises the
  // matching notice.
  void SetCanvasActive(bool active);
  void Close() { SetCanvasActive(false); }
  // Deactivates every direct child carrying a View.
  void CloseAllViews();

  // Activates the direct child of that name when it carries the view type; none, with a console
  // error, otherwise.
  template <class T>
  T* ShowView(std::string_view name) {
    return static_cast<T*>(
        ShowViewOf(name, T::kViewName, [](engine::SceneObject* o) -> View* { return o->GetComponent<T>(); }));
  }
  // Hides every view, shows this one and makes it the only one on the stack.
  template <class T>
  T* OpenView(std::string_view name) {
    CloseAllViews();
    T* view = ShowView<T>(name);
    if (view) Opened(view);
    return view;
  }
  // Shows the view above the current one, which is hidden and stays on the stack.
  template <class T>
  T* PushView(std::string_view name) {
    View* previous = currentView();
    T* view = ShowView<T>(name);
    if (view) Pushed(previous, view);
    return view;
  }
  // Hides and pops the current view and shows the new top; closes the canvas when the stack is
  // empty. Returns the new top, or none.
  View* Back();

  std::vector<engine::Ref<View>> _stacks;

 protected:
  void OnDestroy() override;

 private:
  using Finder = View* (*)(engine::SceneObject*);
  View* ShowViewOf(std::string_view name, const char* typeName, Finder find);
  void Opened(View* view);
  void Pushed(View* previous, View* view);

  static inline engine::Ref<VQAccountCanvas> _instance;
};

}  // namespace VQ::AccountSystem
