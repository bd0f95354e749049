/*
 * Answers whether a day is a holiday or a make-up workday from two per-year sets, held in static
 * members and backed by the preferences. A query loads a year's set when it is first needed; an
 * update replaces the current year's sets and writes them out. Today's answers sit in front of
 * those sets with their own expiry, so whatever changes the sets has to expire them too.
 */
#include "account/holiday_cache.h"

#include "account/account_utils.h"
#include "account/vq_account_network.h"
#include "core/vq_debug.h"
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

// Reverses Join: "0101,0102" is cut at the comma at index 4, then read on from index 5, giving two
// entries.
std::set<std::string> Split(const std::string& text) {
  std::set<std::string> out;
  // Without this return an empty text would give a set holding one empty string instead of an
  // empty set.
  if (text.empty()) return out;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    out.insert(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

bool Holds(std::map<std::string, std::set<std::string>>& years, const std::string& year,
           const std::string& day, std::set<std::string> (*load)(const std::string&)) {
  auto it = years.find(year);
  // An empty set is kept too, so a year with nothing stored is not read again on every query.
  if (it == years.end()) it = years.emplace(year, load(year)).first;
  return it->second.count(day) != 0;
}

// Both parts are padded to two digits because days are compared as text: 5 January gives "0105".
std::string TodayDay() {
  const auto ymd = std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(Utils::now())};
  return VQDebug::Format("{0}{1}",
                         {(unsigned(ymd.month()) < 10 ? "0" : "") + std::to_string(unsigned(ymd.month())),
                          (unsigned(ymd.day()) < 10 ? "0" : "") + std::to_string(unsigned(ymd.day()))});
}

bool TodayFlag(bool& flag, DateTime& expire, bool (*is)(const std::string&, const std::string&)) {
  // Both references are to the caller's static members. An expiry of MinDateTime makes this test
  // pass, which is how a fresh computation is forced.
  if (Utils::now() >= expire) {
    flag = is(Utils::currentYear(), TodayDay());
    expire = Utils::todayEndTime();
    LogUtil::LogFormat("Update Holiday: {0} ", {flag ? "True" : "False"});
  }
  return flag;
}

}  // namespace

std::set<std::string> HolidayCache::Load(const std::string& year) {
  return Split(engine::Preferences::Get().GetString(GetPrefKeyOfYear(year), ""));
}
std::set<std::string> HolidayCache::Load2(const std::string& year) {
  return Split(engine::Preferences::Get().GetString(GetPrefKeyOfYear2(year), ""));
}

bool HolidayCache::IsHoliday(const std::string& year, const std::string& day) {
  return Holds(_holidays, year, day, &Load);
}
bool HolidayCache::IsUnHoliday(const std::string& year, const std::string& day) {
  return Holds(_unholidays, year, day, &Load2);
}
bool HolidayCache::IsHoliday(const std::string& day) { return IsHoliday(Utils::currentYear(), day); }
bool HolidayCache::IsUnHoliday(const std::string& day) { return IsUnHoliday(Utils::currentYear(), day); }

bool HolidayCache::IsTodayHoliday() {
  // The cast picks the two-argument overload, which takes the year that TodayFlag passes.
  return TodayFlag(_todayHoliday, _todayHolidayExpire,
                   static_cast<bool (*)(const std::string&, const std::string&)>(&IsHoliday));
}
bool HolidayCache::IsTodayUnHoliday() {
  return TodayFlag(_todayUnHoliday, _todayUnHolidayExpire,
                   static_cast<bool (*)(const std::string&, const std::string&)>(&IsUnHoliday));
}

void HolidayCache::Update(const std::vector<std::string>& days, const std::vector<std::string>& undays) {
  // Read once, so that memory and preferences are filled under the same year even when the year
  // turns during the call.
  const std::string year = Utils::currentYear();
  _holidays[year] = std::set<std::string>(days.begin(), days.end());
  _unholidays[year] = std::set<std::string>(undays.begin(), undays.end());
  Save(year, days, undays);
  // A flag computed earlier today would otherwise hide the new lists until it ran out.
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
  _todayHolidayExpire = MinDateTime();
  _todayUnHolidayExpire = MinDateTime();
}

void HolidayCache::Reset() {
  // The preferences are left alone, so the next query loads the saved lists again.
  _holidays.clear();
  _unholidays.clear();
  ExpireTodayHoliday();
}

}  // namespace VQ::AccountSystem
