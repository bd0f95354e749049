-- A script talks to a game server over WebSocket, and makes an HTTP POST.
local M = {log = {}}
local SM = Assets.Transport.SessionManager

local function note(s) table.insert(M.log, s) end

function M.connect(url)
  local mgr = SM.INSTANCE
  mgr.DelayTime = 1
  local session
  session = mgr:ConnectAsync(SM.TransportType.WebSocket, url, function(s, ms)
    note("connected " .. tostring(rawequal(s, session)) .. " " .. ms)
    s:Request(21, "over websocket", function(id, data) note("reply " .. data) end,
              function(id, code) note("error " .. code) end)
  end, function(code) note("failed " .. code) end)
  session:BindDisconnectedCallback(function(code) note("disconnected " .. code) end)
  M.session = session
end

function M.badUrl()
  local ok, err = pcall(function() SM.INSTANCE:ConnectAsync(SM.TransportType.WebSocket, "http://x/", nil, nil) end)
  note("bad url " .. tostring(ok) .. " " .. tostring(string.find(tostring(err), "ws or wss", 1, true) ~= nil))
end

function M.post(url)
  local function done(h)
    note("http " .. h.responseCode .. " " .. tostring(h.hasError) .. " " .. h.responseText)
  end
  local function removed(h) note("removed listener ran") end
  Http.Create(Http.HttpMode.Post, url)
    :SetContentType("text/plain")
    :SetPostData("caf\xC3\xA9", "utf-16be")
    :OnCompleted(done)
    :OnCompleted(removed)
    :OffCompleted(removed)
    :Send()
  note("modes " .. Http.HttpMode.Get .. Http.HttpMode.Post .. Http.DestroyMode.DoNot ..
       Http.DestroyMode.SceneObject .. Http.DestroyMode.OnlyComponent .. " " .. Http.UTF8)
  local ok, err = pcall(function() Http.Create():SetPostData("x", "klingon") end)
  note("encoding " .. tostring(ok) .. " " .. tostring(string.find(tostring(err), "klingon", 1, true) ~= nil))
end

return M
