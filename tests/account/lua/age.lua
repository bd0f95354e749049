-- A game checks the player's age, then forgets the account on the device.
function checkAge()
  assert(VqManager.CheckAgePass(18) == true)
  assert(VqManager.CheckAgePass(18.5) == false)
  assert(VqManager.CheckAgePass(16) == true)
  return true
end

function forget(vqId)
  assert(VqManager.GetUserInfo().vqId == vqId)
  VqManager.ResetAccount(vqId)
  local info = VqManager.GetUserInfo()
  assert(info.vqId == "" and info.idType == "" and info.idValue == "" and info.displayName == "", info.vqId)
  assert(info.sign == "" and info.realNameId == "" and info.isRealNameUser == false)
  assert(VqManager.CheckAgePass(0) == false, "no account")
  return true
end
