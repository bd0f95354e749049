/*
 * Turns drawn keyframe curves into easing functions and resolves a stored choice between a curve
 * and a code function. CustomEase finds curves by name through a replaceable loader and keeps
 * them, while EaseFuncSelector goes to its own curve or to the type registry. Where a look-up
 * finds nothing, both fall back to the linear function.
 */
#include "anim/ease_curve.h"

#include <nlohmann/json.hpp>

#include "engine/base/console.h"
#include "engine/content/resources.h"
#include "engine/scene/registry.h"
#include "engine/scene/type_registry.h"

namespace UAnimation {

namespace {

const bool kRegistered = [] {
  engine::SettingsAsset::Register(EaseCurve::kTypeName, [] { return std::make_unique<EaseCurve>(); });
  engine::RegisterRecord<EaseFuncSelector>("UAnimation.EaseFuncSelector")
      .Field("codeImplements", &EaseFuncSelector::codeImplements)
      .Field("funcLongName", &EaseFuncSelector::funcLongName)
      .Field("curve", &EaseFuncSelector::curve);
  return true;
}();

}  // namespace

EaseCurve* EaseCurve::Create(engine::KeyframeCurve curve) {
  auto asset = std::make_unique<EaseCurve>();
  asset->curve = std::move(curve);
  return engine::AssetStore::Get().Adopt(std::move(asset));
}

EaseFunction EaseCurve::AsFunction() const {
  // The callable holds a Ref, not a bare pointer, and checks it on each step. Each call builds a
  // new callable, so two functions made from one curve do not compare equal.
  engine::Ref<EaseCurve> self(const_cast<EaseCurve*>(this));
  return EaseFunction(EaseFunction::Callable([self](float t) {
    const EaseCurve* c = self.get();
    return c ? c->Ease(t) : t;
  }));
}

void EaseCurve::Read(const nlohmann::json& data) {
  if (!data.is_object()) return;
  // A missing or null entry leaves the present curve as it was.
  if (auto it = data.find("curve"); it != data.end() && !it->is_null()) it->get_to(curve);
}

nlohmann::json EaseCurve::Write() const { return {{"curve", curve}}; }

CustomEase::Loader CustomEase::loader = [](const std::string& name) -> EaseCurve* {
  return engine::Resources::Load<EaseCurve>(name);
};
std::map<std::string, engine::Ref<EaseCurve>, std::less<>> CustomEase::_curveMap;

EaseFunction CustomEase::GetEaseFunc(const std::string& name) {
  auto it = _curveMap.find(name);
  if (it == _curveMap.end()) {
    EaseCurve* found = loader ? loader(name) : nullptr;
    if (!found) {
      engine::Console::Error("Can not find a curve named: " + name + " at path:" + name + ".asset ");
      // A miss is not stored, so the next request for this name asks the loader again.
      return EaseFunc::Linear();
    }
    it = _curveMap.emplace(name, engine::Ref<EaseCurve>(found)).first;
  }
  EaseCurve* curve = it->second.get();
  return curve ? curve->AsFunction() : EaseFunc::Linear();
}

// The flag decides alone: a code name that does not resolve gives the linear function, and the
// curve is not tried.
EaseFunction EaseFuncSelector::func() const {
  if (codeImplements) {
    if (!funcLongName.empty())
      if (auto fn = engine::TypeRegistry::Get().FindStaticFunction(funcLongName)) return EaseFunction(fn);
  } else if (EaseCurve* c = curve.get()) {
    return c->AsFunction();
  }
  return EaseFunc::Linear();
}

bool EaseFuncSelector::hasFunc() const {
  if (codeImplements && !funcLongName.empty()) return true;
  return curve.get() != nullptr;
}

}  // namespace UAnimation
