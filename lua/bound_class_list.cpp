/*
 * Keeps a hand-written inventory of script class names and sets it beside what a Lua state really
 * holds. Names() is the full list of framework classes, Pending() and Converted() mark the parts
 * of it that have no class binding, and Others() holds bound names from outside it. Names() less
 * Pending() and Converted(), plus Others(), is thus the set to expect from Registered(), the one
 * function here that looks at a state. The four lists are constant and do not depend on each other
 * in code, so an edit to one may call for a matching edit to another.
 */
#include "lua/bound_class_list.h"

#include "luabind/registry_names.h"

// The table is a function-local static, built on the first call and shared by later ones. It can
// therefore be used even from another file's static initializer, whatever order the files are
// initialized in. Callers get a reference to the one vector, not a copy.
const std::vector<std::string_view>& BoundClassList::Names() {
  // The views point at string literals, which live as long as the program, so they never dangle; a
  // view of a temporary string would. The number after each heading counts its group: 23 + 14 + 8
  // + 29 + 35 + 19 + 14 + 5 + 20 + 4 = 171. Adding or removing a name changes its group's number
  // and the total stated in the header.
  static const std::vector<std::string_view> names = {
      // 1 Core services (23)
      "AsyncTaskUtil", "VQPoolItem", "VQRandom", "GameCompress", "GameIO", "GameLocalDB", "GameLogger",
      "GameLoop", "GameLoopChild", "GamePerf", "GamePerfSwitcher", "GameQueueTask", "GameSecurity",
      "GameStrings", "SceneObjectPool", "SceneObjectPoolActiver", "SceneObjectPoolContainer",
      "PoolSceneObject", "UGameTime", "CUtils", "UTimer", "VQDebug", "PersistObjects",
      // 2 Resources and boot (14)
      "GameWebRequest", "GameBundleSetting", "GameBuildSetting", "GameResDownloader", "GameResLoader",
      "GameRes", "GameAsyncRes", "GameSingleAsyncRes", "GameMultiAsyncRes", "UIImageLoader", "TemplateLoader",
      "AssetBundleGroup", "AssetBundleLoader", "PreLoader",
      // 3 Lua scripting host (8)
      "LuaManager", "LuaBehaviour", "LuaPluginUtil", "LuaDeferredCall", "WaitForLatePass", "ObjectCache",
      "CacheObject", "GOUtils",
      // 4 Animation, effects and media (29)
      "UAnimation.Tween", "UAnimation.TweenExt", "UAnimation.TweenMode", "UAnimation.PathTo",
      "UAnimation.EaseFunc", "UAnimation.EaseType", "UAnimation.EaseCurve", "UAnimation.CustomEase",
      "TweenPlayer", "TweenPlayerInternal", "SkeletonHelper", "SkeletonRenderHelper", "SkeletonUIHelper",
      "SwitchToCanvasMesh", "AudioManager", "AudioPlayer", "MediaPlayer", "RollOverAnimation",
      "RendererLayoutGroup", "RendererMaterialGroup", "UIEffect", "UIEffectGroup", "Palette", "MoveExcuter",
      "Skeleton.SkeletonRenderer", "Skeleton.SkeletonAnimation", "Skeleton.AnimationState",
      "Skeleton.Skeleton", "Skeleton.Event",
      // 5 UI framework (35)
      "UIScene", "UISceneManager", "UIAssembly", "UIAssemblyCache", "UIPage", "UIPageShowType", "UIGroup",
      "UIGroupLoader", "UIActionOp", "SceneJumpManager", "SceneJumpOp", "SceneConfig", "SceneConnection",
      "UIEvent", "UIDragEvent", "UIPressEvent", "UIRandomEvents", "UIRunEvents", "UIRunImage",
      "UICommonWrapper", "USortingLayer", "UIMaskImage", "UIScreenClick", "EventTriggerUtil",
      "ButtonClickListener", "VelqoUI.UITab", "VelqoUI.UITabItem", "VelqoUI.UIImageValueTo",
      "VelqoUI.UIMultiImageValueTo", "VelqoUI.UIDataHandler", "ActionSelector", "ActionSelectOp",
      "LotteryDraw", "RedPointItem", "RedPointManager",
      // 6 UI lists and text (19)
      "UILoopListView", "UILoopListViewItem", "UILoopListViewLoadingItem", "LoopListViewInitParam",
      "UISlideList", "UISlideListItem", "UIMultiScroll", "UIHorizontalOrVerticalDynamicList",
      "UIVerticalDynamicListView", "UIHorizontalDynamicListView", "UILocalizeText", "TextLocalizer",
      "UILocalizeImage", "ImageLocalizer", "ForbidFilter", "VelqoUI.UITextValueTo",
      "VelqoUI.UIScrollbarValueTo", "VelqoUI.UITimeCounter", "VelqoUI.UITextSizeFitter",
      // 7 Networking (14)
      "GameNetChecker", "GameTransportChecker", "Http", "Assets.Transport.Session",
      "Assets.Transport.SessionManager", "Assets.Network.Session", "Assets.Network.SessionManager",
      "Assets.Network.Ping", "Assets.Network.Pong", "Assets.Network.Request", "Assets.Network.Response",
      "Assets.Network.ResponseV2", "Assets.Network.Broadcast", "Assets.Network.BroadcastV2",
      // 8 Account and platform SDK (5)
      "GameSDK", "VqManager", "GamePurchase", "VQ.AccountSystem.Common.InitializeConfig", "GameReporter",
      // 9 Battle presentation (20)
      "UBattle", "UBattleField", "UBattleCanvasGrid", "UBattleGrid", "UBattleUnit", "UBattlePlayer",
      "UBattleTower", "UBattleTowerBase", "UBattleTowerContainer", "UBattleDamage", "UBattleLine",
      "UBattleMissile", "UBones", "LUBattleEffect", "LUBattleCollider", "LUBattleGrid", "LUBattleMonster",
      "LUBattlePlayer", "LUBattleTower", "LUBattleUnit",
      // class library (4)
      "String", "List.Int32", "List.Double", "List.String"};
  return names;
}

// Each entry here also stands in Names(), with the same spelling. With 31 names pending and 4
// converted, 171 - 31 - 4 = 136 listed names should be bound. Binding one more class takes its
// name out of here only, which makes that 30 pending and 137 bound, while Names() stays at 171.
const std::vector<std::string_view>& BoundClassList::Pending() {
  // The bare numbers are the group numbers used in Names(). Groups without a heading here, such as
  // 1 and 3, have nothing pending.
  static const std::vector<std::string_view> pending = {
      // 2
      "GameRes", "UIImageLoader", "TemplateLoader", "AssetBundleGroup", "AssetBundleLoader",
      // 5
      "UIRunEvents", "UIRunImage", "UICommonWrapper", "UIMaskImage", "UIScreenClick", "EventTriggerUtil",
      "ButtonClickListener", "VelqoUI.UITab", "VelqoUI.UITabItem", "VelqoUI.UIImageValueTo",
      "VelqoUI.UIMultiImageValueTo", "VelqoUI.UIDataHandler", "LotteryDraw",
      // 6
      "UILoopListViewLoadingItem", "UISlideList", "UISlideListItem", "UIMultiScroll",
      "UIHorizontalOrVerticalDynamicList", "UIVerticalDynamicListView", "UIHorizontalDynamicListView",
      "ForbidFilter", "VelqoUI.UITextValueTo", "VelqoUI.UIScrollbarValueTo", "VelqoUI.UITextSizeFitter",
      // 7
      "GameNetChecker", "GameTransportChecker"};
  return pending;
}

// These names stay in Names() but are not expected among the bound classes. Unlike a pending name,
// a converted one is not waiting for a class, so it does not move out when bindings are added.
const std::vector<std::string_view>& BoundClassList::Converted() {
  // The same four names close the list in Names(), under the class library heading.
  static const std::vector<std::string_view> converted = {"String", "List.Int32", "List.Double",
                                                          "List.String"};
  return converted;
}

// A class bound without being in Names() belongs here, or a comparison with Registered() would
// show it as unexpected. A name should stand in one of the two lists, not both, since the expected
// set adds them together.
const std::vector<std::string_view>& BoundClassList::Others() {
  // Nested types are written with a dot after their outer class. The script component bindings
  // give two examples: CacheObjectItem and CacheObject.CacheMode are registered under exactly
  // these texts, while their outer class CacheObject is in Names().
  static const std::vector<std::string_view> others = {
      // the engine's classes
      "Object", "Component", "Transform", "SceneObject", "Camera", "Vector2", "Vector3", "Vector4",
      "Quaternion", "Color", "Rect", "NextFrame", "EndOfFrame", "WaitSeconds", "WaitRealSeconds",
      "WaitObject", "AsyncOperation", "Routine", "AssetBundle", "AudioClip", "AudioSource", "DesignerEvent",
      "Texture2D", "Sprite", "Font", "Shader", "Material", "UIRect", "UICanvas", "UICanvasScaler",
      "UICanvasGroup", "UIGraphic", "UIImage", "UIRawImage", "UIText", "UISelectable", "UIButton", "Renderer",
      "SpriteRenderer", "PointerData", "RenderMode", "UIImage.FillMethod", "UIImage.Type", "UIRect.Axis",
      "UILayoutElement", "UILayoutGroup", "UIHorizontalOrVerticalLayoutGroup", "UIHorizontalLayoutGroup",
      "UIVerticalLayoutGroup", "UIGridLayoutGroup", "UIGridLayoutGroup.Constraint", "UIContentSizeFitter",
      "UIContentSizeFitter.FitMode", "LayoutRebuilder", "LayoutUtility", "UIScrollView",
      "UIScrollView.MovementType", "UIScrollView.ScrollbarVisibility", "UIScrollbar", "UIScrollbar.Direction",
      "UIToggle", "UISlider", "UIInputField", "UIInputField.ContentType", "UIDropdown", "ValueEvent.Float",
      "ValueEvent.Bool", "ValueEvent.Int", "ValueEvent.Vector2", "ValueEvent.String",
      // the engine's video
      "VideoClip", "VideoPlayer",
      // the engine's world text
      "TextMesh",
      // the engine's particle systems and clip animations, which battle lines hold
      "ParticleSystem", "ClipAnimation",
      // the event trigger
      "UIEventTrigger", "UIEventTrigger.Entry", "UIEventTrigger.TriggerEvent", "PointerEventKind",
      // the engine's values that tweens and curves take
      "Matrix4x4", "KeyframeCurve",
      // helper types of the framework's classes
      "GameLogger.Log", "GamePerf.GamePerfStat", "UTimer.UTimerTask", "GameSecurity.RSAKey",
      "GameAssetBundle", "LuaReferenceCache", "CacheObjectItem", "AudioManager.MusicQueue",
      "PreLoader.AppsFlyerConfig", "Assets.Transport.AChannel", "UICameraSortingGroup",
      "Assets.Transport.SessionManager.TransportType", "Http.HttpMode", "Http.DestroyMode",
      "SceneConnectionObject", "ActionWayList", "ActionWay", "VQUserData",
      "VQ.AccountSystem.Common.AntiAddictionMetaConfigs.Limits", "PayLimitResult", "TimeLimitResult",
      "UserType", "PayLimitType", "TimelimitStatus", "Skeleton.TrackEntry", "Skeleton.Animation",
      "Skeleton.Bone", "Skeleton.AnimationStateData", "RedPointManager.RedPointData",
      "SkeletonHelper.SkeletonEvent", "RendererMaterialItem",
      // the base of missiles and lines, which the script-facing effect operations hand out
      "UBattleEffect",
      // the follower that battle effects aim at a bone
      "UIFollower",
      // the SDK facade's constants and the native bridges, which scripts may call directly
      "GameSDKConfig", "AndroidCustomer", "IOSCustomer", "UAnimation.TweenEventSender",
      // enumerations of the framework's classes, bound as class tables
      "CacheObject.CacheMode", "GameResLoadMode", "LuaRunMode", "UIAssemblyLoadMode", "AudioType",
      "MusicMode", "BoneType", "UIAssembly.UIEventType", "RendererLayoutGroup.AlignType",
      "MediaPlayer.VideoSourceType", "SkeletonHelper.AnimationType",
      // completion objects that bound members return
      "AsyncAction"};
  return others;
}

// Reads the names from the given state on each call, so the result reflects that state at that
// moment. It returns owned strings by value, where the tables above return views, so the caller
// may keep the result after the state is closed.
std::vector<std::string> BoundClassList::Registered(lua_State* L) { return luabind::BoundClassNames(L); }
