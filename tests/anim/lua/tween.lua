-- A script drives tweens through the bindings: a named ease, a value action, completion, and a
-- script function as the ease.
values = {}
cubed = {}
completed = 0

function start(obj)
  local Tween = UAnimation.Tween
  local ease = UAnimation.EaseFunc.GetFunction("EaseOutQuad")
  assert(ease(0.5) == 0.75, "the named ease is callable")
  assert(UAnimation.EaseFunc.GetFunction("nope")(0.3) == UAnimation.EaseFunc.Linear(0.3))
  local t = Tween.Make(obj)
      :Duration(0.2)
      :Ease(ease)
      :ValueTo(0, 10, function(v) values[#values + 1] = v end)
      :OnCompleted(function() completed = completed + 1 end)
      :Go()
  assert(Tween.GetAnimation(obj) == t)
  assert(t.isRunning and t.normalizedTime == 0)

  local u = Tween.Make(obj)
  u:Mode(UAnimation.TweenMode.Clamp):Duration(1):Ease(function(x) return x * x * x end)
  UAnimation.TweenExt.ValueTo(u, 0, 1, function(v) cubed[#cubed + 1] = v end)
  u:Go()
  assert(#Tween.GetAnimtions(obj) == 2)
  assert(UAnimation.EaseType.EaseInOutSine(0.5) == UAnimation.EaseFunc.EaseInOutSin(0.5))
  assert(UAnimation.EaseType.New() ~= nil)
end

function check()
  assert(completed == 1, "one completion, got " .. completed)
  assert(#values >= 3, "values over frames")
  assert(values[1] == 0, "placed at the start")
  for i = 2, #values do assert(values[i] >= values[i - 1], "rising") end
  assert(math.abs(values[#values] - 10) < 1e-5, "ends at the target")
  -- 0.1 s in, EaseOutQuad(0.5) = 0.75
  local found = false
  for _, v in ipairs(values) do if math.abs(v - 7.5) < 1e-4 then found = true end end
  assert(found, "eased mid-way value")
  local last = cubed[#cubed]
  local u = UAnimation.Tween.GetAnimation(target)
  local n = u.normalizedTime
  assert(math.abs(last - n * n * n) < 1e-5, "the script ease applied")
end
