-- A script's use of the older session layer against the test's game server.
local S = {log = {}}

local function add(line)
  table.insert(S.log, line)
end

function S.connect(port)
  local m = Assets.Network.SessionManager.Instance
  local ok, session = m:TryConnect("127.0.0.1", port)
  S.session = session
  session:SetAuth(12, "lua-token")
  session:RegisterBroadcastHandler(function(cmd, data) add("push " .. cmd .. " " .. data) end)
  session:RegisterDisconnectHandler(function(code) add("disconnected " .. code) end)
  S.id = session:Request(101, "hello", 1, function(id, data, ms)
    add("ok " .. id .. " " .. data .. " " .. math.type(ms))
  end, function(id, code, ms)
    add("err " .. id .. " " .. code)
  end)
  local req = Assets.Network.Request(102, "built")
  local id2 = session:Request(req, function(id, data) add("ok2 " .. id .. " " .. data) end, nil)
  session:SendPing(function(reply) add("pong " .. reply.MessageId .. " " .. reply.MessageType) end, nil)
  session.AutoPingTime = 30
  return ok, S.id, id2, req.MessageId, session.Active, session.AutoPingTime, rawequal(m:TryConnect("127.0.0.1", port) and select(2, m:TryConnect("127.0.0.1", port)), session)
end

function S.disconnect()
  Assets.Network.SessionManager.Instance:TryDisConnect(S.session)
end

function S.async(port, refusedPort)
  local m = Assets.Network.SessionManager.Instance
  m:TryConnectAsync("127.0.0.1", port, function(session, ms)
    add("async ok " .. tostring(session.Active) .. " " .. math.type(ms))
  end, function(code) add("async failed " .. code) end)
  m:TryConnectAsync("127.0.0.1", refusedPort, function() add("refused connected?") end, function(code)
    add("refused " .. code)
  end, 0)
end

return S
