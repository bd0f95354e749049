#pragma once
// Error reports as HTTP form posts (device, stack, md5, version, os, info, package) to the address
// the scripts set. Reports asked for de-duplication go once per installation: the MD5 of each one
// sent is kept in the local store ("ReportCacheSize", "ReportCache_<n>"). Sends are not awaited.
// Main thread only.
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class GameReporter {
 public:
  static inline std::string HttpReportUrl;

  // Created on first use (reading the stored MD5 slots).
  static GameReporter* INSTANCE();
  // Forgets the instance (tests; a new one reads the store again).
  static void ResetInstance();

  void ReportHttp(const std::string& content, const std::string& deviceId, const std::string& httpUrl,
                  bool checkCache);
  // A form built by the scripts, fields in the given order; an empty form sends nothing.
  void ReportHttp(const std::vector<std::pair<std::string, std::string>>& form, const std::string& httpUrl);

  int reportCacheSize() const { return _reportCacheSize; }
  bool IsReported(const std::string& md5) const { return _reportCheckCache.count(md5) != 0; }

 private:
  void Initialize();
  std::unordered_map<std::string, int> _reportCheckCache;
  int _reportCacheSize = 0;
};
