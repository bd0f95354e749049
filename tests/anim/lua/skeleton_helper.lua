-- A script loads a skeleton through the world helper with a callback, plays it under a direction,
-- sets its event callback and catches a muzzle outside the table.
function run()
  local h = SceneObject.Find("unit"):GetComponent(SkeletonRenderHelper)
  local loaded
  assert(h:SetSkeletonAsset("Spine/runner", function(ok) loaded = ok end, false))
  assert(loaded == true and h._curSkeletonName == "Spine/runner")
  assert(h:SetSkeletonAsset("Spine/absent", function(ok) loaded = ok end) == false)
  assert(loaded == false, "a failed download reaches the callback")

  local heard = {}
  h.onSkeletonEvent = function(name) heard[#heard + 1] = name end
  assert(h.onSkeletonEvent == nil, "the callbacks are set, not read")
  h:UpdateDirection(2)
  h:PlayLoop("Run")
  assert(h:GetCurrentTrackEntry().animation.name == "Run_2")
  assert(h:GetCurrentAnimation() == "Run")
  assert(h:IsPlaying() and h._curAniType == SkeletonHelper.AnimationType.LOOP)
  h:OnAniEvent("step")
  assert(#heard == 1 and heard[1] == "step", tostring(heard[1]))
  assert(h.Animation.AnimationState ~= nil)

  h.aniDirectionBulletPositions = {Vector3(1, 0, 0)}
  local ok, err = pcall(function() return h:GetBulletWorldPosition(2) end)
  assert(not ok and tostring(err):find("muzzle table", 1, true), tostring(err))
  local p = h:GetBulletWorldPosition(1)
  assert(p.x == 1 and p.y == 0)
  h:Play("Missing")  -- logged by the helper, not raised
  return "done"
end

-- The UI form: a load with a callback, a play, and an unknown animation raised to the script.
function run_ui()
  local h = SceneObject.Find("ui"):GetComponent(SkeletonUIHelper)
  local loaded
  assert(h:SetSkeletonAsset("Spine/runner", function(ok) loaded = ok end, false))
  assert(loaded == true)
  h:PlayLoop("Idle")
  assert(h:GetCurrentAnimation() == "Idle" and h:IsPlaying())
  assert(h:HasAnimation("Run_2") and #h:GetAllAnimations() == 5)
  local ok, err = pcall(function() h:Play("Jump") end)
  assert(not ok and tostring(err):find("Jump", 1, true), tostring(err))
  assert(SkeletonUIHelper.CheckSkeleton("Spine/runner", {"x", "Run"}) == "Skeleton Spine/runner Animation x Not Found")
  assert(SkeletonUIHelper.CheckSkeleton("Spine/none") == "Skeleton [Spine/none] Not Found")
  return "done"
end

-- Plays Run on the named unit with an event callback that records and, when told, raises.
heard = {}
function listen(name, raise)
  local h = SceneObject.Find(name):GetComponent(SkeletonRenderHelper)
  assert(h:SetSkeletonAsset("Spine/runner"))
  h.onSkeletonEvent = function(event)
    heard[#heard + 1] = name .. ":" .. event
    if raise then error("event failed in " .. name) end
  end
  h:UpdateDirection(0)
  h:PlayLoop("Run")
end
