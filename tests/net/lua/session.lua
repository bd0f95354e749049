-- A script's use of a transport session; the test feeds the replies.
local S = {log = {}}

function S.setup(session)
  S.session = session
  session:SetAuth(77, "lua-token")
  session.Timeout = 2500
  session.AutoPingTime = 15
  session:BindBroadcastCallback(function(cmd, data)
    table.insert(S.log, "push " .. cmd .. " " .. data)
  end)
  session:BindDisconnectedCallback(function(code)
    table.insert(S.log, "disconnected " .. code)
  end)
  S.okId = session:Request(101, "hello", function(id, data, ms)
    table.insert(S.log, "ok " .. id .. " " .. data .. " " .. math.type(ms))
  end, function(id, code, ms)
    table.insert(S.log, "err " .. id .. " " .. code)
  end)
  S.errId = session:RequestWithTimeOut(102, "fail me", function(id, data)
    table.insert(S.log, "ok " .. id)
  end, function(id, code, ms)
    table.insert(S.log, "err " .. id .. " " .. code)
  end, 0)
  S.sameObject = rawequal(session, S.session) and session.Channel ~= nil
  return S.okId, S.errId
end

function S.finish()
  local s = S.session
  local before = s.Disposed
  s:Dispose()
  local ok, msg = pcall(function() return s:Request(1, nil, nil, nil) end)
  table.insert(S.log, "missing payload " .. tostring(ok) .. " " .. tostring(msg):match("Request data is missing") )
  return before, s.Disposed, s.Timeout, s.AutoPingTime
end

return S
