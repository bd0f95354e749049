/*
 * Measures play time and checks play hours and payments against the current account's age band and
 * the active limits. A timer routine uploads the seconds since the last turn, starts a new count
 * and checks the hour; payments are uploaded through the same SyncUserData, whose reply refreshes
 * the account's figures. The dialog variants turn a check's result into a notice and answer the
 * caller when it is confirmed. The count is one flag and one start time, which Online and Offline
 * must change in turn.
 */
#include <charconv>

#include "account/account_utils.h"
#include "account/holiday_cache.h"
#include "account/notice_mask_canvas.h"
#include "account/vq_account_api.h"
#include "core/vq_debug.h"
#include "engine/base/routine.h"
#include "engine/base/scene_object.h"
#include "engine/scene/registry.h"

namespace VQ::AccountSystem {

using Common::AntiAddictionMetaConfigs;
using Common::PayLimitResult;
using Common::PayLimitType;
using Common::TimeLimitResult;
using Common::TimelimitStatus;

namespace {

void ShowNotice(std::string content, std::function<void()> onConfirm) {
  if (NoticeMaskCanvas* canvas = NoticeMaskCanvas::GetInstance())
    canvas->Display({AntiAddictionMetaConfigs::DesTitle, std::move(content), std::move(onConfirm)});
}

std::function<void()> CallOnConfirm(VQAccountApi::PayCallback callback, bool value) {
  return [callback = std::move(callback), value] {
    if (callback) callback(value);
  };
}

// Whole yuan, the rest cut off: 5050 fen gives "50".
std::string Yuan(int32_t fen) { return std::to_string(fen / 100); }

int32_t SecondsOfToday() {
  return static_cast<int32_t>(
      std::chrono::floor<std::chrono::seconds>(Utils::now() - Utils::todayStartTime()).count());
}

// Counts from Sunday as 0 to Saturday as 6, the numbering MatchesWeekday expects. The day is taken
// from Utils::now() as it stands, with no zone conversion here.
int WeekdayToday() {
  return static_cast<int>(
      std::chrono::weekday{std::chrono::floor<std::chrono::days>(Utils::now())}.c_encoding());
}

const engine::Registrar kRegister([] {
  engine::Register<VQAccountApi::AntiAddictionBehaviour>("VQAccountApi.AntiAddictionBehaviour");
});

// In seconds. Every band but Adult, Unknown included, uses the teen interval.
int32_t Interval(UserType band) {
  if (!VQAccountApi::config) return band == UserType::Adult ? 900 : 10;
  return band == UserType::Adult ? VQAccountApi::config->timerInterval
                                 : VQAccountApi::config->teenTimerInterval;
}

engine::Routine TimerRoutine() {
  for (;;) {
    if (VQAccountApi::isUserLoginIn()) {
      // The band is read before the wait, so a change of account affects the interval only from
      // the next turn.
      co_await engine::WaitRealSeconds{static_cast<float>(Interval(VQAccountApi::currentUserType()))};
      // Offline uploads the finished stretch and Online starts the next from now, so no second is
      // uploaded twice. If no count was running, Offline does nothing and Online starts the first
      // one. Without an account Offline leaves the count running and Online then changes nothing.
      VQAccountApi::Offline();
      VQAccountApi::Online();
      VQAccountApi::CheckTimeLimitWithDialog(VQAccountApi::timerLimitCallback, true);
    } else {
      co_await engine::WaitRealSeconds{5};
    }
  }
}

}  // namespace

void VQAccountApi::AntiAddictionBehaviour::OnAppPause(bool paused) {
  if (paused)
    Offline();
  else
    Online();
}

void VQAccountApi::AntiAddictionBehaviour::OnAppQuit() { Offline(); }

void VQAccountApi::AntiAddictionBehaviour::OnDestroy() {
  // Clears the reference only when it still names this component, so a newer one is kept.
  if (_behaviour.get() == this) _behaviour = nullptr;
}

VQAccountApi::AntiAddictionBehaviour* VQAccountApi::EnsureBehaviour() {
  if (AntiAddictionBehaviour* b = _behaviour.get()) return b;
  engine::SceneObject* obj = engine::SceneObject::Create("AntiAddictionBehaviour");
  engine::KeepAcrossLoads(obj);
  _behaviour = obj->AddComponent<AntiAddictionBehaviour>();
  return _behaviour.get();
}

void VQAccountApi::StartTimelimitCounter(VisibleCallback callback) {
  timerLimitCallback = std::move(callback);
  AntiAddictionBehaviour* behaviour = EnsureBehaviour();
  // Stops the earlier loop first; two loops would check and show notices side by side. The wait
  // also begins anew.
  behaviour->StopAllRoutines();
  behaviour->StartRoutine(TimerRoutine());
}

void VQAccountApi::Online() {
  // Restarting a running count would move its start and lose the seconds not yet uploaded.
  if (_isOnline) return;
  _isOnline = true;
  _lastOnlineSecondsAddTime = Utils::now();
  LogUtil::LogFormat("Online");
}

void VQAccountApi::Offline() {
  if (!_isOnline || !VQAccountManager::current()) return;
  // Must come before the flag is cleared, since UpdateOnlineTime sends nothing outside a count.
  UpdateOnlineTime();
  _isOnline = false;
  LogUtil::LogFormat("Offline");
}

void VQAccountApi::UpdateOnlineTime() {
  // Outside a count there is no start to measure from.
  if (!_isOnline || !VQAccountManager::current()) return;
  // Part seconds are dropped: 12.7 s uploads 12, and 0.9 s uploads nothing. The start time is not
  // moved here, so a caller must follow with Offline and Online, as the timer does, before
  // measuring again.
  const auto seconds =
      std::chrono::floor<std::chrono::seconds>(Utils::now() - _lastOnlineSecondsAddTime).count();
  if (seconds != 0) SyncUserData(static_cast<int32_t>(seconds), 0);
}

// Worked out from the clock at each call, not stored. Every band except Adult needs both the hour
// and the day to be open. Child can get None here too, which is why the dialog tests that band
// first.
TimelimitStatus TimeLimitResult::status() const {
  if (userType == UserType::Adult) return TimelimitStatus::None;
  if (VQAccountApi::isChildAvaliableTime() && VQAccountApi::isAvaliableDay()) return TimelimitStatus::None;
  return TimelimitStatus::Limit;
}

// The reference lasts until Initialize or Reset replaces the object, so fetch it anew instead of
// keeping it.
VQAccountApi::Limits& VQAccountApi::limits() {
  if (!_limits) _limits = std::make_shared<Limits>();
  return *_limits;
}

UserType VQAccountApi::currentUserType() {
  VQAccountPtr account = VQAccountManager::current();
  return account ? account->userType() : UserType::Unknown;
}

int32_t VQAccountApi::GetMaxPayAmountPerTransaction(UserType type) {
  switch (type) {
    case UserType::Teen:
      return limits().TeenPayLimit;
    case UserType::Young:
      return limits().YoungPayLimit;
    case UserType::Adult:
      // The largest int stands for no limit, while Child and Unknown fall to 0 below.
      return 2147483647;
    default:
      return 0;
  }
}

int32_t VQAccountApi::GetMaxPayAmountPerMonth(UserType type) {
  switch (type) {
    case UserType::Teen:
      return limits().TeenMonthPayLimit;
    case UserType::Young:
      return limits().YoungMonthPayLimit;
    case UserType::Adult:
      return 2147483647;
    default:
      return 0;
  }
}

// The month is tested before the single payment, so a payment over both limits reports the month.
// Reaching a limit exactly is allowed: with a month limit of 20000 and 18000 paid, 2000 passes and
// 2001 is ExceedPerMonth.
PayLimitResult VQAccountApi::CheckPayLimit(int32_t payAmount) {
  VQAccountPtr account = VQAccountManager::current();
  const UserType band = account ? account->userType() : UserType::Unknown;
  const int32_t month = account ? account->userExtraData().totalPaidMonth : 0;
  PayLimitType type = PayLimitType::None;
  if (band == UserType::Unknown) {
    type = PayLimitType::NotRealName;
  } else if (band == UserType::Child) {
    type = PayLimitType::Child;
  } else if (int64_t{GetMaxPayAmountPerMonth(band)} < int64_t{month} + payAmount) {
    // In 64 bits: an adult's limit is the largest int and month + amount may pass it.
    type = band == UserType::Adult ? PayLimitType::None : PayLimitType::ExceedPerMonth;
  } else if (GetMaxPayAmountPerTransaction(band) < payAmount) {
    type = band == UserType::Adult ? PayLimitType::None : PayLimitType::ExceedPerTransaction;
  }
  return {band, type, month};
}

void VQAccountApi::CheckPayLimitWithDialog(int32_t payAmount, PayCallback callback) {
  const PayLimitResult result = CheckPayLimit(payAmount);
  std::string text;
  switch (result.type) {
    case PayLimitType::None:
      if (callback) callback(true);
      return;
    case PayLimitType::NotRealName:
      text = AntiAddictionMetaConfigs::DesPayNotRealName;
      break;
    case PayLimitType::Child:
      text = AntiAddictionMetaConfigs::DesPayLimitChild;
      break;
    case PayLimitType::ExceedPerTransaction:
    case PayLimitType::ExceedPerMonth:
      // Both kinds of excess share one text, giving the band's age range and its two limits in
      // yuan.
      text = VQDebug::Format(AntiAddictionMetaConfigs::DesPayLimit,
                             {std::to_string(Utils::GetMinAgeByUserType(result.userType)),
                              std::to_string(Utils::GetMaxAgeByUserType(result.userType)),
                              Yuan(GetMaxPayAmountPerTransaction(result.userType)),
                              Yuan(GetMaxPayAmountPerMonth(result.userType))});
      break;
  }
  // The caller hears false only when the player confirms the notice, not on return from this call.
  ShowNotice(std::move(text), CallOnConfirm(std::move(callback), false));
}

void VQAccountApi::PaySuccess(int32_t payAmount) { SyncUserData(0, payAmount); }

// The amounts are additions, not totals. Local figures change only through a successful reply, so
// CheckPayLimit does not count a payment until then.
void VQAccountApi::SyncUserData(int32_t addSecond, int32_t addPay) {
  VQAccountPtr account = VQAccountManager::current();
  if (!account) return;
  VQAccountNetwork::UploadData(account->vqId(), addSecond, addPay, [](const GetUserDataResponse& reply) {
    if (!reply.isSuccess()) return;
    if (VQAccountPtr current = VQAccountManager::current()) current->UpdateExtraData(reply.result);
  });
}

bool VQAccountApi::isChildAvaliableTime() {
  const int32_t t = SecondsOfToday();
  // Both ends are excluded. With a start of 72000 and an end of 75600, 20:00:00 is still closed,
  // 20:00:01 is the first open second and 20:59:59 the last.
  return limits().AvaliableTimeStart < t && t < limits().AvaliableTimeEnd;
}

// Looks only at the end, so time before the window counts as well: at 19:00 with an end of 75600
// it gives 7200.
int32_t VQAccountApi::getChildLeftAvaliableTime() {
  const int32_t left = limits().AvaliableTimeEnd - SecondsOfToday();
  return left < 0 ? 0 : left;
}

bool VQAccountApi::isHoliday() { return HolidayCache::IsTodayHoliday(); }
bool VQAccountApi::isUnHoliday() { return HolidayCache::IsTodayUnHoliday(); }

// "5|6|7" matches Friday, Saturday and, as 7 % 7 is 0, Sunday; in "5|6|7|1" the 1 is never read.
// An entry must be digits throughout, with at most a leading minus: "6a", " 6" and an empty entry
// are skipped without ending the search.
bool VQAccountApi::MatchesWeekday(std::string_view days, int weekday) {
  size_t start = 0;
  for (int entry = 0; entry < 3 && start <= days.size(); ++entry) {
    const size_t bar = days.find('|', start);
    const size_t end = bar == std::string_view::npos ? days.size() : bar;
    int value = 0;
    const char* first = days.data() + start;
    const char* last = days.data() + end;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (first != last && ec == std::errc{} && ptr == last && value % 7 == weekday) return true;
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return false;
}

// The order matters: isUnHoliday() closes a day even when weekendDay lists it, and isHoliday()
// opens one that weekendDay does not list.
bool VQAccountApi::isAvaliableDay() {
  if (isUnHoliday()) return false;
  if (MatchesWeekday(limits().weekendDay, WeekdayToday())) return true;
  return isHoliday();
}

TimeLimitResult VQAccountApi::CheckTimeLimit() { return TimeLimitResult{currentUserType()}; }

void VQAccountApi::CheckTimeLimitWithDialog(PayCallback callback, bool isTimerCheck) {
  const TimeLimitResult result = CheckTimeLimit();
  const UserType band = result.userType;
  // The band's number is the index, and it is read before any branch, so the list needs an entry
  // for every band, Unknown included.
  const std::string& bandText = AntiAddictionMetaConfigs::DescUserAgeList[static_cast<int>(band)];
  if (band == UserType::Child) {
    ShowNotice(AntiAddictionMetaConfigs::DesChild12Limit, CallOnConfirm(std::move(callback), false));
  } else if (result.status() == TimelimitStatus::Limit) {
    ShowNotice(VQDebug::Format(AntiAddictionMetaConfigs::DesChildLimit, {bandText}),
               CallOnConfirm(std::move(callback), false));
  } else if (band == UserType::Adult) {
    if (callback) callback(true);
  } else if (!isTimerCheck) {
    ShowNotice(
        VQDebug::Format(AntiAddictionMetaConfigs::DesChildWarning,
                        {bandText, std::to_string(getChildLeftAvaliableTime() / 60),
                         Yuan(GetMaxPayAmountPerTransaction(band)), Yuan(GetMaxPayAmountPerMonth(band))}),
        CallOnConfirm(std::move(callback), true));
  }
}

}  // namespace VQ::AccountSystem
