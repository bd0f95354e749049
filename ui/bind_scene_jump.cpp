// Script bindings of scene jumps, their configs and wait handles, and scene connections. Kept
// scenes pass as a table of names.
#include <memory>
#include <string>
#include <vector>

#include "engine/base/scene_object.h"
#include "luabind/registry.h"
#include "ui/scene_connection.h"
#include "ui/scene_jump_manager.h"
#include "ui/ui_scene.h"

namespace {

using Done = SceneJumpManager::DoneCallback;
using Names = std::vector<std::string>;

luabind::Registrar reg([](luabind::Binder& b) {
  // The short JumpTo takes just the target, while the long one starts with the table of scenes to
  // keep, so the first argument tells them apart. Back is split the same way, with or without a
  // table. The calls are static and need no manager instance in the script.
  b.Class<SceneJumpManager, engine::Component>("SceneJumpManager")
      .StaticProperty("INSTANCE", &SceneJumpManager::INSTANCE)
      .StaticMethod("JumpTo", [](const std::string& toScene) { SceneJumpManager::JumpTo(toScene); })
      .StaticMethod(
          "JumpTo",
          [](const Names& keepingScene, const std::string& toScene, bool keepExist, Done onJumpDone) {
            // JumpTo({"A"}, "B") arrives here with keepExist false and an empty callback, since
            // the defaults fill the last two arguments. The callback was received by value and is
            // moved on to avoid another copy.
            SceneJumpManager::JumpTo(keepingScene, toScene, keepExist, std::move(onJumpDone));
          },
          luabind::Defaults(false, Done()))
      .StaticMethod("Back", [] { SceneJumpManager::Back(); })
      .StaticMethod("Back", [](const Names& keepingScene) { SceneJumpManager::Back(keepingScene); })
      .StaticMethod("RegisterConfig", &SceneJumpManager::RegisterConfig)
      .StaticMethod("UnRegisterConfig", &SceneJumpManager::UnRegisterConfig)
      .StaticMethod("GetConfig", &SceneJumpManager::GetConfig)
      .StaticProperty("current", &SceneJumpManager::current)
      .StaticMethod("GetPreScene", &SceneJumpManager::GetPreScene)
      .StaticMethod("ResetStack", &SceneJumpManager::ResetStack)
      .StaticMethod("Reset", &SceneJumpManager::Reset)
      .StaticField("IsSceneLoading", &SceneJumpManager::IsSceneLoading);

  // A script can make its own handle from two strings. progress is a plain field that scripts may
  // write, while keepWaiting, IsCanceled, from and to have no setter. The lambdas take a non-const
  // handle, so their getters need not be const.
  b.Class<SceneJumpOp, engine::WaitObject>("SceneJumpOp")
      .Constructor<std::string, std::string>()
      .Method("Wait", &SceneJumpOp::Wait)
      .Method("Pulse", &SceneJumpOp::Pulse)
      .Method("Cancel", &SceneJumpOp::Cancel)
      .Field("progress", &SceneJumpOp::progress)
      .Property("keepWaiting", [](SceneJumpOp& op) { return op.keepWaiting(); })
      .Property("IsCanceled", &SceneJumpOp::IsCanceled)
      .Property("from", [](SceneJumpOp& op) { return op.from(); })
      .Property("to", [](SceneJumpOp& op) { return op.to(); });

  // Made shared, so that a registered config is the script's own object.
  b.Class<SceneConfig>("SceneConfig")
      .Factory([] { return std::make_shared<SceneConfig>(); })
      .Field("onPreSceneJump", &SceneConfig::onPreSceneJump)
      .Field("onSceneJumped", &SceneConfig::onSceneJumped)
      .Field("onSceneLeave", &SceneConfig::onSceneLeave)
      .Field("onPreSceneLeave", &SceneConfig::onPreSceneLeave)
      .Field("onPreFreeRes", &SceneConfig::onPreFreeRes)
      .Field("onProgressUpdate", &SceneConfig::onProgressUpdate)
      .Method("InvokePreJump", &SceneConfig::InvokePreJump)
      .Method("InvokeJumped", &SceneConfig::InvokeJumped)
      .Method("InvokeLeave", &SceneConfig::InvokeLeave)
      .Method("InvokePreLeave", &SceneConfig::InvokePreLeave)
      .Method("InvokePreFreeRes", &SceneConfig::InvokePreFreeRes)
      .Method("InvokeProgressUpdate", &SceneConfig::InvokeProgressUpdate);

  // Registration and removal each exist twice under one script name, told apart by whether a scene
  // object or a SceneConnectionObject component is passed. The lambdas are needed because the
  // address of an overloaded method does not say which one is meant. onSceneConnectActive is
  // assigned through its setter.
  b.Class<SceneConnection>("SceneConnection")
      .StaticProperty("INSTANCE", [] { return SceneConnection::INSTANCE(); })
      .Method("RegisterConnection",
              [](SceneConnection& c, const std::string& name, engine::SceneObject* object, UIScene* uiScene) {
                // The scene object form passes the raw pointers on as received; name comes first
                // in each of the four forms, and uiScene is taken when registering but not when
                // removing.
                c.RegisterConnection(name, object, uiScene);
              })
      .Method("RegisterConnection",
              [](SceneConnection& c, const std::string& name, SceneConnectionObject* object,
                 UIScene* uiScene) { c.RegisterConnection(name, object, uiScene); })
      .Method("UnRegisterConnection",
              [](SceneConnection& c, const std::string& name, engine::SceneObject* object) {
                // Removal needs the same kind of second argument to choose this overload: an
                // object here, the component in the next one.
                c.UnRegisterConnection(name, object);
              })
      .Method("UnRegisterConnection",
              [](SceneConnection& c, const std::string& name, SceneConnectionObject* object) {
                c.UnRegisterConnection(name, object);
              })
      .Method("SetSceneConnectionsActive", &SceneConnection::SetSceneConnectionsActive)
      .Method("Clear", &SceneConnection::Clear)
      .Property(
          "onSceneConnectActive", [](SceneConnection& c) { return c.onSceneConnectActive(); },
          &SceneConnection::set_onSceneConnectActive);

  // sceneName and uiScene are plain fields, so assigning them from a script does not by itself
  // call RegisterConnection or UnRegisterConnection.
  b.Class<SceneConnectionObject, engine::Component>("SceneConnectionObject")
      .Field("sceneName", &SceneConnectionObject::sceneName)
      .Field("uiScene", &SceneConnectionObject::uiScene)
      .Method("SetConnectActive", &SceneConnectionObject::SetConnectActive);
});

}  // namespace
