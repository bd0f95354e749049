#pragma once
// Counts every allocation of the benchmark program, per thread and over all threads, so a pair can
// report allocations per step. Include from exactly one source file of a program (each benchmark
// program is one file): it replaces the global operator new and delete.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace bench_alloc {
inline thread_local uint64_t t_count = 0;
inline std::atomic<long> g_count{0};

// Allocations made by the calling thread.
inline uint64_t ThreadCount() { return t_count; }
// Allocations made by every thread (for benchmarks whose work runs on helper threads).
inline long AllCount() { return g_count.load(std::memory_order_relaxed); }
}  // namespace bench_alloc

void* operator new(std::size_t n) {
  ++bench_alloc::t_count;
  bench_alloc::g_count.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// GCC takes the free inside a replaced global delete for a mismatch with new.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
// The library's nothrow forms (temporary buffers of stable sorts) pair with the delete above.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  ++bench_alloc::t_count;
  bench_alloc::g_count.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n ? n : 1);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
