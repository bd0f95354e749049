// Material rebuilds of 2,000 UI effects under 20 groups that toggle grey and glow every 10 frames
// (one rebuild pass over the graphics per frame), beside the same keyword list, key text, hash
// look-up and five property writes done by hand over the same variants.
#include <benchmark/benchmark.h>

#include <charconv>
#include <string>
#include <unordered_map>
#include <vector>

#include "anim/ui_effect.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/image.h"
#include "engine/canvas/material.h"

namespace anim_effect_bench {

// 20 groups of 100 make the 2,000 effects.
constexpr int kGroups = 20;
constexpr int kPerGroup = 100;
constexpr int kToggleEvery = 10;

// Images are added group by group, so an index gives its group by division: image 250 belongs to
// group 250 / 100 = 2. The baseline relies on this order.
struct Setup {
  engine::Runtime rt;
  engine::Material* base = nullptr;
  std::vector<UIEffectGroup*> groups;
  std::vector<engine::UIImage*> images;
  Setup() {
    base = engine::Material::Create(engine::Shader::Find(engine::Shader::kDefaultUI));
    for (int g = 0; g < kGroups; ++g) {
      engine::SceneObject* root = engine::SceneObject::Create("group");
      groups.push_back(root->AddComponent<UIEffectGroup>());
      for (int i = 0; i < kPerGroup; ++i) {
        engine::SceneObject* o = engine::SceneObject::Create("item", root->transform());
        auto* image = o->AddComponent<engine::UIImage>();
        // One base material serves all the images, so they differ in neither base nor saturation.
        image->set_material(base);
        o->AddComponent<UIEffect>()->set_saturation(0.5f);
        images.push_back(image);
      }
    }
  }
};

void BM_EffectMaterialRebuild(benchmark::State& state) {
  Setup s;
  int frame = 0;
  size_t sum = 0;
  for (auto _ : state) {
    if (frame++ % kToggleEvery == 0) {
      // frame has already been increased here. Frame 0 gives 1 / 10 = 0, even, so the switches go
      // on; frame 10 gives 11 / 10 = 1, so they go off; frame 20 turns them on again.
      const bool on = (frame / kToggleEvery) % 2 == 0;
      for (UIEffectGroup* g : s.groups) {
        g->set_enableGrey(on);
        g->set_enableGlow(on);
      }
    }
    // Asking for the material is what triggers a pending rebuild; adding up the addresses keeps
    // the calls from being dropped.
    for (engine::UIImage* image : s.images) sum += reinterpret_cast<uintptr_t>(image->materialForRendering());
  }
  benchmark::DoNotOptimize(sum);
}

// The same switches read from the groups, keyword list, key, look-up and writes, on the frames
// the groups toggle; a dirty flag per graphic read on every frame.
void BM_EffectMaterialRebuild_Baseline(benchmark::State& state) {
  Setup s;
  static const std::string kGlow = "UI_GLOW", kGrey = "UI_GREY";
  const std::string variant = "UI/Default-Advanced";
  std::unordered_map<std::string, engine::Material*> cache;
  std::vector<char> dirty(s.images.size(), 1);
  std::vector<bool> grey(kGroups), glow(kGroups);
  const int32_t id = s.base->GetInstanceID();
  int frame = 0;
  size_t sum = 0;
  for (auto _ : state) {
    if (frame++ % kToggleEvery == 0) {
      const bool on = (frame / kToggleEvery) % 2 == 0;
      for (int g = 0; g < kGroups; ++g) {
        grey[g] = on;
        glow[g] = on;
      }
      // Marks all graphics after a toggle, so on the other nine frames of ten the loop below just
      // reads flags.
      std::fill(dirty.begin(), dirty.end(), 1);
    }
    for (size_t i = 0; i < s.images.size(); ++i) {
      if (!dirty[i]) continue;
      dirty[i] = 0;
      const size_t g = i / kPerGroup;
      std::vector<std::string> keywords;
      // The two bools add up to 0, 1 or 2, the exact number of keywords, so the list allocates at
      // most once.
      keywords.reserve(glow[g] + grey[g]);
      if (glow[g]) keywords.push_back(kGlow);
      if (grey[g]) keywords.push_back(kGrey);
      // With both switches off the base material is used as it is, with no key, look-up or
      // property writes.
      engine::Material* m = s.base;
      if (!keywords.empty()) {
        std::string key;
        key.reserve(variant.size() + 32);
        key += variant;
        for (const std::string& k : keywords) {
          key += '_';
          key += k;
        }
        // A 32-bit id takes at most 11 characters, as in -2147483648, so to_chars cannot run out
        // of room.
        char digits[12];
        auto [end, ec] = std::to_chars(digits, digits + sizeof digits, id);
        key += '_';
        key.append(digits, end);
        auto it = cache.find(key);
        // Grey and glow switch together and the base is shared, so a single key occurs: one
        // material is created, and later look-ups find it. The five writes below are repeated even
        // then.
        if (it == cache.end()) it = cache.emplace(key, engine::Material::Create(*s.base)).first;
        m = it->second;
        m->SetFloat("_GlowFactor", 1.3f);
        m->SetFloat("_Saturation", 0.5f);
        m->SetFloat("_Light", 1);
        m->SetColor("_ColorCover", engine::Color::white());
        m->SetColor("_ColorMix", engine::Color::white());
      }
      sum += reinterpret_cast<uintptr_t>(m);
    }
  }
  benchmark::DoNotOptimize(sum);
}

BENCHMARK(BM_EffectMaterialRebuild);
BENCHMARK(BM_EffectMaterialRebuild_Baseline);

}  // namespace anim_effect_bench
