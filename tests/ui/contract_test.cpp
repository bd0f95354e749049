// What the UI framework relies on of the core services, where the core tests do not pin it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/lru_cache.h"
#include "core/vq_pool.h"
#include "engine/base/scene_object.h"
#include "support/engine_fixture.h"

namespace {

class ContractTest : public velqo::test::EngineTest {};

// The page cache keeps a shown page by putting it back with the raised count, and drops pages
// without telling itself.
TEST_F(ContractTest, PageCacheUsesOfTheLRUCache) {
  LRUCache<std::string, int> cache(2);
  std::vector<std::pair<int, int>> removed;
  cache.onElementRemove.Add([&](const int& v, int tries) { removed.emplace_back(v, tries); });
  cache.Set("a", 1);
  cache.Set("b", 2);
  cache.Set("c", 3, 2);  // tries at the capacity: nothing is evicted, the cache stays over
  EXPECT_EQ(cache.size(), 3);
  EXPECT_TRUE(removed.empty());
  cache.Set("d", 4, 1);  // below the capacity: one eviction, reported with the count given
  EXPECT_EQ(removed, (std::vector<std::pair<int, int>>{{1, 1}}));
  EXPECT_TRUE(cache.RemoveWithoutNotify("b"));
  EXPECT_FALSE(cache.RemoveWithoutNotify("b"));
  EXPECT_EQ(removed.size(), 1u);
  EXPECT_TRUE(cache.Remove("c"));
  EXPECT_EQ(removed.back(), (std::pair<int, int>{3, 0}));
  EXPECT_EQ(cache.KeySet(), std::vector<std::string>{"d"});
}

class Item : public VQPoolItem {};

// The item pools of the lists: chained set-up, last freed first, free all.
TEST_F(ContractTest, ItemPoolsOfTheLists) {
  VQPool<Item> pool;
  int freed = 0;
  std::vector<engine::Transform*> parents;
  engine::SceneObject* parent = engine::SceneObject::Create("parent");
  pool.SetNewItemListener([] { return engine::SceneObject::Create("i")->AddComponent<Item>(); })
      .SetFreeItemListener([&](Item*) { ++freed; })
      .SetBusyItemListener([&](Item*, engine::Transform* p) { parents.push_back(p); })
      .SetDestroyItemListener([](Item* i) { engine::Destroy(i->sceneObject()); });
  Item* a = pool.Request(parent->transform());
  Item* b = pool.Request();
  pool.Release(a);
  pool.Release(b);
  EXPECT_EQ(pool.Request(), b);
  EXPECT_EQ(pool.Request(), a);
  pool.ReleaseAll();
  EXPECT_EQ(freed, 4);
  EXPECT_EQ(pool.busyCount(), 0);
  EXPECT_EQ(parents.front(), parent->transform());
}

}  // namespace
