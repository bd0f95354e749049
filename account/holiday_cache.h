#pragma once
// Statutory holidays and make-up workdays for the limits for minors, per year, as the server sends
// them with the user data; kept in the preferences under one key per year and list.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "account/account_common.h"

namespace VQ::AccountSystem {

class HolidayCache {
 public:
  static constexpr const char* PREF_KEY_OF_HOLIDAY = "_anti_addiction_holiday_";
  static constexpr const char* PREF_KEY_OF_UN_HOLIDAY = "_anti_addiction_un_holiday_";

  // The current year's holidays and make-up workdays ("MMdd") become these lists, are saved, and
  // today's flags are computed afresh when next asked.
  static void Update(const std::vector<std::string>& days, const std::vector<std::string>& undays);
  // The two lists joined with "," under the year's keys.
  static void Save(const std::string& year, const std::vector<std::string>& days,
                   const std::vector<std::string>& undays);
  static void ExpireTodayHoliday();
  static std::string GetPrefKeyOfYear(const std::string& year) { return PREF_KEY_OF_HOLIDAY + year; }
  static std::string GetPrefKeyOfYear2(const std::string& year) { return PREF_KEY_OF_UN_HOLIDAY + year; }

  // A year's holidays and make-up workdays from the preferences (an absent or empty text: none).
  static std::set<std::string> Load(const std::string& year);
  static std::set<std::string> Load2(const std::string& year);
  // Whether the year's list holds the day ("MMdd"); the list is loaded once and kept.
  static bool IsHoliday(const std::string& year, const std::string& day);
  static bool IsUnHoliday(const std::string& year, const std::string& day);
  // The same for the current year.
  static bool IsHoliday(const std::string& day);
  static bool IsUnHoliday(const std::string& day);
  // Today's flags, computed once and valid until today's end.
  static bool IsTodayHoliday();
  static bool IsTodayUnHoliday();

  // Forgets what is in memory (a restart of the system).
  static void Reset();

  static inline std::map<std::string, std::set<std::string>> _holidays;
  static inline std::map<std::string, std::set<std::string>> _unholidays;
  // Today's flags, each valid until the end of the day it was computed on.
  static inline bool _todayHoliday = false, _todayUnHoliday = false;
  static inline DateTime _todayHolidayExpire = MinDateTime(), _todayUnHolidayExpire = MinDateTime();
};

}  // namespace VQ::AccountSystem
