// The facade by cache id: each operation finds its target at (cacheId, index) and acts as its
// scene-object twin, or on the registered entry itself.
#include <type_traits>
#include <typeinfo>

#include "anim/palette.h"
#include "anim/skeleton_helper.h"
#include "anim/tween.h"
#include "anim/tween_player.h"
#include "anim/ui_effect.h"
#include "core/game_queue_task.h"
#include "core/game_strings.h"
#include "core/scene_object_pool_container.h"
#include "core/utimer.h"
#include "engine/base/utf.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/graphic.h"
#include "engine/canvas/image.h"
#include "engine/canvas/layout.h"
#include "engine/canvas/rect.h"
#include "engine/canvas/scroll_view.h"
#include "engine/canvas/selectable.h"
#include "engine/canvas/text_mesh.h"
#include "engine/canvas/widgets.h"
#include "engine/platform/camera.h"
#include "lua/go_utils.h"
#include "lua/object_cache.h"
#include "luabind/call.h"
#include "ui/action_selector.h"
#include "ui/ui_event.h"
#include "ui/ui_scene.h"

namespace {

using OC = ObjectCache;

// The registered entry (ObjectCache::GetComponent(cacheId, index)), the own entry looked up here.
engine::Component* At(int32_t cacheId, int32_t index) {
  // The id is not decoded on either path: an encoded id such as 2000007 with index 0 is looked up
  // as 2000007, not as entry 2 of id 7. Callers pass the plain id and the index apart.
  if (index != 0) return OC::GetComponent(cacheId, index);
  auto it = OC::AllCachedObjects.find(cacheId);
  return it == OC::AllCachedObjects.end() ? nullptr : it->second.get();
}

// The entry itself when it is a live T.
template <class T>
T* Entry(int32_t cacheId, int32_t index) {
  engine::Component* c = At(cacheId, index);
  // A component that is still reachable but no longer alive counts as missing, so the operations
  // below skip it as they skip an unknown id.
  if (!c || !c->alive()) return nullptr;
  // The exact type is the common case and needs no hierarchy walk.
  if constexpr (!std::is_same_v<T, engine::Component>)
    if (typeid(*c) != typeid(T)) return dynamic_cast<T*>(c);
  // Reached when the exact type matched or T is engine::Component itself, so the static cast needs
  // no further check.
  return static_cast<T*>(c);
}

// The entry's scene object, whatever the entry's kind.
engine::SceneObject* ObjectOf(int32_t cacheId, int32_t index) {
  engine::Component* c = At(cacheId, index);
  if (!c || !c->alive()) return nullptr;
  engine::SceneObject* o = c->sceneObject();
  // An object already being destroyed counts as missing. This is stricter than
  // ObjectCache::GetSceneObject, which returns the component's object without testing alive() or
  // dying().
  return o && !o->dying() ? o : nullptr;
}

}  // namespace

// ---- scene-object rows ----

void ObjectCache::SetLocalPosition(int32_t cacheId, int32_t index, float x, float y, float z) {
  // No test is made here: a missing target reaches the GOUtils function as null. The other rows
  // that forward ObjectOf directly work the same way.
  GOUtils::SetLocalPosition(ObjectOf(cacheId, index), x, y, z);
}

void ObjectCache::SetPosition(int32_t cacheId, int32_t index, float x, float y, float z) {
  GOUtils::SetPosition(ObjectOf(cacheId, index), x, y, z);
}

void ObjectCache::SetLocalEulerAngles(int32_t cacheId, int32_t index, float x, float y, float z) {
  GOUtils::SetLocalEulerAngles(ObjectOf(cacheId, index), x, y, z);
}

void ObjectCache::SetLocalScale(int32_t cacheId, int32_t index, float x, float y, float z) {
  GOUtils::SetLocalScale(ObjectOf(cacheId, index), x, y, z);
}

void ObjectCache::SetLayer(int32_t cacheId, int32_t index, const std::string& layerName,
                           bool includeChildren) {
  GOUtils::SetLayer(ObjectOf(cacheId, index), layerName, includeChildren);
}

void ObjectCache::LayoutChildren(int32_t cacheId, int32_t index, int32_t activeCount) {
  GOUtils::LayoutChildren(ObjectOf(cacheId, index), activeCount);
}

void ObjectCache::SetParent(int32_t cacheId, int32_t index, int32_t parentCacheId, int32_t parentIndex,
                            bool worldPositionStays, float x, float y, float z, const std::string& name) {
  // Child and parent are looked up separately. An unregistered parent id arrives as null, so the
  // twin cannot tell it from a call that names no parent.
  GOUtils::SetParent(ObjectOf(cacheId, index), ObjectOf(parentCacheId, parentIndex), worldPositionStays, x, y,
                     z, name);
}

void ObjectCache::SyncPosition(int32_t dstCacheId, int32_t dstIndex, int32_t srcCacheId, int32_t srcIndex,
                               int32_t dstCameraId, int32_t srcCameraId) {
  // The two positions take the object of an entry of whatever kind, but a camera id must belong to
  // the camera component itself. Another component registered from the camera's object gives a
  // null camera.
  GOUtils::SyncPosition(ObjectOf(dstCacheId, dstIndex), ObjectOf(srcCacheId, srcIndex),
                        Entry<engine::Camera>(dstCameraId, 0), Entry<engine::Camera>(srcCameraId, 0));
}

UAnimation::Tween* ObjectCache::TweenMoveTo(int32_t cacheId, int32_t index, int32_t fromCacheId,
                                            int32_t fromIndex, int32_t endCacheId, int32_t endIndex,
                                            float duration, float delay, const std::string& easeName,
                                            bool removeAllTweens, Action onComplete) {
  // Three separate lookups, so a missing start or end object arrives as null while the moved
  // object may still be valid. The tween returned is the one the twin gives back.
  return GOUtils::TweenMoveTo(ObjectOf(cacheId, index), ObjectOf(fromCacheId, fromIndex),
                              ObjectOf(endCacheId, endIndex), duration, delay, easeName, removeAllTweens,
                              std::move(onComplete));
}

void ObjectCache::SetActive(int32_t cacheId, int32_t index, bool isActive) {
  // If this leads to OnDisable on a CacheObject in Activate mode, its ids leave the registry and a
  // later SetActive(true) under the same id finds nothing. Such objects need Create or Manual mode
  // to be switched back on by id.
  if (engine::SceneObject* o = ObjectOf(cacheId, index)) o->SetActive(isActive);
}

bool ObjectCache::IsPositionInRect(int32_t cacheId, int32_t index, float x, float y, float z) {
  // The rect test applies when the entry itself is a rect. An entry of another kind, even on an
  // object that has a rect, falls through to the object form below.
  if (auto* rect = Entry<engine::UIRect>(cacheId, index)) return GOUtils::IsPositionInRect(rect, x, y, z);
  return GOUtils::IsPositionInRect(ObjectOf(cacheId, index), x, y, z);
}

// ---- component rows ----

void ObjectCache::SetImage(int32_t cacheId, int32_t index, const std::string& imagePath,
                           const std::string& imagePathExt, const std::string& localizeExt,
                           bool isAsyncLoad) {
  // The entry itself must be an image or a class derived from it. An image that merely sits on the
  // same scene object as the entry is not searched for; the component rows below follow the same
  // rule.
  if (auto* image = Entry<engine::UIImage>(cacheId, index))
    GOUtils::SetImage(image, imagePath, imagePathExt, localizeExt, isAsyncLoad);
}

void ObjectCache::SetCanvasGroup(int32_t cacheId, int32_t index, float alphaFlag, int32_t isInteractable,
                                 int32_t isBlockRaycast, int32_t isIgnoreParentGroup) {
  // The integer flags are handed over unread, so their meaning is settled in GOUtils, unlike
  // SetSelectable and SetEffectGroup, which interpret theirs here.
  if (auto* g = Entry<engine::UICanvasGroup>(cacheId, index))
    GOUtils::SetCanvasGroup(g, alphaFlag, isInteractable, isBlockRaycast, isIgnoreParentGroup);
}

void ObjectCache::SetMultiColorItem(int32_t cacheId, int32_t index, const std::string& optionName,
                                    int32_t optionIndex) {
  // Both the option's name and its index are passed on; choosing between them is left to the twin.
  if (auto* item = Entry<MultiColorItem>(cacheId, index))
    GOUtils::SetMultiColorItem(item, optionName, optionIndex);
}

void ObjectCache::SetMultiColorGroup(int32_t cacheId, int32_t index, const std::string& itemName,
                                     const std::string& optionName, int32_t optionIndex) {
  if (auto* g = Entry<MultiColorGroup>(cacheId, index))
    GOUtils::SetMultiColorGroup(g, itemName, optionName, optionIndex);
}

void ObjectCache::PlayTween(int32_t cacheId, int32_t index, const std::string& tweenName, bool isPlayInverse,
                            float duration) {
  if (auto* p = Entry<TweenPlayer>(cacheId, index)) GOUtils::PlayTween(p, tweenName, isPlayInverse, duration);
}

void ObjectCache::StopTween(int32_t cacheId, int32_t index, const std::string& tweenName) {
  if (auto* p = Entry<TweenPlayer>(cacheId, index)) GOUtils::StopTween(p, tweenName);
}

void ObjectCache::SetTweenEvent(int32_t cacheId, int32_t index, const std::string& tweenName,
                                Action onComplete, Action onStart) {
  // The callbacks are taken by value and moved on. If the entry is no tween player they are simply
  // destroyed on return and never run.
  if (auto* p = Entry<TweenPlayer>(cacheId, index))
    GOUtils::SetTweenEvent(p, tweenName, std::move(onComplete), std::move(onStart));
}

void ObjectCache::SetSkeletonEvent(int32_t cacheId, int32_t index,
                                   std::function<void(const std::string&)> onActionEnd,
                                   std::function<void(const std::string&)> onAniEvent) {
  if (auto* h = Entry<Skeleton::SkeletonHelper>(cacheId, index))
    GOUtils::SetSkeletonEvent(h, std::move(onActionEnd), std::move(onAniEvent));
}

void ObjectCache::PlaySkeleton(int32_t cacheId, int32_t index, const std::string& assetName, bool isAsync,
                               const std::string& aniName, int32_t playMode,
                               std::function<void(bool)> onLoadDone, bool checkSameSkeleton) {
  // Unlike its neighbours this calls the twin even without a helper, passing null, so onLoadDone
  // still reaches the twin instead of being dropped here.
  GOUtils::PlaySkeleton(Entry<Skeleton::SkeletonHelper>(cacheId, index), assetName, isAsync, aniName,
                        playMode, std::move(onLoadDone), checkSameSkeleton);
}

void ObjectCache::StopSkeleton(int32_t cacheId, int32_t index) {
  if (auto* h = Entry<Skeleton::SkeletonHelper>(cacheId, index)) h->Stop();
}

void ObjectCache::SetSkeletonTimeScale(int32_t cacheId, int32_t index, float timeScale) {
  if (auto* h = Entry<Skeleton::SkeletonHelper>(cacheId, index)) h->SetTimeScale(timeScale);
}

void ObjectCache::SetSkeletonScale(int32_t cacheId, int32_t index, float scale, bool isOrigin) {
  if (auto* h = Entry<Skeleton::SkeletonHelper>(cacheId, index)) h->SetSkeletonScale(scale, isOrigin);
}

void ObjectCache::SetEnable(int32_t cacheId, int32_t index, bool isEnable) {
  // Every live entry qualifies, so there is no kind to match. This switches the component, not its
  // scene object; on a CacheObject in Activate mode a resulting OnDisable also takes its ids out
  // of the registry.
  if (auto* c = Entry<engine::Component>(cacheId, index)) c->set_enabled(isEnable);
}

void ObjectCache::SetImageProgress(int32_t cacheId, int32_t index, float progress) {
  // The value is passed on as given, with no clamping in this method.
  if (auto* image = Entry<engine::UIImage>(cacheId, index)) image->set_fillAmount(progress);
}

void ObjectCache::SetMeshText(int32_t cacheId, int32_t index, const std::string& content) {
  // TextMesh takes the string as it is, whereas the UIText and input field rows convert from UTF-8
  // to UTF-16 first.
  if (auto* m = Entry<engine::TextMesh>(cacheId, index)) m->set_text(content);
}

void ObjectCache::SetText(int32_t cacheId, int32_t index, const std::string& content) {
  if (auto* t = Entry<engine::UIText>(cacheId, index)) t->set_text(engine::Utf8ToUtf16(content));
}

void ObjectCache::SetText(int32_t cacheId, int32_t index, int32_t content, int32_t contentFlag) {
  auto* t = Entry<engine::UIText>(cacheId, index);
  if (!t) return;
  std::string text;
  if (contentFlag == 1)
    text = GameStrings::Get(content);
  else if (contentFlag == 0)
    text = std::to_string(content);
  // Runs for every flag, so an unknown one clears the shown text instead of leaving it. Content 42
  // shows "42" with flag 0, the string-table text 42 with flag 1, and nothing with flag 2.
  t->set_text(engine::Utf8ToUtf16(text));
}

std::string ObjectCache::GetText(int32_t cacheId, int32_t index) {
  auto* t = Entry<engine::UIText>(cacheId, index);
  // An empty result means either an empty text or a missing target; callers cannot tell them
  // apart.
  return t ? engine::Utf16ToUtf8(t->text()) : std::string();
}

void ObjectCache::SetInputFieldText(int32_t cacheId, int32_t index, const std::string& content) {
  if (auto* f = Entry<engine::UIInputField>(cacheId, index)) f->set_text(engine::Utf8ToUtf16(content));
}

std::string ObjectCache::GetInputFieldText(int32_t cacheId, int32_t index) {
  auto* f = Entry<engine::UIInputField>(cacheId, index);
  return f ? engine::Utf16ToUtf8(f->text()) : std::string();
}

void ObjectCache::SetInputFieldContentType(int32_t cacheId, int32_t index, int32_t type) {
  using CT = engine::UIInputField::ContentType;
  // Checked before the cast so that no number outside the enum's bounds reaches the field. The
  // test relies on Standard being the lowest value and Custom the highest, so a type added beyond
  // Custom would be rejected until the bound is moved.
  if (type < static_cast<int32_t>(CT::Standard) || type > static_cast<int32_t>(CT::Custom)) return;
  if (auto* f = Entry<engine::UIInputField>(cacheId, index)) f->set_contentType(static_cast<CT>(type));
}

int32_t ObjectCache::RefreshPoolContainer(int32_t cacheId, int32_t index, const std::string& templateName,
                                          const std::string& templateFolder, int32_t count,
                                          const std::string& objName) {
  auto* c = Entry<SceneObjectPoolContainer>(cacheId, index);
  // 0 stands for a missing container here and in the request methods below, so a script that gets
  // 0 cannot conclude that the container exists.
  return c ? c->RefreshPoolContainer(templateName, templateFolder, count, objName) : 0;
}

int32_t ObjectCache::RequestPoolContainer(int32_t cacheId, int32_t index) {
  auto* c = Entry<SceneObjectPoolContainer>(cacheId, index);
  return c ? c->Request1() : 0;
}

int32_t ObjectCache::RequestExtraPoolContainer(int32_t cacheId, int32_t index) {
  auto* c = Entry<SceneObjectPoolContainer>(cacheId, index);
  return c ? c->Request1Extra() : 0;
}

void ObjectCache::ReleasePoolContainer(int32_t cacheId, int32_t index) {
  if (auto* c = Entry<SceneObjectPoolContainer>(cacheId, index)) c->Release();
}

int32_t ObjectCache::GetPoolObjectInstanceID(int32_t cacheId, int32_t index, int32_t objIndex) {
  auto* c = Entry<SceneObjectPoolContainer>(cacheId, index);
  // objIndex goes to the container unchecked. It counts within the pool container and has nothing
  // to do with index, which picks the entry in the registry.
  return c ? c->GetPoolObjectInstanceID(objIndex) : 0;
}

void ObjectCache::SelectActionSelector(int32_t cacheId, int32_t index, const std::string& actionName) {
  if (auto* s = Entry<VelqoUI::ActionSelector>(cacheId, index)) s->Select(actionName);
}

void ObjectCache::ClickButton(int32_t cacheId, int32_t index) {
  // Invokes the event directly; the interactable state that SetSelectable sets is not looked at in
  // this method.
  if (auto* b = Entry<engine::UIButton>(cacheId, index)) b->onClick().Invoke();
}

bool ObjectCache::AddClickEvent(int32_t cacheId, int32_t index, Action clickEvent) {
  // An empty callback is not added, since calling an empty std::function throws
  // std::bad_function_call when the event fires. As the result is true regardless, it does not
  // prove that a listener was added.
  if (auto* b = Entry<engine::UIButton>(cacheId, index); b && clickEvent)
    b->onClick().AddListener(std::move(clickEvent));
  return true;
}

void ObjectCache::RemoveClickEvent(int32_t cacheId, int32_t index, Action clickEvent) {
  auto* b = Entry<engine::UIButton>(cacheId, index);
  if (!b) return;
  // An empty callback means "remove every listener", including those added by other code, so a
  // script that passes nil by mistake clears the whole event.
  if (!clickEvent) {
    b->onClick().RemoveAllListeners();
    return;
  }
  // std::function objects cannot be compared with each other, so SameCallback decides whether a
  // listener matches the given callback.
  b->onClick().RemoveListenersIf([&](const Action& l) { return luabind::SameCallback(l, clickEvent); });
}

void ObjectCache::HidePage(int32_t cacheId, int32_t index, bool popStack) {
  if (auto* p = Entry<VelqoUI::UIPage>(cacheId, index)) p->HideUIpage(popStack);
}

void ObjectCache::SetColor(int32_t cacheId, int32_t index, float r, float g, float b, float a) {
  // The target type is the base class UIGraphic, so any entry derived from it can be coloured.
  // Components are passed in the order r, g, b, a without clamping.
  if (auto* graphic = Entry<engine::UIGraphic>(cacheId, index)) graphic->set_color({r, g, b, a});
}

bool ObjectCache::ExecQueueTask(int32_t cacheId, int32_t index, TaskStep taskAction1, TaskStep taskAction2,
                                TaskStep taskAction3, TaskStep taskAction4, int32_t bindID) {
  auto* q = Entry<GameQueueTask>(cacheId, index);
  // The steps are moved only once a queue is found. False can mean a missing queue or a false
  // result from ExecTask, so callers cannot tell the two apart.
  return q && q->ExecTask(std::move(taskAction1), std::move(taskAction2), std::move(taskAction3),
                          std::move(taskAction4), bindID);
}

void ObjectCache::ClearQueueTask(int32_t cacheId, int32_t index) {
  if (auto* q = Entry<GameQueueTask>(cacheId, index)) q->Clear();
}

void ObjectCache::SetQueueTaskState(int32_t cacheId, int32_t index, int32_t state) {
  auto* q = Entry<GameQueueTask>(cacheId, index);
  if (!q) return;
  // Clearing comes first so that the state is applied to an emptied queue and nothing Clear does
  // can override it.
  q->Clear();
  GOUtils::SetQueueTaskState(q, state);
}

void ObjectCache::TimerRunTask(int32_t cacheId, int32_t index, const std::string& taskName, float delayTime,
                               float repeatTime, int32_t repeatCount, Action taskAction, Action repeatAction,
                               Action completeAction) {
  if (auto* t = Entry<UTimer>(cacheId, index))
    t->RunTask(taskName, delayTime, repeatTime, repeatCount, std::move(taskAction), std::move(repeatAction),
               std::move(completeAction));
}

void ObjectCache::TimerStartTask(int32_t cacheId, int32_t index, const std::string& taskName) {
  // Passes the name alone, so delay, repeats and callbacks are not supplied here as they are in
  // TimerRunTask.
  if (auto* t = Entry<UTimer>(cacheId, index)) t->RunTask(taskName);
}

void ObjectCache::TimerStopTask(int32_t cacheId, int32_t index, const std::string& taskName) {
  auto* t = Entry<UTimer>(cacheId, index);
  if (!t) return;
  // An empty name stops every task of the timer, not none, so callers must not pass an unset name
  // to mean "nothing to stop".
  if (taskName.empty())
    t->StopAllTask();
  else
    t->StopTask(taskName);
}

void ObjectCache::TimerBegin(int32_t cacheId, int32_t index) {
  if (auto* t = Entry<UTimer>(cacheId, index)) t->Begin();
}

void ObjectCache::TimerSetTaskEvent(int32_t cacheId, int32_t index, const std::string& taskName,
                                    Action taskEventCallBack, Action repeatEventCallBack,
                                    Action completeEventCallBack) {
  // The three callbacks are handed over together, empty ones included, so a caller that wants to
  // change one of them still passes a value for the others.
  if (auto* t = Entry<UTimer>(cacheId, index))
    t->SetTaskEvent(taskName, std::move(taskEventCallBack), std::move(repeatEventCallBack),
                    std::move(completeEventCallBack));
}

void ObjectCache::SetSelectable(int32_t cacheId, int32_t index, int32_t isSelectable) {
  // -1 leaves the state alone and returns before the lookup. 0 switches interaction off and any
  // other number switches it on, so 2 acts like 1.
  if (isSelectable == -1) return;
  if (auto* s = Entry<engine::UISelectable>(cacheId, index)) s->set_interactable(isSelectable != 0);
}

void ObjectCache::SetEffectGroup(int32_t cacheId, int32_t index, int32_t isGray, int32_t isGlow) {
  auto* g = Entry<UIEffectGroup>(cacheId, index);
  if (!g) return;
  // Each flag is handled separately and -1 keeps the current setting: isGray 1 with isGlow -1
  // turns grey on and leaves glow as it was.
  if (isGray != -1) g->set_enableGrey(isGray != 0);
  if (isGlow != -1) g->set_enableGlow(isGlow != 0);
}

void ObjectCache::FireUIEvent(int32_t cacheId, int32_t index, const std::string& name) {
  if (auto* e = Entry<VelqoUI::UIEvent>(cacheId, index)) e->FireUIEvent(name);
}

void ObjectCache::SetCustomEvent(int32_t cacheId, int32_t index,
                                 std::function<bool(const std::string&)> customEvent) {
  // The callback is moved into the component when there is one. It returns a bool, unlike the
  // Action callbacks used elsewhere in the facade.
  if (auto* e = Entry<VelqoUI::UIEvent>(cacheId, index)) e->SetCustomEvent(std::move(customEvent));
}

void ObjectCache::ResetCustomEvent(int32_t cacheId, int32_t index) {
  if (auto* e = Entry<VelqoUI::UIEvent>(cacheId, index)) e->ResetCustomEvent("");
}

void ObjectCache::SetScrollBarSize(int32_t cacheId, int32_t index, float size) {
  if (auto* s = Entry<engine::UIScrollbar>(cacheId, index)) s->set_size(size);
}

void ObjectCache::RebuildLayout(int32_t cacheId, int32_t index) {
  // The entry itself has to be the rect; for an image or text entry nothing is rebuilt, even if
  // its object has a rect.
  if (auto* r = Entry<engine::UIRect>(cacheId, index))
    engine::LayoutRebuilder::ForceRebuildLayoutImmediate(r);
}

bool ObjectCache::IsToggleOn(int32_t cacheId, int32_t index) {
  auto* t = Entry<engine::UIToggle>(cacheId, index);
  // False covers both a toggle that is off and a missing one, so the result cannot serve to test
  // whether the toggle exists.
  return t && t->isOn();
}
