// The core services beside raw-library baselines doing the same work: the key-value store against
// raw prepared sqlite3 statements, gzip and gunzip of 64 KB against raw zlib, AES decryption of
// 256 KB against raw EVP calls.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/game_compress.h"
#include "core/game_local_db.h"
#include "core/game_security.h"
#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/platform/folders.h"

namespace core_bench {

// Times store look-ups and writes, gzip, gunzip and AES decryption in pairs, first the service and
// then its baseline. StoreWorld and RawWorld hold the same 200 rows in separate folders, and
// Keys() supplies the strings both sides cycle through. Payload() makes the bytes for the
// compression and cipher runs; the gunzip pair shares RawGzip's output and the AES pair shares
// Ciphertext's, so both sides read equal input. Worlds and inputs are built before the timed
// loops.
constexpr int kKeys = 200;
// 32 characters, the key length AES-256 reads. RawAesDecrypt passes the pointer without a length,
// so a shorter string would be read past its end.
const std::string kAesKey = "0123456789abcdefghijklmnopqrstuv";

std::string Key(int i) { return "key_" + std::to_string(i); }

// A private folder per run, removed afterwards; in memory where the machine has such a folder, so
// that both sides measure the statements rather than the disk's syncs.
std::filesystem::path TempBase() {
  std::error_code ec;
  if (std::filesystem::is_directory("/dev/shm", ec)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

struct TempFolder {
  static inline int serial = 0;
  // The process id keeps concurrent runs apart and the serial keeps folders within one process
  // apart, which matters because the benchmark library may call a function several times while it
  // settles the iteration count.
  std::filesystem::path path =
      TempBase() / ("velqo-core-bench-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
  TempFolder() { std::filesystem::create_directories(path); }
  ~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// The store on a fresh runtime, filled with kKeys rows.
struct StoreWorld {
  // Declared before rt and so destroyed after it: the folder is removed only once the runtime is
  // gone.
  TempFolder folder;
  engine::Runtime rt;
  GameLocalDB* db;
  StoreWorld() {
    engine::Console::SetOutputLevel(0);
    engine::Folders::Get().persistentData = folder.path;
    db = GameLocalDB::INSTANCE();
    for (int i = 0; i < kKeys; ++i) db->SetValue(Key(i), "value " + std::to_string(i));
  }
};

// The same table and rows through raw sqlite3 calls, with the statements the store prepares.
struct RawWorld {
  TempFolder folder;
  sqlite3* db = nullptr;
  sqlite3_stmt* lookup = nullptr;
  sqlite3_stmt* update = nullptr;
  RawWorld() {
    std::string file = (folder.path / "raw.db").string();
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // userId has integer affinity, so the text "0" bound below is stored as the number 0, and the
    // look-up's text "0" is converted the same way before comparing. No index is made, so a
    // look-up scans the rows.
    sqlite3_exec(db, "CREATE TABLE common (userId int, key char(32), value text)", nullptr, nullptr, nullptr);
    sqlite3_prepare_v3(db, "SELECT value FROM common WHERE userId = ?1 AND key = ?2", -1,
                       SQLITE_PREPARE_PERSISTENT, &lookup, nullptr);
    sqlite3_prepare_v3(db, "UPDATE common SET value = ?3 WHERE userId = ?1 AND key = ?2", -1,
                       SQLITE_PREPARE_PERSISTENT, &update, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO common VALUES ( ?1, ?2, ?3 )", -1, &insert, nullptr);
    for (int i = 0; i < kKeys; ++i) {
      std::string k = Key(i), v = "value " + std::to_string(i);
      sqlite3_bind_text(insert, 1, "0", 1, SQLITE_STATIC);
      // SQLITE_TRANSIENT makes sqlite copy the text, since k and v die at the end of each pass
      // while the bindings stay on the statement.
      sqlite3_bind_text(insert, 2, k.data(), static_cast<int>(k.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
  }
  ~RawWorld() {
    // Statements go before the connection, because sqlite3_close refuses to close while one is
    // still open. The folder member is destroyed after this body, so the file is closed by then.
    sqlite3_finalize(lookup);
    sqlite3_finalize(update);
    sqlite3_close(db);
  }
  // Look-up of one key: the value copied out, as the store hands it back.
  std::string Lookup(const std::string& key) {
    sqlite3_bind_text(lookup, 1, "0", 1, SQLITE_STATIC);
    // No copy is needed, as key outlives the step; the binding left behind is replaced by the next
    // call before it steps again.
    sqlite3_bind_text(lookup, 2, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    std::string value;
    // No matching row leaves value empty, so a missing key and an empty stored text look the same.
    // The bytes are copied before the reset, which invalidates sqlite's pointer.
    if (sqlite3_step(lookup) == SQLITE_ROW)
      value.assign(reinterpret_cast<const char*>(sqlite3_column_text(lookup, 0)),
                   static_cast<size_t>(sqlite3_column_bytes(lookup, 0)));
    sqlite3_reset(lookup);
    return value;
  }
  void Update(const std::string& key, const std::string& value) {
    sqlite3_bind_text(update, 1, "0", 1, SQLITE_STATIC);
    sqlite3_bind_text(update, 2, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_text(update, 3, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    sqlite3_step(update);
    sqlite3_reset(update);
  }
};

std::vector<std::string> Keys() {
  std::vector<std::string> keys;
  for (int i = 0; i < kKeys; ++i) keys.push_back(Key(i));
  return keys;
}

// 64 KB of game-like text: compressible, not trivially so.
std::vector<uint8_t> Payload(size_t size) {
  std::vector<uint8_t> out;
  uint32_t seed = 12345;
  while (out.size() < size) {
    // A fixed start value and 32-bit wrap-around give the same bytes on every run. The first seed
    // is 3554416254, which makes the line "unit=587 hp=4438 pos=615,177".
    seed = seed * 1103515245 + 12345;
    std::string line = "unit=" + std::to_string(seed % 997) + " hp=" + std::to_string((seed >> 8) % 5000) +
                       " pos=" + std::to_string((seed >> 4) % 640) + "," +
                       std::to_string((seed >> 12) % 360) + "\n";
    out.insert(out.end(), line.begin(), line.end());
  }
  out.resize(size);
  return out;
}

void PutLE32(uint8_t* p, uint32_t v) {
  // Lowest byte first, whatever the machine's byte order: 65536 becomes 00 00 01 00.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Raw zlib: the same header, raw deflate at level 6, trailer and output allocation as the writer.
std::vector<uint8_t> RawGzip(const std::vector<uint8_t>& in) {
  z_stream s{};
  // Negative window bits give bare deflate data without zlib's own wrapper, so the header and
  // trailer are written by hand.
  deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound needs the initialised stream; its worst-case size lets a single Z_FINISH call
  // complete. The 10 and 8 are the header and trailer.
  std::vector<uint8_t> out(10 + deflateBound(&s, in.size()) + 8);
  const uint8_t head[10] = {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x50, 0x70, 0x5D, 0x00, 0xFF};
  std::memcpy(out.data(), head, 10);
  s.next_in = const_cast<Bytef*>(in.data());
  s.avail_in = static_cast<uInt>(in.size());
  s.next_out = out.data() + 10;
  s.avail_out = static_cast<uInt>(out.size() - 10);
  deflate(&s, Z_FINISH);
  size_t end = 10 + s.total_out;
  deflateEnd(&s);
  PutLE32(out.data() + end, static_cast<uint32_t>(crc32_z(0, in.data(), in.size())));
  PutLE32(out.data() + end + 4, static_cast<uint32_t>(in.size()));
  out.resize(end + 8);
  return out;
}

// Raw zlib gunzip into an output sized from the trailer, as the reader does.
std::vector<uint8_t> RawGunzip(const std::vector<uint8_t>& gz) {
  z_stream s{};
  // Adding 16 makes inflate expect a gzip wrapper and check its trailer.
  inflateInit2(&s, 16 + MAX_WBITS);
  const uint8_t* t = gz.data() + gz.size() - 4;
  // The last four bytes hold the uncompressed length: 00 00 01 00 gives 1 << 16 = 65536. t[3] is
  // widened first, since shifting it as an int could reach the sign bit.
  size_t isize = t[0] | t[1] << 8 | t[2] << 16 | static_cast<size_t>(t[3]) << 24;
  // The spare byte keeps the buffer non-empty when the length is 0, so next_out is not null.
  std::vector<uint8_t> out(isize + 1);
  s.next_in = const_cast<Bytef*>(gz.data());
  s.avail_in = static_cast<uInt>(gz.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  inflate(&s, Z_NO_FLUSH);
  out.resize(s.total_out);
  inflateEnd(&s);
  return out;
}

std::vector<uint8_t> RawAesDecrypt(const std::vector<uint8_t>& in, const std::string& key) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex2(ctx, EVP_aes_256_ecb(), reinterpret_cast<const uint8_t*>(key.data()), nullptr, 0,
                     nullptr);
  std::vector<uint8_t> out(in.size() + 16);
  int n1 = 0, n2 = 0;
  // With padding on, the default, Update holds back the last block until Final strips its padding:
  // 262160 bytes ending in a full padding block yield 262144 from Update and 0 from Final.
  EVP_CipherUpdate(ctx, out.data(), &n1, in.data(), static_cast<int>(in.size()));
  EVP_CipherFinal_ex(ctx, out.data() + n1, &n2);
  out.resize(static_cast<size_t>(n1 + n2));
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

}  // namespace core_bench

namespace {

using namespace core_bench;

void BM_LocalDBGetValue(benchmark::State& state) {
  StoreWorld w;
  const auto keys = Keys();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(w.db->GetValue(keys[i++ % keys.size()]));
}
BENCHMARK(BM_LocalDBGetValue);

void BM_LocalDBGetValue_Baseline(benchmark::State& state) {
  RawWorld w;
  const auto keys = Keys();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(w.Lookup(keys[i++ % keys.size()]));
}
BENCHMARK(BM_LocalDBGetValue_Baseline);

// An existing key: look-up, then update (each its own transaction on the file).
void BM_LocalDBSetValue(benchmark::State& state) {
  StoreWorld w;
  const auto keys = Keys();
  // After the first 200 iterations the rows already hold this text, so later writes replace it
  // with an equal value.
  const std::string value = "updated value";
  size_t i = 0;
  for (auto _ : state) w.db->SetValue(keys[i++ % keys.size()], value);
}
BENCHMARK(BM_LocalDBSetValue);

void BM_LocalDBSetValue_Baseline(benchmark::State& state) {
  RawWorld w;
  const auto keys = Keys();
  const std::string value = "updated value";
  size_t i = 0;
  for (auto _ : state) {
    const std::string& key = keys[i++ % keys.size()];
    benchmark::DoNotOptimize(w.Lookup(key));
    w.Update(key, value);
  }
}
BENCHMARK(BM_LocalDBSetValue_Baseline);

void BM_Gzip(benchmark::State& state) {
  const auto data = Payload(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(GameCompress::Compress(data, false));
  // Throughput counts the uncompressed bytes, 65536 per iteration, not the gzip output.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Gzip)->Arg(64 << 10);

void BM_Gzip_Baseline(benchmark::State& state) {
  const auto data = Payload(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(RawGzip(data));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Gzip_Baseline)->Arg(64 << 10);

void BM_Gunzip(benchmark::State& state) {
  const auto gz = RawGzip(Payload(static_cast<size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(GameCompress::DeCompress(gz));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Gunzip)->Arg(64 << 10);

void BM_Gunzip_Baseline(benchmark::State& state) {
  const auto gz = RawGzip(Payload(static_cast<size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(RawGunzip(gz));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Gunzip_Baseline)->Arg(64 << 10);

std::vector<uint8_t> Ciphertext(size_t size) {
  // AESEncrypt's result is Base64 text, so it is decoded to raw bytes once here, outside the timed
  // loops.
  return GameSecurity::FromBase64(GameSecurity::AESEncrypt(Payload(size), kAesKey));
}

void BM_AesDecrypt(benchmark::State& state) {
  const auto cipher = Ciphertext(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(GameSecurity::AESDecrypt(cipher, kAesKey, false));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AesDecrypt)->Arg(256 << 10);

void BM_AesDecrypt_Baseline(benchmark::State& state) {
  const auto cipher = Ciphertext(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(RawAesDecrypt(cipher, kAesKey));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AesDecrypt_Baseline)->Arg(256 << 10);

}  // namespace
