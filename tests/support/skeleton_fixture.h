#pragma once
// A small skeleton description for velqo-pack: two bones, a looping idle with two events, an attack
// with one, a zero-length pose, one mix entry and an atlas whose material has a separate alpha
// texture.
namespace velqo::test {

inline constexpr const char* kHeroSkeleton = R"({
  "name": "hero",
  "bones": [
    {"name": "root"},
    {"name": "gun", "parent": "root", "x": 1, "y": 1, "rotation": 30, "scaleX": 0.5, "scaleY": 2}
  ],
  "animations": [
    {"name": "idle", "duration": 1.5, "events": [{"name": "step", "time": 0.5, "int": 3},
                                                 {"name": "foot", "time": 1.0, "string": "L"}]},
    {"name": "attack", "duration": 1.0, "events": [{"name": "hit", "time": 0.25, "float": 0.5}]},
    {"name": "pose", "duration": 0}
  ],
  "mix": [{"from": "idle", "to": "attack", "duration": 0.2}],
  "atlas": [{"name": "hero_atlas", "materials": [
    {"name": "hero_mat", "shader": "Spine/Skeleton", "keywords": ["ALPHA_FLAG"],
     "textures": {"_MainTex": [8, 8], "_AlphaTex": [8, 8]}}]}]
})";

}  // namespace velqo::test
