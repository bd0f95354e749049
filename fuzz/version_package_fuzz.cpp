// The version package a server sends ("AssetBundles.json") and its look-ups.
#include <stdexcept>

#include "fuzz/fuzz_support.h"
#include "res/game_boot.h"

// Parses the input as a version package and looks up each manifest by its own name; any exception
// other than std::runtime_error leaves the function and stops the fuzzer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Package = GameBoot::VersionPackage;
  try {
    Package p = Package::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& m : p.Manifests) {
      p.GetManifestHash(m.Name);
      p.GetManifestUrls(m.Name);
      // This inner try keeps one manifest's failed resource look-up from ending the loop; a
      // std::runtime_error from the two calls above it skips the remaining manifests.
      try {
        p.GetResHashes(m.Name);
        p.GetResUrls(m.Name);
      } catch (const std::runtime_error&) {
      }
    }
  } catch (const std::runtime_error&) {
  }
  return 0;
}
