-- A script makes an animation state on a loop from a skeleton's state data, plays and queues
-- animations and reads the current track and the clock.
function run()
  local anim = SceneObject.Find("hero"):GetComponent(Skeleton.SkeletonAnimation)
  local loop = SceneObject.Find("loop"):GetComponent(GameLoop)
  assert(anim.isLoop == false)
  local state = Skeleton.AnimationState(anim.AnimationState.Data, loop)
  assert(state.Loop == loop)
  assert(math.abs(state:GetCurTime() - loop.sTime) < 1e-6, "the loop's real clock")

  local e = state:SetAnimation(0, "idle", true, true)
  assert(e.loop and e.animation.name == "idle")
  assert(math.abs(e.trackTime - math.fmod(loop.sTime, 1.5)) < 1e-4, "in phase: " .. e.trackTime)

  state:SetAnimation(1, "attack", false, false)
  assert(state:AddAnimation(1, "attack", false, 0, false, true) == nil, "a repeat is skipped")
  local queued = state:AddAnimation(1, "attack", false, 0, false, false)
  assert(queued and math.abs(queued.delay - 1.0) < 1e-6)

  local current = state:GetCurrentTrack()
  assert(current and current.trackIndex == 0 and current.animation.name == "idle")

  local ok, err = pcall(function() state:SetAnimation(0, "run", true, false) end)
  assert(not ok and tostring(err):find("Animation not found: run", 1, true), tostring(err))
  ok, err = pcall(function() state:AddAnimation(0, "run", true, 0, false, true) end)
  assert(not ok and tostring(err):find("Animation not found: run", 1, true), tostring(err))
  ok = pcall(function() return Skeleton.AnimationState(nil, loop) end)
  assert(not ok, "missing state data")

  state.Loop = nil
  assert(state.Loop == nil)

  anim:BindGameLoop(loop)
  assert(anim.AnimationState.Loop == loop)
  anim:SetSkeletonGrayScale(0.5)
  local gun = anim.Skeleton:FindBone("gun")
  assert(gun.worldX == 1 and gun.worldRotationX == 30)
  assert(anim.Skeleton:FindBone("nope") == nil)
  assert(anim.Skeleton.color.a == 1)
  return "done"
end
