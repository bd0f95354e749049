#include "account/holiday_cache.h"

#include "account/account_utils.h"
#include "engine/platform/preferences.h"

namespace VQ::AccountSystem {

namespace {

std::string Join(const std::vector<std::string>& days) {
  std::string out;
  for (size_t i = 0; i < days.size(); ++i) {
    if (i) out += ',';
    out += days[i];
  }
  return out;
}

}  // namespace

void HolidayCache::Update(const std::vector<std::string>& days, const std::vector<std::string>& undays) {
  const std::string year = Utils::currentYear();
  _holidays[year] = std::set<std::string>(days.begin(), days.end());
  _unholidays[year] = std::set<std::string>(undays.begin(), undays.end());
  Save(year, days, undays);
  ExpireTodayHoliday();
}

void HolidayCache::Save(const std::string& year, const std::vector<std::string>& days,
                        const std::vector<std::string>& undays) {
  auto& prefs = engine::Preferences::Get();
  prefs.SetString(GetPrefKeyOfYear(year), Join(days));
  prefs.SetString(GetPrefKeyOfYear2(year), Join(undays));
  prefs.Save();
}

void HolidayCache::ExpireTodayHoliday() {
  _todayHolidayValid = false;
  _todayUnHolidayValid = false;
}

void HolidayCache::Reset() {
  _holidays.clear();
  _unholidays.clear();
  ExpireTodayHoliday();
}

}  // namespace VQ::AccountSystem
