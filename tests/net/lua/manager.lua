-- A script talks to a game server through the session manager.
local M = {log = {}, sessions = {}}
local SM = Assets.Transport.SessionManager

local function note(s) table.insert(M.log, s) end

function M.connect(port)
  local mgr = SM.INSTANCE
  mgr.DelayTime = 1
  local session
  session = mgr:ConnectAsync(SM.TransportType.Tcp, "127.0.0.1:" .. port, function(s, ms)
    note("connected " .. tostring(rawequal(s, session)) .. " " .. math.type(ms))
    M.sessions[s] = "first"
  end, function(code) note("failed " .. code) end)
  session:SetAuth(9, "script-token")
  session:BindBroadcastCallback(function(cmd, data) note("push " .. cmd .. " " .. data) end)
  session:BindDisconnectedCallback(function(code) note("disconnected " .. code .. " " .. session.Id) end)
  session:Request(21, "question", function(id, data) note("reply " .. data) end,
                  function(id, code) note("error " .. code) end)
  M.id = session.Id
  -- The other form: over TCP when the flag is false.
  M.second = mgr:ConnectAsync(false, "127.0.0.1", port, function(s) note("second connected") end,
                              function(code) note("second failed " .. code) end)
  return M.id
end

function M.findAndRemove()
  local mgr = SM.INSTANCE
  local again = mgr:Get(M.id)
  note("found " .. tostring(M.sessions[again]))
  mgr:Remove(M.id, 1)
  note("gone " .. tostring(mgr:Get(M.id) == nil or mgr:Get(M.id).Disposed))
end

return M
