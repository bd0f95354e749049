/*
 * Reads, writes, appends and copies files, treating text as UTF-8. Both writers go through
 * WriteBytes, which reports failures by way of Raise as filesystem_error, as does ReadFile. A
 * missing file is not an error: ReadFile gives an empty string and AppendFile does nothing.
 * CopyDirectoryFiles walks the source twice, first for the folders and then for the files that
 * MatchPattern accepts.
 */
#include "core/game_io.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/utf8_text.h"
#include "engine/platform/folders.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Raise(const char* what, const std::string& path) {
  // Streams do not promise to set errno, so a generic input/output error stands in when it is
  // still 0.
  throw fs::filesystem_error(what, fs::path(path),
                             std::error_code(errno ? errno : EIO, std::generic_category()));
}

void WriteBytes(const std::string& path, std::ios::openmode mode, std::string_view prefix,
                std::string_view text) {
  // Cleared first so that Raise cannot report a stale error from an earlier call.
  errno = 0;
  std::ofstream out(path, std::ios::binary | mode);
  if (!out) Raise("cannot open file for writing", path);
  out.write(prefix.data(), static_cast<std::streamsize>(prefix.size()));
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing flushes the buffered bytes, so a full disk may show only now; the check has to come
  // after it.
  out.close();
  if (!out) Raise("cannot write file", path);
}

// The target of an entry below src: dst joined with the entry's path relative to src.
fs::path Target(const fs::path& entry, const fs::path& src, const fs::path& dst) {
  // With src "a" and dst "d", the entry "a/b/c.txt" maps to "d/b/c.txt".
  return dst / entry.lexically_relative(src);
}

template <class Iterator, class F>
void Walk(const fs::path& src, F&& f) {
  for (const auto& e : Iterator(src)) f(e);
}

}  // namespace

std::string GameIO::CachePath() {
  std::string folder = engine::Folders::Get().persistentData.string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

bool GameIO::FileExist(const std::string& path) {
  std::error_code ec;
  auto st = fs::status(path, ec);
  // A directory or a path whose status cannot be read counts as no file.
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

void GameIO::WriteFile(const std::string& path, std::string_view contents) {
  WriteBytes(path, std::ios::trunc, "\xEF\xBB\xBF", contents);
}

void GameIO::AppendFile(const std::string& path, std::string_view content) {
  if (!FileExist(path)) return;
  WriteBytes(path, std::ios::app, {}, content);
}

std::string GameIO::ReadFile(const std::string& path) {
  if (!FileExist(path)) return "";
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) Raise("cannot open file for reading", path);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) Raise("cannot read file", path);
  std::string_view text(bytes);
  // Drops the mark that WriteFile puts in front, so that written text reads back without it.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return velqo::Utf8Sanitize(text);
}

bool GameIO::MatchPattern(std::string_view name, std::string_view pattern) {
  // Accepts names without a dot too, which the general matching would refuse.
  if (pattern == "*.*") return true;
  // Greedy match with one backtrack point for the latest '*'.
  size_t n = 0, p = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++n, ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      // On a mismatch the latest '*' takes in one more character and matching resumes after it.
      // For "a.b.txt" and "*.txt" the first dot fits, 'b' does not, and the retries go on until
      // ".txt" lines up.
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

void GameIO::CopyDirectoryFiles(const std::string& srcDir, const std::string& dstDir,
                                const std::string& filePattern, bool isAll) {
  const fs::path src(srcDir), dst(dstDir);
  auto folders = [&](const fs::directory_entry& e) {
    if (e.is_directory()) fs::create_directories(Target(e.path(), src, dst));
  };
  auto files = [&](const fs::directory_entry& e) {
    if (!e.is_directory() && MatchPattern(e.path().filename().string(), filePattern))
      fs::copy_file(e.path(), Target(e.path(), src, dst), fs::copy_options::overwrite_existing);
  };
  if (isAll) {
    // Folders come first because copy_file does not create parents. The walk creates only targets
    // of subfolders, so dst must already exist when src holds nothing but files.
    Walk<fs::recursive_directory_iterator>(src, folders);
    Walk<fs::recursive_directory_iterator>(src, files);
  } else {
    // Without isAll the direct subfolders are still created, but their contents are not copied.
    Walk<fs::directory_iterator>(src, folders);
    Walk<fs::directory_iterator>(src, files);
  }
}
