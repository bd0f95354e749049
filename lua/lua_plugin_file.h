#pragma once
// The signed, enciphered plug-in file: int32 little-endian signature length n, n bytes of RSA
// signature (PKCS #1 v1.5, SHA-1) over the payload, then the payload: Base64 text of the AES-256-ECB
// ciphertext of the Lua chunk, gzip-compressed when it starts with 1F 8B 08 00. The keys are the
// build's settings. Stateless: safe on any thread.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

class LuaPluginFile {
 public:
  // A damaged file: bad length header, Base64, padding or gzip stream.
  class FormatError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };
  enum class Status { Ok, BadSignature };

  // The chunk of a file. BadSignature leaves chunk untouched and deciphers nothing; damage throws
  // FormatError (or the cipher's and decompressor's own errors).
  static Status Decode(std::span<const uint8_t> file, std::vector<uint8_t>& chunk);
  static Status Decode(std::span<const uint8_t> file, std::vector<uint8_t>& chunk, std::string_view luaKey,
                       std::string_view publicKey);

  // The build's keys: the 32-character plug-in key and the Base64 DER public key.
  static std::string_view LuaKey();
  static std::string_view PublicKey();
};
