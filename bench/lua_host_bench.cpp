// Reading and starting a 256 KB packed plug-in module (verify, decipher, gunzip, compile) beside the
// raw OpenSSL, zlib and luaL_loadbuffer calls on the same bytes.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <zlib.h>
#include <lua.hpp>

#include <string>
#include <vector>

#include "core/game_compress.h"
#include "core/game_security.h"
#include "lua/lua_plugin_file.h"

namespace {

// 32 bytes long, which is exactly what the AES-256 call in the baseline reads through the bare
// pointer.
const std::string kKey = "0123456789abcdef0123456789abcdef";

// Builds the packed module once: gzip the source, encrypt it to Base64 text, sign that text. The
// file is a 4-byte header, the signature, then the payload, and reading undoes these steps in
// reverse.
struct Fixture {
  std::string source;
  std::vector<uint8_t> file;
  std::string publicKey;  // Base64 DER
  std::vector<uint8_t> publicDer;

  Fixture() {
    for (int i = 0; source.size() < 256 * 1024; ++i)
      source += "function f" + std::to_string(i) + "(a, b) local t = { a, b, " + std::to_string(i) +
                " } return t[1] + t[2] * " + std::to_string(i % 97) + " end\n";
    // The key pair is made anew in each process, so the public key must be taken from it here for
    // the signature to verify.
    EVP_PKEY* key = EVP_RSA_gen(1024);
    unsigned char* der = nullptr;
    int len = i2d_PUBKEY(key, &der);
    publicDer.assign(der, der + len);
    OPENSSL_free(der);
    publicKey = GameSecurity::ToBase64(publicDer);
    auto gz = GameCompress::Compress(std::vector<uint8_t>(source.begin(), source.end()), false);
    std::string payload = GameSecurity::AESEncrypt(std::span<const uint8_t>(gz), kKey);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t sigLen = 0;
    EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, key);
    // With a null buffer this only reports the size needed; the second call writes the signature.
    EVP_DigestSign(ctx, nullptr, &sigLen, reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
    std::vector<uint8_t> sig(sigLen);
    EVP_DigestSign(ctx, sig.data(), &sigLen, reinterpret_cast<const uint8_t*>(payload.data()),
                   payload.size());
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    // Signature length, low byte first. A 1024-bit RSA key signs in 128 bytes, so the header is
    // 128, 0, 0, 0.
    file = {uint8_t(sigLen), uint8_t(sigLen >> 8), 0, 0};
    file.insert(file.end(), sig.begin(), sig.end());
    file.insert(file.end(), payload.begin(), payload.end());
  }
};
// Built on the first call and shared by both benchmarks, so they read the same bytes.
const Fixture& F() {
  static Fixture f;
  return f;
}

// Compiles without running and pops the function, leaving the Lua stack level for the next
// iteration.
void Compile(lua_State* L, const uint8_t* p, size_t n) {
  if (luaL_loadbuffer(L, reinterpret_cast<const char*>(p), n, "@bench") != LUA_OK) std::abort();
  lua_pop(L, 1);
}

void BM_PluginModuleStart(benchmark::State& state) {
  const Fixture& f = F();
  lua_State* L = luaL_newstate();
  for (auto _ : state) {
    std::vector<uint8_t> chunk;
    if (LuaPluginFile::Decode(f.file, chunk, kKey, f.publicKey) != LuaPluginFile::Status::Ok) std::abort();
    Compile(L, chunk.data(), chunk.size());
  }
  lua_close(L);
}

void BM_PluginModuleStart_Baseline(benchmark::State& state) {
  const Fixture& f = F();
  lua_State* L = luaL_newstate();
  for (auto _ : state) {
    const size_t n = f.file[0] | f.file[1] << 8;
    const uint8_t* sig = f.file.data() + 4;
    const uint8_t* payload = sig + n;
    const size_t payloadLen = f.file.size() - 4 - n;
    // Verify.
    const unsigned char* der = f.publicDer.data();
    // d2i_PUBKEY moves the pointer it is given, hence the local copy `der`.
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &der, long(f.publicDer.size()));
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestVerifyInit(ctx, nullptr, EVP_sha1(), nullptr, key);
    // Only 1 means a valid signature; 0 and negative results both abort.
    if (EVP_DigestVerify(ctx, sig, n, payload, payloadLen) != 1) std::abort();
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    // Base64.
    std::vector<uint8_t> cipher(payloadLen / 4 * 3);
    int clen = EVP_DecodeBlock(cipher.data(), payload, int(payloadLen));
    // EVP_DecodeBlock counts padding as decoded zero bytes, so they are cut off here: "QQ=="
    // decodes to 3 bytes, pad is 2, and 1 byte remains.
    size_t pad = (payload[payloadLen - 1] == '=') + (payload[payloadLen - 2] == '=');
    cipher.resize(size_t(clen) - pad);
    // AES-256-ECB.
    std::vector<uint8_t> gz(cipher.size() + 16);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int l1 = 0, l2 = 0;
    EVP_DecryptInit_ex(c, EVP_aes_256_ecb(), nullptr, reinterpret_cast<const uint8_t*>(kKey.data()), nullptr);
    // The output has 16 bytes to spare because an update may write up to one block more than its
    // input.
    EVP_DecryptUpdate(c, gz.data(), &l1, cipher.data(), int(cipher.size()));
    // Checks and strips the padding of the last block; the plain length is l1 + l2.
    if (EVP_DecryptFinal_ex(c, gz.data() + l1, &l2) != 1) std::abort();
    EVP_CIPHER_CTX_free(c);
    gz.resize(size_t(l1 + l2));
    // gunzip.
    std::vector<uint8_t> chunk(f.source.size());
    z_stream z{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer.
    inflateInit2(&z, 16 + MAX_WBITS);
    z.next_in = gz.data();
    z.avail_in = uInt(gz.size());
    z.next_out = chunk.data();
    z.avail_out = uInt(chunk.size());
    // The output buffer has the known source size, so a single call can reach the end of the
    // stream.
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
    inflateEnd(&z);
    Compile(L, chunk.data(), z.total_out);
  }
  lua_close(L);
}

BENCHMARK(BM_PluginModuleStart);
BENCHMARK(BM_PluginModuleStart_Baseline);

}  // namespace
