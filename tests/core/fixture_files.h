#pragma once
// Reading the kept reference files of tests/core/fixtures.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace core_fixtures {

inline std::filesystem::path Path(const std::string& name) {
  return std::filesystem::path(VELQO_TEST_DIR) / "fixtures" / name;
}

inline std::string Text(const std::string& name) {
  std::ifstream in(Path(name), std::ios::binary);
  EXPECT_TRUE(in) << "missing fixture " << name;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::vector<uint8_t> Bytes(const std::string& name) {
  std::string t = Text(name);
  return std::vector<uint8_t>(t.begin(), t.end());
}

inline std::vector<uint8_t> ToBytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }
inline std::string ToText(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

}  // namespace core_fixtures
