// Template JSON: parse into the dormant prototype (every registered component type and field
// codec), instantiate it into the scene, and run a frame of its hooks.
#include "engine/scene/template.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velqo::fuzz::Engine e;
  e.rt().CreateScene("fuzz");
  auto t = engine::Template::Parse(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
  if (t && t->root()) {
    engine::Instantiate(*t);
    e.rt().Step(16);
  }
  return 0;
}
