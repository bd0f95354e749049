// velqo-pack: writes content bundles, manifest bundles and signed, enciphered Lua plug-in files.
// It stands apart from the engine (OpenSSL and zlib only), so the engine's reader is tested
// against an independent writer. Formats: engine/README.md ("Content bundles") and tools/README.md.
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using Bytes = std::vector<uint8_t>;

namespace {

// Packs assets named in a JSON description into binary bundles, and also writes single plug-in
// files, makes RSA key pairs and lists a bundle's contents. main() gathers options and keys and
// then runs one command. For bundles, each asset becomes one or more Entry values, BuildBundle()
// lays them out as header, index and data, and the result is written and hashed. Ordinary bundles
// come before manifests, because a manifest records the MD5 hashes of bundles already written.
// Helpers report errors by throwing this type, which main() catches, prints and turns into exit
// code 1.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// ---- helpers ----

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const Bytes& data) {
  // A bare file name has no parent, and there is then no directory to create.
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) throw Failure("cannot write " + path.string());
}

// Strips white space from both ends. The casts matter because isspace() is undefined for negative
// char values.
std::string Trimmed(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

// The Put functions write the low byte first whatever the host's byte order: 0x0102 becomes 02 01.
// Only the low 16 bits of v are kept here.
void Put16(Bytes& b, uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}
void Put64(Bytes& b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}
void PutString16(Bytes& b, const std::string& s) {
  // The length prefix has 16 bits and counts bytes, not characters, so 65535 bytes is the limit.
  if (s.size() > 0xFFFF) throw Failure("text too long: " + s.substr(0, 40));
  Put16(b, static_cast<uint32_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
Bytes FromString(const std::string& s) { return Bytes(s.begin(), s.end()); }

uint32_t Get16(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t Get32(const Bytes& b, size_t at) {
  // The top byte is cast before the shift; as a plain int, a value of 0x80 or more would be
  // shifted into the sign bit.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint64_t Get64(const Bytes& b, size_t at) {
  return static_cast<uint64_t>(Get32(b, at)) | static_cast<uint64_t>(Get32(b, at + 4)) << 32;
}

uint32_t Crc32(const Bytes& b) {
  return static_cast<uint32_t>(crc32(0L, b.data(), static_cast<uInt>(b.size())));
}

// Raw deflate stream (zlib format), as the bundle reader inflates it.
Bytes Deflate(const Bytes& in) {
  // compressBound() gives the worst-case size, so the output has room even for data that does not
  // shrink. compress2() then replaces size with the length really used.
  uLongf size = compressBound(static_cast<uLong>(in.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, in.data(), static_cast<uLong>(in.size()), Z_BEST_COMPRESSION) != Z_OK)
    throw Failure("zlib compression failed");
  out.resize(size);
  return out;
}

// gzip member with zlib's own header (time 0).
Bytes Gzip(const Bytes& in) {
  z_stream zs{};
  // 15 asks for the largest window, and adding 16 makes zlib write a gzip wrapper instead of its
  // own.
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw Failure("zlib init failed");
  Bytes out(deflateBound(&zs, static_cast<uLong>(in.size())) + 32);
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  // All input and enough output space are supplied at once, so a single Z_FINISH call must reach
  // the end of the stream. The result is checked only after deflateEnd(), so that a failure frees
  // the state too.
  const int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw Failure("gzip failed");
  return out;
}

// Gives 32 lower-case digits, high half of each byte first, so byte 0x3F becomes "3f". ParseHash()
// reverses this.
std::string Md5Hex(const Bytes& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!EVP_Digest(data.data(), data.size(), md, &len, EVP_md5(), nullptr)) throw Failure("MD5 failed");
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (unsigned int i = 0; i < len; ++i) {
    s += hex[md[i] >> 4];
    s += hex[md[i] & 15];
  }
  return s;
}

// Turns 32 digits of either case into 16 bytes. For "a0" the digits are 10 and 0, giving 10 << 4 |
// 0 = 160.
Bytes ParseHash(const std::string& text) {
  if (text.size() != 32) throw Failure("a hash is 32 hexadecimal digits: " + text);
  Bytes out;
  for (size_t i = 0; i < 32; i += 2) {
    auto digit = [&](char c) {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      throw Failure("a hash is 32 hexadecimal digits: " + text);
    };
    out.push_back(static_cast<uint8_t>(digit(text[i]) << 4 | digit(text[i + 1])));
  }
  return out;
}

// "/"-separated parts, none empty, "." or ".."; no backslash or control character.
bool SafeRelative(const std::string& p) {
  if (p.empty() || p.size() > 1024) return false;
  size_t start = 0;
  // The test is <= so that a trailing slash is caught: for "a/" the second pass starts at 2, the
  // size, and finds an empty part. For "a" start becomes 2, past the size of 1, and the loop ends.
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    if (end == std::string::npos) end = p.size();
    std::string part = p.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  for (unsigned char c : p)
    if (c < 0x20 || c == 0x7F || c == '\\') return false;
  return true;
}

// ---- keys and plug-in files ----

struct PkeyFree {
  // Lets unique_ptr release keys through OpenSSL, so they are also freed when a Failure passes
  // through.
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

Bytes Base64Decode(const std::string& text) {
  // Decoding yields three bytes for four characters, so the text's own length is more than enough
  // room.
  Bytes out(text.size());
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) throw Failure("bad Base64 text");
  // EVP_DecodeBlock() counts padding as decoded zero bytes. "TQ==" returns 3, and taking off the
  // two "=" signs leaves the one real byte.
  size_t pad = 0;
  for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

std::string Base64Encode(const Bytes& data) {
  // Four characters for each started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock() adds. Four bytes need 8 + 1 = 9; the resize below drops the NUL.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                                static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// A private key as PEM (PKCS #8 or PKCS #1) or as Base64 DER.
Pkey LoadPrivateKey(const std::string& text) {
  if (text.find("-----BEGIN") != std::string::npos) {
    // The BIO reads straight from text without copying it, so text must stay alive until the key
    // is parsed.
    BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    Pkey key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    if (!key) throw Failure("cannot read the RSA private key");
    return key;
  }
  Bytes der = Base64Decode(Trimmed(text));
  // The decoder moves the pointer it is given, so it gets a separate variable.
  const unsigned char* p = der.data();
  Pkey key(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size())));
  if (!key) throw Failure("cannot read the RSA private key");
  return key;
}

Bytes Sign(EVP_PKEY* key, const Bytes& data) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = nullptr;
  size_t len = 0;
  Bytes sig;
  // ctx owns pctx, which is why only ctx is freed. Setting the RSA padding fails for other key
  // types, hence the hint in the error text. The call with a null buffer only asks for the largest
  // signature length.
  bool ok = EVP_DigestSignInit(ctx, &pctx, EVP_sha1(), nullptr, key) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) == 1 &&
            EVP_DigestSign(ctx, nullptr, &len, data.data(), data.size()) == 1;
  if (ok) {
    sig.resize(len);
    ok = EVP_DigestSign(ctx, sig.data(), &len, data.data(), data.size()) == 1;
    // The second call sets len to the length really written, which may be less than the first
    // answer.
    sig.resize(len);
  }
  EVP_MD_CTX_free(ctx);
  if (!ok) throw Failure("signing failed (is the key an RSA private key?)");
  return sig;
}

Bytes AesEcbEncrypt(const std::string& key, const Bytes& plain) {
  // AES-256 takes exactly 32 key bytes. The text is used as it is, with no hashing or hex
  // decoding, and a non-ASCII character counts as several bytes.
  if (key.size() != 32) throw Failure("the AES key must be 32 bytes of UTF-8 text");
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // Padding adds 1 to 16 bytes, and a full block when the input already fits: 16 bytes of input
  // become 32.
  Bytes out(plain.size() + 32);
  int n1 = 0, n2 = 0;
  const bool ok =
      EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                         nullptr) == 1 &&
      EVP_EncryptUpdate(ctx, out.data(), &n1, plain.data(), static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx, out.data() + n1, &n2) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) throw Failure("AES encryption failed");
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

struct PluginKeys {
  Pkey rsa;
  std::string aes;
  // Tests only that both keys were given; the AES key's length is checked in AesEcbEncrypt().
  bool ready() const { return rsa && !aes.empty(); }
};

// int32 LE signature length, RSA PKCS #1 v1.5 SHA-1 signature of the payload, then the payload:
// Base64 of AES-256-ECB (PKCS #7) ciphertext of the chunk, gzipped first when asked.
Bytes PluginFile(const PluginKeys& keys, const Bytes& chunk, bool gzip) {
  if (!keys.ready()) throw Failure("plug-in files need --rsa-key and --aes-key (or their -file forms)");
  // The order is fixed: gzip, then encrypt, then Base64. Compressing after encryption would gain
  // nothing, since ciphertext hardly shrinks.
  const std::string b64 = Base64Encode(AesEcbEncrypt(keys.aes, gzip ? Gzip(chunk) : chunk));
  const Bytes payload = FromString(b64);
  // The signature covers the Base64 text itself, so it can be checked before anything is decoded.
  const Bytes sig = Sign(keys.rsa.get(), payload);
  Bytes out;
  // The length depends on the key: a 1024-bit RSA key gives 128 signature bytes.
  Put32(out, static_cast<uint32_t>(sig.size()));
  Append(out, sig);
  Append(out, payload);
  return out;
}

// ---- bundles ----

enum Kind : uint8_t {
  // These numbers are written into each index entry and also select a name from the kinds table in
  // CmdList(). Changing one changes the file format, and a new one needs a name there.
  kText = 1,
  kSettings = 2,
  kTemplate = 3,
  kTexture = 4,
  kSprite = 5,
  kAudio = 6,
  kManifest = 7,
  kFont = 8,
  kSkeleton = 9,
  kVideo = 10,
};

struct Entry {
  uint8_t kind;
  std::string path;
  // Filled for settings entries only; the others write it as a string of length zero.
  std::string className;
  Bytes payload;
};

// Checks all names first, then builds index and data side by side, so that each index record can
// state where its payload lies. The header goes in front last, because it holds the finished
// index's size and checksum.
Bytes BuildBundle(const std::string& name, std::vector<Entry> entries, bool manifest, bool compress) {
  if (!SafeRelative(name)) throw Failure("unsafe bundle name: " + name);
  std::set<std::string> seen;
  for (const auto& e : entries) {
    if (!SafeRelative(e.path)) throw Failure("unsafe asset path in " + name + ": " + e.path);
    if (!seen.insert(e.path).second) throw Failure("asset path twice in " + name + ": " + e.path);
  }
  Bytes index, data;
  PutString16(index, name);
  for (const auto& e : entries) {
    Bytes stored = e.payload;
    uint8_t flags = 0;
    if (compress && !e.payload.empty()) {
      Bytes z = Deflate(e.payload);
      // Compressed bytes are kept only when they are smaller. Otherwise the payload is stored as
      // it is and flag bit 0 stays clear, so a reader must look at the flag of each entry.
      if (z.size() < e.payload.size()) {
        stored = std::move(z);
        flags |= 1;
      }
    }
    index.push_back(e.kind);
    index.push_back(flags);
    PutString16(index, e.path);
    PutString16(index, e.className);
    // The offset counts from the start of the data section, not of the file. It must be taken
    // before the payload is appended below.
    Put64(index, data.size());
    Put64(index, stored.size());
    Put64(index, e.payload.size());
    // The checksum covers the stored bytes, so a deflated entry can be checked without inflating
    // it.
    Put32(index, Crc32(stored));
    Append(data, stored);
  }
  // The header takes 8 + 2 + 2 + 4 + 4 + 4 = 24 bytes, with the index size at 12, its checksum at
  // 16 and the entry count at 20. CmdList() relies on these positions.
  Bytes out = FromString("VQBUNDLE");
  Put16(out, 1);
  Put16(out, manifest ? 1 : 0);
  Put32(out, static_cast<uint32_t>(index.size()));
  Put32(out, Crc32(index));
  Put32(out, static_cast<uint32_t>(entries.size()));
  Append(out, index);
  Append(out, data);
  return out;
}

Bytes JsonBytes(const json& j) { return FromString(j.dump()); }

// Text of an asset: "text" (string), "json" (any JSON value) or "file" (relative to the description).
Bytes Content(const json& a, const fs::path& base) {
  // When several keys are present, "text" wins over "json", and "json" over "file".
  if (a.contains("text")) return FromString(a.at("text").get<std::string>());
  if (a.contains("json")) return JsonBytes(a.at("json"));
  if (a.contains("file")) return ReadFile(base / a.at("file").get<std::string>());
  throw Failure("asset " + a.value("path", std::string("?")) + " has no text, json or file");
}

// Walks the RIFF chunks from byte 12, taking the format from "fmt " and the byte count from
// "data", and steps over other chunks. The two may come in either order, as the sample count is
// worked out at the end.
void ReadWav(const Bytes& b, uint32_t& frequency, uint32_t& channels, uint32_t& samples) {
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    throw Failure("not a WAV file; give frequency, channels and samples");
  uint32_t bits = 0, dataSize = 0;
  for (size_t at = 12; at + 8 <= b.size();) {
    const uint32_t size = Get32(b, at + 4);
    // The fields used end 24 bytes into the chunk: 8 for its header and 16 for the basic format.
    if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && at + 24 <= b.size()) {
      channels = Get16(b, at + 10);
      frequency = Get32(b, at + 12);
      bits = Get16(b, at + 22);
    } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
      dataSize = size;
    }
    // RIFF pads chunks to an even length, and the size field leaves the padding out: size 5 moves
    // on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  if (!channels || !bits) throw Failure("WAV file without a format chunk");
  // Counts samples per channel, with bits rounded up to whole bytes. 176400 data bytes in 16-bit
  // stereo give 176400 / (2 * 2) = 44100.
  samples = dataSize / (channels * ((bits + 7) / 8));
}

// Maps the asset's "type" to a kind and a payload layout. Required keys are read with at(), which
// throws when one is absent, while value() supplies defaults.
Entry MakeEntry(const json& a, const fs::path& base, const PluginKeys& keys) {
  Entry e;
  e.path = a.at("path").get<std::string>();
  const std::string type = a.at("type").get<std::string>();
  if (type == "text" || type == "bytes") {
    e.kind = kText;
    e.payload = Content(a, base);
  } else if (type == "settings") {
    e.kind = kSettings;
    e.className = a.at("class").get<std::string>();
    const Bytes raw = Content(a, base);
    e.payload = JsonBytes(json::parse(raw.begin(), raw.end()));  // checked and compacted
  } else if (type == "template") {
    e.kind = kTemplate;
    const Bytes raw = Content(a, base);
    e.payload = JsonBytes(json::parse(raw.begin(), raw.end()));
  } else if (type == "texture") {
    e.kind = kTexture;
    e.payload = ReadFile(base / a.at("file").get<std::string>());
  } else if (type == "sprite") {
    e.kind = kSprite;
    // A sprite's payload is a 32-bit length, that many bytes of JSON, and then the image file.
    // "rect" is left out when the description has none, whereas pivot and scale are written either
    // way.
    json meta = json::object();
    if (a.contains("rect")) meta["rect"] = a.at("rect");
    meta["pivot"] = a.value("pivot", json::array({0.5, 0.5}));
    meta["pixelsPerUnit"] = a.value("pixelsPerUnit", 100.0);
    const Bytes m = JsonBytes(meta);
    Put32(e.payload, static_cast<uint32_t>(m.size()));
    Append(e.payload, m);
    Append(e.payload, ReadFile(base / a.at("file").get<std::string>()));
  } else if (type == "audio") {
    e.kind = kAudio;
    const Bytes file = ReadFile(base / a.at("file").get<std::string>());
    uint32_t frequency = 0, channels = 0, samples = 0;
    // Giving a frequency skips the WAV header, so other audio formats can be packed. Channels then
    // default to 1 and samples to 0, whatever the file holds.
    if (a.contains("frequency")) {
      frequency = a.at("frequency").get<uint32_t>();
      channels = a.value("channels", 1u);
      samples = a.value("samples", 0u);
    } else {
      ReadWav(file, frequency, channels, samples);
    }
    // Ten bytes of figures (4 + 2 + 4) come before the untouched audio file.
    Put32(e.payload, frequency);
    Put16(e.payload, channels);
    Put32(e.payload, samples);
    Append(e.payload, file);
  } else if (type == "font") {
    e.kind = kFont;
    e.payload = ReadFile(base / a.at("file").get<std::string>());
  } else if (type == "skeleton") {
    // Skeleton data: JSON (bones, animations, mix table, atlases), compacted; checked when loaded.
    e.kind = kSkeleton;
    const Bytes raw = Content(a, base);
    e.payload = JsonBytes(json::parse(raw.begin(), raw.end()));
  } else if (type == "video") {
    // Video clip: the figures it plays by, then the file (if any). Nothing decodes video here,
    // so the figures come from the description.
    e.kind = kVideo;
    Put32(e.payload, a.at("width").get<uint32_t>());
    Put32(e.payload, a.at("height").get<uint32_t>());
    Put64(e.payload, a.at("frameCount").get<uint64_t>());
    const double rate = a.at("frameRate").get<double>();
    uint64_t rateBits;
    // Copies the bit pattern of the double, so that Put64() can write it in the same byte order as
    // the other numbers.
    std::memcpy(&rateBits, &rate, sizeof rate);
    Put64(e.payload, rateBits);
    Put16(e.payload, a.value("audioTracks", 1u));
    if (a.contains("file")) Append(e.payload, ReadFile(base / a.at("file").get<std::string>()));
  } else if (type == "plugin") {
    // The index does not mark the entry as a plug-in file; it has the same kind as plain text.
    e.kind = kText;
    e.payload = PluginFile(keys, Content(a, base), a.value("gzip", false));
  } else {
    throw Failure("unknown asset type " + type + " for " + e.path);
  }
  return e;
}

// "plugins": every .lua file under "dir" becomes "<prefix>/<relative path>.bytes", a plug-in file.
void AddPluginFolder(const json& a, const fs::path& base, const PluginKeys& keys, std::vector<Entry>& out) {
  const fs::path dir = base / a.at("dir").get<std::string>();
  const std::string prefix = a.at("prefix").get<std::string>();
  std::vector<fs::path> files;
  for (const auto& f : fs::recursive_directory_iterator(dir))
    if (f.is_regular_file() && f.path().extension() == ".lua") files.push_back(f.path());
  // Directory iteration has no defined order. Sorting keeps the entry order, and with it the
  // bundle's hash, from depending on the file system.
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    Entry e;
    e.kind = kText;
    // With prefix "p", the file ui/a.lua under dir becomes "p/ui/a.lua.bytes". generic_string()
    // gives forward slashes on every platform, as SafeRelative() requires.
    e.path = prefix + "/" + fs::relative(f, dir).generic_string() + ".bytes";
    e.payload = PluginFile(keys, ReadFile(f), a.value("gzip", false));
    out.push_back(std::move(e));
  }
}

struct Packed {
  // One row of packed.json; manifest stays empty for a bundle that no manifest lists by plain
  // name.
  std::string name, manifest, hash;
  size_t size;
};

int CmdBundles(const fs::path& description, const fs::path& outDir, const PluginKeys& keys) {
  const Bytes text = ReadFile(description);
  const json desc = json::parse(text.begin(), text.end());
  const fs::path base = description.parent_path();
  std::map<std::string, std::string> hashes;
  std::vector<Packed> packed;
  // Both loops below write through this, so each bundle gets a file, a hash for later manifests, a
  // record row and an output line.
  auto emit = [&](const std::string& name, const Bytes& bytes, const std::string& manifest) {
    WriteFile(outDir / name, bytes);
    const std::string hash = Md5Hex(bytes);
    hashes[name] = hash;
    packed.push_back({name, manifest, hash, bytes.size()});
    std::cout << name << " " << hash << " " << bytes.size() << "\n";
  };
  // Collected before anything is packed, because a bundle's record needs the name of a manifest
  // that is built later. If two manifests list the same bundle, the later one is recorded.
  std::map<std::string, std::string> manifestOf;
  for (const auto& m : desc.value("manifests", json::array()))
    for (const auto& b : m.at("bundles"))
      if (b.is_string()) manifestOf[b.get<std::string>()] = m.at("name").get<std::string>();

  for (const auto& b : desc.value("bundles", json::array())) {
    const std::string name = b.at("name").get<std::string>();
    std::vector<Entry> entries;
    for (const auto& a : b.value("assets", json::array())) {
      if (a.value("type", "") == "plugins")
        AddPluginFolder(a, base, keys, entries);
      else
        entries.push_back(MakeEntry(a, base, keys));
    }
    emit(name, BuildBundle(name, std::move(entries), false, b.value("compress", false)),
         manifestOf.count(name) ? manifestOf[name] : "");
  }
  for (const auto& m : desc.value("manifests", json::array())) {
    const std::string name = m.at("name").get<std::string>();
    Entry list;
    list.kind = kManifest;
    list.path = "assetbundlemanifest";
    const auto& bundles = m.at("bundles");
    Put32(list.payload, static_cast<uint32_t>(bundles.size()));
    for (const auto& b : bundles) {
      std::string bname, hash;
      // A plain string means a bundle packed in this run, whose hash is known. An object brings
      // its own hash, for a bundle that is not built here.
      if (b.is_string()) {
        bname = b.get<std::string>();
        if (!hashes.count(bname))
          throw Failure("manifest " + name + " lists " + bname + ", which is not packed here");
        hash = hashes[bname];
      } else {
        bname = b.at("name").get<std::string>();
        hash = b.at("hash").get<std::string>();
      }
      if (!SafeRelative(bname)) throw Failure("unsafe bundle name: " + bname);
      PutString16(list.payload, bname);
      // The hash goes in as 16 raw bytes, so each item takes 2 + name length + 16 bytes.
      Append(list.payload, ParseHash(hash));
    }
    std::vector<Entry> entries;
    entries.push_back(std::move(list));
    // Left uncompressed, since CmdList() shows a manifest's items only when the deflate flag is
    // clear. A manifest is recorded as its own manifest, and emit() also makes its hash known to
    // later ones.
    emit(name, BuildBundle(name, std::move(entries), true, false), name);
  }
  json record = json::array();
  for (const auto& p : packed)
    record.push_back(
        {{"bundleName", p.name}, {"manifestName", p.manifest}, {"hash", p.hash}, {"size", p.size}});
  WriteFile(outDir / "packed.json", FromString(record.dump(2) + "\n"));
  return 0;
}

int CmdList(const fs::path& file) {
  const Bytes b = ReadFile(file);
  if (b.size() < 24 || std::memcmp(b.data(), "VQBUNDLE", 8) != 0)
    throw Failure("not a bundle: " + file.string());
  const uint32_t indexSize = Get32(b, 12), count = Get32(b, 20);
  // The sum is made in 64 bits, so that a huge index size cannot wrap round and pass the test.
  if (24 + static_cast<uint64_t>(indexSize) > b.size()) throw Failure("truncated bundle");
  size_t at = 24;
  // Reads a string and moves the position past it, so calls must follow the order in which
  // BuildBundle() wrote the fields.
  auto str = [&]() {
    const uint32_t n = Get16(b, at);
    std::string s(b.begin() + at + 2, b.begin() + at + 2 + n);
    at += 2 + n;
    return s;
  };
  std::cout << "bundle " << str() << (Get16(b, 10) & 1 ? " (manifest)" : "") << "\n";
  static const char* kinds[] = {"?",     "text",     "settings", "template", "texture", "sprite",
                                "audio", "manifest", "font",     "skeleton", "video"};
  const size_t dataStart = 24 + indexSize;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t kind = b[at], flags = b[at + 1];
    at += 2;
    // Declarators are evaluated from left to right, so the path is read before the class name.
    const std::string path = str(), cls = str();
    const uint64_t offset = Get64(b, at), stored = Get64(b, at + 8), size = Get64(b, at + 16);
    // Three 64-bit numbers and the 32-bit checksum: 3 * 8 + 4 = 28.
    at += 28;
    std::cout << "  " << (kind < 11 ? kinds[kind] : "?") << " " << path
              << (cls.empty() ? "" : " [" + cls + "]") << " " << size << " bytes"
              << (flags & 1 ? " (deflated " + std::to_string(stored) + ")" : "") << "\n";
    if (kind == kManifest && !(flags & 1)) {
      Bytes p(b.begin() + dataStart + offset, b.begin() + dataStart + offset + stored);
      // The items start after the 32-bit count.
      size_t q = 4;
      for (uint32_t k = 0, n = Get32(p, 0); k < n; ++k) {
        const uint32_t len = Get16(p, q);
        std::string name(p.begin() + q + 2, p.begin() + q + 2 + len);
        q += 2 + len;
        static const char* hex = "0123456789abcdef";
        std::string h;
        for (int j = 0; j < 16; ++j) {
          h += hex[p[q + j] >> 4];
          h += hex[p[q + j] & 15];
        }
        q += 16;
        std::cout << "    " << name << " " << h << "\n";
      }
    }
  }
  return 0;
}

int CmdKeygen(const fs::path& privatePath, const fs::path& publicPath, unsigned bits) {
  // The key size travels through a variable argument list and is read there as size_t, so the cast
  // is required.
  Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits)));
  if (!key) throw Failure("key generation failed");
  // Passing no cipher means LoadPrivateKey() can read the file back without a passphrase. The
  // memory belongs to the BIO and has to be copied before BIO_free().
  auto pem = [&](bool priv) {
    BIO* bio = BIO_new(BIO_s_mem());
    const int ok = priv ? PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr)
                        : PEM_write_bio_PUBKEY(bio, key.get());
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    Bytes out(data, data + n);
    BIO_free(bio);
    if (!ok) throw Failure("cannot write the key");
    return out;
  };
  WriteFile(privatePath, pem(true));
  fs::permissions(privatePath, fs::perms::owner_read | fs::perms::owner_write);
  WriteFile(publicPath, pem(false));
  // A null pointer makes i2d_PUBKEY() allocate the buffer, which is then freed with
  // OPENSSL_free().
  unsigned char* der = nullptr;
  const int n = i2d_PUBKEY(key.get(), &der);
  if (n <= 0) throw Failure("cannot encode the public key");
  std::cout << Base64Encode(Bytes(der, der + n)) << "\n";
  OPENSSL_free(der);
  return 0;
}

void Usage(std::ostream& out = std::cerr) {
  out << "usage:\n"
         "  velqo-pack bundles DESCRIPTION.json OUT_DIR [KEYS]\n"
         "  velqo-pack plugin [--gzip] KEYS IN.lua OUT.lua.bytes\n"
         "  velqo-pack keygen --private FILE --public FILE [--bits N]\n"
         "  velqo-pack list BUNDLE\n"
         "KEYS: --rsa-key FILE | --rsa-key-text PEM_OR_BASE64_DER, --aes-key TEXT | --aes-key-file FILE\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Wins over everything else wherever it stands, and exits with 0. Usage errors give 2 and
  // failures 1.
  if (std::find(args.begin(), args.end(), "--help") != args.end()) {
    Usage(std::cout);
    return 0;
  }
  if (args.empty()) {
    Usage();
    return 2;
  }
  try {
    const std::string cmd = args[0];
    PluginKeys keys;
    std::vector<std::string> positional;
    std::map<std::string, std::string> opts;
    bool gzip = false;
    for (size_t i = 1; i < args.size(); ++i) {
      const std::string& a = args[i];
      // The only option without a value, and only the plugin command uses it; in a description
      // each asset has its own "gzip" key.
      if (a == "--gzip") {
        gzip = true;
      } else if (a.starts_with("--")) {
        if (i + 1 >= args.size()) throw Failure(a + " needs a value");
        // The next argument is taken as it is, even if it starts with dashes. A repeated option
        // keeps its last value.
        opts[a] = args[++i];
      } else {
        positional.push_back(a);
      }
    }
    // The map goes through names in sorted order, not as typed. With both --aes-key and
    // --aes-key-file the file wins, and --rsa-key-text wins over --rsa-key.
    for (const auto& [name, value] : opts) {
      if (name == "--rsa-key") {
        const Bytes b = ReadFile(value);
        keys.rsa = LoadPrivateKey(std::string(b.begin(), b.end()));
      } else if (name == "--rsa-key-text") {
        keys.rsa = LoadPrivateKey(value);
      } else if (name == "--aes-key") {
        keys.aes = value;
      } else if (name == "--aes-key-file") {
        const Bytes b = ReadFile(value);
        // Without trimming, a line end after a 32-byte key would make it 33 bytes and the cipher
        // would refuse it.
        keys.aes = Trimmed(std::string(b.begin(), b.end()));
      } else if (name != "--private" && name != "--public" && name != "--bits") {
        throw Failure("unknown option " + name);
      }
    }
    if (cmd == "bundles" && positional.size() == 2) return CmdBundles(positional[0], positional[1], keys);
    if (cmd == "plugin" && positional.size() == 2) {
      WriteFile(positional[1], PluginFile(keys, ReadFile(positional[0]), gzip));
      return 0;
    }
    if (cmd == "keygen" && opts.count("--private") && opts.count("--public"))
      return CmdKeygen(opts["--private"], opts["--public"],
                       opts.count("--bits") ? static_cast<unsigned>(std::stoul(opts["--bits"])) : 1024u);
    if (cmd == "list" && positional.size() == 1) return CmdList(positional[0]);
    // Reached for an unknown command as well as for a known one with the wrong number of
    // arguments.
    Usage();
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "velqo-pack: " << e.what() << "\n";
    return 1;
  }
}
