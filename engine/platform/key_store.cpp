/*
 * Enciphers small secrets with AES-256-GCM under keys stored one to a file and cached in memory.
 * Seal, Open and HasKey get their key from FindKey, which checks the alias, looks in the cache,
 * then reads the file or, for Seal alone, creates it. Seal and Open must agree on the layout of
 * nonce, ciphertext and tag, and must both feed in the context before the text. An entry at the
 * key's path that is not a usable key fails the call and is not overwritten.
 */
#include "engine/platform/key_store.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/platform/folders.h"

namespace engine {

namespace {

// The alias becomes a file name: separators are refused so that it stays inside the folder, and a
// leading dot so that it names no hidden or parent entry.
bool ValidAlias(std::string_view alias) {
  if (alias.empty() || alias.size() > 64 || alias[0] == '.') return false;
  for (char c : alias) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::string Reason() { return std::strerror(errno); }

struct CipherDeleter {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

// Reads exactly a key's bytes from an existing key file; false (logged) for anything else.
bool ReadKey(const std::filesystem::path& file, std::array<uint8_t, KeyStore::kKeySize>& key) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    Console::Error("KeyStore: cannot read the key file " + file.string() + ": " + Reason());
    return false;
  }
  struct stat st {};
  // Checked on the open descriptor, not the path, so the type and size belong to the very file
  // that is read.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(key.size());
  size_t got = 0;
  while (ok && got < key.size()) {
    // A read may return fewer bytes than asked, so the loop goes on from got; a signal only
    // repeats the call, while 0 means the file ended early and fails.
    ssize_t n = ::read(fd, key.data() + got, key.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (!ok) Console::Error("KeyStore: the key file " + file.string() + " is not a key; it is left as it is");
  return ok;
}

// Writes a new random key owner-only, through a temporary file so that no half key is ever read.
bool CreateKey(const std::filesystem::path& folder, const std::filesystem::path& file,
               std::array<uint8_t, KeyStore::kKeySize>& key) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder)) {
    Console::Error("KeyStore: cannot create the folder " + folder.string() + ": " +
                   (ec ? ec.message() : std::string("not a folder")));
    return false;
  }
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
    Console::Error("KeyStore: no random bytes for a new key");
    return false;
  }
  // In the same folder as the final file, so the rename stays within one file system and swaps the
  // whole key in at once.
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  ::unlink(tmp.c_str());
  // O_EXCL insists on a new file, which is why a leftover is unlinked first. Mode 0600 applies
  // from creation, so others have no moment in which to read the key.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    Console::Error("KeyStore: cannot create a key in " + folder.string() + ": " + Reason());
    return false;
  }
  size_t put = 0;
  bool ok = true;
  while (ok && put < key.size()) {
    ssize_t n = ::write(fd, key.data() + put, key.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      put += static_cast<size_t>(n);
  }
  // Flushed before the rename, so that a crash does not leave the final name on a file whose bytes
  // never reached the disk.
  ok = ok && ::fsync(fd) == 0;
  // The close stands left of the && so that it runs after a failed write too.
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) {
    Console::Error("KeyStore: cannot write a key in " + folder.string() + ": " + Reason());
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace

// The pointer leads into the cache and stays valid while other keys are added, since a std::map
// does not move its elements.
const KeyStore::Key* KeyStore::FindKey(std::string_view alias, bool create) {
  if (!ValidAlias(alias)) {
    Console::Error("KeyStore: \"" + std::string(alias) + "\" is not a key alias");
    return nullptr;
  }
  const std::filesystem::path& folder = Folders::Get().keyStore;
  if (folder.empty()) {
    Console::Error("KeyStore: no key store folder is set");
    return nullptr;
  }
  std::filesystem::path file = folder / (std::string(alias) + ".key");
  // The cache goes by full path, so after a change of the key store folder the same alias leads to
  // another key.
  if (auto it = keys_.find(file); it != keys_.end()) return &it->second;
  Key key{};
  std::error_code ec;
  // symlink_status does not follow links: a dangling link counts as existing and is refused by
  // ReadKey, instead of passing for a missing key.
  if (std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
    if (!ReadKey(file, key)) return nullptr;
  } else if (!create || !CreateKey(folder, file, key)) {
    return nullptr;
  }
  return &keys_.emplace(file, key).first->second;
}

KeyStore::~KeyStore() {
  // OPENSSL_cleanse is used because a plain memset on memory about to be freed may be optimised
  // away.
  for (auto& [file, key] : keys_) OPENSSL_cleanse(key.data(), key.size());
}

// Loads the key to find out, so an unusable key file counts as no key.
bool KeyStore::HasKey(std::string_view alias) { return FindKey(alias, false) != nullptr; }

std::optional<std::vector<uint8_t>> KeyStore::Seal(std::string_view alias, std::string_view plain,
                                                   std::string_view context) {
  const Key* key = FindKey(alias, true);
  if (!key) return std::nullopt;
  // 5 bytes of text give 12 + 5 + 16 = 33 bytes, with the tag starting at offset 17.
  std::vector<uint8_t> out(kNonceSize + plain.size() + kTagSize);
  // Drawn anew for each call, because GCM loses its protection when a nonce repeats under one key.
  if (RAND_bytes(out.data(), static_cast<int>(kNonceSize)) != 1) {
    Console::Error("KeyStore: no random bytes for a nonce");
    return std::nullopt;
  }
  CipherPtr ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), out.data()) == 1;
  // A null output marks the input as authenticated data, which adds nothing to the ciphertext.
  ok = ok && EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const uint8_t*>(context.data()),
                               static_cast<int>(context.size())) == 1;
  ok = ok &&
       EVP_EncryptUpdate(ctx.get(), out.data() + kNonceSize, &len,
                         reinterpret_cast<const uint8_t*>(plain.data()), static_cast<int>(plain.size())) == 1;
  ok = ok && EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonceSize + len, &len) == 1;
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                                 out.data() + kNonceSize + plain.size()) == 1;
  if (!ok) {
    Console::Error("KeyStore: enciphering failed");
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> KeyStore::Open(std::string_view alias, std::span<const uint8_t> sealed,
                                          std::string_view context) {
  // The shortest input is 28 bytes, which holds an empty text. Without this check the subtraction
  // for n would wrap around to a huge size.
  if (sealed.size() < kNonceSize + kTagSize) return std::nullopt;
  const Key* key = FindKey(alias, false);
  if (!key) return std::nullopt;
  const size_t n = sealed.size() - kNonceSize - kTagSize;
  std::string plain(n, '\0');
  std::array<uint8_t, kTagSize> tag{};
  std::memcpy(tag.data(), sealed.data() + kNonceSize + n, kTagSize);
  CipherPtr ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), sealed.data()) == 1;
  ok = ok && EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const uint8_t*>(context.data()),
                               static_cast<int>(context.size())) == 1;
  ok = ok && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<uint8_t*>(plain.data()), &len,
                               sealed.data() + kNonceSize, static_cast<int>(n)) == 1;
  // The tag has to be set before the final call, which compares it. Until that succeeds the
  // deciphered text is unverified, so it is returned only afterwards.
  ok =
      ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) == 1;
  ok = ok && EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<uint8_t*>(plain.data()) + len, &len) == 1;
  if (!ok) return std::nullopt;
  return plain;
}

KeyStore& KeyStore::Get() { return Runtime::Get().Service<KeyStore>(); }

}  // namespace engine
