-- A shop asks the limits for minors before selling, and the game checks the hour.
function checkPay()
  local r = VqManager.CheckPayLimit(5001)
  assert(r.type == PayLimitType.ExceedPerMonth, tostring(r.type))
  assert(r.userType == UserType.Teen, tostring(r.userType))
  assert(r.totalPaidMonth == 15000, tostring(r.totalPaidMonth))
  local ok = VqManager.CheckPayLimit(5000)
  assert(ok.type == PayLimitType.None)
  return true
end

answers = {}

function checkHour()
  local r = VqManager.CheckTimeLimit()
  assert(r.userType == UserType.Teen)
  assert(r.status == TimelimitStatus.None, tostring(r.status))
  VqManager.CheckTimeLimitWithDialog(function(ok) answers[#answers + 1] = ok end)
  assert(#answers == 0, "only when confirmed")
  return true
end

shared = {}

function share()
  VqManager.WechatShare("/tmp/shot.png", function(t) shared[#shared + 1] = "ok " .. t end,
                        function(t) shared[#shared + 1] = "failed " .. t end)
  return true
end
