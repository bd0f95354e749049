-- A game script on the SDK facade: the fixed facades with their signatures, the stored callbacks
-- that the native replies reach, the channel SDK and the native bridges.
got = {}

local function record(name)
  return function(...)
    local parts = {}
    for i = 1, select("#", ...) do parts[#parts + 1] = tostring((select(i, ...))) end
    got[name] = table.concat(parts, ":")
  end
end

function facades()
  local sdk = GameSDK.INSTANCE
  sdk:AppleStoreQueryDetails("com.velqo.gem60", record("appleQuery"))
  sdk:AppleStorePurchase("com.velqo.gem60", record("applePurchase"))
  sdk:GPStoreInit("public-key", record("gpInit"))
  sdk:GPStoreQueryDetails("gem60,gem300", record("gpQuery"))
  sdk:GPStoreQueryPurchases(record("gpPurchases"))
  sdk:GPStorePurchase("gem60", record("gpPurchase"))
  sdk:GPStoreConsume("purchase-token", record("gpConsume"))
  assert(sdk:StartAlipay("order-info", record("alipay")) == true)
  assert(sdk:StartWXPay("order-info", record("wxpay")) == true)
  sdk:WXShareImage(record("share"), "/tmp/shot.png", 1, 120, 120)
  sdk:FacebookInit(record("fbInit"))
  sdk:FacebookLogin(record("fbLogin"))
  sdk:FacebookLoginForPublish(record("fbPublish"))
  local out = false
  sdk:FacebookLogout(function() out = true end)
  assert(out, "FacebookLogout calls back at once")
  assert(sdk:IsGPGamesConnected() == false)
  assert(sdk.facebookUserId == "" and sdk.facebookUserName == "" and sdk.facebookEmail == "")

  -- advertising
  sdk:MaxAdsInit("sdk-key", "unit-1", "user-1", record("max"))
  sdk:MaxAdsInitRewardedAd()
  assert(sdk.isMaxAdsRewardedAdInit == true and sdk.rewardedAdUnitId == "unit-1")
  assert(sdk:IsMaxAdsRewardedAdReady("unit-1") == true)
  sdk:MaxAdsSetRewardedAdAutoRetry(false)
  assert(sdk.isRewardedAdAutoRetry == false)
  sdk:TopOnAdsInit("app", "key", "place-1", false, record("topOn"))
  sdk:TopOnAdsInitRewardedAd()
  assert(sdk.isTopOnAdsRewardedAdInit == true and sdk.topOnAdsPlacementId == "place-1")
  assert(sdk:IsTopOnAdsRewardedAdReady("place-1") == true)

  -- the facades with no effect, as scripts of other builds call them
  sdk:AdjustInit("app-token", true)
  sdk:AdjustTrackEvent("evt")
  sdk:AdjustTrackEventMap("evt", { level = "3" })
  sdk:AdjustTrackPurchase("evt", 6.0, "CNY")
  sdk:AppsFlyerInit("dev-key", "app-id")
  sdk:AppsFlyerSetCustomerUserId("u1")
  sdk:AppsFlyerSetCollectIMEI(false)
  sdk:AppsFlyerTrackRichEvent("purchase", { price = "6" })
  sdk:AppsFlyerTrackRichEvent("purchase", "price", "6")
  sdk:AppsFlyerTrackEvent("login", "")
  sdk:TrackerLogEvent("e")
  sdk:TrackerLogPurchase("gem60", 6.0, "CNY")
  sdk:TrackerLogCustom("e", { a = "1" })
  sdk:TrackerLogSDKException("boom")
  sdk:FacebookShareLink("https://velqo.example")
  sdk:GPGamesLogin()
  sdk:GPGamesLogout()
  sdk:ShowGPGamesAchievement()
  sdk:UnlockGPGamesAchievement("ach-1")
  sdk:OnGooglePlayProfileChanged("{}")
  sdk:ShowGPGamesLeaderBoard("board")
  sdk:SubmitGPGamesLeaderBoardScore("board", 100)
  sdk:HelpshiftInit("key", "domain", "app")
  sdk:HelpshiftShowFAQs()
  sdk:HelpshiftShowConversation()
  sdk:HelpshiftShowFAQsWithKeywords("pay")
  sdk:HelpshiftShowConversationWithKeywords("pay")
  sdk:KuaiShouInit("app", "name", "channel")
  sdk:KuaiShouTrackActive()
  sdk:KuaiShouTrackRegister()
  sdk:KuaiShouTrackPurchase(6)
  sdk:KuaiShouTrackLevel(3)
  sdk:TouTiaoInit("app", "channel")
  sdk:TouTiaoSetConfigParam("k", "v")
  sdk:TouTiaoTrackRegister("phone")
  sdk:TouTiaoTrackPurchase("gem", "gem60", "1", 1, "alipay", "CNY", true, 6)
  sdk:TouTiaoTrackLevel(3)
  sdk:TouTiaoSetUserID("u1")
  sdk:TouTiaoTrackEvent("e", { a = "1" })
  sdk:ReYunInit("app", "channel")
  sdk:ReYunTrackRegister("u1")
  sdk:ReYunTrackLogin("u1")
  sdk:ReYunTrackPurchase("order", "alipay", "CNY", 6)
  sdk:ReYunTrackEventMap("e", { a = "1" })
  sdk:InitWXAppIDAndSecret("wx-app", "wx-secret")
  sdk:MaxAdsLoadRewardedAd()
  sdk:MaxAdsLoadRewardedAdByUnitId("unit-1")
  sdk:TopOnAdsSetAutoLoadExtra("place-1", {})
  sdk:TopOnAdsLoadRewardedAd()
  sdk:TopOnAdsLoadRewardedAdByPlacementId("place-1")
  sdk:RegisterLocalNotify(1, "come back", 60)
  sdk:UnRegisterLocalNotify(1)
  sdk:ClearAllLocalNotifies()

  assert(GameSDKConfig.PackageName == "com.velqo.kpx")
  assert(GamePurchase ~= nil)
  return true
end

function showAd()
  GameSDK.INSTANCE:MaxAdsShowRewardedAd("unit-1")
  GameSDK.INSTANCE:TopOnAdsShowRewardedAdWithScene("scene", "place-1")
end

function channel()
  local sdk = GameSDK.INSTANCE
  sdk:SdkLogin(record("login"), record("logout"))
  sdk:SdkInit()
  local ok, err = pcall(function() sdk:SdkSetRoleData("Enter", { gameRoleID = "7" }) end)
  assert(not ok and string.find(err, 'the role table has no "gameRoleBalance"', 1, true), tostring(err))
  sdk:SdkSetRoleData("Create", {
    gameRoleBalance = "0", gameRoleID = "7", gameRoleLevel = 3, gameRoleName = "阿", partyName = "p",
    serverID = "1", serverName = "一服", vipLevel = "0", roleCreateTime = "5" })
  sdk:SdkPay(6.0, 6.0, 1, "cp-1", "gem60", "宝石", "desc", "extra", "个", "", record("pay"), nil)
  assert(sdk:SdkExit(record("exit"), false) == false)
  assert(sdk:SdkGetChannel() == 7)
  return true
end

function bridges()
  local sdk = GameSDK.INSTANCE
  assert(sdk:GetDeviceID() == "android-device-1")
  assert(sdk:GetCountryCode() == "SG")
  assert(sdk:HasKeyBoard() == true)
  assert(sdk:CheckPermissions("CAMERA") == false)
  assert(sdk:RequestPermissions("CAMERA", record("permission")) == true)
  sdk:CountlyRecordEvent("level_up", 1, { level = "3" })
  sdk:CountlyRecordEvent("level_up", 1, { level = "4" }, 2.5)
  sdk:JoinQQGroup("")
  local android = AndroidCustomer.INSTANCE
  assert(AndroidCustomer.ANDROID_UTILS_CLASS_NAME == "com.velqo.kpx.utils.AndroidUtils")
  assert(android:HasKeyboard() == true)
  android:CountlyRecordEvent("e", 1, 0.5)
  android:Pings({ "a", "b" }, { 0, 50 }, 1, 1, function(ok, urls, delays, times)
    got.pings = tostring(ok) .. ":" .. table.concat(urls, ",") .. ":" .. table.concat(delays, ",") .. ":" ..
                table.concat(times, ",")
  end)
  android:Pings({ "c" }, { 0 }, 1, 1, function(ok, urls, delays, times)
    got.refused = tostring(ok) .. ":" .. tostring(urls) .. ":" .. tostring(delays) .. ":" .. tostring(times)
  end)
  local ios = IOSCustomer.INSTANCE
  assert(ios:GetDeviceID() == "" and ios:GetCountryCode() == "CN" and ios:GetNetOperatorName() == "")
  ios:CountlyRecordEvent("e", 1, { a = "1" })
  local failed, err = pcall(function() android:GetNetOperatorName() end)
  assert(not failed and string.find(err, "getNetOperator", 1, true), tostring(err))
  return true
end

function failing()
  GameSDK.INSTANCE:SdkLogin(function(ok, info) error("login handler broke") end, record("logout"))
  GameSDK.INSTANCE:GPStorePurchase("gem60", function(reply) error("store handler broke") end)
  return true
end
