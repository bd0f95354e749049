#pragma once
// File helpers for the framework and the scripts. File-system errors (a missing folder, no
// permission, a full disk) throw std::filesystem::filesystem_error. Main thread only.
#include <string>
#include <string_view>

class GameIO {
 public:
  // The persistent data folder, without a trailing separator.
  static std::string CachePath();
  // Whether a file (not a folder) exists at path.
  static bool FileExist(const std::string& path);
  // Creates or replaces the file: a UTF-8 byte-order mark, then the text.
  static void WriteFile(const std::string& path, std::string_view contents);
  // Appends the text (no byte-order mark) to a file that exists; does nothing otherwise.
  static void AppendFile(const std::string& path, std::string_view content);
  // The whole text, a leading byte-order mark dropped and invalid UTF-8 replaced; "" when there is
  // no file.
  static std::string ReadFile(const std::string& path);
  // Copies the folders below srcDir and the files matching filePattern ('*' and '?'; "*.*" matches
  // every name) to the same places below dstDir, overwriting; all levels when isAll, else the first
  // level only. dstDir itself must exist for first-level files.
  static void CopyDirectoryFiles(const std::string& srcDir, const std::string& dstDir,
                                 const std::string& filePattern, bool isAll);

  // Whether a file name matches a pattern of '*' (any run) and '?' (one character).
  static bool MatchPattern(std::string_view name, std::string_view pattern);
};
