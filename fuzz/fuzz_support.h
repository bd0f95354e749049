#pragma once
// Shared by the fuzz targets: a quiet engine runtime per input, and small readers over the input.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/base/console.h"
#include "engine/base/runtime.h"

namespace velqo::fuzz {

// A fresh runtime on the manual clock with the console silent; one frame at the end frees what
// the input made.
class Engine {
 public:
  Engine() {
    engine::Console::SetOutputLevel(-1);
    runtime_ = std::make_unique<engine::Runtime>();
  }
  ~Engine() {
    runtime_->Step(0);
    runtime_.reset();
  }
  engine::Runtime& rt() { return *runtime_; }

 private:
  std::unique_ptr<engine::Runtime> runtime_;
};

// Takes pieces off the front of the input.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return size_ > 0 ? (--size_, *data_++) : 0; }
  // A piece of up to max bytes, its length read from the input first.
  std::string_view Piece(size_t max = 255) {
    size_t n = std::min<size_t>({Byte() % (max + 1), size_});
    std::string_view out(reinterpret_cast<const char*>(data_), n);
    data_ += n;
    size_ -= n;
    return out;
  }
  std::string_view Rest() {
    std::string_view out(reinterpret_cast<const char*>(data_), size_);
    data_ += size_;
    size_ = 0;
    return out;
  }
  size_t left() const { return size_; }

 private:
  const uint8_t* data_;
  size_t size_;
};

inline std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

inline std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace velqo::fuzz
