// Script bindings of the gzip helpers; byte arrays are Lua strings.
#include "core/game_compress.h"
#include "luabind/registry.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Registers the gzip helpers as static functions of one script table, mostly through lambdas that
// forward their arguments and return the result. Compress has two entries under one name, told
// apart by the extra bool. DeCompress and DeCompressToString take their bytes by value, so they
// own a copy they can move into the helper.
luabind::Registrar reg([](luabind::Binder& b) {
  b.Static("GameCompress")
      .StaticMethod("Compress", [](const Bytes& data) { return GameCompress::Compress(data); })
      .StaticMethod("Compress",
                    [](const Bytes& data, bool modifyTimeEnable) {
                      // The flag is passed on as given; the one-argument entry leaves that choice
                      // to GameCompress.
                      return GameCompress::Compress(data, modifyTimeEnable);
                    })
      .StaticMethod("DeCompress", [](Bytes data) { return GameCompress::DeCompress(std::move(data)); })
      .StaticMethod("IsCompressed", [](const Bytes& data) { return GameCompress::IsCompressed(data); })
      .StaticMethod("DeCompressToString",
                    [](Bytes data) { return GameCompress::DeCompressToString(std::move(data)); })
      .StaticMethod("MultiDeCompress",
                    [](const Bytes& bytes, const std::vector<bool>& isCompressed) {
                      return GameCompress::MultiDeCompress(bytes, isCompressed);
                    })
      .StaticMethod("ReadZipContent", &GameCompress::ReadZipContent);
});

}  // namespace
