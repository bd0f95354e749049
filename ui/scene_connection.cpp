/*
 * Keeps objects and an optional UI scene under a scene name and switches them on or off together.
 * A SceneConnectionObject enters the shared SceneConnection in OnCreate and leaves it in
 * OnDestroy, both times by its sceneName, so the name has to stay the same in between. Event
 * listeners and callbacks run in the middle of a switch and may destroy or unregister objects, so
 * handles are read again after them.
 */
#include "ui/scene_connection.h"

#include <algorithm>

#include "engine/base/scene_object.h"
#include "engine/scene/registry.h"
#include "ui/ui_event.h"
#include "ui/ui_scene.h"

namespace VelqoUI {

void SceneConnectionObject::SetConnectActive(bool active) {
  engine::Ref<SceneConnectionObject> self(this);
  UIEvent* e = _uiEvent.get();
  if (!active) {
    if (e) e->FireUIEvent(UIEventType::OnInActive);
    // A listener of OnInActive may have destroyed this component, so the handle is tested before
    // its object is used.
    if (self) sceneObject()->SetActive(false);
  } else {
    sceneObject()->SetActive(true);
    // The event is fetched again because activating the object can run other code, after which the
    // pointer read at the top may be stale.
    if ((e = _uiEvent.get()) && self) e->FireUIEvent(UIEventType::OnActive);
  }
}

void SceneConnectionObject::OnCreate() {
  // With an empty sceneName the component does not register itself; it can still be registered by
  // a direct call.
  if (!sceneName.empty()) SceneConnection::INSTANCE()->RegisterConnection(sceneName, this, uiScene.get());
}

void SceneConnectionObject::OnDestroy() {
  if (!sceneName.empty()) SceneConnection::INSTANCE()->UnRegisterConnection(sceneName, this);
}

const std::shared_ptr<SceneConnection>& SceneConnection::INSTANCE() {
  static const std::shared_ptr<SceneConnection> instance = std::make_shared<SceneConnection>();
  return instance;
}

void SceneConnection::RegisterConnection(const std::string& sceneName, engine::SceneObject* object,
                                         UIScene* uiScene) {
  if (!object) return;
  auto* c = object->GetComponent<SceneConnectionObject>();
  // A component added here has no sceneName yet, so its OnCreate registers nothing and the call
  // below makes the entry.
  if (!c) c = object->AddComponent<SceneConnectionObject>();
  RegisterConnection(sceneName, c, uiScene);
}

void SceneConnection::RegisterConnection(const std::string& sceneName, SceneConnectionObject* connection,
                                         UIScene* uiScene) {
  if (sceneName.empty() || !connection) return;
  _sceneConnections[sceneName].emplace_back(connection);
  // A null uiScene leaves the one registered earlier for this name in place.
  if (uiScene) _sceneUIList[sceneName] = engine::Ref<UIScene>(uiScene);
}

void SceneConnection::UnRegisterConnection(const std::string& sceneName, engine::SceneObject* object) {
  if (!object) return;
  if (auto* c = object->GetComponent<SceneConnectionObject>()) UnRegisterConnection(sceneName, c);
}

void SceneConnection::UnRegisterConnection(const std::string& sceneName, SceneConnectionObject* connection) {
  if (sceneName.empty() || !connection) return;
  auto it = _sceneConnections.find(sceneName);
  if (it == _sceneConnections.end()) return;
  // By address: a component being destroyed already reads as none through its handles.
  std::erase_if(it->second,
                [&](const engine::Ref<SceneConnectionObject>& r) { return r.raw() == connection; });
  _sceneUIList.erase(sceneName);
}

void SceneConnection::SetSceneConnectionsActive(const std::string& sceneName, bool active) {
  auto it = _sceneConnections.find(sceneName);
  // Unregistering the last object leaves an empty list in the map, so emptiness is tested as well
  // as absence.
  if (it == _sceneConnections.end() || it->second.empty()) return;
  // A copy of the handle, because the map entry may go while the objects are being switched.
  engine::Ref<UIScene> uiScene;
  if (auto u = _sceneUIList.find(sceneName); u != _sceneUIList.end()) uiScene = u->second;
  if (UIScene* s = uiScene.get()) s->sceneObject()->SetActive(active);
  // A snapshot: the notices may register or unregister objects.
  const std::vector<engine::Ref<SceneConnectionObject>> objects = it->second;
  // An object destroyed by an earlier notice reads as null and is skipped; one that was merely
  // unregistered is still switched.
  for (const auto& r : objects)
    if (SceneConnectionObject* c = r.get()) c->SetConnectActive(active);
  if (_onSceneConnectActive) {
    // Called through a copy, since the callback may replace itself or call Clear, which would
    // destroy the function while it runs. The UI scene passed on may be null.
    const ConnectActiveFunc fn = _onSceneConnectActive;
    fn(sceneName, uiScene.get(), active);
  }
}

// Forgets the registrations without switching any object on or off.
void SceneConnection::Clear() {
  _sceneConnections.clear();
  _sceneUIList.clear();
  _onSceneConnectActive = nullptr;
}

namespace {
const engine::Registrar kRegister([] {
  engine::Register<SceneConnectionObject>("SceneConnectionObject")
      .Field("sceneName", &SceneConnectionObject::sceneName)
      .Field("uiScene", &SceneConnectionObject::uiScene)
      .Field("_uiEvent", &SceneConnectionObject::_uiEvent)
      .Method("SetConnectActive", &SceneConnectionObject::SetConnectActive);
});
}  // namespace

}  // namespace VelqoUI
