#pragma once
// The preloader of the scene "PreLoading" (build index 0): it clears what an earlier start-up left
// behind (an older preloader, the Lua host, the resource loader), shows the start logo, keeps itself
// across scene loads and loads the main scene. Loading scene 0 again restarts the start-up.
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/base/component.h"
#include "engine/base/object.h"
#include "engine/scene/designer_event.h"

class PreLoader : public engine::Component {
 public:
  // Analytics configuration stored with the scene; the framework does not use it.
  struct AppsFlyerConfig {
    bool isAndroid = false;
    std::string identifier;
    std::string appId;
    std::string key;
    std::string gcmId;
    NLOHMANN_DEFINE_TYPE_INTRUSIVE_WITH_DEFAULT(AppsFlyerConfig, isAndroid, identifier, appId, key, gcmId)
  };

  // The preloader that ran last; a newer one destroys it.
  static inline engine::Ref<PreLoader> _lastPreLoader;

  // Stored with the scene; the framework never raises them.
  engine::DesignerEvent<> preLoadEvent;
  engine::DesignerEvent<> endPreLoadEvent;
  std::string nextLoadScene = "Main";
  std::vector<AppsFlyerConfig> appsFlyerConfigs;

  // Stores the callback, calls it when given, then destroys this object (and the logo panels under
  // it) at the end of the frame.
  void EndPreLoad(std::function<void()> onLoadEndDone);
  // Loads nextLoadScene in single mode.
  void OnPreLoad();
  // Calls the stored callback when set, then destroys this object at the end of the frame.
  void OnPreLoadEnd();
  // "pnl_vq" on, "pnl_duvano" off and "pnl_end" off when it exists; nothing unless both of the
  // first two are children of this object.
  void AdaptLogo();

 protected:
  void OnStart() override;

 private:
  std::function<void()> _onLoadEnd;
};
