-- A script talks to a game server over KCP through the session manager.
local M = {log = {}}
local SM = Assets.Transport.SessionManager

local function note(s) table.insert(M.log, s) end

function M.connect(port)
  local mgr = SM.INSTANCE
  mgr.DelayTime = 0
  local session
  session = mgr:ConnectAsync(SM.TransportType.Kcp, "127.0.0.1:" .. port, function(s, ms)
    note("connected " .. tostring(rawequal(s, session)) .. " " .. ms .. " " .. tostring(s.Channel.Connected))
  end, function(code) note("failed " .. code) end)
  session:SetAuth(9, "script-token")
  session:BindBroadcastCallback(function(cmd, data) note("push " .. cmd .. " " .. data) end)
  session:Request(21, "question", function(id, data) note("reply " .. data) end,
                  function(id, code) note("error " .. code) end)
  return session.Id
end

return M
