#pragma once
// The device's key store: named 256-bit keys that never leave it, used to encipher small secrets
// at rest with AES-256-GCM. On a device this is the platform's key store; here each key is 32
// random bytes in an owner-only file "<alias>.key" in the key store folder (Folders::keyStore, a
// folder of its own that is created owner-only), made on first use. Sealed data is a 12-byte random
// nonce, the ciphertext and the 16-byte tag; the context is authenticated, not stored, so data
// opens only under the same key and context. Failures are logged without key or data. Main thread
// only.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class KeyStore {
 public:
  static constexpr size_t kKeySize = 32;
  static constexpr size_t kNonceSize = 12;
  static constexpr size_t kTagSize = 16;

  KeyStore() = default;
  ~KeyStore();  // wipes the keys held in memory
  KeyStore(const KeyStore&) = delete;
  KeyStore& operator=(const KeyStore&) = delete;

  // Enciphers under the key alias (letters, digits, '_', '-' and '.'), creating the key when the
  // store has none; none when no key can be had.
  std::optional<std::vector<uint8_t>> Seal(std::string_view alias, std::string_view plain,
                                           std::string_view context);
  // The plain text, or none when the key is missing or the data does not open under it and the
  // context (another key, altered or truncated data).
  std::optional<std::string> Open(std::string_view alias, std::span<const uint8_t> sealed,
                                  std::string_view context);

  // Whether the store holds a key of that alias.
  bool HasKey(std::string_view alias);

  // The key store of the current runtime.
  static KeyStore& Get();

 private:
  using Key = std::array<uint8_t, kKeySize>;
  const Key* FindKey(std::string_view alias, bool create);

  std::map<std::filesystem::path, Key> keys_;  // by key file, read once
};

}  // namespace engine
