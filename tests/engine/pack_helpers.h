#pragma once
// Runs the content packer built with the project (tools/velqo-pack) and writes small test inputs.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace velqo::test {

inline std::filesystem::path PackerPath() {
  return std::filesystem::path(VELQO_BUILD_DIR) / "tools" / "velqo-pack";
}
inline std::filesystem::path DevKeys() {
  return std::filesystem::path(VELQO_SOURCE_DIR) / "examples" / "keys";
}

// Exit status of velqo-pack with the arguments; its standard output goes to out.
inline int RunPacker(const std::vector<std::string>& args, std::string* out = nullptr) {
  std::string cmd = "'" + PackerPath().string() + "'";
  for (const auto& a : args) {
    std::string q;
    for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    cmd += " '" + q + "'";
  }
  cmd += " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  std::string text;
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  const int status = pclose(p);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline void WriteBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
inline void WriteText(const std::filesystem::path& file, const std::string& text) {
  WriteBytes(file, std::vector<uint8_t>(text.begin(), text.end()));
}
inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A mono 16-bit PCM WAV file of the given samples count at 8000 Hz.
inline std::vector<uint8_t> TinyWav(uint32_t samples) {
  std::vector<uint8_t> b;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back((v >> (8 * i)) & 0xFF);
  };
  auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
  tag("RIFF");
  put(36 + samples * 2, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);      // PCM
  put(1, 2);      // channels
  put(8000, 4);   // rate
  put(16000, 4);  // bytes per second
  put(2, 2);
  put(16, 2);
  tag("data");
  put(samples * 2, 4);
  b.resize(b.size() + samples * 2, 0);
  return b;
}

}  // namespace velqo::test
