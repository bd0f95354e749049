// Plug-in files: the raw file as it comes (header, signature check), and payloads signed here with
// a test key so that the Base64, AES and gzip stages behind the signature are reached too.
#include <map>
#include <stdexcept>

#include "core/game_security.h"
#include "fuzz/fuzz_support.h"
#include "lua/lua_plugin_file.h"

namespace {
const std::string kLuaKey = "0123456789abcdef0123456789abcdef";
const std::string& Key(const char* name) {
  static std::map<std::string, std::string> keys;
  auto& k = keys[name];
  if (k.empty())
    k = velqo::fuzz::ReadFile(std::filesystem::path(VELQO_SOURCE_DIR) / "tests/core/fixtures" / name);
  return k;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> chunk;
  const std::span<const uint8_t> in(data, size);
  try {
    LuaPluginFile::Decode(in, chunk);
  } catch (const std::exception&) {
  }
  if (size == 0 || data[0] % 2 == 0) return 0;
  // Signed payload: the rest of the input, or its AES ciphertext in Base64 when the second byte
  // is odd, so that the inflate stage sees fuzzed gzip data.
  std::span<const uint8_t> rest = in.subspan(1);
  std::string payload;
  if (!rest.empty() && rest[0] % 2 == 1)
    payload = GameSecurity::AESEncrypt(rest.subspan(1), kLuaKey);
  else
    payload.assign(rest.begin(), rest.end());
  const auto sig = GameSecurity::RSASignData(velqo::fuzz::Bytes(payload), Key("rsa1024_private_pkcs1.b64"));
  std::vector<uint8_t> file(4);
  const uint32_t n = static_cast<uint32_t>(sig.size());
  for (int i = 0; i < 4; ++i) file[i] = static_cast<uint8_t>(n >> (8 * i));
  file.insert(file.end(), sig.begin(), sig.end());
  file.insert(file.end(), payload.begin(), payload.end());
  try {
    if (LuaPluginFile::Decode(file, chunk, kLuaKey, Key("rsa1024_public_spki.b64")) !=
        LuaPluginFile::Status::Ok)
      __builtin_trap();  // a payload signed with the matching key must verify
  } catch (const std::exception&) {
  }
  return 0;
}
