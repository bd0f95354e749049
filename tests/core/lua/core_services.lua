-- The store, the logging front end, the ciphers, gzip, files and the hand-over as scripts use them.
local failures = {}
local function expect(name, got, want)
  if got ~= want then
    failures[#failures + 1] = name .. ": got " .. tostring(got) .. ", want " .. tostring(want)
  end
end

local db = GameLocalDB.INSTANCE
db:SetValue("lua_key", "it's a \"value\"")
expect("get", db:GetValue("lua_key"), "it's a \"value\"")
expect("default", db:GetValue("absent", "dflt"), "dflt")
db:SetValue("lua_key", "second")
expect("update", db:GetValue("lua_key"), "second")
db:SetValue(5, "n", 42)
expect("number value", db:GetValue(5, "n", ""), "42")
db:SetValue("nul", "a\0b")
expect("nul byte", db:GetValue("nul"), "a\0b")
expect("all values", db:GetAllValues(5), '["42"]')
expect("no rows, limit 1", db:GetAllValues(7, 1), nil)
db:DeleteValue(5, "n")
expect("deleted", db:GetValue(5, "n", "gone"), "gone")
local ok, err = pcall(function() db:SetValue(nil, "x") end)
expect("nil key fails", ok, false)
expect("nil key message", tostring(err):find("the key is nil", 1, true) ~= nil, true)
db:SetMemoryValue("m", "v")
expect("memory", db:GetMemoryValue("m"), "v")
expect("memory absent", db:GetMemoryValue("none"), nil)
expect("table name", GameLocalDB.UserTableDefName, "common")
expect("query", db:TryExecQuery("common", "SELECT value FROM common WHERE key = 'lua_key'", "value", 0), '["second"]')

VQDebug.Log("from lua", "LUA")
VQDebug.openLog = false
VQDebug.Log("hidden")
VQDebug.LogError("as warning")
VQDebug.openLog = true
expect("switch", VQDebug.openLog, true)

expect("md5", GameSecurity.ComputeStringMd5("abc"), "900150983cd24fb0d6963f7d28e17f72")
local key = "0123456789abcdefghijklmnopqrstuv"
expect("aes", GameSecurity.AESEncrypt("hello", key), "h3rqZGDa3JwIzrImJFTaaA==")
expect("aes back", GameSecurity.AESDecryptToString("h3rqZGDa3JwIzrImJFTaaA==", key), "hello")
expect("bad key fails", pcall(GameSecurity.AESEncrypt, "x", "short"), false)
local gz = GameCompress.Compress("payload payload payload", false)
expect("gzip magic", GameCompress.IsCompressed(gz), true)
expect("header time", gz:sub(5, 8), "\0\80\112\93")
expect("gunzip", GameCompress.DeCompressToString(gz), "payload payload payload")
expect("plain passes", GameCompress.DeCompress("plain"), "plain")

local path = GameIO.CachePath .. "/lua.txt"
GameIO.WriteFile(path, "塔防")
expect("file", GameIO.ReadFile(path), "塔防")
expect("exists", GameIO.FileExist(path), true)

queued = 0
AsyncTaskUtil.Initialize()
AsyncTaskUtil.QueueOnMainThread(function() queued = queued + 1 end)
AsyncTaskUtil.QueueOnMainThread(function() queued = queued + 10 end, 1, "k")
ranAsync = false
AsyncTaskUtil.RunAsync(function() ranAsync = true end)

captured = {}
GameLogger.INSTANCE.isOpen = true
GameLogger.SetLogMessageListener(function(type, condition) captured[#captured + 1] = type .. ":" .. condition end)
GameLogger.SetLogListener(function(log) lastRecord = log.Condition end)

function check() return table.concat(failures, "\n") end
