#pragma once
// Stored preferences: strings, ints and floats by key, kept in the file "preferences.txt" in the
// persistent data folder. The file is read at first use; changes are written by Save(), at the end
// of any frame that changed something, and when the runtime goes away. Every write goes to a
// temporary file that then replaces the old one, so a failed or interrupted write leaves the last
// good file in place. Unreadable entries are skipped (logged); a file that is not a preferences file
// is moved aside to "preferences.txt.bad", one that cannot be opened is left alone and nothing is
// stored. Main thread only.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace engine {

class Preferences {
 public:
  static constexpr const char* kFileName = "preferences.txt";

  Preferences();
  ~Preferences();
  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;

  // A setter replaces the key's value and its type. A getter gives the fallback when the key is
  // absent or holds another type.
  void SetString(std::string_view key, std::string_view value);
  void SetInt(std::string_view key, int32_t value);
  void SetFloat(std::string_view key, float value);
  std::string GetString(std::string_view key, std::string_view fallback = {});
  int32_t GetInt(std::string_view key, int32_t fallback = 0);
  float GetFloat(std::string_view key, float fallback = 0);

  bool HasKey(std::string_view key);
  void DeleteKey(std::string_view key);
  void DeleteAll();

  // Writes pending changes now; true when nothing is pending afterwards. A failure is logged and
  // the changes stay pending for the next save.
  bool Save();

  // The file, or empty when no persistent data folder was set at first use.
  const std::filesystem::path& path();

  // The preferences of the current runtime.
  static Preferences& Get();

 private:
  using Value = std::variant<std::string, int32_t, float>;
  void Load();
  void Put(std::string_view key, Value value);

  std::map<std::string, Value, std::less<>> values_;
  std::filesystem::path path_;
  bool loaded_ = false;
  bool dirty_ = false;
  uint64_t changes_ = 0;       // counts changes, so a failed end-of-frame write is not retried
  uint64_t failedAt_ = ~0ull;  // every frame until something changes again
  int hook_ = 0;
};

}  // namespace engine
