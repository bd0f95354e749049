#pragma once
// Helpers of the account system: the age band of a birthday, the server's creation times, the
// login views' input checks and the login types' icons.
#include <cstdint>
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

  // This year on the local date, as decimal text.
  static std::string currentYear();

  // Not empty and exactly 11 characters.
  static bool CheckPhoneNumberFormat(std::string_view phone);
  // Not empty, exactly 6 characters and readable as a 32-bit decimal integer.
  static bool CheckCodeFormat(std::string_view code);

  // The built-in sprite of a login type's icon ("Textures/phone_2" for any other type).
  static const char* GetIconImageName(Common::LoginType type);
};

}  // namespace VQ::AccountSystem
