-- A countdown made by a script: its text and one completion over frames.
completed = 0

function setup()
  local o = SceneObject.New("scriptCounter")
  o:AddComponent("UIRect")
  o:AddComponent("UIText")
  counter = o:AddComponent(VelqoUI.UITimeCounter)
  assert(counter.autoBegin and counter.totalTime == 60)
  counter.autoBegin = false
  counter.baseString = "Ends in {0}"
  counter.totalTime = 2
  assert(counter.targetTime - counter.currentTime == 2)
  counter.onCompleted:AddListener(function()
    completed = completed + 1
    assert(counter:GetRemainSeconds() <= 0)
  end)
  counter:Begin()
  return "ready"
end

function colour()
  counter.enableTimeColor = true
  counter:SetTimeColor(Color(0, 1, 0, 1))
  local c = counter.timeColor
  assert(c.r == 0 and c.g == 1 and c.b == 0 and c.a == 1)
  return counter.enableTimeColor
end
