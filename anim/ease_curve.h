#pragma once
// Curves that designers draw as easing functions (EaseCurve, cached by name in CustomEase), and the
// stored choice of a code function or a curve (EaseFuncSelector).
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "anim/ease.h"
#include "engine/base/keyframe_curve.h"
#include "engine/base/object.h"
#include "engine/content/bundle_asset.h"

namespace UAnimation {

// A settings asset holding one keyframe curve ({"curve": {...}}, the curve's JSON form).
class EaseCurve : public engine::SettingsAsset {
 public:
  static constexpr const char* kTypeName = "UAnimation.EaseCurve";
  // A new curve asset of the current runtime.
  static EaseCurve* Create(engine::KeyframeCurve curve = {});

  engine::KeyframeCurve curve;

  float Ease(float t) const { return curve.Evaluate(t); }
  // A function bound to this curve (linear once the asset is gone).
  EaseFunction AsFunction() const;

 protected:
  void Read(const nlohmann::json& data) override;
  nlohmann::json Write() const override;
};

class CustomEase {
 public:
  using Loader = std::function<EaseCurve*(const std::string& name)>;
  // How a curve not found so far is found; the default loads the EaseCurve of that name from the
  // built-in resources.
  static Loader loader;
  // Curves found so far; never emptied.
  static std::map<std::string, engine::Ref<EaseCurve>, std::less<>> _curveMap;

  // A function bound to the named curve. A curve the loader cannot find is logged ("Can not find a
  // curve named: <name> at path:<name>.asset ") and gives the linear function.
  static EaseFunction GetEaseFunc(const std::string& name);
};

// A designer's stored choice: a code function named "module/type/function", or a curve.
struct EaseFuncSelector {
  bool codeImplements = false;
  std::string funcLongName;
  engine::Ref<EaseCurve> curve;

  // Resolved on every read; linear when nothing resolves.
  EaseFunction func() const;
  bool hasFunc() const;
};

}  // namespace UAnimation
