#include "account/game_sdk.h"

#include "engine/base/scene_object.h"
#include "engine/platform/app.h"
#include "engine/platform/native_bridge.h"
#include "engine/scene/registry.h"

namespace {
engine::Ref<GameSDK> g_instance;
const engine::Registrar kRegister([] { engine::Register<GameSDK>("GameSDK"); });
}  // namespace

GameSDK* GameSDK::INSTANCE() {
  if (GameSDK* s = g_instance.get()) return s;
  GameSDK* sdk = nullptr;
  if (engine::SceneObject* tagged = engine::SceneObject::FindWithTag(kTag)) {
    sdk = tagged->GetComponent<GameSDK>();
    if (!sdk) sdk = tagged->AddComponent<GameSDK>();
    engine::KeepAcrossLoads(tagged);
  } else {
    engine::SceneObject* obj = engine::SceneObject::Create("GameSDK");
    engine::KeepAcrossLoads(obj);
    obj->set_tag(kTag);
    sdk = obj->AddComponent<GameSDK>();
  }
  g_instance = sdk;
  return sdk;
}

void GameSDK::OnCreate() {
  // The getter records the instance right after; the hook only keeps the object.
  g_instance = nullptr;
  engine::KeepAcrossLoads(sceneObject());
}

void GameSDK::OnDestroy() {
  if (g_instance.get() == this || !g_instance) g_instance = nullptr;
}

std::string GameSDK::GetDeviceID() {
  if (engine::Application::Get().platform() == engine::Platform::IOS) return "";
  engine::NativeResult r = engine::NativeBridge::Get().CallStatic(ANDROID_UTILS_CLASS_NAME, "getDeviceID");
  return r.ok ? r.asString() : std::string();
}
