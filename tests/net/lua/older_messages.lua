-- A script builds the older layer's requests and reads a reply made by the framework.
local M = {}

function M.build()
  local N = Assets.Network
  local r = N.Request(7, 1201, "payload", 3)
  r.UserId = 55
  r.Token = "tok"
  local p = N.Ping(9)
  local plain = N.Request(1202, "two")
  return {
    r.MessageId, r.CommandId, r.Data, r.MaxTryTimes, r.TryTimes, r.UserId, r.Token, r.MessageType,
    p.MessageId, p.CommandId, #p.Data, p.MessageType, plain.MessageId, plain.CommandId, plain.Data,
    N.Ping().MessageId, N.Request.New(4, 5, "x").MessageId,
  }
end

function M.read(reply)
  return {reply.MessageId, reply.CommandId, reply.ErrorCode, reply.Data, reply.MessageType,
          reply.ResponeTime}
end

function M.made()
  local N = Assets.Network
  local b = N.BroadcastV2(3, "pushed")
  local pong = N.Pong(12, 4)
  return {b.MessageType, b.MessageId, b.Data, pong.MessageId, pong.ErrorCode, pong.MessageType}
end

return M
