// The plug-in files velqo-pack writes, checked with OpenSSL and zlib directly.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <zlib.h>

#include <cstdlib>
#include <sstream>

#include "engine/content/bundle.h"
#include "engine/platform/folders.h"
#include "support/engine_fixture.h"
#include "tests/engine/pack_helpers.h"

using namespace velqo::test;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Runs velqo-pack as a separate process and takes its output apart independently of the engine.
// OpenPlugin undoes the layers in reverse: it reads the signature, verifies it over the Base64
// text, decodes, decrypts and, if needed, gunzips. The tests cover the command line's exit codes
// and streams, single plug-in files made with the development keys, and bundles made with freshly
// generated keys, which the engine then loads. Inputs and most outputs live under the fixture's
// temporary folder.
std::string Slurp(const fs::path& p) {
  auto b = ReadBytes(p);
  return std::string(b.begin(), b.end());
}

// Strips only the end of the string. A newline left after a key would count as part of it and
// change its length.
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// Checks a plug-in file against a public key and the AES key; returns the chunk (gunzipped when it
// starts with the gzip header), or fails the test.
std::string OpenPlugin(const Bytes& file, const std::string& publicPem, const std::string& aesKey) {
  EXPECT_GE(file.size(), 4u);
  if (file.size() < 4) return {};
  // The signature length is little-endian: bytes 00 01 00 00 give 256, so the signature fills
  // bytes 4 to 259 and the payload starts at 260.
  const int32_t sigLen = static_cast<int32_t>(file[0] | file[1] << 8 | file[2] << 16 | file[3] << 24);
  EXPECT_GT(sigLen, 0);
  EXPECT_LE(static_cast<size_t>(sigLen) + 4, file.size());
  const Bytes sig(file.begin() + 4, file.begin() + 4 + sigLen);
  const Bytes payload(file.begin() + 4 + sigLen, file.end());

  // The BIO reads publicPem in place without copying, so the string has to outlive it; the parsed
  // key doesn't need the BIO any more.
  BIO* bio = BIO_new_mem_buf(publicPem.data(), static_cast<int>(publicPem.size()));
  EVP_PKEY* pub = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  EXPECT_NE(pub, nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EXPECT_EQ(EVP_DigestVerifyInit(ctx, nullptr, EVP_sha1(), nullptr, pub), 1);
  // The signed data is the Base64 text as stored, not the cipher bytes, so this has to run on the
  // payload before decoding.
  EXPECT_EQ(EVP_DigestVerify(ctx, sig.data(), sig.size(), payload.data(), payload.size()), 1) << "signature";
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pub);

  for (uint8_t c : payload) EXPECT_TRUE(std::isalnum(c) || c == '+' || c == '/' || c == '=') << "not Base64";
  // Base64 turns 4 characters into 3 bytes, so a buffer as long as the text is large enough.
  Bytes cipher(payload.size());
  int n = EVP_DecodeBlock(cipher.data(), payload.data(), static_cast<int>(payload.size()));
  EXPECT_GT(n, 0);
  size_t pad = 0;  // EVP_DecodeBlock counts the padding as zero bytes
  for (size_t i = payload.size(); i > 0 && payload[i - 1] == '='; --i) ++pad;
  // For example, 24 characters ending in "==" decode to 18 counted bytes; minus 2 that leaves 16,
  // one whole AES block. With the extra bytes kept, the final decrypt step would fail on an
  // incomplete block.
  cipher.resize(static_cast<size_t>(n) - pad);

  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  // One spare block, since OpenSSL may need room for up to a block beyond the input length.
  Bytes plain(cipher.size() + 16);
  int n1 = 0, n2 = 0;
  // ECB uses no initialisation vector, hence the last null. OpenSSL reads 32 bytes from the key
  // pointer without knowing the string's length, so aesKey must hold at least that many.
  EXPECT_EQ(EVP_DecryptInit_ex(c, EVP_aes_256_ecb(), nullptr,
                               reinterpret_cast<const unsigned char*>(aesKey.data()), nullptr),
            1);
  EXPECT_EQ(EVP_DecryptUpdate(c, plain.data(), &n1, cipher.data(), static_cast<int>(cipher.size())), 1);
  EXPECT_EQ(EVP_DecryptFinal_ex(c, plain.data() + n1, &n2), 1) << "PKCS #7 padding";
  EVP_CIPHER_CTX_free(c);
  // n1 and n2 count only real data, so this cuts off both the padding and the spare block.
  plain.resize(static_cast<size_t>(n1 + n2));
  if (plain.size() >= 2 && plain[0] == 0x1F && plain[1] == 0x8B) {
    z_stream zs{};
    // 15 is the largest window and adding 16 makes zlib expect a gzip header and trailer instead
    // of its own format.
    inflateInit2(&zs, 16 + 15);
    // Inflating is done in one call, so a chunk over 65536 bytes unpacked would not reach
    // Z_STREAM_END; enlarge this for bigger sources.
    Bytes out(1 << 16);
    zs.next_in = plain.data();
    zs.avail_in = static_cast<uInt>(plain.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    inflateEnd(&zs);
    // The prefix lets callers tell a compressed chunk from a plain one with the same text.
    return "gzip:" + std::string(out.begin(), out.end());
  }
  return std::string(plain.begin(), plain.end());
}

class Pack : public EngineTest {
 protected:
  const std::string source = "local t = {}\nfunction main() return 'hi' end\n";
  std::string devPublic = Slurp(DevKeys() / "development-plugin-public.pem");
  // Trimmed because this value is also passed as the --aes-key argument and used directly as the
  // decryption key.
  std::string devAes = Trim(Slurp(DevKeys() / "development-lua-key.txt"));
  std::string devPrivate = Slurp(DevKeys() / "development-plugin-private.pem");
};

TEST_F(Pack, HelpGoesToStandardOutputAndWrongArgumentsExitWithTwo) {
  struct Case {
    std::vector<std::string> args;
    int status;
    bool usageOnStdout;
  };
  const Case cases[] = {
      {{"--help"}, 0, true},   {{"bundles", "--help"}, 0, true},     {{}, 2, false},
      {{"bundles"}, 2, false}, {{"unknown-command", "x"}, 2, false},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const fs::path outFile = tempDir() / "stdout.txt";
    const fs::path errFile = tempDir() / "stderr.txt";
    // RunPacker merges both streams with 2>&1, so the command is built here to capture each in its
    // own file.
    std::string cmd = "'" + PackerPath().string() + "'";
    for (const auto& a : c.args) cmd += " '" + a + "'";
    cmd += " >'" + outFile.string() + "' 2>'" + errFile.string() + "'";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    const std::string out = Slurp(outFile);
    const std::string err = Slurp(errFile);
    if (c.usageOnStdout) {
      // rfind with position 0 can match only at the start, so this means "begins with".
      EXPECT_EQ(out.rfind("usage:\n", 0), 0u) << out;
      EXPECT_NE(out.find("velqo-pack keygen"), std::string::npos);
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(out, "");
      EXPECT_NE(err.find("usage:"), std::string::npos) << err;
    }
  }
}

TEST_F(Pack, PluginFilesAreSignedEncipheredAndOptionallyGzipped) {
  WriteText(tempDir() / "main.lua", source);
  const fs::path out = tempDir() / "main.lua.bytes";
  struct Case {
    std::vector<std::string> keys;
    bool gzip;
  };
  // The first case passes the keys as file paths, the second as text on the command line, where
  // the multi-line PEM has to survive RunPacker's quoting. Both use the same key pair, so one
  // public key checks both results.
  const Case cases[] = {
      {{"--rsa-key", (DevKeys() / "development-plugin-private.pem").string(), "--aes-key-file",
        (DevKeys() / "development-lua-key.txt").string()},
       false},
      {{"--rsa-key-text", devPrivate, "--aes-key", devAes}, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"plugin"};
    if (c.gzip) args.push_back("--gzip");
    args.insert(args.end(), c.keys.begin(), c.keys.end());
    args.push_back((tempDir() / "main.lua").string());
    args.push_back(out.string());
    std::string log;
    ASSERT_EQ(RunPacker(args, &log), 0) << log;
    EXPECT_EQ(OpenPlugin(ReadBytes(out), devPublic, devAes), (c.gzip ? "gzip:" : "") + source);
  }
  std::string log;
  // A five-character AES key must be refused with a message that states the required length.
  EXPECT_NE(RunPacker({"plugin", "--aes-key", "short", "--rsa-key-text", devPrivate,
                       (tempDir() / "main.lua").string(), out.string()},
                      &log),
            0);
  EXPECT_NE(log.find("32 bytes"), std::string::npos) << log;
  // Without any keys the packer has to fail rather than write an unsigned file.
  EXPECT_NE(RunPacker({"plugin", (tempDir() / "main.lua").string(), out.string()}, &log), 0);
}

TEST_F(Pack, GeneratedKeysSignPluginBundlesThatTheEngineOpens) {
  const fs::path priv = tempDir() / "k/private.pem", pub = tempDir() / "k/public.pem";
  std::string b64;
  ASSERT_EQ(RunPacker({"keygen", "--private", priv.string(), "--public", pub.string()}, &b64), 0) << b64;
  std::string pemBody;  // the Base64 DER printed is the public PEM's body
  std::istringstream pem(Slurp(pub));
  // Joins the lines between the BEGIN and END markers, because the key is printed without line
  // breaks.
  for (std::string line; std::getline(pem, line);)
    if (line.rfind("-----", 0) != 0) pemBody += line;
  EXPECT_EQ(Trim(b64), pemBody);
  // 32 characters of one byte each, the key length AES-256 needs; they are used as raw bytes, not
  // decoded as hexadecimal.
  const std::string aes = "0123456789abcdef0123456789abcdef";
  WriteText(tempDir() / "lua/gamemain/main.lua", source);
  WriteText(tempDir() / "lua/gamemain/ui/page.lua", "return {}\n");
  WriteText(tempDir() / "lua/gamemain/notes.txt", "skipped");
  WriteText(tempDir() / "plugins.json", R"({
    "bundles": [{"name": "gamemain", "assets": [
      {"type": "plugins", "dir": "lua/gamemain", "prefix": "Assets/LuaPlugins/gamemain", "gzip": true}]}],
    "manifests": [{"name": "LuaPlugins", "bundles": ["gamemain"]}]})");
  std::string log;
  ASSERT_EQ(RunPacker({"bundles", (tempDir() / "plugins.json").string(),
                       engine::Folders::Get().packageContent.string(), "--rsa-key", priv.string(),
                       "--aes-key", aes},
                      &log),
            0)
      << log;
  // The bundle was packed into the package content folder, where the engine finds it by its bare
  // name.
  engine::Bundle* b = engine::Bundle::LoadFromFile("gamemain");
  ASSERT_NE(b, nullptr);
  // The exact list also shows that notes.txt was left out, that the prefix replaces the source
  // folder and that ".bytes" is appended: lua/gamemain/ui/page.lua becomes
  // Assets/LuaPlugins/gamemain/ui/page.lua.bytes.
  EXPECT_EQ(b->GetAllAssetNames(),
            (std::vector<std::string>{"Assets/LuaPlugins/gamemain/main.lua.bytes",
                                      "Assets/LuaPlugins/gamemain/ui/page.lua.bytes"}));
  auto* file = b->LoadAsset<engine::TextAsset>("Assets/LuaPlugins/gamemain/main.lua.bytes");
  ASSERT_NE(file, nullptr);
  // Verified with the generated public key, not the development one, so the signature must come
  // from the private key passed above.
  EXPECT_EQ(OpenPlugin(file->bytes(), Slurp(pub), aes), "gzip:" + source);

  // The manifest is written next to the bundles under its own name, and listing it has to show the
  // bundle it refers to.
  ASSERT_EQ(RunPacker({"list", (engine::Folders::Get().packageContent / "LuaPlugins").string()}, &log), 0);
  EXPECT_NE(log.find("bundle LuaPlugins (manifest)"), std::string::npos) << log;
  EXPECT_NE(log.find("    gamemain "), std::string::npos) << log;
}

}  // namespace
