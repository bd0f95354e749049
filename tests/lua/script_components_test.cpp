// Script components, the object-cache registry and the bound class list against real Lua and real
// engine objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <set>

#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/scene/template.h"
#include "lua/bound_class_list.h"
#include "lua/lua_behaviour.h"
#include "lua/lua_deferred_call.h"
#include "lua/lua_manager.h"
#include "lua/object_cache.h"
#include "luabind/hooks.h"
#include "luabind/registry_names.h"
#include "support/lua_fixture.h"

using namespace velqo::test;

namespace {

// ---- script components on the Lua host ----

class ScriptComponentTest : public EngineTest {
 protected:
  // Starting the manager takes some frames, so the fixture steps the engine until the manager
  // reports ready, then defines the Lua helper Recorder, which the tests bind to components. The
  // global table rec holds what the recorders saw, and Records() reads and empties it.
  void SetUp() override {
    LuaManager::Setup();
    // The bound of 100 frames turns a start that never completes into a failed assertion instead
    // of an endless loop.
    for (int i = 0; i < 100 && !LuaManager::isInited(); ++i) Step();
    ASSERT_TRUE(LuaManager::isInited());
    // Recorder returns a table with one function per callback name. Each call appends its name to
    // rec, followed by the argument in parentheses: a boolean as text, as in OnAppPause(true), or
    // anything else by its name field, as in OnContactBegin(other). The assert on self checks that
    // the host passes the bound table itself as the first argument.
    ASSERT_TRUE(
        Run("rec = {}\n"
            "function Recorder(tag)\n"
            "  local t = {}\n"
            "  for _, k in ipairs({'OnCreate','OnActivate','OnDeactivate','OnDispose','OnShown','OnHidden',\n"
            "      'OnContactBegin','OnContactEnd','OnContactBegin2D','OnContactEnd2D','OnOverlapBegin',\n"
            "      'OnOverlapEnd','OnOverlapBegin2D','OnOverlapEnd2D','OnAppPause'}) do\n"
            "    t[k] = function(self, a)\n"
            "      assert(self == t)\n"
            "      local s = k\n"
            "      if type(a) == 'boolean' then s = s .. '(' .. tostring(a) .. ')'\n"
            "      elseif a ~= nil then s = s .. '(' .. a.name .. ')' end\n"
            "      rec[#rec + 1] = s\n"
            "    end\n"
            "  end\n"
            "  return t\n"
            "end"));
  }
  // The Lua host, the error hook and the object cache are static state that would otherwise carry
  // over into the next test. They are cleared before the base fixture tears down.
  void TearDown() override {
    LuaManager::Destroy();
    luabind::Hooks::errorOutput = nullptr;
    ObjectCache::ResetForTest();
    EngineTest::TearDown();
  }
  // Runs a chunk in the manager's state. An error is recorded as a non-fatal failure with its
  // message and popped to keep the stack balanced, and false lets the caller stop through
  // ASSERT_TRUE. Chunks should not return values, since luaL_dostring would leave them on the
  // stack and nothing here removes them.
  bool Run(const std::string& code) {
    lua_State* L = LuaManager::L();
    if (luaL_dostring(L, code.c_str()) != LUA_OK) {
      ADD_FAILURE() << lua_tostring(L, -1);
      lua_pop(L, 1);
      return false;
    }
    return true;
  }
  // Gives the calls recorded since the last read, joined by spaces, and starts a new list. Reading
  // therefore has a side effect: an expectation covers only what happened after the previous
  // Records() call.
  std::string Records() {
    lua_State* L = LuaManager::L();
    luaL_dostring(L, "return table.concat(rec, ' ')");
    // The text is copied before the pop, because Lua may collect the string once it is off the
    // stack.
    std::string s = lua_tostring(L, -1);
    lua_pop(L, 1);
    Run("rec = {}");
    return s;
  }
  template <class T>
  void Global(const char* name, T* v) {
    LuaManager::INSTANCE()->runtime()->SetGlobal(name, v);
  }
};

// Each row binds a recorder to a child with its own starting flags, then shows it, hides it, shows
// it again and destroys it, comparing the records after the steps. The flags matter separately. A
// child that is itself inactive under an active parent gets OnCreate and OnActivate on binding,
// then OnDeactivate at once. Under an inactive parent binding calls nothing, and OnCreate waits
// until the parent is activated.
TEST_F(ScriptComponentTest, LifecycleSequences) {
  struct Case {
    const char* name;
    // Both flags are applied before the component is added, so they describe the state that the
    // binding meets.
    bool objectActive, parentActive;
    const char* atBind;
    const char* atShow;  // object (and parent) activated
    const char* atHide;
    // Only the part after OnDeactivate, which the final comparison puts in front for every row.
    const char* atDestroy;
  } cases[] = {
      {"active", true, true, "OnCreate OnActivate", "", "OnDeactivate", "OnDispose"},
      {"inactive", false, true, "OnCreate OnActivate OnDeactivate", "OnActivate", "OnDeactivate",
       "OnDispose"},
      {"inactive parent", true, false, "", "OnCreate OnActivate", "OnDeactivate", "OnDispose"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* parent = engine::SceneObject::Create("parent");
    parent->SetActive(c.parentActive);
    auto* o = engine::SceneObject::Create("o", parent->transform());
    o->SetActive(c.objectActive);
    auto* b = o->AddComponent<LuaBehaviour>();
    Global("comp", b);
    ASSERT_TRUE(Run("comp:__BindLuaTable(Recorder())"));
    EXPECT_EQ(Records(), c.atBind);
    // The table is held from the moment of binding, even in the row where no callback has run yet.
    EXPECT_TRUE(b->luaObject().valid());
    // Both flags are raised whatever the row started with. At most one of them changes, so a row
    // yields at most one activation here.
    o->SetActive(true);
    parent->SetActive(true);
    EXPECT_EQ(Records(), c.atShow);
    o->SetActive(false);
    EXPECT_EQ(Records(), c.atHide);
    // The object is shown again and that record dropped, so that destruction starts from an active
    // object and has to send OnDeactivate before OnDispose.
    o->SetActive(true);
    Records();
    // Destroying the parent takes the child and its component along; the child is never destroyed
    // directly.
    engine::DestroyImmediate(parent);
    EXPECT_EQ(Records(), std::string("OnDeactivate ") + c.atDestroy);
  }
}

// Sends each kind of notice from the engine side and checks both the callback it arrives at and
// its argument. All of them go into one list, so the order of delivery is checked as well.
TEST_F(ScriptComponentTest, NoticesReachTheTable) {
  auto* o = engine::SceneObject::Create("o");
  auto* other = engine::SceneObject::Create("other");
  auto* b = o->AddComponent<LuaBehaviour>();
  Global("comp", b);
  ASSERT_TRUE(Run("comp:__BindLuaTable(Recorder())"));
  // Drops the OnCreate and OnActivate that binding has just recorded.
  Records();
  o->SendContact(true, other);
  o->SendContact(false, other);
  // With the third argument true the same notice arrives at the callback ending in 2D.
  o->SendContact(true, other, true);
  o->SendContact(false, other, true);
  o->SendOverlap(true, other);
  o->SendOverlap(false, other);
  o->SendOverlap(true, other, true);
  o->SendOverlap(false, other, true);
  o->SendVisible(true);
  o->SendVisible(false);
  // The pause notice is sent through the runtime, not through the object, and still reaches the
  // bound table with its flag.
  rt().SendAppPause(true);
  rt().SendAppPause(false);
  EXPECT_EQ(Records(),
            "OnContactBegin(other) OnContactEnd(other) OnContactBegin2D(other) OnContactEnd2D(other) "
            "OnOverlapBegin(other) OnOverlapEnd(other) OnOverlapBegin2D(other) OnOverlapEnd2D(other) "
            "OnShown OnHidden OnAppPause(true) OnAppPause(false)");
}

TEST_F(ScriptComponentTest, BindingRulesAndHostGone) {
  auto* o = engine::SceneObject::Create("o");
  auto* b = o->AddComponent<LuaBehaviour>();
  Global("comp", b);
  // pcall catches the error raised for a nil table, so the chunk itself succeeds and can check the
  // message.
  EXPECT_TRUE(Run(
      "local ok, e = pcall(comp.__BindLuaTable, comp, nil); assert(not ok and e:find('LuaObject is null'))"));
  EXPECT_TRUE(Run("comp:__BindLuaTable({})"));  // no callbacks: nothing called, nothing raised
  // Binding a second table runs OnCreate and OnActivate on the new one. The first table is given
  // neither OnDeactivate nor OnDispose, as the four records below show.
  EXPECT_TRUE(Run("first = Recorder(); comp:__BindLuaTable(first); comp:__BindLuaTable(Recorder())"));
  EXPECT_EQ(Records(), "OnCreate OnActivate OnCreate OnActivate");
  // The component outlives the Lua state here. Deactivating it afterwards would normally call
  // OnDeactivate, so this step checks that the hook copes without a host and that the table
  // reference no longer counts as valid.
  LuaManager::Reset();
  o->SetActive(false);
  EXPECT_FALSE(b->luaObject().valid());
}

// Queues two calls for the late pass and one for the next frame, then runs a single frame. The
// first late call queues another while the pass is running.
TEST_F(ScriptComponentTest, LatePassRunsAfterTheFrameLateHooks) {
  auto* o = engine::SceneObject::Create("o");
  auto* d = o->AddComponent<LuaDeferredCall>();
  Global("deferred", d);
  ASSERT_TRUE(
      Run("late = WaitForLatePass()\n"
          "deferred:ExecuteWhen(late, function(p) rec[#rec+1] = p\n"
          "  deferred:ExecuteWhen(late, function(q) rec[#rec+1] = q end, 'nested') end, 'a')\n"
          "deferred:ExecuteWhen(late, function(p) rec[#rec+1] = p end, 'b')\n"
          "deferred:ExecuteWhen(nil, function(p) rec[#rec+1] = p end, 'next')"));
  // Nothing runs while it is being queued, even though the chunk has finished.
  EXPECT_EQ(Records(), "");
  // Only 'a' and 'b' count: 'next' waits on nil and so is not a late call, and 'nested' is not
  // queued until 'a' runs.
  EXPECT_EQ(d->latePassCount(), 2u);
  Step();
  // The call waiting on nil runs before the late pass. 'nested' runs in the same pass that queued
  // it, after 'b', so one frame is enough to empty the queue.
  EXPECT_EQ(Records(), "next a b nested");
  EXPECT_EQ(d->latePassCount(), 0u);
}

// A script function that raises in a forwarded hook or a deferred call is reported through the
// script error path and goes no further: the hook finishes, the pass goes on.
TEST_F(ScriptComponentTest, ScriptErrorsInForwardedCallsGoNoFurther) {
  auto* o = engine::SceneObject::Create("o");
  auto* b = o->AddComponent<LuaBehaviour>();
  auto* d = o->AddComponent<LuaDeferredCall>();
  Global("comp", b);
  Global("deferred", d);
  // The two failing hooks record their name before raising, which proves that they were entered.
  // The failing deferred calls "x" and "y" record nothing and show up only in the log.
  ASSERT_TRUE(Run(R"(
    local t = Recorder()
    t.OnCreate = function() rec[#rec + 1] = "OnCreate!" error("create failed") end
    t.OnDispose = function() rec[#rec + 1] = "OnDispose!" error("dispose failed") end
    comp:__BindLuaTable(t)
    late = WaitForLatePass()
    deferred:ExecuteWhen(late, function(p) rec[#rec + 1] = p end, "a")
    deferred:ExecuteWhen(late, function(p) error("late failed") end, "x")
    deferred:ExecuteWhen(late, function(p) rec[#rec + 1] = p end, "b")
    deferred:ExecuteWhen(nil, function(p) error("next failed") end, "y")
    deferred:ExecuteWhen(nil, function(p) rec[#rec + 1] = p end, "next"))"));
  // The failed OnCreate neither stops OnActivate nor undoes the binding.
  EXPECT_EQ(Records(), "OnCreate! OnActivate");
  EXPECT_TRUE(b->luaObject().valid());
  Step();
  // "b" was queued behind the failing "x", and "next" behind the failing "y", so both show that a
  // queue continues past an error.
  EXPECT_EQ(Records(), "next a b");
  EXPECT_EQ(d->latePassCount(), 0u);
  Step();
  EXPECT_EQ(Records(), "");  // nothing runs twice
  engine::DestroyImmediate(o);
  EXPECT_EQ(Records(), "OnDeactivate OnDispose!");
  for (const char* text : {"create failed", "late failed", "next failed", "dispose failed"})
    EXPECT_TRUE(log.Contains(engine::LogType::Error, text)) << text;
  // The four errors are logged under the Error type, and none of them surfaces as an Exception
  // entry.
  EXPECT_EQ(log.Count(engine::LogType::Exception), 0u);
}

// ---- object cache ----

class ObjectCacheTest : public LuaTest {
 protected:
  // The cache is static, so it is emptied here while the base fixture is still up.
  void TearDown() override {
    ObjectCache::ResetForTest();
    LuaTest::TearDown();
  }
};

// An encoded id is id + index * max, so 17 with index 3 gives 3000017. Decoding must round the
// quotient down, not towards zero: -5 has to come back as index -1 and id 999995, since -1000000 +
// 999995 = -5. The other rows reach both ends of the 32-bit range, including INT32_MIN divided by
// -1.
TEST_F(ObjectCacheTest, EncodeAndDecode) {
  struct Case {
    int32_t max, id, index, encoded;
  } cases[] = {
      {1000000, 17, 3, 3000017},
      {1000000, 999999, 16, 16999999},
      {1000000, 999995, -1, -5},
      {1000000, 7, 0, 7},
      {1000000, 483647, 2147, 2147483647},
      {1000000, 516352, -2148, -2147483648},  // wraps: 516352 + (-2148) * 1000000
      {-1, 0, INT32_MIN, INT32_MIN},          // the quotient that overflows 32 bits
  };
  for (const Case& c : cases) {
    // The maximum is shared static state that both directions read, so it is set before encoding
    // and left alone until the decode is done.
    ObjectCache::SetMaxCacheId(c.max);
    EXPECT_EQ(ObjectCache::EncodeCacheId(c.id, c.index), c.encoded) << c.encoded;
    int32_t index = 0;
    EXPECT_EQ(ObjectCache::DecodeCacheId(c.encoded, index), c.id) << c.encoded;
    EXPECT_EQ(index, c.index) << c.encoded;
  }
  ObjectCache::SetMaxCacheId(1000000);
  // 2000000000 + 200 * 1000000 is 2200000000, and subtracting 2^32 gives -2094967296. The id lies
  // outside [0, max), so no decode is expected to restore it.
  EXPECT_EQ(ObjectCache::EncodeCacheId(2000000000, 200), -2094967296);  // wraps
}

// Walks through who may take or release an id. The last argument of Regist decides whether an id
// already in use is taken over.
TEST_F(ObjectCacheTest, RegistrationRules) {
  auto* o = engine::SceneObject::Create("o");
  auto* a = o->AddComponent<LuaDeferredCall>();
  auto* b = o->AddComponent<LuaDeferredCall>();
  // Id 0 is never stored, not even with the forcing argument.
  ObjectCache::Regist(0, a, true);
  EXPECT_EQ(ObjectCache::GetComponent(0, false), nullptr);
  ObjectCache::Regist(5, a, false);
  // Without force the first holder keeps the id, so b is ignored here and replaces a only in the
  // forced call further down.
  ObjectCache::Regist(5, b, false);
  EXPECT_EQ(ObjectCache::GetComponent(5, false), a);
  // Unregistering with a component that does not hold the id leaves the entry alone.
  ObjectCache::UnRegist(5, b, false);
  EXPECT_EQ(ObjectCache::GetComponent(5, false), a);
  ObjectCache::Regist(5, b, true);
  EXPECT_EQ(ObjectCache::GetComponent(5, false), b);
  // A null component stands for whichever component holds the id, so the entry goes without naming
  // b.
  ObjectCache::UnRegist(5, nullptr, false);
  EXPECT_EQ(ObjectCache::GetComponent(5, false), nullptr);
  // Weak handles: a destroyed component reads as none and its entry is removed by any unregistration.
  ObjectCache::Regist(6, a, false);
  engine::DestroyImmediate(a);
  EXPECT_EQ(ObjectCache::GetComponent(6, false), nullptr);
  ObjectCache::UnRegist(6, b, false);
  // Looks into the map itself, because GetComponent gives null for a dead entry as well as for a
  // missing one.
  EXPECT_EQ(ObjectCache::AllCachedObjects.count(6), 0u);
}

// Follows a CacheObject with three items through activation, lookup by index, deactivation and
// reactivation. The items take their ids in three ways: from a name, from a number and from the
// instance id of the part's scene object.
TEST_F(ObjectCacheTest, CacheObjectEntriesAndNames) {
  auto* names = new ObjectNameCache;  // owned by the test's scope below
  std::unique_ptr<ObjectNameCache> own(names);
  names->SetNames({"Title", "Icon", "Title"});
  ObjectCache::SetNameCache(names);
  // A name's id is its position counted from 1, and a repeated name takes the last position:
  // "Title" stands at 1 and 3 and gives 3.
  EXPECT_EQ(ObjectCache::GetId("Title"), 3);
  EXPECT_EQ(ObjectCache::GetId("Icon"), 2);
  EXPECT_EQ(ObjectCache::GetId(""), 0);

  auto* o = engine::SceneObject::Create("panel");
  // Inactive from the start, so that the entries can be set up before activation registers them.
  o->SetActive(false);
  auto* co = o->AddComponent<CacheObject>();
  std::vector<engine::Component*> parts;
  for (int i = 0; i < 3; ++i) {
    auto* c = engine::SceneObject::Create("part" + std::to_string(i), o->transform())
                  ->AddComponent<LuaDeferredCall>();
    parts.push_back(c);
    // Items are appended in order, so _cacheItems[i] refers to parts[i] in all the checks below.
    co->EditorAddComponent(c, false);
  }
  co->_cacheItems[0].set_cacheName("Icon");
  co->_cacheItems[1].set_cacheId(40);  // not registered while the object is inactive
  // This special name makes the item register under the instance id of the scene object that
  // carries the part.
  co->_cacheItems[2].set_cacheName(CacheObjectItem::SceneObjectInsKey);
  co->cacheObject().set_cacheId(7);
  // set_cacheId registers at once; the own entry has no component before the object registers.
  EXPECT_EQ(ObjectCache::AllCachedObjects.size(), 1u);
  // Empties the cache, so whatever is found after activation was put there by activation.
  co->UnRegist();
  co->_cacheItems[1].UnRegist();
  ObjectCache::AllCachedObjects.clear();

  o->SetActive(true);  // mode Activate
  EXPECT_EQ(ObjectCache::GetComponent(2, false), parts[0]);
  EXPECT_EQ(ObjectCache::GetComponent(40, false), parts[1]);
  EXPECT_EQ(ObjectCache::GetComponent(parts[2]->sceneObject()->GetInstanceID(), false), parts[2]);
  // Item indices count from 1, so index 2 under id 7 is _cacheItems[1], which holds parts[1].
  EXPECT_EQ(ObjectCache::GetComponent(ObjectCache::EncodeCacheId(7, 2), true), parts[1]);
  // Index 4 lies past the three items and falls back to the CacheObject itself, the same answer as
  // index 0.
  EXPECT_EQ(ObjectCache::GetComponent(7, 4), co);
  EXPECT_EQ(ObjectCache::GetComponent(7, 0), co);
  // Index 2 holds a LuaDeferredCall, so asking for a CacheObject gives null instead of a wrongly
  // typed pointer.
  EXPECT_EQ(ObjectCache::GetComponent<CacheObject>(7, 2), nullptr);
  EXPECT_EQ(ObjectCache::GetComponentInstID(7, 1), parts[0]->GetInstanceID());
  // A copy of the map, compared after hiding and showing the object: the same ids must return with
  // the same components, and at() throws if one is absent.
  const auto before = ObjectCache::AllCachedObjects;
  o->SetActive(false);
  EXPECT_TRUE(ObjectCache::AllCachedObjects.empty());
  o->SetActive(true);
  EXPECT_EQ(ObjectCache::AllCachedObjects.size(), before.size());
  for (const auto& [id, ref] : before) EXPECT_EQ(ObjectCache::AllCachedObjects.at(id).get(), ref.get());
  // An id holding a component that is not a CacheObject gives that component for any index.
  EXPECT_EQ(ObjectCache::GetComponent(ObjectCache::EncodeCacheId(40, 3), true), parts[1]);
  engine::DestroyImmediate(o);
  // The cache is pointed away from the names before the unique_ptr above frees them at the end of
  // the scope.
  ObjectCache::SetNameCache(nullptr);
}

// Drives the cache through its Lua bindings and then checks from C++ that the script worked on the
// same static state.
TEST_F(ObjectCacheTest, LuaRoundTripAndMaxCacheId) {
  Open();
  auto* o = engine::SceneObject::Create("o");
  auto* d = o->AddComponent<LuaDeferredCall>();
  auto* co = o->AddComponent<CacheObject>();
  // In Manual mode the script has to call Regist itself before the object can be found under its
  // own id.
  co->_cacheMode = CacheObject::CacheMode::Manual;
  co->EditorAddComponent(d, false);
  // Setting the id registers the item at once, which is why the script finds entry 55 before it
  // calls Regist.
  co->_cacheItems[0].set_cacheId(55);
  lua.SetGlobal("d", static_cast<engine::Component*>(d));
  // With MaxCacheId at 1000, id 17 and index 3 encode to 3 * 1000 + 17 = 3017. Assigning 0 raises
  // and leaves 1000 in place. The own id is then changed to 300 because it has to be below the
  // maximum to survive encoding: with index 1 it becomes 1300, which decodes to 300 and 1 again.
  ASSERT_TRUE(RunText("rt", R"(
    local co = ObjectCache.GetComponent(55, false)
    assert(co == d, 'entry 55')
    ObjectCache.Regist(9, ObjectCache.GetComponent(55, false), false)
    assert(ObjectCache.GetComponent(9, LuaDeferredCall, false) == d)
    assert(ObjectCache.GetComponent(9, CacheObject, false) == nil)
    local id, index = ObjectCache.DecodeCacheId(ObjectCache.EncodeCacheId(17, 3))
    assert(id == 17 and index == 3)
    ObjectCache.MaxCacheId = 1000
    assert(ObjectCache.EncodeCacheId(17, 3) == 3017)
    local ok, e = pcall(function() ObjectCache.MaxCacheId = 0 end)
    assert(not ok and e:find("can't be 0"), tostring(e))
    assert(ObjectCache.MaxCacheId == 1000)
    local cobj = d.sceneObject:GetComponent(CacheObject)
    cobj:Regist()
    local own = cobj.cacheObject.cacheId
    assert(own == cobj:GetInstanceID())  -- the default id: the instance id
    assert(ObjectCache.GetComponent(own, false) == cobj)
    cobj.cacheObject.cacheId = 300  -- ids in [0, MaxCacheId) survive encoding
    own = cobj.cacheObject.cacheId
    assert(ObjectCache.GetComponent(own, false) == cobj)
    assert(ObjectCache.GetComponent(own, 1) == d)
    assert(ObjectCache.GetComponent(ObjectCache.EncodeCacheId(own, 1), true) == d)
    assert(CacheObject.CacheMode.Activate == 2)
  )")) << AllErrors();
  EXPECT_EQ(ObjectCache::MaxCacheId(), 1000);
  EXPECT_EQ(ObjectCache::GetComponent(9, false), d);
}

// Parses a template whose CacheObject refers to components on its children, then checks that an
// instance registers its own components and removes them when destroyed.
TEST_F(ObjectCacheTest, ATemplatedCacheObjectListRegistersTheCopysComponents) {
  Open();
  // A ref may name a component's id, as labelCall does, or an object's id together with a type, as
  // icon does. The third item carries an unknown field on purpose: the error is logged with its
  // exact place, and the template is still usable.
  auto t = engine::Template::Parse(R"({"name": "Panel", "id": "panel",
    "components": [{"type": "CacheObject", "fields": {
      "_cacheObject": {"_cacheId": 500},
      "_cacheItems": [{"_component": {"ref": "labelCall"}, "_cacheId": 41},
                      {"_component": {"ref": "icon", "type": "LuaDeferredCall"}, "_cacheId": 42, "_forceRegist": true},
                      {"_component": {"ref": "icon"}, "_cacheIdx": 43}]}}],
    "children": [{"name": "Label", "components": [{"type": "LuaDeferredCall", "id": "labelCall"}]},
                 {"name": "Icon", "id": "icon", "components": [{"type": "LuaDeferredCall"}]}]})",
                                   "panel");
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(
      log.Contains(engine::LogType::Error,
                   "Template 'panel': object 'Panel', CacheObject._cacheItems[2]: no field '_cacheIdx' in a "
                   "CacheObjectItem record"));
  EXPECT_TRUE(ObjectCache::AllCachedObjects.empty());  // the prototype is dormant

  engine::SceneObject* copy = engine::Instantiate(*t);
  ASSERT_NE(copy, nullptr);
  // Both are looked up inside the copy, so the comparisons below also prove that the references
  // were redirected from the prototype to the copy.
  auto* label = copy->transform()->Find("Label")->sceneObject()->GetComponent<LuaDeferredCall>();
  auto* icon = copy->transform()->Find("Icon")->sceneObject()->GetComponent<LuaDeferredCall>();
  EXPECT_EQ(ObjectCache::GetComponent(41, false), label);
  EXPECT_EQ(ObjectCache::GetComponent(42, false), icon);
  EXPECT_EQ(ObjectCache::GetComponent(500, false), copy->GetComponent<CacheObject>());
  lua.SetGlobal("label", static_cast<engine::Component*>(label));
  ASSERT_TRUE(RunText("cached", R"lua(
    assert(ObjectCache.GetComponent(ObjectCache.EncodeCacheId(500, 1), true) == label)
    assert(ObjectCache.GetComponent(500, 2).sceneObject.name == "Icon")
    assert(ObjectCache.GetSceneObject(41, false).transform.parent.sceneObject.name == "Panel(Clone)")
  )lua"))
      << AllErrors();

  engine::Destroy(copy);
  // Destroy leaves the removal to the frame that follows, so the cache is checked after a step.
  Step();
  EXPECT_TRUE(ObjectCache::AllCachedObjects.empty());
}

// ---- bound class list ----

class BoundClassListTest : public LuaTest {};

// Compares the class lists with what is really registered, in both directions. A pending name must
// not be bound, a converted one may be either, and all other listed names must be bound. In
// return, each registered class must be listed or be among the others.
TEST_F(BoundClassListTest, RegisteredMatchesTheBookkeeping) {
  Open();
  const auto registered = BoundClassList::Registered(lua.L());
  const std::set<std::string> bound(registered.begin(), registered.end());
  const auto& names = BoundClassList::Names();
  // The size is fixed here, so adding or removing a name means changing this number too.
  EXPECT_EQ(names.size(), 171u);
  const std::set<std::string_view> listed(names.begin(), names.end());
  EXPECT_EQ(listed.size(), names.size()) << "a name is listed twice";
  // Begin and end come from separate calls, which requires Pending() to return the same container
  // each time. The same goes for the two sets below.
  const std::set<std::string_view> pending(BoundClassList::Pending().begin(),
                                           BoundClassList::Pending().end());
  const std::set<std::string_view> converted(BoundClassList::Converted().begin(),
                                             BoundClassList::Converted().end());
  const std::set<std::string_view> others(BoundClassList::Others().begin(), BoundClassList::Others().end());
  for (std::string_view n : pending) EXPECT_TRUE(listed.count(n)) << n << " is pending but not listed";
  for (std::string_view n : converted) EXPECT_TRUE(listed.count(n)) << n << " is converted but not listed";
  for (std::string_view n : names) {
    const bool isBound = bound.count(std::string(n)) > 0;
    if (pending.count(n)) {
      EXPECT_FALSE(isBound) << n << " is bound now: take it off the pending list";
    } else if (!converted.count(n)) {
      EXPECT_TRUE(isBound) << n << " is listed as bound but is not registered";
    }
  }
  for (const std::string& n : bound)
    EXPECT_TRUE(listed.count(n) || others.count(n))
        << n << " is registered but neither listed nor among the others";
  for (std::string_view n : others) EXPECT_TRUE(bound.count(std::string(n))) << n << " is not registered";
  // Prints the remaining names even when the test passes, so the log shows what is still to be
  // bound.
  std::cout << "pending bound classes (" << pending.size() << "):";
  for (std::string_view n : BoundClassList::Pending()) std::cout << ' ' << n;
  std::cout << '\n';
}

// Every class a bound member returns (or hands back as an out-parameter) is bound too, so no call
// does its work and then fails on its result.
TEST_F(BoundClassListTest, EveryBoundResultTypeIsReachable) {
  Open();
  std::string unbound;
  // Collects all the offending lines first, so one failure message names every one of them.
  for (const std::string& line : luabind::UnboundResults(lua.L())) unbound += line + "\n";
  EXPECT_EQ(unbound, "");
}

}  // namespace
