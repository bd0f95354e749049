// The WeChat open API's replies of the web login and the server's allowed-weekday text: a selector
// byte picks the token, check or user-info reply or the weekday rule, the rest is the text. A
// reply read must hold what its text's fields say; the weekday rule must match at most the days
// 0 to 6 and stay the same when entries past the third are added.
#include <cstdio>
#include <cstdlib>

#include "account/plain_json.h"
#include "account/third_login_ios.h"
#include "account/vq_account_api.h"
#include "fuzz/fuzz_support.h"

namespace {

namespace acc = VQ::AccountSystem;
using acc::Account::Third::ThirdLoginUtilIOS;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "wechat_replies: %s\n", what);
    std::abort();
  }
}

void Weekdays(std::string_view text) {
  const std::string longer = std::string(text) + "|0|1|2|3|4|5|6";
  for (int day = -8; day <= 8; ++day) {
    const bool match = acc::VQAccountApi::MatchesWeekday(text, day);
    Check(!match || (day > -7 && day < 7), "a day outside the week matched");
    size_t bars = 0;
    for (char c : text) bars += c == '|';
    if (bars >= 2)
      Check(acc::VQAccountApi::MatchesWeekday(longer, day) == match, "an entry past the third counted");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velqo::fuzz::Input in(data, size);
  const uint8_t selector = in.Byte();
  const std::string_view rest = in.Rest();
  switch (selector % 4) {
    case 0:
      if (auto t = ThirdLoginUtilIOS::ReadTokenReply(rest)) {
        auto j = acc::PlainJson::ParseObject(rest);
        Check(j && (*j)["openid"].get<std::string>() == t->openid, "the open id differs from the reply's");
      }
      break;
    case 1:
      if (auto code = ThirdLoginUtilIOS::ReadCheckReply(rest)) {
        auto j = acc::PlainJson::ParseObject(rest);
        Check(j && (*j)["errcode"].get<int64_t>() == *code, "the errcode differs from the reply's");
      }
      break;
    case 2:
      if (auto info = ThirdLoginUtilIOS::ReadUserInfoReply(rest)) {
        Check(info->openid.empty(), "the user info took an open id");
        const auto again = acc::PlainJson::ParseObject(acc::PlainJson::Dump(info->ToJson()));
        Check(again.has_value(), "a written user does not read as an object");
      }
      break;
    default:
      Weekdays(rest);
  }
  return 0;
}
