// Sounds by name through the audio service in a steady state (20 starts a frame over 10 cached
// short clips, every name twice a frame so half the starts are once-per-frame refusals), beside
// the same work done by hand on the same engine sources and frames.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "anim/audio_manager.h"
#include "bench/bench_folders.h"
#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/content/resources.h"
#include "engine/media/audio.h"
#include "engine/platform/folders.h"

namespace anim_bench {

namespace fs = std::filesystem;
constexpr int kClips = 10;
constexpr int kCallsPerFrame = 20;

// A mono 16-bit WAV of 80 samples at 8000 Hz: 10 ms, over before the next 16 ms frame.
std::vector<char> ShortWav() {
  std::vector<char> b;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
  const uint32_t samples = 80;
  tag("RIFF");
  put(36 + samples * 2, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(8000, 4);
  put(16000, 4);
  put(2, 2);
  put(16, 2);
  tag("data");
  put(samples * 2, 4);
  b.resize(b.size() + samples * 2, 0);
  return b;
}

std::string Name(int i) { return "s" + std::to_string(i); }

struct Setup {
  fs::path dir;
  engine::Runtime rt;
  std::vector<std::string> names;  // the calls of one frame
  int outputLevel = engine::Console::OutputLevel();
  Setup() {
    engine::Console::SetOutputLevel(-1);  // the first look-ups warn about bundle misses
    dir = bench_folders::Use("anim_bench");
    auto& f = engine::Folders::Get();
    fs::create_directories(f.builtinResources);
    const auto wav = ShortWav();
    for (int i = 0; i < kClips; ++i)
      std::ofstream(f.builtinResources / (Name(i) + ".wav"), std::ios::binary).write(wav.data(), wav.size());
    for (int i = 0; i < kCallsPerFrame; ++i) names.push_back(Name(i % kClips));
  }
  ~Setup() {
    engine::Console::SetOutputLevel(outputLevel);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void BM_PlaySound(benchmark::State& state) {
  Setup s;
  AudioManager* am = AudioManager::INSTANCE();
  for (int i = 0; i < 5; ++i) {  // fill the clip cache and let the pool settle
    for (const auto& n : s.names) am->PlaySound(n, true, -1);
    s.rt.Step(16);
  }
  int64_t played = 0;
  for (auto _ : state) {
    for (const auto& n : s.names) played += am->PlaySound(n, true, -1) >= 0;
    s.rt.Step(16);
  }
  benchmark::DoNotOptimize(played);
  state.counters["pool"] = static_cast<double>(am->soundPlayerCount());
}
BENCHMARK(BM_PlaySound)->Unit(benchmark::kMicrosecond);

void BM_PlaySound_Baseline(benchmark::State& state) {
  Setup s;
  std::unordered_map<std::string, engine::AudioClip*> clips;
  for (int i = 0; i < kClips; ++i)
    clips[Name(i)] = engine::Resources::Load<engine::AudioClip>(Name(i) + ".wav");
  auto* holder = engine::SceneObject::Create("Sounds");
  std::vector<engine::AudioSource*> sources;
  for (int i = 0; i < kClips; ++i)
    sources.push_back(
        engine::SceneObject::Create("s", holder->transform())->AddComponent<engine::AudioSource>());
  std::unordered_map<int32_t, int32_t> lastFrame;
  int64_t played = 0;
  for (auto _ : state) {
    const auto frame = static_cast<int32_t>(s.rt.frameCount());
    for (const auto& n : s.names) {
      engine::AudioClip* clip = clips.find(n)->second;
      auto [it, added] = lastFrame.try_emplace(clip->GetInstanceID(), -1);
      if (it->second == frame) continue;
      engine::AudioSource* free = nullptr;
      for (engine::AudioSource* a : sources)
        if (!a->isPlaying()) {
          free = a;
          break;
        }
      if (!free) continue;
      free->set_clip(clip);
      free->set_volume(1);
      free->Play();
      it->second = frame;
      ++played;
    }
    s.rt.Step(16);
  }
  benchmark::DoNotOptimize(played);
}
BENCHMARK(BM_PlaySound_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace anim_bench
