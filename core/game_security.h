#pragma once
// MD5 as lowercase hex, AES in ECB mode with PKCS #7 padding (key: the UTF-8 bytes of a text of 16,
// 24 or 32 bytes), Base64 text, RSA with OAEP-SHA1 and PKCS #1 v1.5 SHA-1 signatures, from keys
// that callers pass as Base64 DER text. Holds no keys and no state: safe on any thread.
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class GameSecurity {
 public:
  // Bad key, malformed Base64, ciphertext that does not decrypt, input too long; the walk of a key
  // running out of bytes.
  class CryptoError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  // Unsigned big-endian integers: modulus and exponent, or all eight of a private key.
  struct RSAKey {
    bool isPrivate = false;
    std::vector<uint8_t> Modulus, Exponent, D, P, Q, DP, DQ, InverseQ;
  };

  static std::string ComputeStringMd5(std::string_view input);
  static std::string ComputeBytesMd5(std::span<const uint8_t> bytes);

  static std::string AESEncrypt(std::string_view encryptText, std::string_view key);
  static std::string AESEncrypt(std::span<const uint8_t> encryptBytes, std::string_view key);
  // isFromBase64: decryptBytes are UTF-8 Base64 text of the ciphertext.
  static std::vector<uint8_t> AESDecrypt(std::span<const uint8_t> decryptBytes, std::string_view key,
                                         bool isFromBase64);
  static std::vector<uint8_t> AESDecrypt(std::string_view decryptText, std::string_view key);
  static std::string AESDecryptToString(std::span<const uint8_t> decryptBytes, std::string_view key,
                                        bool isFromBase64);
  static std::string AESDecryptToString(std::string_view decryptText, std::string_view key);

  static std::string RSAEncrypt(std::string_view encryptText, std::string_view publicKey);
  static std::string RSAEncrypt(std::span<const uint8_t> encryptBytes, std::string_view publicKey);
  static std::vector<uint8_t> RSADecrypt(std::span<const uint8_t> decryptBytes, std::string_view privateKey,
                                         bool isFromBase64);
  static std::vector<uint8_t> RSADecrypt(std::string_view decryptText, std::string_view privateKey);
  static std::string RSADecryptToString(std::span<const uint8_t> decryptBytes, std::string_view privateKey,
                                        bool isFromBase64);
  static std::string RSADecryptToString(std::string_view decryptText, std::string_view privateKey);
  // Raw signature bytes, as long as the modulus.
  static std::vector<uint8_t> RSASignData(std::span<const uint8_t> buffer, std::string_view privateKey);
  // False for a signature that does not verify; throws only for a key that cannot be used.
  static bool RSACheckSign(std::span<const uint8_t> buffer, std::span<const uint8_t> sign,
                           std::string_view publicKey);

  // A DER SubjectPublicKeyInfo for rsaEncryption (long-form lengths), or none when a structural
  // byte does not match. Throws for malformed Base64 or data that ends inside the walk.
  static std::shared_ptr<RSAKey> LoadRSAFromPublicKey(std::string_view publicKeyString);
  // A DER PKCS #1 RSAPrivateKey (version 0), or none; throws as above.
  static std::shared_ptr<RSAKey> LoadRSAFromPrivateKey(std::string_view privateKey);

  // Standard alphabet with "=" padding, no line breaks.
  static std::string ToBase64(std::span<const uint8_t> bytes);
  // Spaces, tabs, CR and LF skipped; otherwise strict. Throws CryptoError.
  static std::vector<uint8_t> FromBase64(std::string_view text);
};
