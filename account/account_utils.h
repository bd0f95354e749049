#pragma once
// Helpers of the account system: the age band of a birthday, the server's creation times, the
// checks of what the player types into the login and registration views and the login types' icons.
#include <array>
#include <cstdint>
#include <regex>
#include <string>
#include <string_view>

#include "account/account_common.h"

namespace VQ::AccountSystem {

class Utils {
 public:
  // Unknown for the minimum date; otherwise the band of the fractional age on today's local date.
  static UserType GetUserType(DateTime birthday);
  // 1970-01-01 00:00 plus the seconds, as a local date and time (no zone applied); the minimum
  // date for a time outside years 1 to 9999.
  static DateTime DateTimeFromUnixSeconds(int64_t seconds);
  // The fractional age of the band rules, in single precision.
  static float FractionalAge(DateTime birthday, DateTime now);

  // Youngest age of a band (Teen 8, Young 16, Adult 18, others 0) and the age it ends at (Child 8,
  // Teen 16, Young 18, Adult the largest int, others 0).
  static int32_t GetMinAgeByUserType(UserType type);
  static int32_t GetMaxAgeByUserType(UserType type);

  // The local date and time now.
  static DateTime now();
  // This year on the local date, as decimal text.
  static std::string currentYear();
  // Today 00:00, tomorrow 00:00, today 00:00 plus 15 days, 00:00 of the next month's first day.
  static DateTime todayStartTime();
  static DateTime todayEndTime();
  static DateTime halfMonthEndTime();
  static DateTime monthEndTime();

  // Not empty and exactly 11 characters.
  static bool CheckPhoneNumberFormat(std::string_view phone);
  // Not empty, exactly 6 characters and readable as a 32-bit decimal integer.
  static bool CheckCodeFormat(std::string_view code);

  // The built-in sprite of a login type's icon ("Textures/phone_2" for any other type).
  static const char* GetIconImageName(Common::LoginType type);

  // Resident ID numbers: six digits of region, the birth date, three digits and a check character.
  static const std::regex& idCardNumberRegex();
  // Weights of the 18 positions (ISO 7064 MOD 11-2: 2^(18 - i) mod 11 for position i from the
  // left, 1 for the check character); a valid number's weighted sum leaves 1 modulo 11.
  static constexpr std::array<int, 18> idCardBitWeights{7, 9, 10, 5,  8, 4, 2, 1, 6,
                                                        3, 7, 9,  10, 5, 8, 4, 2, 1};
  // Not empty and not only white space (Unicode white space included).
  static bool CheckRealNameFormat(std::string_view name);
  // 18 characters matching idCardNumberRegex whose check character fits the other 17.
  static bool CheckIdCardNumberFormat(std::string_view number);
};

}  // namespace VQ::AccountSystem
