// The account server's replies: a selector byte picks the reply record (common, account, real
// name check, user data with its limits text), the rest is the reply body. Each record read is
// written out and read back, which must give the same record. Other selectors take the rest as
// the limits text alone or as a birth date, as a real-name check answers it. An account reply's
// object is also read as the login bridge's user record, and its login id masked as the views show
// a phone number.
#include <cstdio>
#include <cstdlib>

#include "account/account_utils.h"
#include "account/third_login_util.h"
#include "account/vq_account.h"
#include "account/vq_account_loading_view.h"
#include "account/vq_account_network.h"
#include "fuzz/fuzz_support.h"

namespace {

namespace acc = VQ::AccountSystem;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "account_replies: %s\n", what);
    std::abort();
  }
}

template <class T>
void RoundTrip(const T& record) {
  const std::string text = acc::PlainJson::Dump(record.ToJson());
  auto again = acc::PlainJson::ParseObject(text);
  Check(again.has_value(), "a written record does not read as an object");
  T copy;
  copy.FromJson(*again);
  Check(acc::PlainJson::Dump(copy.ToJson()) == text, "a written record reads back differently");
}

template <class T>
T Reply(const acc::PlainJson::Reader& j) {
  T reply;
  reply.FromJson(j);
  RoundTrip(reply);
  return reply;
}

void Limits(std::string_view text) {
  acc::RemoteLimitConfig config;
  const std::string before = acc::PlainJson::Dump(config.ToJson());
  if (!config.FromJsonText(text)) {
    Check(acc::PlainJson::Dump(config.ToJson()) == before, "a refused limits text changed the record");
    return;
  }
  RoundTrip(config);
}

void Birth(std::string_view birth) {
  const acc::DateTime date = acc::VQAccount::CalculateBirth(birth);
  if (date == acc::MinDateTime()) return;
  // A date is only ever the text's own yyyyMMdd.
  const auto ymd = std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(date)};
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02u%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  Check(birth.substr(0, 8) == text, "a birth date that is not the text's");
  acc::Utils::GetUserType(date);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velqo::fuzz::Engine e;
  velqo::fuzz::Input in(data, size);
  const uint8_t selector = in.Byte();
  const std::string_view rest = in.Rest();
  if (selector % 6 == 4) {
    Limits(rest);
    return 0;
  }
  if (selector % 6 == 5) {
    Birth(rest);
    return 0;
  }
  auto j = acc::PlainJson::ParseObject(rest);
  if (!j) return 0;
  switch (selector % 6) {
    case 0:
      Reply<acc::CommonResponse>(*j);
      break;
    case 1: {
      auto reply = Reply<acc::AccountResponse>(*j);
      auto account = acc::VQAccount::FromDAO(reply.result);
      account->UpdateFromDAO(reply.result);
      Reply<acc::Account::Third::ThirdUserInfo>(*j);
      acc::VQAccountLoadingView::MaskPhone(reply.result.idValue);
      break;
    }
    case 2: {
      auto reply = Reply<acc::CheckRealNameResponse>(*j);
      Birth(reply.result.birth);
      break;
    }
    default: {
      auto reply = Reply<acc::GetUserDataResponse>(*j);
      Limits(reply.msg);
      acc::VQAccount account;
      acc::VQAccountDAO dao;
      dao.vqId = reply.result.vqId;
      account.UpdateFromDAO(dao);
      account.UpdateExtraData(reply.result);
      account.AddOnlineSeconds(reply.result.onlineSeconds);
      account.AddPayAmount(reply.result.totalPaidMonth);
      break;
    }
  }
  return 0;
}
