#pragma once
// Moves the game between engine scenes: a jump or a return runs as a staged routine on the
// "SceneJumpManager" object, with phase callbacks per scene that may hold or cancel it, a progress
// value for loading screens and the stack of the scene names jumped to. UI scenes consult the
// loading flag and the stack.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/component.h"
#include "engine/base/routine.h"

namespace VelqoUI {

// The wait handle of a jump: a routine waiting on it stays suspended while it is held.
class SceneJumpOp : public engine::WaitObject {
 public:
  SceneJumpOp(std::string from, std::string to) : _from(std::move(from)), _to(std::move(to)) {}
  SceneJumpOp(const SceneJumpOp&) = delete;
  SceneJumpOp& operator=(const SceneJumpOp&) = delete;

  bool keepWaiting() override { return _isWaiting; }
  bool IsCanceled() const { return _isCanceled; }
  const std::string& from() const { return _from; }
  const std::string& to() const { return _to; }
  void Wait() { _isWaiting = true; }
  void Pulse() { _isWaiting = false; }
  void Cancel() {
    _isWaiting = false;
    _isCanceled = true;
  }

  bool _isWaiting = false;
  bool _isCanceled = false;
  std::string _from;
  std::string _to;
  float progress = 0;
};

// The phase callbacks of one scene, made and filled by scripts.
class SceneConfig {
 public:
  using OpCallback = std::function<void(std::shared_ptr<SceneJumpOp>)>;
  using LeaveCallback = std::function<void(std::shared_ptr<SceneJumpOp>, bool keepScene)>;

  void InvokePreJump(const std::shared_ptr<SceneJumpOp>& op) const {
    if (onPreSceneJump) onPreSceneJump(op);
  }
  void InvokeJumped(const std::shared_ptr<SceneJumpOp>& op) const {
    if (onSceneJumped) onSceneJumped(op);
  }
  void InvokeLeave(const std::shared_ptr<SceneJumpOp>& op, bool keepScene) const {
    if (onSceneLeave) onSceneLeave(op, keepScene);
  }
  void InvokePreLeave(const std::shared_ptr<SceneJumpOp>& op, bool keepScene) const {
    if (onPreSceneLeave) onPreSceneLeave(op, keepScene);
  }
  void InvokePreFreeRes(const std::shared_ptr<SceneJumpOp>& op, bool keepScene) const {
    if (onPreFreeRes) onPreFreeRes(op, keepScene);
  }
  void InvokeProgressUpdate(const std::shared_ptr<SceneJumpOp>& op) const {
    if (onProgressUpdate) onProgressUpdate(op);
  }

  OpCallback onPreSceneJump;      // before the target is loaded
  OpCallback onSceneJumped;       // after the target became active
  LeaveCallback onSceneLeave;     // after the target became active, for the scene left
  LeaveCallback onPreSceneLeave;  // first phase, for the scene left
  LeaveCallback onPreFreeRes;     // for the scene left, before scenes are unloaded
  OpCallback onProgressUpdate;    // whenever the progress changes (the target's config only)
};

class SceneJumpManager : public engine::Component {
 public:
  using DoneCallback = std::function<void(bool)>;

  // The live instance, or a new object "SceneJumpManager" with the component.
  static SceneJumpManager* INSTANCE();

  // Start the jump routine on the manager's object and return at once.
  static void JumpTo(const std::string& toScene);
  static void JumpTo(const std::vector<std::string>& keepingScene, const std::string& toScene,
                     bool keepExist = false, DoneCallback onJumpDone = nullptr);
  // Start the return routine: without kept scenes the previous scene replaces every loaded one.
  static void Back();
  static void Back(const std::vector<std::string>& keepingScene);

  // Errors: a scene that has a config already.
  static void RegisterConfig(const std::string& sceneName, std::shared_ptr<SceneConfig> config);
  static bool UnRegisterConfig(const std::string& sceneName);
  static std::shared_ptr<SceneConfig> GetConfig(const std::string& sceneName);

  // The name on top of the scene stack; none when it is empty.
  static std::optional<std::string> current() {
    if (_SceneStack.empty()) return std::nullopt;
    return _SceneStack.back();
  }
  // The name `index` places below the top (0 is the top); none when index is not below the length.
  static std::optional<std::string> GetPreScene(int32_t index);
  // The stack becomes just the name of the engine's active scene.
  static void ResetStack();
  // Clears the configs and the stack.
  static void Reset();

  static inline engine::Ref<SceneJumpManager> _instance;
  static inline std::unordered_map<std::string, std::shared_ptr<SceneConfig>> _SceneConfigs;
  // Names of the scenes jumped to, oldest first.
  static inline std::vector<std::string> _SceneStack;
  // Set while a jump unloads and loads engine scenes; UI scenes then refuse to load pages.
  static inline bool IsSceneLoading = false;

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  static engine::Routine JumpRoutine(std::string toScene, std::vector<std::string> keepingScene,
                                     bool keepExist, DoneCallback onJumpDone);
  static engine::Routine BackRoutine(std::optional<std::vector<std::string>> keepingScene);
};

}  // namespace VelqoUI

using VelqoUI::SceneConfig;
using VelqoUI::SceneJumpManager;
using VelqoUI::SceneJumpOp;
