// The framework's component classes as templates place them: each type by name with its stored
// fields, read from the template and carried into an instantiated copy (references remapped).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "account/game_sdk.h"
#include "battle/ubattle.h"
#include "core/async_task_util.h"
#include "core/game_io.h"
#include "core/game_local_db.h"
#include "core/game_logger.h"
#include "core/game_loop.h"
#include "core/game_main_thread.h"
#include "core/game_perf.h"
#include "core/ugame_fps.h"
#include "core/vq_debug.h"
#include "engine/base/scene_object.h"
#include "engine/scene/registry.h"
#include "engine/scene/template.h"
#include "lua/object_cache.h"
#include "res/asset_bundle_loader.h"
#include "res/game_res_loader.h"
#include "support/engine_fixture.h"

namespace component_types_test {

// A concrete loop child: the stored loop and clock choice come from the base.
class TickCounter : public GameLoopChild {
 public:
  int ticks = 0;
  void LoopUpdate(int, int, float, float) override { ++ticks; }
};

// Gives the test class a type name that templates can use. Naming GameLoopChild as the base is
// what makes the base's stored fields, loop and isGameLoop, available on this type.
const engine::Registrar kRegister([] {
  engine::Register<TickCounter>("TestTickCounter").Base<GameLoopChild>();
});

}  // namespace component_types_test

namespace {

using component_types_test::TickCounter;
using engine::SceneObject;

// Returns null when the root has no child of that name. The checks use the result for "Loop"
// directly, because the template built in the test always contains it.
SceneObject* Child(SceneObject* root, const char* name) {
  engine::Transform* t = root->transform()->Find(name);
  return t ? t->sceneObject() : nullptr;
}

// One row per component type. The type and fields strings are spliced into the template's JSON, so
// type must be a registered name and fields a complete JSON object, "{}" when nothing is stored.
struct Case {
  const char* type;
  const char* fields;  // JSON object
  // Checks the component on the instantiated copy; root is the copy's root.
  std::function<void(engine::Component*, SceneObject* root)> check;
};

template <class T>
T* As(engine::Component* c) {
  // Yields null when the component is of another class, so the checks also prove that the
  // registered name produced the expected C++ type.
  return dynamic_cast<T*>(c);
}

// The checks are void lambdas, so a failing ASSERT leaves just that lambda; the test loop then
// still destroys the copy and goes on with the next row. References use the ids of the surrounding
// template: "loop" names a GameLoop component and "page" a scene object.
const Case kCases[] = {
    {"GameLoop", R"({"timeScale": 2, "maxDeltaTime": 50, "isLoopEnable": true})",
     [](engine::Component* c, SceneObject*) {
       auto* l = As<GameLoop>(c);
       ASSERT_TRUE(l);
       EXPECT_FLOAT_EQ(l->timeScale, 2);
       EXPECT_EQ(l->maxDeltaTime, 50);
       EXPECT_TRUE(l->isLoopEnable);
     }},
    {"TestTickCounter", R"({"loop": {"ref": "loop"}, "isGameLoop": true})",
     [](engine::Component* c, SceneObject* root) {
       auto* t = As<TickCounter>(c);
       ASSERT_TRUE(t);
       // The expected loop is looked up under the copy's root. A reference left pointing anywhere
       // outside this copy would fail the comparison.
       GameLoop* copyLoop = Child(root, "Loop")->GetComponent<GameLoop>();
       EXPECT_EQ(t->loop(), copyLoop);
       EXPECT_TRUE(t->isGameLoop);
       // A stored loop sets only the field: the child waits in no list of the loop.
       EXPECT_EQ(copyLoop->pendingCount(), 0u);
       EXPECT_EQ(copyLoop->childCount(), 0u);
     }},
    {"GamePerfSwitcher", R"({"isOpen": false, "isSingle": false})",
     [](engine::Component* c, SceneObject*) {
       auto* s = As<GamePerfSwitcher>(c);
       ASSERT_TRUE(s);
       EXPECT_FALSE(s->isOpen);
       EXPECT_FALSE(s->isSingle);
     }},
    {"GameLogger",
     R"({"_logPage": {"ref": "page"}, "isOpen": true, "Capacity": 3, "conditionFilter": "net",
         "levelFilter": 2})",
     [](engine::Component* c, SceneObject* root) {
       auto* g = As<GameLogger>(c);
       ASSERT_TRUE(g);
       // Here the reference resolves to the scene object itself, as the "page" id sits on the
       // object and not on a component. Page is inactive in the template, and the reference must
       // hold all the same.
       EXPECT_EQ(g->logPage(), Child(root, "Page"));
       EXPECT_TRUE(g->isOpen());
       EXPECT_EQ(g->Capacity(), 3);
       EXPECT_EQ(g->conditionFilter(), "net");
       EXPECT_EQ(g->levelFilter(), 2);
     }},
    {"UBattle", R"({"looper": {"ref": "loop"}})",
     [](engine::Component* c, SceneObject* root) {
       auto* b = As<UBattle>(c);
       ASSERT_TRUE(b);
       // The field is a wrapper around the pointer, so get() is needed to compare it with the
       // component found in the copy.
       EXPECT_EQ(b->looper.get(), Child(root, "Loop")->GetComponent<GameLoop>());
     }},
    {"CacheObject",
     R"({"_cacheMode": 0, "_cacheSelf": false,
         "_cacheItems": [{"_component": {"ref": "loop"}, "_cacheName": "loop", "_cacheId": 7,
                          "_forceRegist": true}, {}],
         "_cacheObject": {"_cacheName": "own", "_cacheId": 5}})",
     [](engine::Component* c, SceneObject* root) {
       auto* o = As<CacheObject>(c);
       ASSERT_TRUE(o);
       // The stored 0 is read as the enum value Manual. That mode is why the item is still
       // unregistered after instantiation and why Regist has to be called by hand further down.
       EXPECT_EQ(o->_cacheMode, CacheObject::CacheMode::Manual);
       EXPECT_FALSE(o->_cacheSelf);
       // The empty second entry must still count. ASSERT guards the indexing that follows.
       ASSERT_EQ(o->_cacheItems.size(), 2u);
       const CacheObjectItem& item = o->_cacheItems[0];
       EXPECT_EQ(item.component(), Child(root, "Loop")->GetComponent<GameLoop>());
       EXPECT_EQ(item.cacheName(), "loop");
       EXPECT_EQ(item.GetOriginCacheId(), 7);
       EXPECT_TRUE(item.forceRegist());
       EXPECT_FALSE(item.isRegisted());  // manual mode: nothing registered yet
       EXPECT_EQ(o->_cacheItems[1].component(), nullptr);
       EXPECT_EQ(o->cacheObject().cacheName(), "own");
       EXPECT_EQ(o->cacheObject().GetOriginCacheId(), 5);
       // The stored entry registers under its stored id.
       o->Regist();
       // Looks the component up by the stored id 7, which shows that registering uses the number
       // from the template and not a newly assigned one.
       EXPECT_EQ(ObjectCache::GetComponent(7, false), item.component());
       // The cache is reached through static calls and is not part of the copy, so the entry is
       // taken out here and the next line confirms that id 7 is free again.
       o->UnRegist();
       EXPECT_EQ(ObjectCache::GetComponent(7, false), nullptr);
     }},
    // Types without stored fields: placed by name.
    {"VQDebug", "{}", [](engine::Component* c, SceneObject*) { EXPECT_TRUE(As<VQDebug>(c)); }},
    {"UGameFPS", "{}", [](engine::Component* c, SceneObject*) { EXPECT_TRUE(As<UGameFPS>(c)); }},
    {"GamePerf", "{}", [](engine::Component* c, SceneObject*) { EXPECT_TRUE(As<GamePerf>(c)); }},
    {"GameMainThread", "{}", [](engine::Component* c, SceneObject*) { EXPECT_TRUE(As<GameMainThread>(c)); }},
    {"AsyncTaskUtil", "{}", [](engine::Component* c, SceneObject*) { EXPECT_TRUE(As<AsyncTaskUtil>(c)); }},
    {"GameLocalDB", "{}",
     [](engine::Component* c, SceneObject*) {
       auto* db = As<GameLocalDB>(c);
       ASSERT_TRUE(db);
       // A value can be written and read back right after instantiation, with no explicit open
       // call in the test.
       db->SetValue("placed", "yes");  // its creation hook opened the store
       EXPECT_EQ(db->GetValue("placed"), "yes");
     }},
    {"GameIO.RoutineRunner", "{}",
     [](engine::Component* c, SceneObject*) { EXPECT_TRUE(As<GameIO::RoutineRunner>(c)); }},
    {"GameResLoader", "{}", [](engine::Component* c, SceneObject*) { EXPECT_TRUE(As<GameResLoader>(c)); }},
    {"AssetBundleLoader.RoutineRunner", "{}",
     [](engine::Component* c, SceneObject*) { EXPECT_TRUE(As<AssetBundleLoader::RoutineRunner>(c)); }},
    {"GameSDK",
     R"({"rewardedAdUnitId": "unit-7", "isRewardedAdAutoRetry": false, "topOnAdsPlacementId": "p-2"})",
     [](engine::Component* c, SceneObject*) {
       auto* sdk = As<GameSDK>(c);
       ASSERT_TRUE(sdk);
       EXPECT_EQ(sdk->rewardedAdUnitId, "unit-7");
       EXPECT_FALSE(sdk->isRewardedAdAutoRetry);
       EXPECT_EQ(sdk->topOnAdsPlacementId, "p-2");
       EXPECT_TRUE(sdk->sdkEventHandler());  // its creation hook connected the channel SDK
     }},
    {"GameSDK.SdkEventHandler", "{}",
     [](engine::Component* c, SceneObject*) { EXPECT_TRUE(As<GameSDK::SdkEventHandler>(c)); }},
};

class ComponentTypes : public velqo::test::EngineTest {};

// Sends every row through the same path: build JSON, parse it, instantiate the template, find the
// component by its type name and run the row's check on the copy. Checking the copy and not the
// template covers both reading the fields and carrying them over.
TEST_F(ComponentTypes, TemplatesPlaceEachTypeWithItsStoredFields) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.type);
    // Loop and Page are present for every row, whether or not its fields refer to them, so the
    // checks can rely on both. For UGameFPS the spliced part reads {"type": "UGameFPS", "fields":
    // {}}.
    const std::string json = std::string(R"({"name": "Root", "children": [
        {"name": "Loop", "components": [{"type": "GameLoop", "id": "loop"}]},
        {"name": "Page", "id": "page", "active": false},
        {"name": "Placed", "components": [{"type": ")") +
                             c.type + R"(", "fields": )" + c.fields + "}]}]}";
    auto t = engine::Template::Parse(json, "placed");
    ASSERT_TRUE(t);
    // A template can come back non-null and still have logged errors, so each error recorded up to
    // here is turned into a failure with its text.
    for (const auto& e : log.OfType(engine::LogType::Error)) ADD_FAILURE() << e.message;
    SceneObject* copy = engine::Instantiate(*t);
    ASSERT_TRUE(copy);
    SceneObject* placed = Child(copy, "Placed");
    ASSERT_TRUE(placed);
    // The lookup uses the registered name and returns the base pointer; the row's check does the
    // cast to the concrete class.
    engine::Component* component = engine::GetComponent(placed, c.type);
    ASSERT_TRUE(component);
    c.check(component, copy);
    // Destroys the copy immediately, so its components do not live on beside those of the next
    // row.
    engine::DestroyImmediate(copy);
    // Empties the log so the error scan of the next row sees nothing left over from this one.
    log.Clear();
  }
}

}  // namespace
