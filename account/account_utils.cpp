/*
 * Turns a birthday into an age band, converts Unix seconds to dates, works out local day and month
 * boundaries, and checks typed phone numbers and codes. "Now" comes from the engine's wall clock
 * in local time, cut to milliseconds, and the day and month helpers build on it. The limits 8, 16
 * and 18 stand in GetUserType and again in the two age lookups, so a change has to reach all
 * three.
 */
#include "account/account_utils.h"

#include <charconv>
#include <limits>

#include "engine/base/utf.h"
#include "engine/platform/wall_clock.h"

namespace VQ::AccountSystem {

namespace {

// Floor, not a cast, keeps times before 1970 on their own day: 1969-12-31 12:00 is half a day
// below zero, and truncation would move it to 1970-01-01.
std::chrono::year_month_day DateOf(DateTime t) {
  return std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(t)};
}

}  // namespace

float Utils::FractionalAge(DateTime birthday, DateTime now) {
  const auto b = DateOf(birthday);
  const auto n = DateOf(now);
  const int years = int(n.year()) - int(b.year());
  const int months = int(unsigned(n.month())) - int(unsigned(b.month()));
  const int days = int(unsigned(n.day())) - int(unsigned(b.day()));
  // Negative parts pull the age below the year difference. Born 2010-11-20 and seen on 2018-03-05,
  // the sum is 8 - 8/12 - 15/365, about 7.29.
  return (static_cast<float>(months) / 12.0f + static_cast<float>(years)) + static_cast<float>(days) / 365.0f;
}

UserType Utils::GetUserType(DateTime birthday) {
  // Without this exit the year 1 would count as an age of some 2000 years and give Adult.
  if (birthday == MinDateTime()) return UserType::Unknown;
  const DateTime now =
      std::chrono::time_point_cast<std::chrono::milliseconds>(engine::WallClock::Get().localNow());
  const float age = FractionalAge(birthday, now);
  // Strict comparison: for a birthday of 2010-06-15, 2018-06-14 gives about 7.997 and Child, and
  // the next day gives 8 and Teen.
  if (age < 8) return UserType::Child;
  if (age < 16) return UserType::Teen;
  if (age < 18) return UserType::Young;
  return UserType::Adult;
}

DateTime Utils::DateTimeFromUnixSeconds(int64_t seconds) {
  using namespace std::chrono;
  const DateTime epoch{local_days{year{1970} / 1 / 1}};
  const int64_t lo = duration_cast<std::chrono::seconds>(MinDateTime() - epoch).count();
  const int64_t hi = duration_cast<std::chrono::seconds>(MaxDateTime() - epoch).count();
  // Checked before the addition, since a huge count would overflow once turned into milliseconds.
  // The date returned here is the one GetUserType reads as Unknown.
  if (seconds < lo || seconds > hi) return MinDateTime();
  return epoch + std::chrono::seconds{seconds};
}

int32_t Utils::GetMinAgeByUserType(UserType type) {
  switch (type) {
    case UserType::Teen:
      return 8;
    case UserType::Young:
      return 16;
    case UserType::Adult:
      return 18;
    default:
      return 0;
  }
}

// The end is exclusive: Teen covers 8 up to but not including 16.
int32_t Utils::GetMaxAgeByUserType(UserType type) {
  switch (type) {
    case UserType::Child:
      return 8;
    case UserType::Teen:
      return 16;
    case UserType::Young:
      return 18;
    case UserType::Adult:
      return 2147483647;
    default:
      return 0;
  }
}

DateTime Utils::now() {
  return std::chrono::time_point_cast<std::chrono::milliseconds>(engine::WallClock::Get().localNow());
}

DateTime Utils::todayStartTime() { return DateTime{std::chrono::floor<std::chrono::days>(now())}; }
DateTime Utils::todayEndTime() { return todayStartTime() + std::chrono::days{1}; }
DateTime Utils::halfMonthEndTime() { return todayStartTime() + std::chrono::days{15}; }
DateTime Utils::monthEndTime() {
  const auto ymd = DateOf(now());
  // Year and month arithmetic carries over December: 2024-12 plus one month is 2025-01.
  const auto next = std::chrono::year_month{ymd.year(), ymd.month()} + std::chrono::months{1};
  return DateTime{std::chrono::local_days{next / 1}};
}

std::string Utils::currentYear() {
  const DateTime now =
      std::chrono::time_point_cast<std::chrono::milliseconds>(engine::WallClock::Get().localNow());
  return std::to_string(int(DateOf(now).year()));
}

namespace {

// Characters as the views count them: UTF-16 units.
size_t Length(std::string_view text) { return engine::Utf8ToUtf16(text).size(); }

}  // namespace

bool Utils::CheckPhoneNumberFormat(std::string_view phone) { return !phone.empty() && Length(phone) == 11; }

bool Utils::CheckCodeFormat(std::string_view code) {
  if (code.empty() || Length(code) != 6) return false;
  // A decimal integer with an optional sign, within 32 bits.
  std::string_view digits = code.front() == '+' ? code.substr(1) : code;
  // from_chars takes a minus but no plus, hence the strip above.
  int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be consumed: "12 456" stops at the space and is refused.
  if (ec != std::errc() || end != digits.data() + digits.size()) return false;
  return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

const char* Utils::GetIconImageName(Common::LoginType type) {
  switch (type) {
    case Common::LoginType::WeiXin:
      return "Textures/weixin_2";
    case Common::LoginType::QQ:
      return "Textures/qq_2";
    case Common::LoginType::Ios:
      return "Textures/ios_2";
    case Common::LoginType::Taptap:
      return "Textures/taptap_2";
    default:
      return "Textures/phone_2";
  }
}

}  // namespace VQ::AccountSystem
