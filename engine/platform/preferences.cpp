/*
 * Keeps typed values in a sorted map and mirrors them in a line-based text file. The accessors
 * call Load() first, which parses the file into the map once. Put() and the delete methods change
 * only the map, set dirty_ and raise changes_; Save() later writes the whole map out again and
 * clears dirty_. The end-of-frame hook and the destructor both end in Save(). An empty path_ after
 * loading means there is nowhere to write, so values then live in memory only.
 */
#include "engine/platform/preferences.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/platform/folders.h"

namespace engine {

namespace {

// Compared whole with the file's first line, so changing this text makes Load() move existing
// files aside.
constexpr std::string_view kHeader = "velqo-preferences 1";

// One entry per line: type letter, key and value separated by tabs, with \\ \t \n \r escaped.
void Escape(std::string& out, std::string_view text) {
  // Tabs separate fields and newlines separate entries, so a raw one inside a key or text would
  // break the line apart on loading.
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
}

// Reverses Escape(). Fails on a trailing backslash or an unknown escape letter; out then holds a
// partial result, so use it only when this returns true.
bool Unescape(std::string_view text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        return false;
    }
  }
  return true;
}

// The whole text must be one number in range for T: "12" passes, while "12x", "" and an int32_t of
// 3000000000 fail.
template <class T>
bool ParseNumber(std::string_view text, T& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

template <class T>
void AppendNumber(std::string& out, T value) {
  // to_chars writes the shortest form that reads back as the same value, which fits easily (the
  // longest int32_t takes 11 characters). It adds no terminator, hence the append up to end.
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

// Reads errno, so call it before another library call can overwrite it.
std::string Reason() { return std::strerror(errno); }

}  // namespace

Preferences::Preferences() {
  // If saving fails at changes_ 5, failedAt_ becomes 5 and later frames skip the write until a
  // change makes it 6.
  hook_ = Runtime::Get().AddPhaseHook(Phase::EndOfFrame, [this] {
    if (dirty_ && failedAt_ != changes_ && !Save()) failedAt_ = changes_;
  });
}

Preferences::~Preferences() {
  // The hook captures this, so it must go first. The last save ignores failedAt_ and so tries once
  // more after an earlier failure.
  Runtime::Get().RemovePhaseHook(hook_);
  if (dirty_) Save();
}

const std::filesystem::path& Preferences::path() {
  Load();
  return path_;
}

void Preferences::Load() {
  if (loaded_) return;
  // Set before any work, so a load that fails is not repeated by each later call.
  loaded_ = true;
  const std::filesystem::path& folder = Folders::Get().persistentData;
  if (folder.empty()) {
    Console::Error("Preferences: no persistent data folder is set; preferences are not stored");
    return;
  }
  path_ = folder / kFileName;
  std::error_code ec;
  // path_ stays set here, so the first save creates the file.
  if (!std::filesystem::exists(path_, ec)) return;
  std::ifstream in(path_, std::ios::binary);
  if (!in) {
    // Not replaced by a later save either: what it holds may still be good.
    Console::Error("Preferences: cannot read " + path_.string() + "; preferences are not stored");
    path_.clear();
    return;
  }
  std::string line;
  if (!std::getline(in, line)) return;  // empty
  if (line != kHeader) {
    // Not ours: keep it aside rather than replace it with the next save.
    auto aside = path_;
    aside += ".bad";
    in.close();
    std::filesystem::rename(path_, aside, ec);
    if (ec) {
      Console::Error("Preferences: " + path_.string() +
                     " is not a preferences file and cannot be moved aside (" + ec.message() +
                     "); preferences are not stored");
      // With path_ empty, Save() returns false before it touches the file that could not be moved.
      path_.clear();
    } else {
      Console::Error("Preferences: " + path_.string() + " is not a preferences file; moved to " +
                     aside.string());
    }
    return;
  }
  int bad = 0;
  std::string key, text;
  while (std::getline(in, line)) {
    const size_t tab1 = line.find('\t');
    const size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    // The type letter fills index 0, so the first tab must be at 1. With tabs shown as spaces, "i
    // lives 3" has tab2 at 7: the key is the 5 characters from index 2 and the text is "3".
    if (tab1 != 1 || tab2 == std::string::npos ||
        !Unescape(std::string_view(line).substr(2, tab2 - 2), key) ||
        !Unescape(std::string_view(line).substr(tab2 + 1), text)) {
      ++bad;
      continue;
    }
    int32_t i;
    float f;
    // A number that does not parse falls through to the bad count. When a key occurs twice, the
    // later line wins.
    if (line[0] == 's')
      values_.insert_or_assign(key, Value(text));
    else if (line[0] == 'i' && ParseNumber(text, i))
      values_.insert_or_assign(key, Value(i));
    else if (line[0] == 'f' && ParseNumber(text, f))
      values_.insert_or_assign(key, Value(f));
    else
      ++bad;
  }
  if (bad)
    Console::Error("Preferences: skipped " + std::to_string(bad) + " unreadable entries in " +
                   path_.string());
}

void Preferences::Put(std::string_view key, Value value) {
  Load();
  auto it = values_.find(key);
  // Writing an equal value causes no save. The variant also compares the type, so replacing int 1
  // with float 1 counts as a change.
  if (it != values_.end() && it->second == value) return;
  if (it == values_.end())
    values_.emplace(std::string(key), std::move(value));
  else
    it->second = std::move(value);
  dirty_ = true;
  ++changes_;
}

void Preferences::SetString(std::string_view key, std::string_view value) {
  Put(key, Value(std::string(value)));
}
void Preferences::SetInt(std::string_view key, int32_t value) { Put(key, Value(value)); }
void Preferences::SetFloat(std::string_view key, float value) { Put(key, Value(value)); }

std::string Preferences::GetString(std::string_view key, std::string_view fallback) {
  Load();
  auto it = values_.find(key);
  if (it != values_.end())
    if (auto* s = std::get_if<std::string>(&it->second)) return *s;
  return std::string(fallback);
}

int32_t Preferences::GetInt(std::string_view key, int32_t fallback) {
  Load();
  auto it = values_.find(key);
  if (it != values_.end())
    if (auto* i = std::get_if<int32_t>(&it->second)) return *i;
  return fallback;
}

float Preferences::GetFloat(std::string_view key, float fallback) {
  Load();
  auto it = values_.find(key);
  if (it != values_.end())
    if (auto* f = std::get_if<float>(&it->second)) return *f;
  return fallback;
}

bool Preferences::HasKey(std::string_view key) {
  Load();
  // True for a value of whatever type, so GetInt() can still give its fallback for a key that
  // exists.
  return values_.find(key) != values_.end();
}

void Preferences::DeleteKey(std::string_view key) {
  Load();
  auto it = values_.find(key);
  if (it == values_.end()) return;
  values_.erase(it);
  dirty_ = true;
  ++changes_;
}

void Preferences::DeleteAll() {
  Load();
  if (values_.empty()) return;
  values_.clear();
  dirty_ = true;
  ++changes_;
}

bool Preferences::Save() {
  Load();
  // Tested before the path, so saving with nothing pending succeeds even when there is no file to
  // write to.
  if (!dirty_) return true;
  if (path_.empty()) return false;

  std::string out(kHeader);
  out += '\n';
  // The map iterates in key order, so equal contents give identical files.
  for (const auto& [key, value] : values_) {
    out += std::holds_alternative<std::string>(value) ? 's'
           : std::holds_alternative<int32_t>(value)   ? 'i'
                                                      : 'f';
    out += '\t';
    Escape(out, key);
    out += '\t';
    if (auto* s = std::get_if<std::string>(&value))
      Escape(out, *s);
    else if (auto* i = std::get_if<int32_t>(&value))
      AppendNumber(out, *i);
    else
      AppendNumber(out, std::get<float>(value));
    out += '\n';
  }

  auto fail = [this](const std::string& why) {
    Console::Error("Preferences: cannot write " + path_.string() + ": " + why);
    return false;
  };
  std::error_code ec;
  std::filesystem::create_directories(path_.parent_path(), ec);
  auto tmp = path_;
  tmp += ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return fail(Reason());
  // Stops at the first step that fails, so errno belongs to that step. fsync comes before the
  // rename so that the final name does not end up on data that has not reached the disk.
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size() && std::fflush(f) == 0 &&
            ::fsync(fileno(f)) == 0;
  // Taken before fclose, which may change errno.
  std::string why = ok ? std::string() : Reason();
  // The file is closed even after a failed write; a close error is reported only when nothing
  // failed earlier.
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    why = Reason();
  }
  if (!ok) {
    std::filesystem::remove(tmp, ec);
    return fail(why);
  }
  std::filesystem::rename(tmp, path_, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return fail(ec.message());
  }
  dirty_ = false;
  return true;
}

Preferences& Preferences::Get() { return Runtime::Get().Service<Preferences>(); }

}  // namespace engine
