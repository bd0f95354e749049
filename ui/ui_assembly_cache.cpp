/*
 * Turns an asset path into a live UI assembly, first from a path-keyed map of handles and
 * otherwise through a loader installed from outside. The map, both loaders and the canvas handle
 * are static, so the static calls share them without touching the component, and OnDestroy empties
 * the map and drops the loaders. Load finishes in one call; LoadAsync runs a routine on the
 * component, which waits on the loader's own request and then completes the caller's. Either way a
 * fresh assembly is named after its file and attached to the current scene or canvas.
 */
#include "ui/ui_assembly_cache.h"

#include "core/vq_debug.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/canvas.h"
#include "engine/scene/registry.h"
#include "luabind/error.h"
#include "luabind/refs.h"
#include "ui/ui_assembly.h"
#include "ui/ui_scene.h"

namespace VelqoUI {

UIAssemblyLoadMode UIAssemblyCache::_loadMode = UIAssemblyLoadMode::Direct;

namespace {

engine::Ref<UIAssemblyCache> g_instance;

// The file name without its folder and extension.
std::string FileStem(const std::string& path) {
  // The folder is cut before the dot is searched, so dots in folder names do no harm:
  // "ui.v2/shop/Main.prefab" becomes "Main.prefab", then "Main".
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (const size_t dot = name.find_last_of('.'); dot != std::string::npos) name.resize(dot);
  return name;
}

void CheckPath(const std::string& path) {
  if (path.empty()) throw luabind::Error("Page name can not be null!");
}

}  // namespace

UIAssemblyLoadMode UIAssemblyCache::LoadMode() { return _loadMode; }
void UIAssemblyCache::set_LoadMode(UIAssemblyLoadMode mode) { _loadMode = mode; }

UIAssemblyCache* UIAssemblyCache::INSTANCE() {
  if (UIAssemblyCache* c = g_instance.get()) return c;
  return engine::SceneObject::Create("UIManager")->AddComponent<UIAssemblyCache>();
}

void UIAssemblyCache::OnCreate() {
  // INSTANCE relies on this assignment to find the component again; the component created last
  // takes the handle.
  g_instance = engine::Ref<UIAssemblyCache>(this);
  engine::KeepAcrossLoads(sceneObject());
}

void UIAssemblyCache::OnDestroy() {
  // Compares the raw pointer because a handle to an object being destroyed can already read as
  // none through get(). A handle that has moved on to another instance is left alone.
  if (g_instance.raw() == this) g_instance.Reset();
  _AssemblyCache.clear();
  CustomLoader = nullptr;
  AsyncLoader = nullptr;
}

engine::UICanvas* UIAssemblyCache::CurrentCanvas() {
  if (!_CurrentCanvas)
    _CurrentCanvas = engine::Ref<engine::UICanvas>(engine::SceneObject::FindObjectOfType<engine::UICanvas>());
  return _CurrentCanvas.get();
}

UIAssembly* UIAssemblyCache::Get(const std::string& path) {
  CheckPath(path);
  auto it = _AssemblyCache.find(path);
  if (it == _AssemblyCache.end()) return nullptr;
  // A handle whose assembly was destroyed counts as a miss and its entry is erased, so the next
  // Load of that path runs the loader again.
  if (UIAssembly* a = it->second.get()) return a;
  _AssemblyCache.erase(it);
  return nullptr;
}

void UIAssemblyCache::Enter(const std::string& path, UIAssembly* assembly) {
  CheckPath(path);
  _AssemblyCache[path] = engine::Ref<UIAssembly>(assembly);
}

void UIAssemblyCache::NameAfter(UIAssembly* assembly, const std::string& path) {
  assembly->sceneObject()->set_name(FileStem(path));
}

void UIAssemblyCache::AttachToCurrent(UIAssembly* assembly) {
  // The scene takes precedence over the canvas. With neither, the assembly stays where the loader
  // put it.
  if (UIScene* scene = UISceneManager::Current()) {
    scene->AddUI(assembly);
  } else if (engine::UICanvas* canvas = CurrentCanvas()) {
    assembly->transform()->SetParent(canvas->transform(), false);
  }
}

UIAssembly* UIAssemblyCache::Load(const std::string& path) {
  // A cached assembly is returned as it is, neither renamed nor attached again.
  if (UIAssembly* a = Get(path)) return a;
  if (!CustomLoader) throw luabind::Error("An custom loader should be set for UIManager in runtime");
  // The copy keeps the callable alive while it runs, even if the loader's own code replaces
  // CustomLoader.
  const Loader loader = CustomLoader;
  UIAssembly* a = loader(path);
  if (!a) throw luabind::Error("The custom loader gave no UI assembly for '" + path + "'");
  // Attaching runs other code, so the result is read back through a handle and is null if the
  // assembly was destroyed meanwhile.
  const engine::Ref<UIAssembly> ref(a);
  Enter(path, a);
  NameAfter(a, path);
  AttachToCurrent(a);
  return ref.get();
}

UIAssembly* UIAssemblyCache::AssemblyOf(const std::any& value) {
  // any_cast matches the exact stored type, so each handle type needs its own branch; the pointer
  // form gives null on a mismatch instead of throwing.
  if (const auto* r = std::any_cast<engine::Ref<engine::Object>>(&value))
    return dynamic_cast<UIAssembly*>(r->get());
  if (const auto* r = std::any_cast<engine::Ref<UIAssembly>>(&value)) return r->get();
  if (const auto* r = std::any_cast<luabind::LuaRef>(&value)) return r->As<UIAssembly*>();
  return nullptr;
}

namespace {

engine::Routine LoadRoutine(std::string path, engine::Ref<engine::SceneObject> parent,
                            std::shared_ptr<AsyncAction> request, bool hasParent);

}  // namespace

std::shared_ptr<AsyncAction> UIAssemblyCache::LoadAsync(const std::string& path,
                                                        engine::SceneObject* parent) {
  // An empty path throws here, in the caller. Later failures arrive as a request completed without
  // a value.
  CheckPath(path);
  auto request = std::make_shared<AsyncAction>();
  engine::Routine r = LoadRoutine(path, engine::Ref<engine::SceneObject>(parent), request, parent != nullptr);
  INSTANCE()->StartRoutine(std::move(r));
  return request;
}

std::shared_ptr<AsyncAction> UIAssemblyCache::LoadAsync(const std::string& path) {
  UIScene* scene = UISceneManager::Current();
  return LoadAsync(path, scene ? scene->sceneObject() : nullptr);
}

namespace {

// Parameters are taken by value because the coroutine outlives the call that made it; a reference
// to the caller's path could dangle after the first suspension.
engine::Routine LoadRoutine(std::string path, engine::Ref<engine::SceneObject> parent,
                            std::shared_ptr<AsyncAction> request, bool hasParent) {
  if (UIAssembly* a = UIAssemblyCache::Get(path)) {
    request->Complete(engine::Ref<engine::Object>(a));
    co_return;
  }
  if (!UIAssemblyCache::AsyncLoader) {
    VQDebug::LogError("An async loader should be set for UIManager in runtime");
    request->Complete();
    co_return;
  }
  // Set waiting before the loader is called, so a loader that completes its request at once has
  // already released it by the keepWaiting check, and the await is skipped.
  auto hold = std::make_shared<UIActionOp>();
  hold->Wait();
  auto loaderRequest = std::make_shared<AsyncAction>();
  // Shared with the callback, which may run after this routine's frame is gone.
  auto failed = std::make_shared<bool>(false);
  loaderRequest->OnCompleted([path, hold, failed](AsyncAction& done) {
    if (UIAssembly* a = UIAssemblyCache::AssemblyOf(done.value())) {
      UIAssemblyCache::_AssemblyCache[path] = engine::Ref<UIAssembly>(a);
      hold->Pulse();
    } else {
      VQDebug::LogError("Load UI Failed: [" + path + "]");
      *failed = true;
      hold->Cancel();
    }
  });
  const UIAssemblyCache::AsyncLoaderFunc loader = UIAssemblyCache::AsyncLoader;
  try {
    loader(path, loaderRequest, hasParent ? parent.get() : nullptr);
  } catch (...) {
    // Completes the caller's request before rethrowing, otherwise whoever waits on it would never
    // be released.
    request->Complete();
    throw;
  }
  if (hold->keepWaiting()) co_await hold;
  if (*failed) {
    request->Complete();
    co_return;
  }
  co_await engine::NextFrame{};
  // The assembly may have been destroyed during the frame's wait, so it is looked up again; if it
  // is gone, the request completes empty.
  UIAssembly* a = UIAssemblyCache::Get(path);
  if (a) {
    a->sceneObject()->set_name(FileStem(path));
    UIAssemblyCache::AttachToCurrent(a);
  }
  request->Complete(a ? std::any(engine::Ref<engine::Object>(a)) : std::any());
}

}  // namespace

namespace {

const engine::Registrar kRegister([] { engine::Register<UIAssemblyCache>("UIAssemblyCache"); });

}  // namespace

}  // namespace VelqoUI
