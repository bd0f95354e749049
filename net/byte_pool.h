#pragma once
// A thread-safe pool of byte arrays: rent one of at least a length, give it back after use.
// Arrays come in power-of-two sizes, so a returned array serves any later request of its class.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Assets::Transport::Utility {

class ByteArrayPool {
 public:
  // The process-wide pool.
  static ByteArrayPool& Shared();

  // An array whose size() is at least minLength (contents unspecified).
  std::vector<uint8_t> Rent(size_t minLength);
  // Takes the array back (arrays not from this pool are accepted when their size fits a class).
  void Return(std::vector<uint8_t>&& array);

  // Arrays made so far (a flat count means no allocation).
  size_t createdCount() const { return created_.load(); }

  static constexpr size_t kMaxKeptPerClass = 32;

 private:
  static constexpr int kClasses = 24;  // 16 B .. 128 MB
  static int ClassOf(size_t length);
  std::mutex mutex_;
  std::vector<std::vector<uint8_t>> free_[kClasses];
  std::atomic<size_t> created_{0};
};

}  // namespace Assets::Transport::Utility
