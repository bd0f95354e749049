#pragma once
// The SDK facade's single component, on the scene object tagged "GameSDK" (also the receiver of
// the native side's replies). This is its entry point: the instance and the device id; the
// channel SDK, analytics and the other native services join it here.
#include <string>

#include "engine/base/component.h"

class GameSDK : public engine::Component {
 public:
  static constexpr const char* kTag = "GameSDK";
  static constexpr const char* ANDROID_UTILS_CLASS_NAME = "com.velqo.kpx.utils.AndroidUtils";

  // The component on the object tagged "GameSDK" (added when missing), else one on a new object
  // "GameSDK" given that tag; either object is kept across scene loads.
  static GameSDK* INSTANCE();

  // The device id the native part reports through its bridge; "" when the bridge call fails (and
  // on iOS, whose bridge answers none).
  std::string GetDeviceID();

 protected:
  void OnCreate() override;
  void OnDestroy() override;
};
