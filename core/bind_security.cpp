// Script bindings of the hashes and ciphers; byte arrays and texts are both Lua strings, so the
// text and byte forms of an operation are one binding.
#include "core/game_security.h"
#include "luabind/registry.h"

namespace {

using S = GameSecurity;
using Bytes = std::vector<uint8_t>;
using Str = const std::string&;

// Registers the hashes and ciphers as static functions of one table, plus the RSAKey type. The
// decrypting functions have two forms under one name: two arguments mean text, and a third,
// isFromBase64, means bytes. Since Lua has one string type for both, the number of arguments is
// what tells the forms apart.
luabind::Registrar reg([](luabind::Binder& b) {
  // Getters only, each returning a copy, so a script can inspect a key but not alter it.
  b.Class<S::RSAKey>("GameSecurity.RSAKey")
      .Property("isPrivate", [](const S::RSAKey& k) { return k.isPrivate; })
      .Property("Modulus", [](const S::RSAKey& k) { return k.Modulus; })
      .Property("Exponent", [](const S::RSAKey& k) { return k.Exponent; });

  // Wrapping text in std::string_view selects the text overload in C++. The view copies nothing
  // and carries the length, so zero bytes inside the string are kept; it is valid only while text
  // lives, which covers the call. RSACheckSign takes the data first and the signature second, and
  // as both are byte strings a swap is not caught by their types.
  b.Static("GameSecurity")
      .StaticMethod("ComputeStringMd5", [](Str input) { return S::ComputeStringMd5(input); })
      .StaticMethod("ComputeBytesMd5", [](const Bytes& bytes) { return S::ComputeBytesMd5(bytes); })
      .StaticMethod("AESEncrypt",
                    [](Str text, Str key) { return S::AESEncrypt(std::string_view(text), key); })
      .StaticMethod("AESDecrypt", [](const Bytes& data, Str key,
                                     bool isFromBase64) { return S::AESDecrypt(data, key, isFromBase64); })
      .StaticMethod("AESDecrypt",
                    [](Str text, Str key) { return S::AESDecrypt(std::string_view(text), key); })
      .StaticMethod("AESDecryptToString",
                    [](const Bytes& data, Str key, bool isFromBase64) {
                      // isFromBase64 must be given even when it is false; without it the call has
                      // two arguments and matches the text form below.
                      return S::AESDecryptToString(data, key, isFromBase64);
                    })
      .StaticMethod("AESDecryptToString",
                    [](Str text, Str key) { return S::AESDecryptToString(std::string_view(text), key); })
      .StaticMethod("RSAEncrypt",
                    [](Str text, Str publicKey) { return S::RSAEncrypt(std::string_view(text), publicKey); })
      .StaticMethod("RSADecrypt",
                    [](const Bytes& data, Str privateKey, bool isFromBase64) {
                      // Follows the same rule as AESDecrypt: three arguments for bytes, two for
                      // text.
                      return S::RSADecrypt(data, privateKey, isFromBase64);
                    })
      .StaticMethod(
          "RSADecrypt",
          [](Str text, Str privateKey) { return S::RSADecrypt(std::string_view(text), privateKey); })
      .StaticMethod("RSADecryptToString",
                    [](const Bytes& data, Str privateKey, bool isFromBase64) {
                      return S::RSADecryptToString(data, privateKey, isFromBase64);
                    })
      .StaticMethod(
          "RSADecryptToString",
          [](Str text, Str privateKey) { return S::RSADecryptToString(std::string_view(text), privateKey); })
      .StaticMethod("RSASignData",
                    [](const Bytes& buffer, Str privateKey) { return S::RSASignData(buffer, privateKey); })
      .StaticMethod("RSACheckSign", [](const Bytes& buffer, const Bytes& sign,
                                       Str publicKey) { return S::RSACheckSign(buffer, sign, publicKey); })
      .StaticMethod("LoadRSAFromPublicKey", [](Str text) { return S::LoadRSAFromPublicKey(text); })
      .StaticMethod("LoadRSAFromPrivateKey", [](Str text) { return S::LoadRSAFromPrivateKey(text); });
});

}  // namespace
