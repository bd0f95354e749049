// Hashes and ciphers against vectors made once with the openssl command-line tool (kept as
// fixtures and constants).
#include "core/game_security.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/game_compress.h"
#include "fixture_files.h"

namespace {

using core_fixtures::Bytes;
using core_fixtures::Text;
using core_fixtures::ToBytes;
using core_fixtures::ToText;
using Buf = std::vector<uint8_t>;
using CryptoError = GameSecurity::CryptoError;

// Ten digits and the letters a to v make 32 bytes, the key size of AES-256.
const std::string kKey32 = "0123456789abcdefghijklmnopqrstuv";

// The string and byte forms must agree. The last text has multi-byte characters, so hashing
// anything but its UTF-8 bytes would give another digest.
TEST(GameSecurityTest, Md5AsLowercaseHex) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"velqo 塔防", "e8c35ede1eabd81cb5342f2db18dbc01"},
  };
  for (const auto& [text, md5] : cases) {
    EXPECT_EQ(GameSecurity::ComputeStringMd5(text), md5);
    EXPECT_EQ(GameSecurity::ComputeBytesMd5(ToBytes(text)), md5);
  }
}

// `printf '%s' TEXT | openssl enc -aes-<bits>-ecb -K <hex of key> -nosalt -base64 -A`
TEST(GameSecurityTest, AesMatchesOpenssl) {
  // The key's byte length selects the cipher: 16, 24 or 32 bytes for AES-128, AES-192 or AES-256.
  struct Case {
    std::string key, plain, cipher;
  };
  const std::vector<Case> cases = {
      {kKey32, "", "zKGJcn0+JLNUCgiokKlCUw=="},
      {kKey32, "hello", "h3rqZGDa3JwIzrImJFTaaA=="},
      {kKey32, "The quick brown fox jumps over the lazy dog, 16+ bytes",
       "SkyyVCNtPDVwOXHvah4QP/k12I+0WwcBkXy/jerYBgVx1k353sszIgi5iujQOkj+bdrqf9QIr3cAnpfjXewKOQ=="},
      {kKey32, "塔防 plug-in key", "rCbHY+LgSmBIDIC+REIQSaf28N01F43KWpYJex1/bT8="},
      {"velqo-aes-key-16", "", "S3aNIg2fGHTUAwGqlBNWsg=="},
      {"velqo-aes-key-16", "hello", "SlM1kLwGq3HFsejfgccIgG=="},
      {"velqo-aes-key-16", "塔防 plug-in key", "pxNvl9QZXJBrnmk4MdoolZSQFL1imhhXvFfFDY3uEoW="},
      {"velqo-aes-192-key-24byte", "hello", "b9xVwwAz3AaDun+tAq9Oig=="},
      {"velqo-aes-192-key-24byte", "The quick brown fox jumps over the lazy dog, 16+ bytes",
       "GvG6ctxw6NkxHF18Pq8zD3tK/WZ/R5Q20d6K1h+fOxVY1hQG2UAD2YfOFi9iI4r70s2pBS2wnMSgakik6dVPrA=="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GameSecurity::AESEncrypt(c.plain, c.key), c.cipher) << c.plain;
    EXPECT_EQ(GameSecurity::AESEncrypt(ToBytes(c.plain), c.key), c.cipher) << c.plain;
    EXPECT_EQ(GameSecurity::AESDecryptToString(c.cipher, c.key), c.plain);
    // The last argument says how the input bytes are to be read: true for Base64 text held as
    // bytes, false for raw ciphertext as in the check below.
    EXPECT_EQ(GameSecurity::AESDecrypt(ToBytes(c.cipher), c.key, true), ToBytes(c.plain));
    Buf raw = GameSecurity::FromBase64(c.cipher);
    EXPECT_EQ(GameSecurity::AESDecryptToString(raw, c.key, false), c.plain);
  }
  // Padding is added even to empty text: 0 bytes become one block of 16, and Base64 turns 16 bytes
  // into 6 groups of 4 characters, 24 in all.
  EXPECT_EQ(GameSecurity::AESEncrypt("", "velqo-aes-key-16").size(), 24u);
}

TEST(GameSecurityTest, Base64TextMayBeBrokenOverLines) {
  // The same ciphertext as the long AES-256 vector above, split by CR LF, LF, a space and a tab.
  // The decoder has to skip all four.
  const std::string broken =
      "SkyyVCNtPDVwOXHvah4QP/k12I+0WwcBkXy/\r\n jerYBgVx1k353sszIgi5iujQOkj+\n\tbdrqf9QIr3cAnpfjXewKOQ==";
  EXPECT_EQ(GameSecurity::AESDecryptToString(broken, kKey32),
            "The quick brown fox jumps over the lazy dog, 16+ bytes");
  EXPECT_EQ(GameSecurity::ToBase64(ToBytes("ab")), "YWI=");
  EXPECT_EQ(GameSecurity::ToBase64(ToBytes("abc")), "YWJj");
  EXPECT_EQ(GameSecurity::FromBase64(""), Buf{});
  // In order: a length that is no multiple of four, data after padding, padding before the last
  // group, three padding signs, a character outside the alphabet, and one padding sign too many.
  for (const char* bad : {"YWJ", "YW=j", "YW==YWJj", "Y===", "YWJ*", "YWI=="})
    EXPECT_THROW(GameSecurity::FromBase64(bad), CryptoError) << bad;
}

TEST(GameSecurityTest, AesRefusesBadKeysCiphertextsAndPadding) {
  // Key length is counted in bytes, not characters. These have 15, 17, 0 and 33 bytes; the second
  // has 16 characters, but its é takes two bytes in UTF-8.
  const std::vector<std::string> badKeys = {"fifteen-chars!!", "sixteen-chars-é!", "", std::string(33, 'k')};
  // Guards the test data: if é were stored as one byte, the key would be 16 bytes long and valid.
  ASSERT_EQ(std::string("sixteen-chars-é!").size(), 17u);
  for (const auto& key : badKeys) {
    EXPECT_THROW(GameSecurity::AESEncrypt("x", key), CryptoError) << key;
    // This ciphertext is the vector for empty text under kKey32, so the key is the only thing
    // wrong with the call.
    EXPECT_THROW(GameSecurity::AESDecrypt("zKGJcn0+JLNUCgiokKlCUw==", key), CryptoError) << key;
  }
  EXPECT_THROW(GameSecurity::AESDecrypt(Buf(15, 0), kKey32, false), CryptoError);  // not whole blocks
  // Empty input is no ciphertext either, since even empty text enciphers to a full block.
  EXPECT_THROW(GameSecurity::AESDecrypt(Buf{}, kKey32, false), CryptoError);
  EXPECT_THROW(GameSecurity::AESDecrypt("not base64!", kKey32), CryptoError);
  // A block of zeros enciphered without padding (`openssl enc ... -nopad`) ends in no valid pad.
  EXPECT_THROW(GameSecurity::AESDecrypt("gKhGr1W9XxjFLeAu874g4Q==", kKey32), CryptoError);
}

// One key size in four layouts. The readers are expected to take pub and priv and to refuse
// pubPkcs1 and privPkcs8.
struct RsaFixture {
  int bits;
  std::string pub, priv, pubPkcs1, privPkcs8;
};

std::vector<RsaFixture> Keys() {
  std::vector<RsaFixture> keys;
  for (int bits : {1024, 2048}) {
    std::string b = std::to_string(bits);
    // The braces fill RsaFixture by position, so the files must stay in the order of its fields. A
    // swap would still compile, as all four are strings.
    keys.push_back({bits, Text("rsa" + b + "_public_spki.b64"), Text("rsa" + b + "_private_pkcs1.b64"),
                    Text("rsa" + b + "_public_pkcs1.b64"), Text("rsa" + b + "_private_pkcs8.b64")});
  }
  return keys;
}

// `openssl dgst -sha1 -sign key.pem sign_payload.bin`; PKCS #1 v1.5 signatures are deterministic.
TEST(GameSecurityTest, SignaturesMatchOpensslAndVerify) {
  const Buf payload = Bytes("sign_payload.bin");
  for (const auto& k : Keys()) {
    const Buf expected =
        GameSecurity::FromBase64(Text("sign_payload.rsa" + std::to_string(k.bits) + ".sig.b64"));
    Buf sig = GameSecurity::RSASignData(payload, k.priv);
    // An RSA signature is as long as the modulus: 128 bytes for 1024 bits, 256 for 2048.
    EXPECT_EQ(sig.size(), static_cast<size_t>(k.bits / 8));
    EXPECT_EQ(sig, expected) << k.bits;
    EXPECT_TRUE(GameSecurity::RSACheckSign(payload, expected, k.pub));

    // One flipped bit, in the payload or in the signature, must be enough to fail the check. A
    // signature that is a byte short or empty also gives false and does not throw; exceptions are
    // left for unusable keys, as KeyReadersAcceptOnlyTheirLayouts checks.
    Buf changed = payload;
    changed[3] ^= 1;
    EXPECT_FALSE(GameSecurity::RSACheckSign(changed, expected, k.pub));
    Buf badSig = expected;
    badSig.back() ^= 1;
    EXPECT_FALSE(GameSecurity::RSACheckSign(payload, badSig, k.pub));
    EXPECT_FALSE(GameSecurity::RSACheckSign(payload, Buf(expected.begin(), expected.end() - 1), k.pub));
    EXPECT_FALSE(GameSecurity::RSACheckSign(payload, Buf{}, k.pub));
  }
}

// `openssl pkeyutl -encrypt -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha1 ...`
TEST(GameSecurityTest, OaepDecryptsOpensslCiphertextsAndRoundTrips) {
  for (const auto& k : Keys()) {
    const std::string cipher = Text("oaep_plain.rsa" + std::to_string(k.bits) + ".b64");
    // The same ciphertext goes in three ways: as Base64 text, as raw bytes, and as Base64 text
    // held in bytes, with the flag telling the last two apart.
    EXPECT_EQ(GameSecurity::RSADecryptToString(cipher, k.priv), "OAEP vector for velqo");
    EXPECT_EQ(GameSecurity::RSADecrypt(GameSecurity::FromBase64(cipher), k.priv, false),
              ToBytes("OAEP vector for velqo"));
    EXPECT_EQ(GameSecurity::RSADecryptToString(ToBytes(cipher), k.priv, true), "OAEP vector for velqo");

    std::string mine = GameSecurity::RSAEncrypt("塔防 secret", k.pub);
    EXPECT_NE(mine, GameSecurity::RSAEncrypt("塔防 secret", k.pub));  // randomised padding
    EXPECT_EQ(GameSecurity::RSADecryptToString(mine, k.priv), "塔防 secret");
    // The bit is flipped in the decoded bytes, so the Base64 stays valid and the failure has to
    // come from the OAEP check, which must throw and not return garbage.
    Buf damaged = GameSecurity::FromBase64(mine);
    damaged[5] ^= 1;
    EXPECT_THROW(GameSecurity::RSADecrypt(damaged, k.priv, false), CryptoError);
  }
}

// OAEP with SHA-1 uses two 20-byte hashes and 2 more bytes of the block. A 1024-bit modulus has
// 128 bytes, so 128 - 42 = 86 bytes of text fit and 87 do not.
TEST(GameSecurityTest, OaepPlaintextLimitUnderA1024BitKey) {
  const std::string pub = Text("rsa1024_public_spki.b64");
  const std::string priv = Text("rsa1024_private_pkcs1.b64");
  EXPECT_EQ(GameSecurity::RSADecrypt(GameSecurity::RSAEncrypt(Buf(86, 'x'), pub), priv), Buf(86, 'x'));
  EXPECT_THROW(GameSecurity::RSAEncrypt(Buf(87, 'x'), pub), CryptoError);
}

TEST(GameSecurityTest, KeyReadersAcceptOnlyTheirLayouts) {
  for (const auto& k : Keys()) {
    auto pub = GameSecurity::LoadRSAFromPublicKey(k.pub);
    ASSERT_TRUE(pub);
    EXPECT_FALSE(pub->isPrivate);
    // DER puts a zero byte before an integer whose top bit is set. The exact size shows that the
    // reader drops it: 128 bytes, not 129, for 1024 bits.
    EXPECT_EQ(pub->Modulus.size(), static_cast<size_t>(k.bits / 8));
    // The bytes are big-endian: 01 00 01 is 65537.
    EXPECT_EQ(pub->Exponent, (Buf{0x01, 0x00, 0x01}));
    auto priv = GameSecurity::LoadRSAFromPrivateKey(k.priv);
    ASSERT_TRUE(priv);
    EXPECT_EQ(priv->Modulus, pub->Modulus);
    EXPECT_EQ(priv->Exponent, pub->Exponent);
    // The two primes share the modulus length between them, for example 64 + 64 = 128 bytes for
    // 1024 bits.
    EXPECT_EQ(priv->P.size() + priv->Q.size(), static_cast<size_t>(k.bits / 8));

    // A bare RSAPublicKey: no key, and the operations that need one fail.
    EXPECT_EQ(GameSecurity::LoadRSAFromPublicKey(k.pubPkcs1), nullptr);
    EXPECT_THROW(GameSecurity::RSAEncrypt("x", k.pubPkcs1), CryptoError);
    EXPECT_THROW(GameSecurity::RSACheckSign(Buf{1}, Buf{1}, k.pubPkcs1), CryptoError);
    // A PKCS #8 wrapper gives no usable key.
    auto wrapped = GameSecurity::LoadRSAFromPrivateKey(k.privPkcs8);
    // Either result is accepted, no key or a key with an empty modulus. What counts is that
    // decrypting and signing with it throw, as checked next.
    EXPECT_TRUE(!wrapped || wrapped->Modulus.empty());
    EXPECT_THROW(
        GameSecurity::RSADecrypt(Text("oaep_plain.rsa" + std::to_string(k.bits) + ".b64"), k.privPkcs8),
        CryptoError);
    EXPECT_THROW(GameSecurity::RSASignData(Buf{1}, k.privPkcs8), CryptoError);
    // A private key where a public one belongs, and the other way round.
    EXPECT_THROW(GameSecurity::RSAEncrypt("x", k.priv), CryptoError);
    EXPECT_THROW(GameSecurity::RSASignData(Buf{1}, k.pub), CryptoError);
  }
  // Text that is not Base64 throws, unlike a well-formed key in the wrong layout, for which this
  // reader returns null.
  EXPECT_THROW(GameSecurity::LoadRSAFromPublicKey("%%%"), CryptoError);
}

// Every prefix of a key's DER data, and lengths that claim more than the data holds: the walks
// never read past the end; they fail or give no key.
TEST(GameSecurityTest, KeyWalksAreBoundsChecked) {
  // The readers take Base64 text only, so the altered DER bytes are encoded again before each
  // load.
  auto load = [](bool isPublic, const Buf& der) {
    const std::string text = GameSecurity::ToBase64(der);
    return isPublic ? GameSecurity::LoadRSAFromPublicKey(text) : GameSecurity::LoadRSAFromPrivateKey(text);
  };
  for (const auto& k : Keys()) {
    for (bool isPublic : {true, false}) {
      const Buf der = GameSecurity::FromBase64(isPublic ? k.pub : k.priv);
      // The whole key must load first; otherwise the throws below could have a cause other than
      // the cut or the forged length.
      ASSERT_TRUE(load(isPublic, der));
      for (size_t n = 0; n < der.size(); ++n) {
        // Declared outside the macro so it can be looked at after the throw: the assignment must
        // not have happened. The loop starts with the empty prefix and stops one byte short of the
        // whole key.
        std::shared_ptr<GameSecurity::RSAKey> key;
        EXPECT_THROW(key = load(isPublic, Buf(der.begin(), der.begin() + n)), CryptoError)
            << k.bits << " " << n;
        EXPECT_FALSE(key);
      }
      Buf forged = der;
      if (isPublic && k.bits == 1024) forged[27] = 0xFF;               // 02 81 <modulus length>
      if (isPublic && k.bits == 2048) forged[30] = forged[31] = 0xFF;  // 02 82 <modulus length>
      // Byte 8 becomes 0x82, which announces a length in the next two bytes, and those then claim
      // 0xFFFF, or 65535 bytes, far more than the key holds. The offsets hold for these fixture
      // keys only.
      if (!isPublic) forged[8] = 0x82, forged[9] = forged[10] = 0xFF;  // the first integer's length
      EXPECT_THROW(load(isPublic, forged), CryptoError) << k.bits;
    }
  }
}

// A plug-in file as the content tools write it: int32 signature length, the signature over the
// payload, the payload (Base64 of the AES ciphertext of the gzipped Lua chunk).
TEST(GameSecurityTest, APlugInFileVerifiesDeciphersAndInflates) {
  const Buf file = Bytes("plugin_main.lua.bytes");
  // The four length bytes are read next, so the file has to hold more than those.
  ASSERT_GT(file.size(), 4u);
  // The length is little-endian: bytes 00 01 00 00 give 256. The top byte is widened before its
  // shift, because as an int a value of 0x80 or more would be shifted into the sign bit.
  const size_t sigLen = file[0] | file[1] << 8 | file[2] << 16 | static_cast<size_t>(file[3]) << 24;
  ASSERT_EQ(sigLen, 256u);
  const Buf sig(file.begin() + 4, file.begin() + 4 + sigLen);
  const Buf payload(file.begin() + 4 + sigLen, file.end());
  // The signature covers the payload as stored, still Base64 text, so it is checked before
  // anything is deciphered.
  ASSERT_TRUE(GameSecurity::RSACheckSign(payload, sig, Text("rsa2048_public_spki.b64")));
  // From here the layers come off in the reverse order of writing: Base64 and AES in this call,
  // then gzip.
  Buf chunk = GameSecurity::AESDecrypt(payload, kKey32, true);
  ASSERT_TRUE(GameCompress::IsCompressed(chunk));
  EXPECT_EQ(ToText(GameCompress::DeCompress(std::move(chunk))), Text("plugin_main.lua"));
}

TEST(GameSecurityTest, StatelessOnManyThreads) {
  const std::string pub = Text("rsa1024_public_spki.b64");
  const std::string priv = Text("rsa1024_private_pkcs1.b64");
  const Buf text = Bytes("text.txt");
  std::vector<std::thread> threads;
  // One slot per thread, sized before any thread starts, so no lock is needed. The elements must
  // be ints: in a vector of bool, neighbouring slots would share a byte.
  std::vector<int> ok(6, 0);
  // The thread number is captured by value because the loop goes on changing t while the threads
  // run.
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        // Each message is unique to its thread and round, so state shared between calls could show
        // up as a wrong text. The longest has 17 bytes, well below the 86 that the 1024-bit key
        // allows.
        std::string msg = "thread " + std::to_string(t) + " round " + std::to_string(i);
        bool good = GameSecurity::RSADecryptToString(GameSecurity::RSAEncrypt(msg, pub), priv) == msg &&
                    GameSecurity::AESDecryptToString(GameSecurity::AESEncrypt(msg, kKey32), kKey32) == msg &&
                    GameCompress::DeCompress(GameCompress::Compress(text, false)) == text &&
                    GameSecurity::ComputeStringMd5("abc") == "900150983cd24fb0d6963f7d28e17f72";
        ok[t] += good;
      }
    });
  // The counts may be read only after all threads are joined; each must then have 20 good rounds.
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok, std::vector<int>(6, 20));
}

}  // namespace
