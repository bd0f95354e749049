// Loading a 200-asset bundle from the package content folder through GameResLoader and every text
// asset of it by path, beside reading the same texts from 200 plain files. On-demand look-ups by
// asset path, beside the same path rule and two hash look-ups written inline.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_folders.h"
#include "bench/bundle_writer.h"
#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/content/bundle.h"
#include "engine/platform/folders.h"
#include "res/game_async_res.h"
#include "res/game_res_loader.h"

namespace res_bench {

namespace fs = std::filesystem;
constexpr int kAssets = 200;

// The same path names the entry in BuildBundle and is the key passed to LoadRes, so both must keep
// using this function.
std::string Path(int i) { return "Assets/Game/Text/t" + std::to_string(i) + ".txt"; }
// Sizes run from 400 to 449 bytes: asset 199 holds 400 + 199 % 50 = 449 letters 'r', as 199 % 26 =
// 17.
std::string Body(int i) { return std::string(400 + i % 50, static_cast<char>('a' + i % 26)); }

// A bundle file of text entries, stored as is.
std::vector<uint8_t> BuildBundle() {
  std::vector<bench_bundle::Entry> entries;
  for (int i = 0; i < kAssets; ++i) entries.push_back({1, Path(i), Body(i)});
  return bench_bundle::Write("bench", entries);
}

// Owns the files on disk for one benchmark run. The destructor body runs before rt is destroyed,
// so the folder goes while the runtime still exists.
struct Setup {
  fs::path dir;
  engine::Runtime rt;
  Setup() {
    dir = bench_folders::Use("res_bench");
    fs::create_directories(dir / "plain");
    auto bytes = BuildBundle();
    // A stream does not create folders and only plain is made here, so package must exist by now.
    // The temporary stream closes at the end of the statement, which hands over the whole file
    // before a load.
    std::ofstream(dir / "package" / "bench", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    for (int i = 0; i < kAssets; ++i)
      std::ofstream(dir / "plain" / ("t" + std::to_string(i) + ".txt")) << Body(i);
  }
  ~Setup() {
    std::error_code ec;
    // The error_code overload reports a failed removal in ec instead of throwing out of the
    // destructor.
    fs::remove_all(dir, ec);
  }
};

void BM_LoadBundleAssetsByPath(benchmark::State& state) {
  Setup s;
  GameResLoader* loader = GameResLoader::INSTANCE();
  std::vector<std::string> paths;
  for (int i = 0; i < kAssets; ++i) paths.push_back(Path(i));
  for (auto _ : state) {
    bool done = false;
    loader->LoadAssetBundle("bench", "Bench", "00112233445566778899aabbccddeeff", {}, true,
                            [&](bool ok) { done = ok; });
    while (!done) s.rt.Step(1);
    size_t total = 0;
    for (const auto& p : paths) total += loader->LoadRes<engine::TextAsset>(p)->bytes().size();
    benchmark::DoNotOptimize(total);
    // Unloading inside the timed loop makes each iteration ask for the bundle anew; its cost and
    // that of the step count in the result.
    loader->UnLoadAssetBundle("bench", "Bench", true);
    s.rt.Step(1);
  }
}
BENCHMARK(BM_LoadBundleAssetsByPath)->Unit(benchmark::kMicrosecond);

void BM_LoadBundleAssetsByPath_Baseline(benchmark::State& state) {
  Setup s;
  std::vector<fs::path> files;
  for (int i = 0; i < kAssets; ++i) files.push_back(s.dir / "plain" / ("t" + std::to_string(i) + ".txt"));
  // One read per file is enough because the bodies stay below 4096 bytes; the read stops at the
  // end of the file and gcount gives the real size.
  std::vector<char> buf(4096);
  for (auto _ : state) {
    size_t total = 0;
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
      total += static_cast<size_t>(in.gcount());
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_LoadBundleAssetsByPath_Baseline)->Unit(benchmark::kMicrosecond);

// 10,000 mapped paths over 1,000 records; 100,000 queries: 70 % full mapped paths, 20 % relative
// mapped paths, 10 % paths in no on-demand bundle.
struct AsyncSetup {
  std::vector<std::pair<std::string, std::string>> paths;
  std::vector<std::string> queries;
  std::string json;
  AsyncSetup() {
    nlohmann::json list = nlohmann::json::array();
    for (int b = 0; b < 1000; ++b)
      list.push_back({{"bundleName", "b" + std::to_string(b)},
                      {"manifestName", "M"},
                      {"size", b},
                      {"hash", "00112233445566778899aabbccddeeff"}});
    json = list.dump();
    for (int i = 0; i < 10000; ++i)
      paths.emplace_back("Assets/Game/OnDemand/p" + std::to_string(i) + ".png",
                         "b" + std::to_string(i % 1000));
    for (int q = 0; q < 100000; ++q) {
      // 7919 has no factor in common with 10000, so 10,000 queries in a row visit each index once
      // in scattered order. The largest product, 99999 * 7919 = 791,892,081, still fits an int.
      const int i = (q * 7919) % 10000;
      // For q = 7 the index is 55433 % 10000 = 5433, giving the relative OnDemand/p5433.png, which
      // the baseline's path rule completes to the mapped Assets/Game/OnDemand/p5433.png.
      if (q % 10 < 7)
        queries.push_back(paths[i].first);
      else if (q % 10 < 9)
        queries.push_back("OnDemand/p" + std::to_string(i) + ".png");
      else
        queries.push_back("UI/missing" + std::to_string(i) + ".png");
    }
  }
};

void BM_AsyncResGet(benchmark::State& state) {
  engine::Runtime rt;
  AsyncSetup s;
  GameAsyncRes::Init(s.json);
  GameAsyncRes::InitBundleConfig(s.paths);
  for (auto _ : state) {
    size_t hits = 0;
    for (const auto& q : s.queries) {
      hits += GameAsyncRes::Get(q) != nullptr;
      hits += GameAsyncRes::IsAssetLoaded(q);
    }
    benchmark::DoNotOptimize(hits);
  }
  // These static calls are not tied to the life of s, so an empty record list is handed over once
  // timing ends.
  GameAsyncRes::Init("[]");
}
BENCHMARK(BM_AsyncResGet)->Unit(benchmark::kMillisecond);

void BM_AsyncResGet_Baseline(benchmark::State& state) {
  engine::Runtime rt;
  AsyncSetup s;
  struct Record {
    std::string bundleName, manifestName;
  };
  std::unordered_map<std::string, Record> records;
  for (auto& r : nlohmann::json::parse(s.json))
    records[r["bundleName"]] = {r["bundleName"], r["manifestName"]};
  std::unordered_map<std::string, std::string> map(s.paths.begin(), s.paths.end());
  GameResLoader* loader = GameResLoader::INSTANCE();
  const std::string folder = "Assets/Game";
  for (auto _ : state) {
    size_t hits = 0;
    for (const auto& q : s.queries) {
      // Pass 0 stands for Get and pass 1 for IsAssetLoaded, so the path and the look-ups are
      // repeated as for two separate calls.
      for (int pass = 0; pass < 2; ++pass) {
        std::string path;
        if (q.find(folder) != std::string::npos || q.find("Assets/") != std::string::npos) {
          path = q;
        } else {
          path.reserve(folder.size() + 1 + q.size());
          path.append(folder).append(1, '/').append(q);
        }
        const Record* r = nullptr;
        // Either look-up may miss and leave r null; the pointer stays valid because neither map
        // changes during the loop.
        if (auto it = map.find(path); it != map.end())
          if (auto rit = records.find(it->second); rit != records.end()) r = &rit->second;
        // A path with no record counts as loaded in the second pass, so each missing query adds a
        // hit there and none in the first.
        if (pass == 0)
          hits += r != nullptr;
        else
          hits += !r || loader->IsAssetBundleLoaded(r->bundleName, r->manifestName);
      }
    }
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_AsyncResGet_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace res_bench
