/*
 * Checks load and unload requests against a list of named scene definitions at once, and does the
 * work later in callbacks run at a frame's end. Immediate and stepped loads meet in Activate,
 * which creates the scene, unloads the others for a single load, builds the content and notifies
 * listeners. The runtime holds the loaded scenes, so deferred work carries a build index or scene
 * handle and looks the scene up again, since hooks or other requests may have unloaded it.
 */
#include "engine/scene/scene_manager.h"

#include <algorithm>

#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/scene/template.h"

namespace engine {

SceneManager& SceneManager::Get() { return Runtime::Get().sceneManager(); }

// ---- build list ----

int SceneManager::Add(Definition definition) {
  if (definition.name.empty()) {
    Console::Error("Build list: a scene needs a name");
    return -1;
  }
  // Look-ups by name stop at the first match, so a second entry of the same name could be reached
  // by index only.
  if (BuildIndexOf(definition.name) >= 0) {
    Console::Error("Build list: scene '" + definition.name + "' is listed already");
    return -1;
  }
  if (!definition.builder && !definition.content) {
    Console::Error("Build list: scene '" + definition.name + "' has neither a template nor a builder");
    return -1;
  }
  // Entries are only appended here, so an index handed out stays valid for loads still waiting.
  buildList_.push_back(std::move(definition));
  return static_cast<int>(buildList_.size()) - 1;
}

int SceneManager::AddToBuildList(std::string name, std::shared_ptr<Template> content) {
  return Add({std::move(name), std::move(content), nullptr});
}

int SceneManager::AddToBuildList(std::string name, Builder builder) {
  return Add({std::move(name), nullptr, std::move(builder)});
}

const std::string& SceneManager::BuildListName(int buildIndex) const {
  // The result is a reference, so the out-of-range case needs a string that outlives the call.
  static const std::string none;
  return buildIndex >= 0 && buildIndex < buildListCount() ? buildList_[buildIndex].name : none;
}

int SceneManager::BuildIndexOf(std::string_view name) const {
  for (size_t i = 0; i < buildList_.size(); ++i)
    if (buildList_[i].name == name) return static_cast<int>(i);
  return -1;
}

bool SceneManager::Check(int buildIndex, const char* what) const {
  if (buildIndex >= 0 && buildIndex < buildListCount()) return true;
  Console::Error(std::string(what) + ": build index " + std::to_string(buildIndex) +
                 " is not in the build list");
  return false;
}

// ---- loading ----

bool SceneManager::LoadScene(std::string_view name, LoadSceneMode mode) {
  const int index = BuildIndexOf(name);
  if (index < 0) {
    Console::Error("LoadScene: scene '" + std::string(name) + "' is not in the build list");
    return false;
  }
  return LoadScene(index, mode);
}

bool SceneManager::LoadScene(int buildIndex, LoadSceneMode mode) {
  if (!Check(buildIndex, "LoadScene")) return false;
  // True means the request was accepted; the scene does not exist until this callback runs.
  Runtime::Get().AtEndOfFrame([this, buildIndex, mode] { Activate(buildIndex, mode); });
  return true;
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(std::string_view name, LoadSceneMode mode) {
  const int index = BuildIndexOf(name);
  if (index < 0) {
    Console::Error("LoadSceneAsync: scene '" + std::string(name) + "' is not in the build list");
    return nullptr;
  }
  return LoadSceneAsync(index, mode);
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(int buildIndex, LoadSceneMode mode) {
  if (!Check(buildIndex, "LoadSceneAsync")) return nullptr;
  auto op = std::make_shared<AsyncOperation>();
  StepLoad(op, buildIndex, mode, 0);
  return op;
}

void SceneManager::StepLoad(std::shared_ptr<AsyncOperation> op, int buildIndex, LoadSceneMode mode,
                            int steps) {
  // Each callback handles one step and queues the next: 0 becomes 1 (0.3), then 2 (0.6), then 3
  // (0.9).
  Runtime::Get().AtNextFrameEnd([this, op, buildIndex, mode, steps] {
    // The cap holds the count at kLoadSteps while activation is withheld, so progress stays at 0.9
    // and the check repeats each frame.
    const int done = std::min(steps + 1, kLoadSteps);
    op->SetProgress(done == kLoadSteps ? 0.9f : 0.9f * done / kLoadSteps);
    if (done < kLoadSteps || !op->allowSceneActivation()) {
      StepLoad(op, buildIndex, mode, done);
      return;
    }
    // Activation comes first, so completion callbacks find the build finished and sceneLoaded
    // already sent.
    Activate(buildIndex, mode);
    op->Complete();
  });
}

std::shared_ptr<AsyncOperation> SceneManager::UnloadSceneAsync(std::string_view name) {
  if (Scene* scene = GetSceneByName(name)) return UnloadSceneAsync(scene);
  Console::Error("UnloadSceneAsync: scene '" + std::string(name) + "' is not loaded");
  return nullptr;
}

std::shared_ptr<AsyncOperation> SceneManager::UnloadSceneAsync(Scene* scene) {
  Scene* loaded = Loaded(scene);
  if (!loaded) {
    Console::Error("UnloadSceneAsync: the scene is not loaded");
    return nullptr;
  }
  if (sceneCount() == 1) {
    Console::Error("UnloadSceneAsync: '" + loaded->name() + "' is the only loaded scene");
    return nullptr;
  }
  auto op = std::make_shared<AsyncOperation>();
  // Keeps a handle because the scene may be freed before the callback runs, leaving a pointer
  // dangling.
  Runtime::Get().AtNextFrameEnd([this, op, handle = loaded->handle()] {
    // Another request may have unloaded it meanwhile; then there is nothing left to do.
    if (Scene* s = ByHandle(handle)) {
      // Counted again: with two scenes loaded, requests for both pass the first check, but once
      // one is gone the other must stay.
      if (sceneCount() == 1)
        Console::Error("UnloadSceneAsync: '" + s->name() + "' is the only loaded scene and stays");
      else
        Runtime::Get().UnloadScene(s);
    }
    op->Complete();
  });
  return op;
}

void SceneManager::Activate(int buildIndex, LoadSceneMode mode) {
  Runtime& rt = Runtime::Get();
  const Definition definition = buildList_[buildIndex];  // a builder may extend the build list
  const int previous = rt.activeScene() ? rt.activeScene()->handle() : 0;
  Scene* scene = rt.CreateScene(definition.name, buildIndex);
  const int handle = scene->handle();
  // Made active before anything is unloaded or built, because objects created without a parent go
  // to the active scene.
  rt.SetActiveScene(scene);
  if (mode == LoadSceneMode::Single) {
    // Objects that destruction hooks create land in the new scene.
    for (;;) {
      // The search starts over after each unload, as unloading changes the list being walked.
      Scene* other = nullptr;
      for (const auto& s : rt.scenes())
        if (s->handle() != handle) {
          other = s.get();
          break;
        }
      if (!other) break;
      rt.UnloadScene(other);
    }
  }
  try {
    if (definition.builder) {
      definition.builder(*scene);
    } else if (SceneObject* root = definition.content->root()) {
      // Passing the root's own name avoids the "(Clone)" suffix that Instantiate adds.
      detail::Clone(root, nullptr, false, root->name());
    } else {
      Console::Error("LoadScene: the template of scene '" + definition.name + "' is gone");
    }
  } catch (...) {
    // An exception ends the build but not the load: objects made so far stay and the scene is
    // still announced.
    Console::CurrentException();
  }
  scene = ByHandle(handle);
  if (!scene) return;  // unloaded by its own hooks
  // Hands the active role back before listeners run, provided the earlier scene is still loaded.
  if (mode == LoadSceneMode::Additive)
    if (Scene* p = ByHandle(previous)) rt.SetActiveScene(p);
  sceneLoaded.Invoke(scene, mode);
}

// ---- loaded scenes ----

Scene* SceneManager::activeScene() const { return Runtime::Get().activeScene(); }

bool SceneManager::SetActiveScene(Scene* scene) {
  Scene* loaded = Loaded(scene);
  if (!loaded) return false;
  Runtime::Get().SetActiveScene(loaded);
  return true;
}

int SceneManager::sceneCount() const { return static_cast<int>(Runtime::Get().scenes().size()); }

Scene* SceneManager::GetSceneAt(int index) const {
  const auto& scenes = Runtime::Get().scenes();
  return index >= 0 && index < static_cast<int>(scenes.size()) ? scenes[index].get() : nullptr;
}

Scene* SceneManager::GetSceneByName(std::string_view name) const {
  for (const auto& s : Runtime::Get().scenes())
    if (s->name() == name) return s.get();
  return nullptr;
}

Scene* SceneManager::GetSceneByBuildIndex(int buildIndex) const {
  // Refused up front, so a negative index cannot match a scene that carries one itself.
  if (buildIndex < 0) return nullptr;
  for (const auto& s : Runtime::Get().scenes())
    if (s->buildIndex() == buildIndex) return s.get();
  return nullptr;
}

Scene* SceneManager::Loaded(const Scene* scene) const {
  // Compared by address only: a stale pointer is never read.
  for (const auto& s : Runtime::Get().scenes())
    if (s.get() == scene) return s.get();
  return nullptr;
}

Scene* SceneManager::ByHandle(int handle) const {
  for (const auto& s : Runtime::Get().scenes())
    if (s->handle() == handle) return s.get();
  return nullptr;
}

}  // namespace engine
