#pragma once
// Date helpers of the account system: the age band of a birthday and the server's creation times.
#include <cstdint>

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
};

}  // namespace VQ::AccountSystem
