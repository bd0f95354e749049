#pragma once
// Built-in resources: assets shipped inside the application build, in the folder
// Folders::builtinResources, addressed by name: "name" matches the file "name" or "name.<ext>"
// (the first in name order). ".asset" files are settings assets, JSON {"class": "...", "data":
// {...}}, made through the settings class registry with their after-read hook; ".png" and ".jpg"
// files are textures, also loadable as a sprite of the whole image (pivot in the middle, 100 pixels
// per unit); ".template" files are object templates; ".wav" files are audio clips with the file's
// format figures; any other file is a text asset. A live asset is handed out again for the same
// name. Names never leave the folder. Main thread only.
#include <memory>
#include <string_view>

#include "engine/content/bundle.h"

namespace engine {

class Resources {
 public:
  // None when there is no such resource or it is not of the type (a damaged file is logged).
  static Object* Load(std::string_view name, const AssetType& type = AssetType::Any());
  template <class T>
  static T* Load(std::string_view name) {
    return static_cast<T*>(Load(name, TypeOf<T>()));
  }
  // Completes in the input phase of the next frame.
  static std::shared_ptr<AssetRequest> LoadAsync(std::string_view name,
                                                 const AssetType& type = AssetType::Any());
  // Destroys the assets no handle refers to (of bundles and resources alike); returns how many.
  static int UnloadUnusedAssets();
};

}  // namespace engine
