-- A script chains tween actions, follows a path of its own and runs a timed move.
path = {}
moveEnds = 0

function start(obj, pathObj, moverObj)
  local Tween = UAnimation.Tween
  local t = Tween.Make(obj):Duration(1):MoveTo(Vector3(10, 0, 0)):Go()
  assert(t ~= nil and t.isRunning)

  Tween.Make(pathObj):Duration(1):PathTo(function(p)
    path[#path + 1] = p
    return Vector3(p * 4, 1, 0)
  end):Go()

  mover = moverObj:AddComponent(MoveExcuter)
  mover.onMoveEnd = function() moveEnds = moveEnds + 1 end
  mover.MoveSpeedScale = 2
  mover:ExecMove(Vector3(0, 0, 0), Vector3(0, 50, 0), 500, nil)
  assert(mover.IsMoving and mover.MoveTime == 500)
end

function check(obj, pathObj, moverObj)
  local p = obj.transform.localPosition
  assert(math.abs(p.x - 10) < 1e-4 and p.y == 0, tostring(p.x))
  local q = pathObj.transform.localPosition
  assert(math.abs(q.x - 4) < 1e-4 and q.y == 1, tostring(q.x))
  assert(#path > 2 and path[#path] == 1)
  assert(moveEnds == 1 and not mover.IsMoving, moveEnds)
  assert(moverObj.transform.localPosition.y == 50)
end
