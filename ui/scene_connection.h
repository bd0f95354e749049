#pragma once
// Objects and the UI scene that belong to an engine scene kept loaded behind another: a jump
// switches them off while another scene is in front and on again when their scene is the target.
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/component.h"

namespace engine {
class SceneObject;
}

namespace VelqoUI {

class UIEvent;
class UIScene;

// Registers itself under its sceneName when created and unregisters when destroyed.
class SceneConnectionObject : public engine::Component {
 public:
  // Switching off fires the UIEvent's OnInActive before the object goes off; switching on
  // activates the object, then fires OnActive.
  void SetConnectActive(bool active);

  std::string sceneName;
  engine::Ref<UIScene> uiScene;
  engine::Ref<UIEvent> _uiEvent;

 protected:
  void OnCreate() override;
  void OnDestroy() override;
};

class SceneConnection {
 public:
  using ConnectActiveFunc = std::function<void(const std::string& sceneName, UIScene* uiScene, bool active)>;

  static const std::shared_ptr<SceneConnection>& INSTANCE();

  // Takes the object's SceneConnectionObject, adding one when missing.
  void RegisterConnection(const std::string& sceneName, engine::SceneObject* object, UIScene* uiScene);
  // Nothing for an empty name or no component; a given UI scene becomes the name's UI scene.
  void RegisterConnection(const std::string& sceneName, SceneConnectionObject* connection, UIScene* uiScene);
  void UnRegisterConnection(const std::string& sceneName, engine::SceneObject* object);
  // Every occurrence leaves the name's list, and the name's UI scene entry goes.
  void UnRegisterConnection(const std::string& sceneName, SceneConnectionObject* connection);
  // Only for a name with registered objects: the UI scene's level-0 top page begins to show or
  // hide, the UI scene's object and each registered object switch, onSceneConnectActive is
  // called, and the page's show or hide ends. The page's shown state does not change.
  void SetSceneConnectionsActive(const std::string& sceneName, bool active);
  // Empties both maps and clears onSceneConnectActive.
  void Clear();

  const ConnectActiveFunc& onSceneConnectActive() const { return _onSceneConnectActive; }
  void set_onSceneConnectActive(ConnectActiveFunc fn) { _onSceneConnectActive = std::move(fn); }

  ConnectActiveFunc _onSceneConnectActive;
  std::unordered_map<std::string, std::vector<engine::Ref<SceneConnectionObject>>> _sceneConnections;
  std::unordered_map<std::string, engine::Ref<UIScene>> _sceneUIList;
};

}  // namespace VelqoUI

using VelqoUI::SceneConnection;
using VelqoUI::SceneConnectionObject;
