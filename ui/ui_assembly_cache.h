#pragma once
// The global UI assembly cache on the service object "UIManager", kept across scene loads: it
// loads UI templates by asset path through the loaders the scripts give it, remembers each loaded
// assembly under its path and attaches it to the current UI scene. The object also runs every
// staged show of the framework.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/async_action.h"
#include "engine/base/component.h"
#include "engine/base/object.h"

namespace engine {
class SceneObject;
class UICanvas;
}  // namespace engine

namespace VelqoUI {

class UIAssembly;

enum class UIAssemblyLoadMode : int32_t { Direct = 0, Custom = 1 };

class UIAssemblyCache : public engine::Component {
 public:
  using Loader = std::function<UIAssembly*(const std::string& path)>;
  using AsyncLoaderFunc = std::function<void(const std::string& path, std::shared_ptr<AsyncAction> request,
                                             engine::SceneObject* parent)>;

  static UIAssemblyCache* INSTANCE();

  // Errors: an empty path.
  static UIAssembly* Get(const std::string& path);
  // Errors: an empty path, no custom loader, a loader that gives no assembly.
  static UIAssembly* Load(const std::string& path);
  // Completes with the assembly, or with none when the load fails.
  static std::shared_ptr<AsyncAction> LoadAsync(const std::string& path, engine::SceneObject* parent);
  // Under the current scene's object.
  static std::shared_ptr<AsyncAction> LoadAsync(const std::string& path);

  static UIAssemblyLoadMode LoadMode();
  static void set_LoadMode(UIAssemblyLoadMode mode);
  static UIAssemblyLoadMode ActualLoadMode() { return UIAssemblyLoadMode::Custom; }
  static engine::UICanvas* CurrentCanvas();

  // The assembly a request's value holds: a handle of an engine object or a script value.
  static UIAssembly* AssemblyOf(const std::any& value);

  // To the current scene's AddUI, else under CurrentCanvas.
  static void AttachToCurrent(UIAssembly* assembly);

  static inline Loader CustomLoader;
  static inline AsyncLoaderFunc AsyncLoader;
  static inline std::unordered_map<std::string, engine::Ref<UIAssembly>> _AssemblyCache;

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  static void Enter(const std::string& path, UIAssembly* assembly);
  static void NameAfter(UIAssembly* assembly, const std::string& path);

  static UIAssemblyLoadMode _loadMode;
  static inline engine::Ref<engine::UICanvas> _CurrentCanvas;
};

}  // namespace VelqoUI

using VelqoUI::UIAssemblyCache;
using VelqoUI::UIAssemblyLoadMode;
