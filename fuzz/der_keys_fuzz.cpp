// DER keys as Base64 text (a SubjectPublicKeyInfo, a PKCS #1 private key), signature checks and
// RSA operations with whatever key the walk accepts.
#include <stdexcept>

#include "core/game_security.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;  // larger keys only cost time in the big-number code
  velqo::fuzz::Input in(data, size);
  const uint8_t mode = in.Byte();
  const std::string_view signature = in.Piece();
  const std::string key = GameSecurity::ToBase64(velqo::fuzz::Bytes(in.Rest()));
  const std::string_view payload = "payload";
  try {
    if (mode % 2 == 0) {
      if (GameSecurity::LoadRSAFromPublicKey(key)) {
        GameSecurity::RSACheckSign(velqo::fuzz::Bytes(payload), velqo::fuzz::Bytes(signature), key);
        GameSecurity::RSAEncrypt(payload, key);
      }
    } else if (GameSecurity::LoadRSAFromPrivateKey(key)) {
      GameSecurity::RSADecrypt(velqo::fuzz::Bytes(signature), key, false);
      GameSecurity::RSASignData(velqo::fuzz::Bytes(payload), key);
    }
  } catch (const std::exception&) {
  }
  // The Base64 reader over raw text.
  try {
    GameSecurity::FromBase64(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const std::exception&) {
  }
  return 0;
}
