// The frame codec against the same bytes copied by hand, and its gzip path against raw zlib.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "bench/alloc_counter.h"
#include "net/codec.h"

namespace {

using namespace Assets::Transport;

// Repeats a short record and swaps about one byte in eight for a random digit, so the data
// compresses well without being one exact repeat. A given seed yields the same bytes on every run.
std::vector<uint8_t> GameLike(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  static const char words[] = "{\"uid\":1024,\"hp\":350,\"tower\":\"archer\",\"lv\":3},";
  for (size_t i = 0; i < n; ++i)
    v[i] = (rng() % 8 == 0) ? uint8_t('0' + rng() % 10) : uint8_t(words[i % (sizeof words - 1)]);
  return v;
}

// Stores the low byte first whatever the host's byte order: 300, or 0x12C, becomes 2C 01 00 00.
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Puts a 24-byte head in front of the payload. The leading length leaves out its own four bytes,
// so a 256-byte payload gives 276 there and a vector of 280 bytes.
std::vector<uint8_t> ReplyFrame(int32_t type, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> f(24 + payload.size());
  PutLe32(&f[0], uint32_t(20 + payload.size()));
  PutLe32(&f[4], 9);
  PutLe32(&f[8], uint32_t(type));
  PutLe32(&f[12], 0);
  PutLe32(&f[16], 77);
  PutLe32(&f[20], uint32_t(payload.size()));
  std::memcpy(f.data() + 24, payload.data(), payload.size());
  return f;
}

const std::string kToken(32, 'k');

void BM_CodecRoundTrip(benchmark::State& state) {
  const size_t n = size_t(state.range(0));
  const auto payload = GameLike(n, 1);
  const auto reply = ReplyFrame(3, payload);
  Request req(5, 300, payload);  // payload kept as is: the encode itself is timed
  req.SetUserId(1);
  req.SetToken(kToken);
  GameCodec codec;
  long allocs = 0, encodes = 0;
  for (auto _ : state) {
    long before = bench_alloc::AllCount();
    // Only the encode sits between the two counter reads, so what the decode allocates stays out
    // of allocs_per_encode, though its time is part of the result.
    auto frame = codec.EncodeRequest(req);
    allocs += bench_alloc::AllCount() - before;
    ++encodes;
    auto r = codec.DecodeResponse(reply);
    benchmark::DoNotOptimize(frame.data());
    benchmark::DoNotOptimize(r.get());
  }
  state.counters["allocs_per_encode"] = double(allocs) / double(encodes);
}

// Moves the same payload and token with plain copies. With n = 256 the frame is 324 bytes, its
// prefix is 320 and the token lies at 284 to 315; bytes not written keep the zeros of the new
// vector.
void BM_CodecRoundTrip_Baseline(benchmark::State& state) {
  const size_t n = size_t(state.range(0));
  const auto payload = GameLike(n, 1);
  const auto reply = ReplyFrame(3, payload);
  for (auto _ : state) {
    std::vector<uint8_t> frame(36 + n + kToken.size());
    PutLe32(&frame[0], uint32_t(32 + n + kToken.size()));
    std::memcpy(frame.data() + 20, payload.data(), n);
    std::memcpy(frame.data() + 28 + n, kToken.data(), kToken.size());
    std::vector<uint8_t> body(reply.begin() + 24, reply.end());
    benchmark::DoNotOptimize(frame.data());
    benchmark::DoNotOptimize(body.data());
  }
}

// Packs the input in one call. Adding 16 to the window bits makes zlib write a gzip header and
// trailer, and deflateBound, asked after the init, gives enough room for a single deflate with
// Z_FINISH. The resize then cuts that bound down to the bytes produced.
std::vector<uint8_t> RawGzip(const std::vector<uint8_t>& in) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> out(deflateBound(&z, in.size()));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The hint must be at least the unpacked size, because the output is not grown during the single
// inflate call. The caller here passes the exact size, 204800.
std::vector<uint8_t> RawGunzip(const uint8_t* data, size_t n, size_t hint) {
  z_stream z{};
  inflateInit2(&z, 15 + 16);
  std::vector<uint8_t> out(hint);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = uInt(n);
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

struct ZipData {
  std::vector<uint8_t> request = GameLike(64 * 1024, 2);
  std::vector<uint8_t> replyPlain = GameLike(200 * 1024, 3);
  // Members are initialised in declaration order, so replyPlain has to stay above this one, which
  // is packed from it.
  std::vector<uint8_t> replyFrame = ReplyFrame(6, RawGzip(replyPlain));
};

// Built on the first call, which each zip benchmark makes before its loop, so preparing the data
// is not timed.
const ZipData& Zip() {
  static const ZipData d;
  return d;
}

void BM_CodecZip(benchmark::State& state) {
  const auto& d = Zip();
  GameCodec codec;
  for (auto _ : state) {
    // Built inside the loop, unlike the request in BM_CodecRoundTrip, so the work RequestZip does
    // on construction is timed along with the encode.
    RequestZip req(5, 300, d.request);
    req.SetUserId(1);
    req.SetToken(kToken);
    auto frame = codec.EncodeRequest(req);
    auto r = codec.DecodeResponse(d.replyFrame);
    benchmark::DoNotOptimize(frame.data());
    benchmark::DoNotOptimize(r.get());
  }
}

void BM_CodecZip_Baseline(benchmark::State& state) {
  const auto& d = Zip();
  for (auto _ : state) {
    std::vector<uint8_t> copy = d.request;  // the request keeps its payload
    auto zipped = RawGzip(copy);
    std::vector<uint8_t> frame(36 + zipped.size() + kToken.size());
    std::memcpy(frame.data() + 20, zipped.data(), zipped.size());
    std::memcpy(frame.data() + 28 + zipped.size(), kToken.data(), kToken.size());
    std::vector<uint8_t> body(d.replyFrame.begin() + 24, d.replyFrame.end());
    auto plain = RawGunzip(body.data(), body.size(), d.replyPlain.size());
    benchmark::DoNotOptimize(frame.data());
    benchmark::DoNotOptimize(plain.data());
  }
}

// The 64 KB encode alone, as a frame's share of work.
void BM_CodecZipEncode64K(benchmark::State& state) {
  const auto& d = Zip();
  GameCodec codec;
  for (auto _ : state) {
    RequestZip req(5, 300, d.request);
    auto frame = codec.EncodeRequest(req);
    benchmark::DoNotOptimize(frame.data());
  }
}

// Packs straight from the shared data and leaves no room for a token, since the encode it is
// compared with sets none.
void BM_CodecZipEncode64K_Baseline(benchmark::State& state) {
  const auto& d = Zip();
  for (auto _ : state) {
    auto zipped = RawGzip(d.request);
    std::vector<uint8_t> frame(36 + zipped.size());
    std::memcpy(frame.data() + 20, zipped.data(), zipped.size());
    benchmark::DoNotOptimize(frame.data());
  }
}

BENCHMARK(BM_CodecRoundTrip)->Arg(256)->Arg(4096);
BENCHMARK(BM_CodecRoundTrip_Baseline)->Arg(256)->Arg(4096);
BENCHMARK(BM_CodecZip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodecZip_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodecZipEncode64K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodecZipEncode64K_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace
