// Plain objects shared between C++ and scripts, and script functions let go of on other threads.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "engine/base/console.h"
#include "luabind/class_binding.h"
#include "luabind/registry.h"
#include "support/lua_fixture.h"

namespace {

struct SharedThing {
  int value = 0;
};

// These stand for the C++ side's ownership. Being globals, they outlive the fixture and have to be
// cleared after each test.
std::shared_ptr<SharedThing> g_thing;
std::function<void(int)> g_kept;

luabind::Registrar reg([](luabind::Binder& b) {
  b.Class<SharedThing>("Sample.SharedThing")
      .Property("value", [](SharedThing& t) { return t.value; })
      .StaticMethod("Get", [] { return g_thing; })
      .StaticMethod("Keep", [](std::function<void(int)> fn) { g_kept = std::move(fn); });
});

class SharedObjectTest : public velqo::test::LuaTest {
 protected:
  void SetUp() override { Open(); }
  // The kept script function is dropped before the base teardown, while the runtime member still
  // exists.
  void TearDown() override {
    g_thing.reset();
    g_kept = nullptr;
    LuaTest::TearDown();
  }
};

TEST_F(SharedObjectTest, OneObjectIsOneLuaValueAndCollectionReleasesIt) {
  g_thing = std::make_shared<SharedThing>();
  g_thing->value = 7;
  std::weak_ptr<SharedThing> watch = g_thing;
  ASSERT_TRUE(RunText("shared.lua", R"(
    local a, b = Sample.SharedThing.Get(), Sample.SharedThing.Get()
    assert(rawequal(a, b), "two reads are one value")
    assert(a == b)
    keyed = {}
    keyed[a] = "found"
    assert(keyed[Sample.SharedThing.Get()] == "found", "usable as a table key")
    assert(a.value == 7)
    held = a
  )")) << AllErrors();
  // From here only the script's `held` and `keyed` keep the object alive; the locals went with
  // their chunk.
  g_thing.reset();
  EXPECT_FALSE(watch.expired()) << "the script's handle keeps the object alive";
  // Both references have to go, as the table key holds the object just as the global does.
  ASSERT_TRUE(RunText("drop.lua", "held = nil keyed = nil collectgarbage() collectgarbage()")) << AllErrors();
  EXPECT_TRUE(watch.expired());
}

TEST_F(SharedObjectTest, CallbackReleasedOnAWorkerThread) {
  // `watch` has weak values, so it shows whether the function was collected without keeping it
  // alive itself.
  ASSERT_TRUE(RunText("keep.lua", R"(
    calls = 0
    watch = setmetatable({}, {__mode = "v"})
    local f = function(n) calls = calls + n end
    watch[1] = f
    Sample.SharedThing.Keep(f)
  )")) << AllErrors();
  std::function<void(int)> moved = std::move(g_kept);
  // A moved-from std::function has an unspecified value; clearing it makes the thread's copy the
  // last one.
  g_kept = nullptr;
  engine::LogCapture offThread;
  std::thread([fn = std::move(moved)]() mutable {
    fn(5);         // a script function cannot run here: logged and skipped
    fn = nullptr;  // the last copy dies on this thread
  }).join();
  EXPECT_TRUE(offThread.Contains(engine::LogType::Error, "called off the main thread"));
  // Dropping the last copy on the worker does not touch the Lua state there, so the function
  // becomes collectable only after this step.
  Step();  // the owner thread releases the reference
  ASSERT_TRUE(RunText("check.lua", R"(
    collectgarbage() collectgarbage()
    assert(calls == 0, "not called off the main thread")
    assert(watch[1] == nil, "the registry let go of the function")
  )")) << AllErrors();
}

}  // namespace
