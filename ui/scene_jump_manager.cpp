/*
 * Runs scene changes as coroutines on one manager object that is kept across loads. A jump and a
 * return go through similar stages: the configs of the scene left and of the target are looked up
 * once, their callbacks receive a shared op that can hold or cancel the change, the engine then
 * loads and unloads scenes, and the target becomes active before the closing callbacks run. The
 * name stack, the configs and the loading flag are static, so all callers share them. A jump
 * pushes its target on the stack, while a return pops the scene it leaves.
 */
#include "ui/scene_jump_manager.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/vq_debug.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/scene/registry.h"
#include "engine/scene/scene_manager.h"
#include "luabind/error.h"
#include "ui/scene_connection.h"

namespace VelqoUI {

namespace {

bool Lists(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Empty when no scene is active. The code that seeds the stack tests for an active scene first, so
// this empty name does not get in.
std::string ActiveSceneName() {
  engine::Scene* s = engine::SceneManager::Get().activeScene();
  return s ? s->name() : std::string();
}

// The newest loaded scene of the name: the one a load just added when an older one stays.
engine::Scene* NewestScene(const std::string& name) {
  auto& sm = engine::SceneManager::Get();
  for (int i = sm.sceneCount() - 1; i >= 0; --i)
    if (engine::Scene* s = sm.GetSceneAt(i); s->name() == name) return s;
  return nullptr;
}

// The value is stored on the op even without a config, so a later callback can still read it
// there.
void Progress(const std::shared_ptr<SceneConfig>& config, const std::shared_ptr<SceneJumpOp>& op,
              float value) {
  op->progress = value;
  if (config) config->InvokeProgressUpdate(op);
}

double Now() { return engine::Runtime::Get().realtimeSinceStartup(); }

void LogTimeCost(double start) {
  VQDebug::Log(fmt::format("[SceneJumpManager]Time Cost :{}", static_cast<float>(Now() - start)));
}

}  // namespace

SceneJumpManager* SceneJumpManager::INSTANCE() {
  if (SceneJumpManager* m = _instance.get()) return m;
  return engine::SceneObject::Create("SceneJumpManager")->AddComponent<SceneJumpManager>();
}

void SceneJumpManager::OnCreate() {
  _instance = engine::Ref<SceneJumpManager>(this);
  // The routines run on this object, so it must outlive a load that replaces every scene.
  engine::KeepAcrossLoads(sceneObject());
  // Seeds the stack with the starting scene: after one jump it holds two names, the least that a
  // return accepts.
  if (engine::SceneManager::Get().activeScene()) _SceneStack.push_back(ActiveSceneName());
}

void SceneJumpManager::OnDestroy() {
  _SceneConfigs.clear();
  // A manager that was replaced by a newer one must not clear the newer one's handle.
  if (_instance.raw() == this) _instance.Reset();
}

void SceneJumpManager::JumpTo(const std::string& toScene) { JumpTo({}, toScene, false, nullptr); }

void SceneJumpManager::JumpTo(const std::vector<std::string>& keepingScene, const std::string& toScene,
                              bool keepExist, DoneCallback onJumpDone) {
  // The routine takes its arguments by value, since it goes on running after the caller's strings
  // and lists are gone.
  INSTANCE()->StartRoutine(JumpRoutine(toScene, keepingScene, keepExist, std::move(onJumpDone)));
}

void SceneJumpManager::Back() { INSTANCE()->StartRoutine(BackRoutine(std::nullopt)); }

// An empty list differs from no list: it marks every loaded scene for unloading and adds the
// target, where Back() loads the target in Single mode.
void SceneJumpManager::Back(const std::vector<std::string>& keepingScene) {
  INSTANCE()->StartRoutine(BackRoutine(keepingScene));
}

void SceneJumpManager::RegisterConfig(const std::string& sceneName, std::shared_ptr<SceneConfig> config) {
  if (_SceneConfigs.contains(sceneName))
    throw luabind::Error("Already register a config for scene:" + sceneName);
  _SceneConfigs.emplace(sceneName, std::move(config));
}

bool SceneJumpManager::UnRegisterConfig(const std::string& sceneName) {
  return _SceneConfigs.erase(sceneName) > 0;
}

std::shared_ptr<SceneConfig> SceneJumpManager::GetConfig(const std::string& sceneName) {
  auto it = _SceneConfigs.find(sceneName);
  return it == _SceneConfigs.end() ? nullptr : it->second;
}

// With A, B, C on the stack, index 0 gives C, index 2 gives position 3 - 1 - 2 = 0, which is A,
// and index 3 gives none.
std::optional<std::string> SceneJumpManager::GetPreScene(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= _SceneStack.size()) return std::nullopt;
  return _SceneStack[_SceneStack.size() - 1 - static_cast<size_t>(index)];
}

void SceneJumpManager::ResetStack() {
  _SceneStack.clear();
  if (engine::SceneManager::Get().activeScene()) _SceneStack.push_back(ActiveSceneName());
}

// Unlike ResetStack this does not put the active scene back, so two jumps are needed before a
// return works again.
void SceneJumpManager::Reset() {
  _SceneConfigs.clear();
  _SceneStack.clear();
}

engine::Routine SceneJumpManager::JumpRoutine(std::string toScene, std::vector<std::string> keepingScene,
                                              bool keepExist, DoneCallback onJumpDone) {
  VQDebug::Log("<color=#FFFF00>[SceneJumpManager] Jump to " + toScene + "</color>");
  auto& sm = engine::SceneManager::Get();
  const std::string fromScene = ActiveSceneName();
  // Both configs are held for the whole routine, so unregistering one in the middle of a jump does
  // not drop its remaining callbacks.
  const std::shared_ptr<SceneConfig> fromConfig = GetConfig(fromScene);
  const std::shared_ptr<SceneConfig> toConfig = GetConfig(toScene);
  const bool keepFrom = keepExist || Lists(keepingScene, fromScene);
  auto op = std::make_shared<SceneJumpOp>(fromScene, toScene);
  const double start = Now();

  VQDebug::Log("[SceneJumpManager]PreLeave " + fromScene);
  // The callback may hold the jump with op->Wait() and let it go on with Pulse() or Cancel().
  // Cancel also ends the wait, so the check below is reached and the jump stops before any scene
  // is loaded or pushed.
  if (fromConfig) fromConfig->InvokePreLeave(op, keepFrom);
  if (op->keepWaiting()) co_await op;
  if (op->IsCanceled()) {
    if (onJumpDone) onJumpDone(false);
    co_return;
  }

  Progress(toConfig, op, 0.1f);
  VQDebug::Log("[SceneJumpManager]PreJump " + toScene);
  if (toConfig) toConfig->InvokePreJump(op);
  // Reports whatever progress the PreJump callback left on the op, or 0.1 again if it changed
  // nothing.
  Progress(toConfig, op, op->progress);
  if (op->keepWaiting()) co_await op;
  if (op->IsCanceled()) {
    if (onJumpDone) onJumpDone(false);
    co_return;
  }

  Progress(toConfig, op, 0.2f);
  if (fromConfig) fromConfig->InvokePreFreeRes(op, keepFrom);
  if (op->keepWaiting()) co_await op;
  if (op->IsCanceled()) {
    if (onJumpDone) onJumpDone(false);
    co_return;
  }

  // Raised after the last stage that can cancel, so the cancel exits above have no flag to clear.
  IsSceneLoading = true;
  bool present = sm.GetSceneByName(toScene) != nullptr;
  bool keptAny = false;
  std::vector<engine::Scene*> marked;
  // Scenes are marked first and unloaded later, so unloading cannot shift the indices this loop
  // walks. A loaded target counts as present only if it is kept: a marked one goes away and must
  // be loaded anew.
  for (int i = 0; i < sm.sceneCount(); ++i) {
    engine::Scene* s = sm.GetSceneAt(i);
    if (keepExist || Lists(keepingScene, s->name())) {
      keptAny = true;
    } else {
      marked.push_back(s);
      if (s->name() == toScene) present = false;
    }
  }
  std::shared_ptr<engine::AsyncOperation> load;
  // With nothing kept, Single mode replaces all scenes and the marks are not needed. Otherwise the
  // marked scenes are unloaded one by one and the target is added, unless a kept copy of it is
  // present.
  if (!keptAny) {
    load = sm.LoadSceneAsync(toScene, engine::LoadSceneMode::Single);
  } else {
    for (engine::Scene* s : marked) sm.UnloadSceneAsync(s);
    if (!present) load = sm.LoadSceneAsync(toScene, engine::LoadSceneMode::Additive);
  }
  if (!load && (!keptAny || !present)) {
    // The engine has logged the scene it cannot load; a flag left set would refuse page loads.
    IsSceneLoading = false;
    if (onJumpDone) onJumpDone(false);
    co_return;
  }
  if (load) {
    load->set_allowSceneActivation(false);
    while (load->progress() < 0.9f) {
      // The load fills the bar from 0.2 on: at half way it shows 0.2 + 0.7 * 0.5 = 0.55. The loop
      // ends once the load reaches 0.9, so its last value stays below 0.83.
      Progress(toConfig, op, 0.2f + 0.7f * load->progress());
      co_await engine::NextFrame{};
    }
    load->set_allowSceneActivation(true);
    if (!load->isDone()) co_await load;
  }

  // The active scene, the stack and the flag are settled before the closing callbacks, which
  // therefore find the target as the current scene and page loading allowed again.
  if (engine::Scene* target = NewestScene(toScene)) sm.SetActiveScene(target);
  _SceneStack.push_back(toScene);
  IsSceneLoading = false;

  VQDebug::Log("[SceneJumpManager]Leaved " + fromScene);
  if (fromConfig) fromConfig->InvokeLeave(op, keepFrom);
  VQDebug::Log("[SceneJumpManager]Jumped " + toScene);
  if (toConfig) toConfig->InvokeJumped(op);

  std::vector<std::string> off;
  for (int i = 0; i < sm.sceneCount(); ++i) {
    const std::string& name = sm.GetSceneAt(i)->name();
    // Picks only names from keepingScene, each once even if two loaded scenes share it, and leaves
    // out the target.
    if (name != toScene && Lists(keepingScene, name) && !Lists(off, name)) off.push_back(name);
  }
  for (const std::string& name : off) SceneConnection::INSTANCE()->SetSceneConnectionsActive(name, false);
  // A target that was present is not loaded again, and an earlier jump that kept it may have
  // switched its connections off.
  if (present) SceneConnection::INSTANCE()->SetSceneConnectionsActive(toScene, true);

  Progress(toConfig, op, 1.0f);
  if (onJumpDone) onJumpDone(true);
  LogTimeCost(start);
}

engine::Routine SceneJumpManager::BackRoutine(std::optional<std::vector<std::string>> keepingScene) {
  // Checked before popping, so a failed return leaves the stack as it was.
  if (_SceneStack.size() < 2)
    throw luabind::Error("[SceneJumpManager]Can not go back: the scene stack holds " +
                         std::to_string(_SceneStack.size()) + " scene(s)");
  auto& sm = engine::SceneManager::Get();
  // With A, B, C on the stack this leaves C for B and the stack becomes A, B. The target is then
  // already on top, so nothing is pushed after the load.
  const std::string fromScene = _SceneStack.back();
  _SceneStack.pop_back();
  const std::string toScene = _SceneStack.back();
  const std::shared_ptr<SceneConfig> fromConfig = GetConfig(fromScene);
  const std::shared_ptr<SceneConfig> toConfig = GetConfig(toScene);
  auto op = std::make_shared<SceneJumpOp>(fromScene, toScene);
  const double start = Now();

  if (fromConfig) fromConfig->InvokePreLeave(op, false);
  if (op->keepWaiting()) co_await op;
  if (op->IsCanceled()) co_return;

  Progress(toConfig, op, 0.1f);
  if (toConfig) toConfig->InvokePreJump(op);
  if (op->keepWaiting()) co_await op;
  if (op->IsCanceled()) co_return;

  Progress(toConfig, op, 0.2f);
  if (fromConfig) fromConfig->InvokePreFreeRes(op, false);
  if (op->keepWaiting()) co_await op;
  if (op->IsCanceled()) co_return;

  std::shared_ptr<engine::AsyncOperation> load;
  if (keepingScene) {
    std::vector<engine::Scene*> marked;
    for (int i = 0; i < sm.sceneCount(); ++i)
      if (engine::Scene* s = sm.GetSceneAt(i); !Lists(*keepingScene, s->name())) marked.push_back(s);
    for (engine::Scene* s : marked) sm.UnloadSceneAsync(s);
    // The target is loaded even when a kept scene has the same name; NewestScene below then picks
    // the new copy.
    load = sm.LoadSceneAsync(toScene, engine::LoadSceneMode::Additive);
  } else {
    load = sm.LoadSceneAsync(toScene, engine::LoadSceneMode::Single);
  }
  if (!load) co_return;  // logged by the engine
  load->set_allowSceneActivation(false);
  while (load->progress() < 0.9f) {
    Progress(toConfig, op, 0.2f + 0.7f * load->progress());
    co_await engine::NextFrame{};
  }
  load->set_allowSceneActivation(true);
  if (!load->isDone()) co_await load;

  if (engine::Scene* target = NewestScene(toScene)) sm.SetActiveScene(target);
  if (fromConfig) fromConfig->InvokeLeave(op, false);
  if (toConfig) toConfig->InvokeJumped(op);
  Progress(toConfig, op, 1.0f);
  LogTimeCost(start);
}

namespace {
const engine::Registrar kRegister([] { engine::Register<SceneJumpManager>("SceneJumpManager"); });
}  // namespace

}  // namespace VelqoUI
