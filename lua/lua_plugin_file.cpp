/*
 * Splits a plug-in file into signature and payload, checks the payload against the public key, and
 * only then deciphers and unpacks it into the chunk. The short Decode supplies the build's own
 * keys.
 */
#include "lua/lua_plugin_file.h"

#include "core/game_compress.h"
#include "core/game_security.h"

std::string_view LuaPluginFile::LuaKey() { return VELQO_LUA_KEY; }
std::string_view LuaPluginFile::PublicKey() { return VELQO_PLUGIN_PUBLIC_KEY; }

LuaPluginFile::Status LuaPluginFile::Decode(std::span<const uint8_t> file, std::vector<uint8_t>& chunk) {
  return Decode(file, chunk, LuaKey(), PublicKey());
}

LuaPluginFile::Status LuaPluginFile::Decode(std::span<const uint8_t> file, std::vector<uint8_t>& chunk,
                                            std::string_view luaKey, std::string_view publicKey) {
  if (file.size() < 4) throw FormatError("plug-in file shorter than its header");
  // Bytes 00 01 00 00 give a length of 256, so the payload starts at offset 260.
  const uint32_t raw =
      uint32_t(file[0]) | uint32_t(file[1]) << 8 | uint32_t(file[2]) << 16 | uint32_t(file[3]) << 24;
  const int32_t n = static_cast<int32_t>(raw);
  // Range-checked before anything is copied or read past the header.
  if (n < 0 || static_cast<uint64_t>(n) > file.size() - 4)
    throw FormatError("plug-in signature length out of range: " + std::to_string(n));
  const auto signature = file.subspan(4, static_cast<size_t>(n));
  const auto payload = file.subspan(4 + static_cast<size_t>(n));
  if (!GameSecurity::RSACheckSign(payload, signature, publicKey)) return Status::BadSignature;
  // Assigned last, so an error thrown while deciphering or unpacking leaves chunk as it was.
  chunk = GameCompress::DeCompress(GameSecurity::AESDecrypt(payload, luaKey, true));
  return Status::Ok;
}
