/*
 * Hashes, encrypts, signs and converts to and from Base64, with OpenSSL doing the cryptography.
 * Text overloads view their input as bytes and end in the same workers as the byte overloads. An
 * RSA call decodes the Base64 key, walks its DER bytes into an RSAKey, has ToPkey build an OpenSSL
 * key from the parts, then chooses the padding before the operation runs. OpenSSL failures surface
 * as CryptoError, except that a failed signature verification returns false. No key outlives a
 * call, so repeated RSA calls parse the key again.
 */
#include "core/game_security.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <climits>
#include <cstring>

#include "core/utf8_text.h"

namespace {

using CryptoError = GameSecurity::CryptoError;
using RSAKey = GameSecurity::RSAKey;

[[noreturn]] void RaiseOpenSsl(const char* what) {
  std::string msg = what;
  // Takes the earliest queued error, which is usually the root cause; with an empty queue the
  // message is just the caller's text.
  if (unsigned long e = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    msg += ": ";
    msg += buf;
  }
  // The queue belongs to the thread and outlives this call, so leftovers would be reported as the
  // cause of some later, unrelated failure.
  ERR_clear_error();
  throw CryptoError(msg);
}

// Bytes and Text only reinterpret the caller's memory; the views they return are valid no longer
// than that memory.
std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
std::string_view Text(std::span<const uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Writes the high half of each byte first, so 0x3F becomes "3f" and leading zeros are kept.
std::string Hex(const uint8_t* p, size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    s[2 * i] = kHex[p[i] >> 4];
    s[2 * i + 1] = kHex[p[i] & 0xF];
  }
  return s;
}

// ---- AES ----

const EVP_CIPHER* AesFor(std::string_view key) {
  // The key length alone selects the AES variant. It counts bytes, not characters, so a text with
  // multi-byte UTF-8 characters reaches 16, 24 or 32 sooner than its character count suggests.
  switch (key.size()) {
    case 16:
      return EVP_aes_128_ecb();
    case 24:
      return EVP_aes_192_ecb();
    case 32:
      return EVP_aes_256_ecb();
    default:
      throw CryptoError("Specified key is not a valid size for this algorithm.");
  }
}

// Frees the context on every way out of AesRun, including a throw. The pointer may be null after a
// failed allocation, which AesRun checks. Must not be copied, as both copies would free the same
// context.
struct CipherCtx {
  EVP_CIPHER_CTX* p = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(p); }
};

// One routine serves both directions. Padding stays at OpenSSL's default (on), so encrypting 16
// bytes gives 32 and encrypting nothing gives 16, while decrypting an empty input fails in the
// final step.
std::vector<uint8_t> AesRun(bool encrypt, std::span<const uint8_t> in, std::string_view key) {
  const EVP_CIPHER* cipher = AesFor(key);
  CipherCtx ctx;
  // The null argument is the IV, which ECB does not use.
  if (!ctx.p || !EVP_CipherInit_ex2(ctx.p, cipher, Bytes(key).data(), nullptr, encrypt ? 1 : 0, nullptr))
    RaiseOpenSsl("cannot start AES");
  // The extra block leaves room for the padding on encryption; decryption produces less and is
  // trimmed at the end.
  std::vector<uint8_t> out(in.size() + 16);
  size_t done = 0;
  const uint8_t* p = in.data();
  size_t left = in.size();
  while (left > 0) {
    // EVP_CipherUpdate takes an int length, so larger inputs go in pieces. The margin below
    // INT_MAX keeps the output count, which can exceed a piece by a held-back partial block,
    // within int as well.
    int piece = static_cast<int>(std::min<size_t>(left, INT_MAX - 32));
    int n = 0;
    if (!EVP_CipherUpdate(ctx.p, out.data() + done, &n, p, piece)) RaiseOpenSsl("AES failed");
    done += static_cast<size_t>(n);
    p += piece;
    left -= static_cast<size_t>(piece);
  }
  int n = 0;
  // Writes the padding block when encrypting. When decrypting it checks and removes the padding,
  // so a wrong key usually shows up here rather than in the updates above.
  if (!EVP_CipherFinal_ex(ctx.p, out.data() + done, &n))
    RaiseOpenSsl(encrypt ? "AES failed" : "Padding is invalid or the ciphertext length is wrong");
  out.resize(done + static_cast<size_t>(n));
  return out;
}

// ---- DER key walks ----

// Reads a key's bytes front to back; running out of bytes throws.
class Walker {
 public:
  // Views the bytes without copying them, so the decoded key must outlive the walker. What Take
  // returns is a copy and does not depend on it.
  explicit Walker(std::span<const uint8_t> b) : b_(b) {}
  uint8_t Byte() {
    Need(1);
    return b_[pos_++];
  }
  uint8_t Peek() {
    Need(1);
    return b_[pos_];
  }
  // Big-endian, as DER lengths are: 0x01 0x00 reads as 256. It also reads a tag and its length
  // form together, so 0x30 0x82 compares as 0x3082.
  uint16_t Two() {
    uint16_t hi = Byte();
    return static_cast<uint16_t>(hi << 8 | Byte());
  }
  void Skip(size_t n) {
    Need(n);
    pos_ += n;
  }
  std::vector<uint8_t> Take(size_t n) {
    Need(n);
    std::vector<uint8_t> v(b_.begin() + pos_, b_.begin() + pos_ + n);
    pos_ += n;
    return v;
  }

 private:
  void Need(size_t n) const {
    // pos_ never passes the size, so the subtraction cannot wrap; writing it as pos_ + n could
    // overflow for a large n.
    if (b_.size() - pos_ < n) throw CryptoError("The key data ends inside its structure.");
  }
  std::span<const uint8_t> b_;
  size_t pos_ = 0;
};

// A 30 81 / 30 82 (or other tag) header with a long-form length, skipped; false for another form.
bool SkipLongHeader(Walker& w, uint8_t tag) {
  // These two bytes are consumed even when the result is false, so a caller cannot go on to try
  // another form at the same place.
  uint16_t two = w.Two();
  if (two == (tag << 8 | 0x81))
    w.Skip(1);
  else if (two == (tag << 8 | 0x82))
    w.Skip(2);
  else
    return false;
  return true;
}

constexpr uint8_t kRsaAlgorithm[15] = {0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                                       0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00};

// Follows one fixed layout: outer sequence, algorithm block, bit string, inner sequence, then the
// two integers. The order of the reads is the format itself, so none can be moved. A mismatch
// returns null, which ToPkey turns into an error.
std::shared_ptr<RSAKey> WalkPublic(Walker& w) {
  if (!SkipLongHeader(w, 0x30)) return nullptr;
  if (w.Take(15) != std::vector<uint8_t>(std::begin(kRsaAlgorithm), std::end(kRsaAlgorithm))) return nullptr;
  if (!SkipLongHeader(w, 0x03)) return nullptr;
  // The first content byte of a bit string counts its unused bits; whole bytes follow here, so it
  // has to be zero.
  if (w.Byte() != 0x00) return nullptr;
  if (!SkipLongHeader(w, 0x30)) return nullptr;
  size_t modulusLength;
  uint16_t two = w.Two();
  // The tag 0x02 and the length form are read together: 0x81 means one length byte follows, 0x82
  // two.
  if (two == 0x0281)
    modulusLength = w.Byte();
  else if (two == 0x0282)
    modulusLength = w.Two();
  else
    return nullptr;
  // DER integers are signed, so a modulus with its top bit set carries a leading zero. A 2048-bit
  // modulus is stored with length 257; dropping the zero leaves the 256 bytes that count.
  if (w.Peek() == 0x00) {
    w.Byte();
    if (modulusLength == 0) throw CryptoError("The key's modulus length is invalid.");
    --modulusLength;
  }
  auto key = std::make_shared<RSAKey>();
  key->Modulus = w.Take(modulusLength);
  if (w.Byte() != 0x02) return nullptr;
  // The exponent's length is taken as a single byte: 02 03 01 00 01 yields the three bytes 01 00
  // 01, which is 65537.
  key->Exponent = w.Take(w.Byte());
  return key;
}

// Returns the magnitude without leading zeros, so the value zero comes back empty. Empty also
// stands for a tag other than 0x02; ToPkey decides which parts may be empty.
std::vector<uint8_t> ReadInteger(Walker& w) {
  if (w.Byte() != 0x02) return {};
  size_t length;
  uint8_t b = w.Byte();
  if (b == 0x81)
    length = w.Byte();
  else if (b == 0x82)
    length = w.Two();
  else
    length = b;
  // The length test comes first, so a zero-length or all-zero integer does not look at the byte
  // that follows it.
  while (length > 0 && w.Peek() == 0x00) {
    w.Byte();
    --length;
  }
  return w.Take(length);
}

std::shared_ptr<RSAKey> WalkPrivate(Walker& w) {
  if (!SkipLongHeader(w, 0x30)) return nullptr;
  // Tag 0x02 with length 1, followed by the value 0: the version integer that precedes the key
  // parts.
  if (w.Two() != 0x0201) return nullptr;
  if (w.Byte() != 0x00) return nullptr;
  auto key = std::make_shared<RSAKey>();
  key->isPrivate = true;
  // The list order is the order in which the parts are stored; rearranging it would load values
  // into the wrong fields without any error at this point.
  for (auto* part :
       {&key->Modulus, &key->Exponent, &key->D, &key->P, &key->Q, &key->DP, &key->DQ, &key->InverseQ})
    *part = ReadInteger(w);
  return key;
}

// ---- OpenSSL keys ----

struct PkeyDeleter {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
struct PkeyCtxDeleter {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;

// Accepts only a key of the wanted kind, so a private key is refused where a public one is
// expected. A null key from a failed walk is rejected here too, which lets callers pass the
// loader's result straight in.
Pkey ToPkey(const std::shared_ptr<RSAKey>& key, bool wantPrivate) {
  if (!key || key->isPrivate != wantPrivate || key->Modulus.empty() || key->Exponent.empty() ||
      (wantPrivate && key->D.empty()))
    throw CryptoError("The RSA key cannot be used.");
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  std::vector<BIGNUM*> nums;
  // Each number is recorded even when null, so one loop can free them all. The builder refers to
  // the numbers rather than copying them, so they must live until OSSL_PARAM_BLD_to_param has run.
  auto push = [&](const char* name, const std::vector<uint8_t>& v) {
    BIGNUM* bn = BN_bin2bn(v.data(), static_cast<int>(v.size()), nullptr);
    nums.push_back(bn);
    return bn && OSSL_PARAM_BLD_push_BN(bld, name, bn);
  };
  bool ok = bld && push(OSSL_PKEY_PARAM_RSA_N, key->Modulus) && push(OSSL_PKEY_PARAM_RSA_E, key->Exponent);
  if (ok && wantPrivate) {
    ok = push(OSSL_PKEY_PARAM_RSA_D, key->D);
    // The five CRT values speed up private operations but are optional. They are passed all
    // together or not at all; with one empty, the key is built from modulus, exponent and D alone.
    bool crt =
        !key->P.empty() && !key->Q.empty() && !key->DP.empty() && !key->DQ.empty() && !key->InverseQ.empty();
    if (ok && crt)
      ok = push(OSSL_PKEY_PARAM_RSA_FACTOR1, key->P) && push(OSSL_PKEY_PARAM_RSA_FACTOR2, key->Q) &&
           push(OSSL_PKEY_PARAM_RSA_EXPONENT1, key->DP) && push(OSSL_PKEY_PARAM_RSA_EXPONENT2, key->DQ) &&
           push(OSSL_PKEY_PARAM_RSA_COEFFICIENT1, key->InverseQ);
  }
  OSSL_PARAM* params = ok ? OSSL_PARAM_BLD_to_param(bld) : nullptr;
  EVP_PKEY* pkey = nullptr;
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  ok = params && ctx && EVP_PKEY_fromdata_init(ctx.get()) > 0 &&
       EVP_PKEY_fromdata(ctx.get(), &pkey, wantPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params) > 0;
  // Everything is freed before the check below, so a failure does not leak. The frees accept null,
  // which covers a build that stopped early.
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  // Clears the memory before releasing it, since these numbers can hold private key parts.
  for (BIGNUM* bn : nums) BN_clear_free(bn);
  if (!ok) RaiseOpenSsl("The RSA key cannot be used.");
  return Pkey(pkey);
}

// The calls depend on their order: the operation is initialised before its options, and OAEP is
// selected before its digests. Both sides must use the same digests, or decryption fails.
PkeyCtx OaepCtx(EVP_PKEY* pkey, bool encrypt) {
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr));
  if (!ctx || (encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get())) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) <= 0 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha1()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha1()) <= 0)
    RaiseOpenSsl("The RSA key cannot be used.");
  return ctx;
}

// Encrypts a single RSA block and does not split longer input. OAEP with SHA-1 takes 42 bytes of
// the modulus size, so a 2048-bit key accepts at most 256 - 42 = 214 bytes.
std::vector<uint8_t> RsaEncrypt(std::span<const uint8_t> in, std::string_view publicKey) {
  Pkey pkey = ToPkey(GameSecurity::LoadRSAFromPublicKey(publicKey), false);
  PkeyCtx ctx = OaepCtx(pkey.get(), true);
  size_t n = 0;
  // With a null output the call only reports the buffer size needed; the second call does the work
  // and sets n to the bytes written.
  if (EVP_PKEY_encrypt(ctx.get(), nullptr, &n, in.data(), in.size()) <= 0)
    RaiseOpenSsl("RSA encryption failed");
  std::vector<uint8_t> out(n);
  if (EVP_PKEY_encrypt(ctx.get(), out.data(), &n, in.data(), in.size()) <= 0)
    RaiseOpenSsl("RSA encryption failed");
  out.resize(n);
  return out;
}

std::vector<uint8_t> RsaDecrypt(std::span<const uint8_t> in, std::string_view privateKey) {
  Pkey pkey = ToPkey(GameSecurity::LoadRSAFromPrivateKey(privateKey), true);
  PkeyCtx ctx = OaepCtx(pkey.get(), false);
  size_t n = 0;
  if (EVP_PKEY_decrypt(ctx.get(), nullptr, &n, in.data(), in.size()) <= 0)
    RaiseOpenSsl("RSA decryption failed");
  std::vector<uint8_t> out(n);
  if (EVP_PKEY_decrypt(ctx.get(), out.data(), &n, in.data(), in.size()) <= 0)
    RaiseOpenSsl("RSA decryption failed");
  // The first call gave an upper bound, the size of the modulus; the message is shorter, so this
  // cut removes the unused tail.
  out.resize(n);
  return out;
}

// Same ownership rule as CipherCtx. In the signing functions it also owns the key context OpenSSL
// hands back, so that one is not freed separately.
struct MdCtx {
  EVP_MD_CTX* p = EVP_MD_CTX_new();
  ~MdCtx() { EVP_MD_CTX_free(p); }
};

// The padding sign yields -1 like any foreign character, which is how FromBase64 rejects "=" in
// the middle of a text.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// ---- MD5 ----

std::string GameSecurity::ComputeStringMd5(std::string_view input) { return ComputeBytesMd5(Bytes(input)); }

std::string GameSecurity::ComputeBytesMd5(std::span<const uint8_t> bytes) {
  uint8_t md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // The digest is 16 bytes, so the returned text has 32 characters; empty input is hashed like any
  // other.
  if (!EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_md5(), nullptr)) RaiseOpenSsl("MD5 failed");
  return Hex(md, n);
}

// ---- Base64 ----

std::string GameSecurity::ToBase64(std::span<const uint8_t> bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s;
  // Rounds up to whole groups of three bytes, each giving four characters: 4 bytes give (4 + 2) /
  // 3 * 4 = 8.
  s.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    s += kAlphabet[v >> 18];
    s += kAlphabet[(v >> 12) & 63];
    s += kAlphabet[(v >> 6) & 63];
    s += kAlphabet[v & 63];
  }
  // One or two bytes remain. The single byte 0x4D becomes 0x4D0000, whose top two six-bit groups
  // are 19 and 16, giving "TQ==".
  if (size_t rest = bytes.size() - i) {
    uint32_t v = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
    s += kAlphabet[v >> 18];
    s += kAlphabet[(v >> 12) & 63];
    s += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    s += '=';
  }
  return s;
}

std::vector<uint8_t> GameSecurity::FromBase64(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') clean += c;
  // Checked after the whitespace is gone, so line breaks in a text do not count towards the
  // length.
  if (clean.size() % 4 != 0) throw CryptoError("The input is not a valid Base-64 string: bad length.");
  // At most two padding signs are taken off; a third stays in the text and fails as a bad
  // character below.
  size_t pad = 0;
  while (pad < 2 && pad < clean.size() && clean[clean.size() - 1 - pad] == '=') ++pad;
  std::vector<uint8_t> out;
  out.reserve(clean.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < clean.size() - pad; ++i) {
    int v = Base64Value(clean[i]);
    if (v < 0) throw CryptoError("The input is not a valid Base-64 string: bad character or padding.");
    // Old bits fall off the top of the 32-bit accumulator harmlessly, as fewer than 8 are pending
    // before each character. "TQ==" gives 19 << 6 | 16 = 1232 with 12 bits; shifting right by 4
    // yields 0x4D and the 4 spare bits are dropped.
    acc = acc << 6 | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
    }
  }
  return out;
}

// ---- AES ----

std::string GameSecurity::AESEncrypt(std::string_view encryptText, std::string_view key) {
  return ToBase64(AesRun(true, Bytes(encryptText), key));
}
std::string GameSecurity::AESEncrypt(std::span<const uint8_t> encryptBytes, std::string_view key) {
  return ToBase64(AesRun(true, encryptBytes, key));
}
std::vector<uint8_t> GameSecurity::AESDecrypt(std::span<const uint8_t> decryptBytes, std::string_view key,
                                              bool isFromBase64) {
  if (!isFromBase64) return AesRun(false, decryptBytes, key);
  AesFor(key);  // the key size is checked before the text
  return AesRun(false, FromBase64(Text(decryptBytes)), key);
}
// Text input is taken as Base64; raw ciphertext has to go through the span overload with
// isFromBase64 false.
std::vector<uint8_t> GameSecurity::AESDecrypt(std::string_view decryptText, std::string_view key) {
  return AESDecrypt(Bytes(decryptText), key, true);
}
// The decrypted bytes pass through Utf8Sanitize on their way to a string, so callers that need the
// exact bytes should use AESDecrypt.
std::string GameSecurity::AESDecryptToString(std::span<const uint8_t> decryptBytes, std::string_view key,
                                             bool isFromBase64) {
  return velqo::Utf8Sanitize(AESDecrypt(decryptBytes, key, isFromBase64));
}
std::string GameSecurity::AESDecryptToString(std::string_view decryptText, std::string_view key) {
  return velqo::Utf8Sanitize(AESDecrypt(decryptText, key));
}

// ---- RSA ----

std::string GameSecurity::RSAEncrypt(std::string_view encryptText, std::string_view publicKey) {
  return ToBase64(RsaEncrypt(Bytes(encryptText), publicKey));
}
std::string GameSecurity::RSAEncrypt(std::span<const uint8_t> encryptBytes, std::string_view publicKey) {
  return ToBase64(RsaEncrypt(encryptBytes, publicKey));
}
std::vector<uint8_t> GameSecurity::RSADecrypt(std::span<const uint8_t> decryptBytes,
                                              std::string_view privateKey, bool isFromBase64) {
  if (!isFromBase64) return RsaDecrypt(decryptBytes, privateKey);
  // Decodes the ciphertext before the key is loaded, so when both are malformed the error concerns
  // the ciphertext.
  return RsaDecrypt(FromBase64(Text(decryptBytes)), privateKey);
}
std::vector<uint8_t> GameSecurity::RSADecrypt(std::string_view decryptText, std::string_view privateKey) {
  return RSADecrypt(Bytes(decryptText), privateKey, true);
}
std::string GameSecurity::RSADecryptToString(std::span<const uint8_t> decryptBytes,
                                             std::string_view privateKey, bool isFromBase64) {
  return velqo::Utf8Sanitize(RSADecrypt(decryptBytes, privateKey, isFromBase64));
}
std::string GameSecurity::RSADecryptToString(std::string_view decryptText, std::string_view privateKey) {
  return velqo::Utf8Sanitize(RSADecrypt(decryptText, privateKey));
}

// Hashes the buffer with SHA-1 and signs the digest, so input length is not bound by the key size
// as in RSAEncrypt. The digest and PKCS #1 v1.5 padding must match those in RSACheckSign.
std::vector<uint8_t> GameSecurity::RSASignData(std::span<const uint8_t> buffer, std::string_view privateKey) {
  Pkey pkey = ToPkey(LoadRSAFromPrivateKey(privateKey), true);
  MdCtx md;
  EVP_PKEY_CTX* pctx = nullptr;
  if (!md.p || EVP_DigestSignInit(md.p, &pctx, EVP_sha1(), nullptr, pkey.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) <= 0)
    RaiseOpenSsl("The RSA key cannot be used.");
  size_t n = 0;
  if (EVP_DigestSign(md.p, nullptr, &n, buffer.data(), buffer.size()) <= 0)
    RaiseOpenSsl("RSA signing failed");
  std::vector<uint8_t> sig(n);
  if (EVP_DigestSign(md.p, sig.data(), &n, buffer.data(), buffer.size()) <= 0)
    RaiseOpenSsl("RSA signing failed");
  sig.resize(n);
  return sig;
}

bool GameSecurity::RSACheckSign(std::span<const uint8_t> buffer, std::span<const uint8_t> sign,
                                std::string_view publicKey) {
  Pkey pkey = ToPkey(LoadRSAFromPublicKey(publicKey), false);
  MdCtx md;
  EVP_PKEY_CTX* pctx = nullptr;
  if (!md.p || EVP_DigestVerifyInit(md.p, &pctx, EVP_sha1(), nullptr, pkey.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) <= 0)
    RaiseOpenSsl("The RSA key cannot be used.");
  // Returns 1 for a match and 0 or a negative value otherwise; comparing with 1 keeps a negative
  // code from counting as true.
  int rc = EVP_DigestVerify(md.p, sign.data(), sign.size(), buffer.data(), buffer.size());
  // A failed verification can leave entries in the error queue although nothing is thrown, so they
  // are removed here.
  ERR_clear_error();
  return rc == 1;
}

// Null means the bytes did not have the expected layout, while malformed Base64 or data that ends
// early throws; direct callers have to handle both.
std::shared_ptr<RSAKey> GameSecurity::LoadRSAFromPublicKey(std::string_view publicKeyString) {
  std::vector<uint8_t> der = FromBase64(publicKeyString);
  Walker w(der);
  return WalkPublic(w);
}

std::shared_ptr<RSAKey> GameSecurity::LoadRSAFromPrivateKey(std::string_view privateKey) {
  std::vector<uint8_t> der = FromBase64(privateKey);
  Walker w(der);
  auto key = WalkPrivate(w);
  // The key holds its own copies of the parts, so wiping the decoded bytes does not affect it.
  // OPENSSL_cleanse is used because a plain memset before destruction may be optimised away.
  OPENSSL_cleanse(der.data(), der.size());
  return key;
}
