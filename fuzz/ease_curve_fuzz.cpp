// Curve assets as settings data: the curve reads or is refused, a curve that reads is stored and
// read back to the same curve, and its evaluation keeps its keys' order and end values.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "anim/ease_curve.h"
#include "engine/base/limits.h"
#include "fuzz/fuzz_support.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "ease_curve: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velqo::fuzz::Engine e;
  nlohmann::json j = engine::ParseJsonWithin(std::string_view(reinterpret_cast<const char*>(data), size));
  if (j.is_discarded()) return 0;
  std::unique_ptr<engine::SettingsAsset> asset;
  try {
    asset = engine::SettingsAsset::Create(UAnimation::EaseCurve::kTypeName, j);
  } catch (const std::exception&) {
    return 0;
  }
  const auto& curve = static_cast<UAnimation::EaseCurve&>(*asset).curve;
  const auto& keys = curve.keys();
  for (size_t i = 1; i < keys.size(); ++i) Check(keys[i - 1].time <= keys[i].time, "keys out of time order");
  if (!keys.empty()) {
    Check(curve.Evaluate(keys.front().time - 1) == keys.front().value, "not the first value before the keys");
    Check(curve.Evaluate(keys.back().time + 1) == keys.back().value || std::isinf(keys.back().time),
          "not the last value after the keys");
  }
  const nlohmann::json stored = asset->Store();
  std::unique_ptr<engine::SettingsAsset> again;
  try {
    again = engine::SettingsAsset::Create(UAnimation::EaseCurve::kTypeName, stored);
  } catch (const std::exception&) {
    Check(false, "a stored curve does not read back");
  }
  Check(static_cast<UAnimation::EaseCurve&>(*again).curve == curve, "a stored curve reads back differently");
  return 0;
}
