/*
 * Recycles byte arrays through free lists, one per power-of-two size, guarded by one mutex. Rent
 * reuses or allocates; Return keeps an array or declines it.
 */
#include "net/byte_pool.h"

#include <bit>

namespace Assets::Transport::Utility {

ByteArrayPool& ByteArrayPool::Shared() {
  static ByteArrayPool* pool = new ByteArrayPool();  // IO threads may return arrays during exit
  return *pool;
}

// Length 100 rounds up to 128, which is 2^7, giving class 3; Rent reverses this with 16 << 3.
int ByteArrayPool::ClassOf(size_t length) {
  size_t size = std::bit_ceil(length < 16 ? size_t(16) : length);
  return std::countr_zero(size) - 4;
}

std::vector<uint8_t> ByteArrayPool::Rent(size_t minLength) {
  const int c = ClassOf(minLength);
  if (c < kClasses) {
    std::lock_guard lock(mutex_);
    if (!free_[c].empty()) {
      std::vector<uint8_t> out = std::move(free_[c].back());
      free_[c].pop_back();
      return out;
    }
  }
  created_.fetch_add(1);
  return std::vector<uint8_t>(c < kClasses ? size_t(16) << c : minLength);
}

void ByteArrayPool::Return(std::vector<uint8_t>&& array) {
  const size_t size = array.size();
  // An array resized to, say, 100 no longer matches a class and is not kept.
  if (size < 16 || !std::has_single_bit(size)) return;
  const int c = ClassOf(size);
  if (c >= kClasses) return;
  std::lock_guard lock(mutex_);
  if (free_[c].size() >= kMaxKeptPerClass) return;
  if (free_[c].capacity() == free_[c].size()) free_[c].reserve(kMaxKeptPerClass);
  free_[c].push_back(std::move(array));
}

}  // namespace Assets::Transport::Utility
