/*
 * Queues bytes in chunks that move between two rings: used_ holds the chunks with data in stream
 * order, free_ the emptied ones. Write fills the last chunk from LastIndex and Read drains the
 * first from FirstIndex, each crossing chunk borders as needed. The two indexes are public, and
 * AddLast and RemoveFirst leave them alone, so whoever adds or removes a chunk must also reset the
 * matching index.
 */
#include "net/circular_buffer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "net/log.h"

namespace Assets::Transport::Utility {

void CircularBuffer::Ring::push_back(uint8_t* p) {
  if (count == slots.size()) {
    // A full ring doubles, starting at 4 slots, and is unrolled so that the oldest entry lands in
    // slot 0. With 4 slots and head 3, the entries in slots 3, 0, 1, 2 move to 0, 1, 2, 3.
    std::vector<uint8_t*> grown(std::max<size_t>(4, slots.size() * 2));
    for (size_t i = 0; i < count; ++i) grown[i] = slots[(head + i) % slots.size()];
    slots.swap(grown);
    head = 0;
  }
  slots[(head + count) % slots.size()] = p;
  ++count;
}

// The ring must not be empty: count would wrap below zero, and a ring that never grew has no slot
// to read.
uint8_t* CircularBuffer::Ring::pop_front() {
  uint8_t* p = slots[head];
  head = (head + 1) % slots.size();
  --count;
  return p;
}

uint8_t* CircularBuffer::Ring::pop_back() {
  uint8_t* p = back();
  --count;
  return p;
}

CircularBuffer::CircularBuffer() { AddLast(); }

CircularBuffer::~CircularBuffer() {
  while (!used_.empty()) delete[] used_.pop_front();
  while (!free_.empty()) delete[] free_.pop_front();
}

int64_t CircularBuffer::Length() const {
  if (used_.empty()) return 0;
  // With 3 chunks, LastIndex 100 and FirstIndex 50 this gives 2 × 8192 + 100 − 50 = 16434.
  int64_t c = (int64_t(used_.size()) - 1) * ChunkSize + LastIndex - FirstIndex;
  if (c < 0)
    Log::Error("CircularBufferLengthBelowZero this.bufferQueue.Count[" + std::to_string(used_.size()) +
               "], this.LastIndex[" + std::to_string(LastIndex) + "], this.FirstIndex[" +
               std::to_string(FirstIndex) + "]");
  return c;
}

void CircularBuffer::AddLast() {
  uint8_t* chunk;
  if (!free_.empty()) {
    chunk = free_.pop_back();
  } else {
    chunk = new uint8_t[ChunkSize];
    ++created_;
  }
  used_.push_back(chunk);
  last_ = chunk;
}

void CircularBuffer::RemoveFirst() {
  if (used_.empty()) return;
  // last_ is not updated here. After the last chunk goes it points into free_, which is why Last()
  // tests used_ before using it.
  free_.push_back(used_.pop_front());
}

uint8_t* CircularBuffer::First() {
  if (used_.empty()) AddLast();
  return used_.front();
}

uint8_t* CircularBuffer::Last() {
  if (used_.empty()) AddLast();
  return last_;
}

int32_t CircularBuffer::Read(std::span<uint8_t> buffer, int32_t offset, int32_t count) {
  // The sum is made in 64 bits, so a large offset plus count cannot overflow past the check.
  if (offset < 0 || count < 0 || int64_t(buffer.size()) < int64_t(offset) + count)
    throw std::out_of_range("bufferList length < coutn, buffer length: " + std::to_string(buffer.size()) +
                            " " + std::to_string(offset) + " " + std::to_string(count));
  const int64_t length = Length();
  if (length < count) count = int32_t(std::max<int64_t>(0, length));
  int32_t done = 0;
  while (done < count) {
    // Each turn stops at the chunk's end. From FirstIndex 8000, 500 bytes are copied as 192, then
    // 308 from the next chunk, leaving FirstIndex at 308.
    int32_t n = std::min(count - done, ChunkSize - FirstIndex);
    std::memcpy(buffer.data() + offset + done, First() + FirstIndex, size_t(n));
    done += n;
    FirstIndex += n;
    if (FirstIndex == ChunkSize) {
      FirstIndex = 0;
      RemoveFirst();
    }
  }
  return count;
}

void CircularBuffer::Write(std::span<const uint8_t> buffer, int32_t offset, int32_t count) {
  if (count <= 0) return;
  if (offset < 0 || int64_t(buffer.size()) < int64_t(offset) + count)
    throw std::out_of_range("buffer length < offset + count");
  int32_t done = 0;
  while (done < count) {
    // A full chunk gets its successor only when another byte arrives, so LastIndex may rest at
    // 8192 between calls.
    if (LastIndex == ChunkSize) {
      AddLast();
      LastIndex = 0;
    }
    int32_t n = std::min(count - done, ChunkSize - LastIndex);
    std::memcpy(Last() + LastIndex, buffer.data() + offset + done, size_t(n));
    done += n;
    LastIndex += n;
  }
}

void CircularBuffer::Read(std::vector<uint8_t>& stream, int32_t count) {
  const int64_t length = Length();
  if (length < count)
    throw std::out_of_range("bufferList length < count, " + std::to_string(length) + " " +
                            std::to_string(count));
  // The length was checked before the resize, so a short buffer leaves stream as it was.
  size_t at = stream.size();
  stream.resize(at + size_t(count));
  Read(std::span<uint8_t>(stream), int32_t(at), count);
}

void CircularBuffer::Write(std::span<const uint8_t> stream) { Write(stream, 0, int32_t(stream.size())); }

void CircularBuffer::Flush() { throw std::logic_error("CircularBuffer.Flush is not implemented"); }
void CircularBuffer::Seek(int64_t) { throw std::logic_error("CircularBuffer.Seek is not implemented"); }
void CircularBuffer::SetLength(int64_t) {
  throw std::logic_error("CircularBuffer.SetLength is not implemented");
}

}  // namespace Assets::Transport::Utility
