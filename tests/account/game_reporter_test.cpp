// Error reports as the report endpoint receives them, over a real HTTP server on 127.0.0.1.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "account/game_reporter.h"
#include "core/game_security.h"
#include "engine/platform/app.h"
#include "engine/platform/folders.h"
#include "engine/platform/web.h"
#include "support/engine_fixture.h"
#include "support/http_server.h"

namespace {

using velqo::test::HttpServer;

// Fields of an application/x-www-form-urlencoded body.
std::map<std::string, std::string> FormFields(const std::string& body) {
  // Turns "+" into a space and "%XX" into the byte with that hex value, so "a%2Bb+c" becomes "a+b
  // c". A "%" without two characters after it is kept as it is.
  auto decode = [](const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '+') {
        out += ' ';
      } else if (s[i] == '%' && i + 2 < s.size()) {
        out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += s[i];
      }
    }
    return out;
  };
  std::map<std::string, std::string> fields;
  size_t start = 0;
  // The body is split before anything is decoded, so an encoded "&" or "=" inside a value cannot
  // break a pair apart. After the last pair start becomes size + 1, which ends the loop; an empty
  // body gives one empty piece, which is skipped.
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    const std::string pair = body.substr(start, end - start);
    const size_t eq = pair.find('=');
    // Pieces without "=" are ignored, and for a repeated name the last value wins.
    if (eq != std::string::npos) fields[decode(pair.substr(0, eq))] = decode(pair.substr(eq + 1));
    start = end + 1;
  }
  return fields;
}

class GameReporterTest : public velqo::test::EngineTest {
 protected:
  GameReporterTest() { server.Route("POST", "/report", HttpServer::Response::Text("ok")); }
  // The reporter and its URL are static and would carry over into the next test. This body runs
  // before the server member is destroyed, so the reporter is reset while its endpoint still
  // exists.
  ~GameReporterTest() override {
    GameReporter::ResetInstance();
    GameReporter::HttpReportUrl.clear();
  }
  // Returns after at most 500 rounds even if fewer requests arrived, and does not fail by itself,
  // so the caller has to check the count.
  void Pump(size_t want) {
    for (int i = 0; i < 500 && server.requests().size() < want; ++i) {
      engine::WebService::Get().Wait(10);
      Step();
    }
  }
  HttpServer server;
};

struct VersionCase {
  const char* name;
  const char* buildSetting;  // the built-in resource, none when absent
  const char* want;
};

class ReportVersion : public GameReporterTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(ReportVersion, ReportsCarryTheBuildSettingsApplicationVersion) {
  const VersionCase& c = GetParam();
  // Differs from the versions in the settings, so the reported value shows which source was used.
  engine::Application::Get().set_version("9.9.9");
  if (c.buildSetting)
    std::ofstream(engine::Folders::Get().builtinResources / "buildSetting.asset") << c.buildSetting;
  GameReporter::HttpReportUrl = server.url("/report");
  const std::string text = std::string("boom in ") + c.name;
  GameReporter::INSTANCE()->ReportHttp(text, "device-7", "", false);
  Pump(1);
  ASSERT_EQ(server.requests().size(), 1u);
  auto fields = FormFields(server.requests().back().body);
  EXPECT_EQ(fields["version"], c.want);
  EXPECT_EQ(fields["device"], "device-7");
  EXPECT_EQ(fields["stack"], text);
  // The hash covers the plain text and not its encoded form, so it must match after decoding.
  EXPECT_EQ(fields["md5"], GameSecurity::ComputeStringMd5(text));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ReportVersion,
    ::testing::Values(VersionCase{"build setting",
                                  R"({"class": "GameBuildSetting", "data": {"_appVersion": "3.2.1-beta"}})",
                                  "3.2.1-beta"},
                      VersionCase{"setting without a version",
                                  R"({"class": "GameBuildSetting", "data": {"_mode": "dev"}})", "1.0.0.0"},
                      // No settings resource: the application's own version, and the report still goes out.
                      VersionCase{"no build setting", nullptr, "9.9.9"}),
    [](const auto& info) {
      // GoogleTest allows only letters, digits and underscores in parameter names, so "no build
      // setting" becomes "no_build_setting".
      std::string n = info.param.name;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

}  // namespace
