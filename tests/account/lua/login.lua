-- A game's login through VqManager: configure, record the funnel and the account UI's visibility,
-- log in, then read the account back.
result = {steps = {}, visible = {}}

function start(url, appId, appKey)
  local cfg = VQ.AccountSystem.Common.InitializeConfig()
  assert(cfg.gameName == "本游戏" and cfg.timerInterval == 900 and cfg.isLoginQQ == true)
  cfg.url = url
  cfg.appId = appId
  cfg.appKey = appKey
  cfg.gameName = "测试游戏"
  cfg.isLoginTaptap = false
  local limits = VQ.AccountSystem.Common.AntiAddictionMetaConfigs.Limits()
  limits.TeenPayLimit = 3000
  cfg.limits = limits
  VqManager.Initialize(cfg)
  -- The system keeps the very record: its own changes show here.
  assert(cfg.platform == "Android", cfg.platform)
  VqManager.SetStepRecord(function(step) table.insert(result.steps, step) end)
  VqManager.SetLoginUIVisibleListener(function(visible) table.insert(result.visible, visible) end)
  VqManager.Login(function(vqId, sign)
    result.vqId = vqId
    result.sign = sign
  end)
  result.config = cfg
end

function check(vqId, sign)
  assert(result.vqId == vqId, tostring(result.vqId))
  assert(result.sign == sign, tostring(result.sign))
  local info = VqManager.GetUserInfo()
  assert(info.vqId == vqId and info.sign == sign, info.vqId)
  assert(info.idType == "phone", info.idType)
  assert(info.idValue == "13900000001" and info.displayName == "13900000001", info.idValue)
  assert(info.isRealNameUser == true and info.realNameId == "rn-lua", info.realNameId)
  assert(#result.visible == 1 and result.visible[1] == true)
  local expected = {"LoginStepPhone_1", "LoginStepPhone_2", "LoginStepPhone_3", "LoginStepPhone_100",
                    "AccountSuccess", "LoginEnd"}
  assert(#result.steps == #expected, table.concat(result.steps, ","))
  for i, step in ipairs(expected) do assert(result.steps[i] == step, result.steps[i]) end
  -- The server's limits were written into the script's own limits record.
  assert(result.config.limits.TeenPayLimit == 5000, result.config.limits.TeenPayLimit)
  return true
end
