#pragma once
// Scenes by build list. A definition is built from a template (instantiated into the new scene,
// its root keeping its name) or by a builder function. Loads and unloads take effect at the
// frame's structural-change point (see runtime.h), never inside a hook walk.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/operation.h"
#include "engine/scene/designer_event.h"

namespace engine {

class Runtime;
class Scene;
class Template;

enum class LoadSceneMode { Single, Additive };

class SceneManager {
 public:
  // Creates the scene's objects; SceneObject::Create without a parent lands in the new scene
  // while it runs. Hooks of what it creates run as it goes.
  using Builder = std::function<void(Scene&)>;
  // Frames an asynchronous load spends loading: progress 0.3, 0.6, then 0.9.
  static constexpr int kLoadSteps = 3;

  // The scene manager of the current runtime.
  static SceneManager& Get();

  // ---- build list; index 0 is the preloading scene ----
  // Appends a definition and returns its build index; -1 (logged) for an empty or repeated name
  // or a missing template or builder.
  int AddToBuildList(std::string name, std::shared_ptr<Template> content);
  int AddToBuildList(std::string name, Builder builder);
  int buildListCount() const { return static_cast<int>(buildList_.size()); }
  // "" when the index is out of range.
  const std::string& BuildListName(int buildIndex) const;
  // -1 when the name is not in the build list.
  int BuildIndexOf(std::string_view name) const;

  // ---- loading ----
  // Loads at the structural point of this frame (of the next frame when called outside a frame).
  // Single: the new scene becomes active, then every other loaded scene is unloaded (objects kept
  // across loads stay; destruction hooks run, routines of destroyed objects end), then the new
  // scene is built. Additive: the scene is built beside the others; the active scene stays.
  // False (logged) for a name or index not in the build list.
  bool LoadScene(std::string_view name, LoadSceneMode mode = LoadSceneMode::Single);
  bool LoadScene(int buildIndex, LoadSceneMode mode = LoadSceneMode::Single);
  // Loads over frames: from the first frame that starts after the call, each structural point
  // advances progress (0.3, 0.6, 0.9). At 0.9 the scene activates (loads as above) at that point,
  // or, while allowSceneActivation is false, at the first point after it is set true; then
  // progress is 1, isDone is true and the completion callbacks run. None (logged) for a name or
  // index not in the build list.
  std::shared_ptr<AsyncOperation> LoadSceneAsync(std::string_view name,
                                                 LoadSceneMode mode = LoadSceneMode::Single);
  std::shared_ptr<AsyncOperation> LoadSceneAsync(int buildIndex, LoadSceneMode mode = LoadSceneMode::Single);
  // Unloads the scene at the structural point of the first frame that starts after the call, then
  // completes. By name: the first loaded scene of that name. None (logged) when it is not loaded
  // or is the only loaded scene; the only loaded scene is never unloaded.
  std::shared_ptr<AsyncOperation> UnloadSceneAsync(std::string_view name);
  std::shared_ptr<AsyncOperation> UnloadSceneAsync(Scene* scene);

  // ---- loaded scenes (not counting the keep-across-loads scene), in load order ----
  Scene* activeScene() const;
  // False when the scene is not loaded.
  bool SetActiveScene(Scene* scene);
  int sceneCount() const;
  Scene* GetSceneAt(int index) const;
  Scene* GetSceneByName(std::string_view name) const;
  Scene* GetSceneByBuildIndex(int buildIndex) const;

  // ---- notices ----
  // After a scene has been built.
  Event<Scene*, LoadSceneMode> sceneLoaded;
  // After a scene's objects are destroyed; the scene is freed once the listeners return.
  Event<Scene*> sceneUnloaded;

 private:
  friend class Runtime;
  SceneManager() = default;
  struct Definition {
    std::string name;
    std::shared_ptr<Template> content;
    Builder builder;
  };
  int Add(Definition definition);
  bool Check(int buildIndex, const char* what) const;
  Scene* Loaded(const Scene* scene) const;
  Scene* ByHandle(int handle) const;
  void StepLoad(std::shared_ptr<AsyncOperation> op, int buildIndex, LoadSceneMode mode, int steps);
  void Activate(int buildIndex, LoadSceneMode mode);

  std::vector<Definition> buildList_;
};

}  // namespace engine
