/*
 * Checks how a VQPool creates, hands out, takes back and destroys its items. The fixture gives the
 * pool four listeners that write each call into a trace, and the tests compare that trace with the
 * expected order of calls. Items move between a busy set, keyed by poolItemId, and a free list
 * that is used from its end. Several tests destroy an item's scene object behind the pool's back,
 * to pin down what the pool does with entries whose item is gone.
 */
#include "core/vq_pool.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/scene_object.h"
#include "support/engine_fixture.h"

using engine::SceneObject;

namespace {

class Tile : public VQPoolItem {};

using Trace = std::vector<std::string>;

class PoolTest : public velqo::test::EngineTest {
 protected:
  VQPool<Tile> pool;
  Trace trace;
  // Copied into each item by the factory at the moment of creation.
  bool nextAutoClean = false;
  // Numbers the tile names and counts the factory calls, so a test can tell a new item from a
  // reused one.
  int made = 0;

  PoolTest() {
    pool.SetNewItemListener([this] {
          Tile* t = SceneObject::Create("tile" + std::to_string(made++))->AddComponent<Tile>();
          t->autoClean = nextAutoClean;
          trace.push_back("new " + t->sceneObject()->name());
          return t;
        })
        .SetFreeItemListener([this](Tile* t) { trace.push_back("free " + Name(t)); })
        .SetBusyItemListener([this](Tile* t, engine::Transform* parent) {
          // The parent is null when Request is called without one.
          trace.push_back("busy " + Name(t) + (parent ? " under " + parent->sceneObject()->name() : ""));
        })
        .SetDestroyItemListener([this](Tile* t) {
          // The name has to be read before the next line, which destroys the object it comes from.
          trace.push_back("destroy " + Name(t));
          engine::DestroyImmediate(t->sceneObject());
        });
  }
  static std::string Name(Tile* t) { return t->sceneObject()->name(); }
  // Returns the trace and leaves it empty, so each check sees only the calls since the last one.
  Trace Take() { return std::exchange(trace, {}); }
};

TEST_F(PoolTest, TheLastFreedItemIsReusedFirst) {
  Tile* a = pool.Request();
  Tile* b = pool.Request();
  EXPECT_EQ(a->poolItemId, 0);
  EXPECT_EQ(b->poolItemId, 1);
  pool.Release(a);
  pool.Release(b);
  EXPECT_EQ(pool.Request(), b);
  EXPECT_EQ(pool.Request(), a);
  Tile* c = pool.Request();
  EXPECT_EQ(c->poolItemId, 2);
  // A new item goes straight to the busy listener; the free listener runs only on release.
  EXPECT_EQ(Take(), (Trace{"new tile0", "busy tile0", "new tile1", "busy tile1", "free tile0", "free tile1",
                           "busy tile1", "busy tile0", "new tile2", "busy tile2"}));
  EXPECT_EQ(pool.busyCount(), 3);
}

TEST_F(PoolTest, TheBusyListenerGetsTheParent) {
  SceneObject* parent = SceneObject::Create("panel");
  pool.Request(parent->transform());
  EXPECT_EQ(Take(), (Trace{"new tile0", "busy tile0 under panel"}));
}

TEST_F(PoolTest, OnlyBusyItemsOfThisPoolAreFreed) {
  VQPool<Tile> other;
  other.SetNewItemListener([] { return SceneObject::Create("stranger")->AddComponent<Tile>(); });
  Tile* mine = pool.Request();
  Tile* stranger = other.Request();  // id 0, the id of a busy item here
  Take();
  // The ids match, so the pool must compare the item itself, or it would free its own tile0 here.
  // Releasing null, or the same item twice, does nothing.
  pool.Release(stranger);
  pool.Release(nullptr);
  EXPECT_EQ(pool.busyCount(), 1);
  pool.Release(mine);
  pool.Release(mine);
  EXPECT_EQ(Take(), (Trace{"free tile0"}));
  EXPECT_EQ(pool.busyCount(), 0);
  EXPECT_EQ(pool.freeCount(), 1u);
}

TEST_F(PoolTest, ReleaseAllFreesFromTheLastBusyEntryAndSkipsDestroyedOnes) {
  Tile* a = pool.Request();
  Tile* b = pool.Request();
  Tile* c = pool.Request();
  Tile* d = pool.Request();
  engine::DestroyImmediate(b->sceneObject());
  Take();
  pool.ReleaseAll();
  // Freeing runs from tile3 down to tile0, so tile0 is freed last and the requests below hand it
  // out first.
  EXPECT_EQ(Take(), (Trace{"free tile3", "free tile2", "free tile0"}));
  EXPECT_EQ(pool.busyCount(), 1);  // the destroyed one stays busy
  EXPECT_EQ(pool.Request(), a);
  EXPECT_EQ(pool.Request(), c);
  EXPECT_EQ(pool.Request(), d);
}

TEST_F(PoolTest, AFreeItemDestroyedFromOutsideMakesOneRequestReturnNone) {
  Tile* a = pool.Request();
  Tile* b = pool.Request();
  pool.Release(a);
  pool.Release(b);
  engine::DestroyImmediate(b->sceneObject());
  // The dead entry is on top of the free list. This request uses it up and returns null without
  // calling the factory, and the next one reaches tile0.
  EXPECT_EQ(pool.Request(), nullptr);
  EXPECT_EQ(pool.Request(), a);
  EXPECT_NE(pool.Request(), nullptr);  // a new one
  EXPECT_EQ(made, 3);
}

TEST_F(PoolTest, AFactoryThatMakesNothingGivesNoneAndNoFactoryIsAnError) {
  pool.SetNewItemListener([] { return nullptr; });
  // A null from the factory is passed on and takes no busy entry, whereas a missing factory
  // throws.
  EXPECT_EQ(pool.Request(), nullptr);
  EXPECT_EQ(pool.busyCount(), 0);
  pool.SetNewItemListener(nullptr);
  EXPECT_THROW(pool.Request(), std::logic_error);
}

TEST_F(PoolTest, HandingOutAnIdThatIsAlreadyBusyIsAnError) {
  Tile* a = pool.Request();
  Tile* b = pool.Request();
  pool.Release(b);
  // The released tile now claims id 0, which is still held by a. The request takes it from the
  // free list, finds the id in use and throws, leaving a as the one busy item.
  b->poolItemId = a->poolItemId;  // scripts can write the id
  EXPECT_THROW(pool.Request(), std::logic_error);
  EXPECT_EQ(pool.busyCount(), 1);
}

// The autoClean flag of the last created item decides for the whole pool: in the first case A1 and
// A2 allow cleaning, but B forbids it, even when forced. Otherwise a live busy item blocks
// cleaning unless it is forced.
TEST_F(PoolTest, AutoCleanDestroysTheFreeItemsOnlyWhenAllowedAndNothingIsBusy) {
  struct Case {
    const char* name;
    bool firstAllow, lastAllow;  // autoClean of the items at creation: A1 and A2, then B
    bool force;
    bool destroyBusy;  // B, still busy, destroyed from outside
    Trace expected;
  };
  const Case cases[] = {
      {"the last created item forbids it", true, false, true, false, {}},
      {"one item busy", false, true, false, false, {}},
      {"forced: the busy one is freed first",
       false,
       true,
       true,
       false,
       {"free B", "destroy B", "destroy A2", "destroy A1"}},
      {"a destroyed busy item does not block it", false, true, false, true, {"destroy A2", "destroy A1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VQPool<Tile> p;
    Trace t;
    const char* names[] = {"A1", "A2", "B"};
    int k = 0;
    p.SetNewItemListener([&] {
       Tile* x = SceneObject::Create(names[k])->AddComponent<Tile>();
       x->autoClean = k++ < 2 ? c.firstAllow : c.lastAllow;
       return x;
     })
        .SetFreeItemListener([&](Tile* x) { t.push_back("free " + Name(x)); })
        .SetDestroyItemListener([&](Tile* x) {
          t.push_back("destroy " + Name(x));
          engine::DestroyImmediate(x->sceneObject());
        });
    Tile* a1 = p.Request();
    Tile* a2 = p.Request();
    Tile* b = p.Request();
    p.Release(a1);
    p.Release(a2);
    if (c.destroyBusy) engine::DestroyImmediate(b->sceneObject());
    // Drops the two "free" entries from the releases above, so only the calls made by AutoClean
    // remain.
    t.clear();
    p.AutoClean(c.force);
    EXPECT_EQ(t, c.expected);
    // An empty expected trace means that nothing was cleaned, so A1 and A2 must still be free.
    EXPECT_EQ(p.freeCount(), c.expected.empty() ? 2u : 0u);
    if (!c.expected.empty()) {
      EXPECT_EQ(p.busyCount(), 0);
    }
  }
}

TEST_F(PoolTest, DestroyDestroysEveryItemAndDropsTheListeners) {
  Tile* a = pool.Request();
  pool.Request();
  pool.Request();
  pool.Release(a);
  Take();
  pool.Destroy();
  // The free item goes first, then the busy ones, which are destroyed without passing through the
  // free listener.
  EXPECT_EQ(Take(), (Trace{"destroy tile0", "destroy tile1", "destroy tile2"}));
  EXPECT_EQ(pool.busyCount(), 0);
  EXPECT_EQ(pool.freeCount(), 0u);
  EXPECT_THROW(pool.Request(), std::logic_error);
  pool.SetNewItemListener([] { return SceneObject::Create("late")->AddComponent<Tile>(); });
  EXPECT_EQ(pool.Request()->poolItemId, 3);  // the ids go on
}

}  // namespace
