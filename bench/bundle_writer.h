/*
 * Builds an index of entry records and a run of bodies side by side, then joins them behind a
 * header that is written last, since it holds the finished index's size and checksum.
 */
#pragma once
// Writes a bundle file in memory: the header, the index and the entries stored as they are.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench_bundle {

struct Entry {
  uint8_t kind;  // 1 text, 3 template
  std::string path;
  std::string body;
};

// Lowest byte first: Put(b, 0x0102, 2) appends 02, then 01.
inline void Put(std::vector<uint8_t>& b, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The length takes two bytes, so a text must stay within 65,535 bytes.
inline void PutText(std::vector<uint8_t>& b, const std::string& s) {
  Put(b, s.size(), 2);
  b.insert(b.end(), s.begin(), s.end());
}

inline std::vector<uint8_t> Write(const std::string& name, const std::vector<Entry>& entries) {
  std::vector<uint8_t> index, data;
  PutText(index, name);
  for (const Entry& e : entries) {
    index.push_back(e.kind);
    index.push_back(0);
    PutText(index, e.path);
    PutText(index, "");
    // The offset is taken before the body is appended, and counts from the first body, not from
    // the start of the file.
    Put(index, data.size(), 8);
    Put(index, e.body.size(), 8);
    Put(index, e.body.size(), 8);
    Put(index, crc32(0, reinterpret_cast<const Bytef*>(e.body.data()), static_cast<uInt>(e.body.size())), 4);
    data.insert(data.end(), e.body.begin(), e.body.end());
  }
  std::vector<uint8_t> file{'V', 'Q', 'B', 'U', 'N', 'D', 'L', 'E'};
  Put(file, 1, 2);
  Put(file, 0, 2);
  Put(file, index.size(), 4);
  Put(file, crc32(0, index.data(), static_cast<uInt>(index.size())), 4);
  Put(file, entries.size(), 4);
  file.insert(file.end(), index.begin(), index.end());
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

}  // namespace bench_bundle
