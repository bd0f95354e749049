/*
 * Sends report text or ready-made fields as web forms and remembers, across runs, the digests of
 * reports sent with the check on. The memory is a set in the instance, mirrored in numbered slots
 * of the local store: Initialize loads it, and ReportHttp adds to both when it meets a new digest.
 * An empty address argument falls back to the shared one, and if that is empty too, nothing is
 * sent or recorded.
 */
#include "account/game_reporter.h"

#include <charconv>
#include <memory>

#include "core/game_local_db.h"
#include "core/game_security.h"
#include "engine/platform/app.h"
#include "engine/platform/web.h"
#include "lua/lua_host_links.h"

namespace {
std::unique_ptr<GameReporter> g_reporter;

void Post(const std::string& url, const std::vector<std::pair<std::string, std::string>>& form) {
  engine::WebRequest::PostForm(url, form)->Send();
}
}  // namespace

// The slot is filled before Initialize runs, so a nested call from there would get this object and
// not build another.
GameReporter* GameReporter::INSTANCE() {
  if (!g_reporter) {
    g_reporter = std::make_unique<GameReporter>();
    g_reporter->Initialize();
  }
  return g_reporter.get();
}

void GameReporter::ResetInstance() { g_reporter.reset(); }

void GameReporter::Initialize() {
  GameLocalDB* db = GameLocalDB::INSTANCE();
  const std::string size = db->GetValue("ReportCacheSize");
  int n = 0;
  auto [p, ec] = std::from_chars(size.data(), size.data() + size.size(), n);
  // The whole text has to be a non-negative number: "12" gives 12, while "", "12x", "-3" or an
  // overflowing value gives 0, and then no slots are read.
  if (ec != std::errc() || p != size.data() + size.size() || n < 0) n = 0;
  _reportCacheSize = n;
  for (int i = 1; i <= n; ++i) {
    std::string md5 = db->GetValue("ReportCache_" + std::to_string(i));
    if (!md5.empty()) _reportCheckCache[md5] = 1;
  }
}

void GameReporter::ReportHttp(const std::string& content, const std::string& deviceId,
                              const std::string& httpUrl, bool checkCache) {
  const std::string& url = httpUrl.empty() ? HttpReportUrl : httpUrl;
  if (url.empty()) return;
  // The digest covers the content alone, so the same text with another device or address counts as
  // a duplicate.
  const std::string md5 = GameSecurity::ComputeStringMd5(content);
  if (checkCache) {
    if (_reportCheckCache.count(md5)) return;
    _reportCheckCache[md5] = 1;
    ++_reportCacheSize;
    GameLocalDB* db = GameLocalDB::INSTANCE();
    // The slot is written before the count: from a count of 4, slot 5 is stored and then "5", so
    // the stored count does not run ahead of the slots.
    db->SetValue("ReportCache_" + std::to_string(_reportCacheSize), md5);
    db->SetValue("ReportCacheSize", std::to_string(_reportCacheSize));
  }
  const engine::Application& app = engine::Application::Get();
  Post(url, {{"device", deviceId},
             {"stack", content},
             {"md5", md5},
             {"version", velqo::host::AppVersion()},
             {"os", std::to_string(velqo::host::PlatformCode())},
             {"info", app.deviceModel() + "_" + app.operatingSystem() + "_" +
                          std::to_string(app.systemMemoryMB()) + "MB"},
             {"package", app.identifier()}});
}

void GameReporter::ReportHttp(const std::vector<std::pair<std::string, std::string>>& form,
                              const std::string& httpUrl) {
  const std::string& url = httpUrl.empty() ? HttpReportUrl : httpUrl;
  if (url.empty() || form.empty()) return;
  Post(url, form);
}
