#pragma once
// A byte stream over a queue of fixed-size chunks; emptied chunks are kept for reuse. Not
// thread-safe: one receive chain uses it at a time.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace Assets::Transport::Utility {

class CircularBuffer {
 public:
  static constexpr int32_t ChunkSize = 8192;

  CircularBuffer();
  ~CircularBuffer();
  CircularBuffer(const CircularBuffer&) = delete;
  CircularBuffer& operator=(const CircularBuffer&) = delete;

  int32_t LastIndex = 0;   // write offset in the last chunk
  int32_t FirstIndex = 0;  // read offset in the first chunk
  int64_t Position = 0;    // stored only; reads and writes ignore it

  // (chunks − 1) × ChunkSize + LastIndex − FirstIndex, 0 with no chunk; a negative value is
  // logged ("CircularBufferLengthBelowZero ...") and returned.
  int64_t Length() const;

  void AddLast();
  void RemoveFirst();
  uint8_t* First();
  uint8_t* Last();

  // Throws std::out_of_range "bufferList length < coutn, buffer length: {0} {1} {2}" when the
  // buffer cannot take offset + count bytes; else copies min(count, Length) bytes.
  int32_t Read(std::span<uint8_t> buffer, int32_t offset, int32_t count);
  void Write(std::span<const uint8_t> buffer, int32_t offset, int32_t count);
  // Appends count bytes to stream; throws "bufferList length < count, {0} {1}" when fewer are held.
  void Read(std::vector<uint8_t>& stream, int32_t count);
  // Appends all of `stream`.
  void Write(std::span<const uint8_t> stream);
  // A stream that cannot seek: these throw std::logic_error.
  void Flush();
  void Seek(int64_t);
  void SetLength(int64_t);

  // Chunks made so far (a flat count means no allocation).
  size_t createdChunks() const { return created_; }
  size_t chunksInUse() const { return used_.size(); }

 private:
  // A ring of chunk pointers (no allocation once it has grown to its working size).
  struct Ring {
    std::vector<uint8_t*> slots;
    size_t head = 0, count = 0;
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    uint8_t* front() const { return slots[head]; }
    uint8_t* back() const { return slots[(head + count - 1) % slots.size()]; }
    void push_back(uint8_t* p);
    uint8_t* pop_front();
    uint8_t* pop_back();
  };
  Ring used_;
  Ring free_;
  uint8_t* last_ = nullptr;
  size_t created_ = 0;
};

}  // namespace Assets::Transport::Utility
