// Script bindings of the error reports.
#include "account/game_reporter.h"
#include "luabind/registry.h"

namespace {

luabind::Registrar reg([](luabind::Binder& b) {
  b.Class<GameReporter>("GameReporter")
      .StaticProperty("INSTANCE", &GameReporter::INSTANCE)
      .StaticField("HttpReportUrl", &GameReporter::HttpReportUrl)
      .Method("ReportHttp",
              static_cast<void (GameReporter::*)(const std::string&, const std::string&, const std::string&,
                                                 bool)>(&GameReporter::ReportHttp))
      // A script table of field names and values, in the table's order.
      .Method("ReportHttp", [](GameReporter& r, luabind::LuaTableRef form, const std::string& httpUrl) {
        std::vector<std::pair<std::string, std::string>> fields;
        form.ForEach<std::string, std::string>(
            [&](const std::string& k, const std::string& v) { fields.emplace_back(k, v); });
        r.ReportHttp(fields, httpUrl);
      });
});

}  // namespace
