/*
 * Checks LRUCache with string keys and values through what its removal listeners are told and what
 * KeySet holds afterwards. A listener gets the removed value and a count, which is 0 for an
 * ordinary removal. A listener that calls Set again hands on a raised count, and that count bounds
 * the chain of evictions. Record must be called on a cache before the operations whose notices a
 * test wants to see.
 */
#include "core/lru_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "engine/platform/wall_clock.h"
#include "support/engine_fixture.h"

namespace {

using Cache = LRUCache<std::string, std::string>;
using Removals = std::vector<std::pair<std::string, int>>;
using Keys = std::vector<std::string>;

class LruTest : public velqo::test::EngineTest {
 protected:
  Removals removed;
  void Record(Cache& c) {
    c.onElementRemove.Add([this](const std::string& v, int tries) { removed.emplace_back(v, tries); });
  }
};

// One operation: "+k" sets k (value "vk"), "?k" gets k, "#k" tests for k, "-k" removes k.
struct EvictionCase {
  const char* name;
  int capacity;
  std::vector<const char*> ops;
  Removals removed;
  Keys keys;  // most recent first
};

TEST_F(LruTest, TheLeastRecentlyUsedEntryIsEvicted) {
  // Traced for "get refreshes": +A and +B leave B, A; ?A moves A to the front; +C makes three
  // entries for a capacity of 2, so B at the back goes and C, A stay.
  const EvictionCase cases[] = {
      {"get refreshes", 2, {"+A", "+B", "?A", "+C"}, {{"vB", 0}}, {"C", "A"}},
      {"replacing refreshes",
       3,
       {"+a", "+b", "+c", "+a", "+d", "+e"},
       {{"vb", 0}, {"vc", 0}},
       {"e", "d", "a"}},
      {"ContainsKey does not refresh", 2, {"+a", "+b", "#a", "+c"}, {{"va", 0}}, {"c", "b"}},
      {"a missing get changes nothing", 2, {"+a", "+b", "?z", "+c"}, {{"va", 0}}, {"c", "b"}},
      {"at most one eviction per set", 3, {"+a", "+b", "+c", "+d"}, {{"va", 0}}, {"d", "c", "b"}},
      {"remove notifies with 0", 3, {"+a", "+b", "-a", "-z"}, {{"va", 0}}, {"b"}},
      {"capacity 0 evicts nothing", 0, {"+a", "+b", "+c"}, {}, {"c", "b", "a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Cache cache(c.capacity);
    Record(cache);
    for (const char* op : c.ops) {
      const std::string k = op + 1;
      switch (op[0]) {
        case '+':
          cache.Set(k, "v" + k);
          break;
        case '?':
          EXPECT_EQ(cache.Get(k), k == "z" ? "" : "v" + k);
          break;
        case '#':
          EXPECT_TRUE(cache.ContainsKey(k));
          break;
        case '-':
          EXPECT_EQ(cache.Remove(k), k != "z");
          break;
      }
    }
    EXPECT_EQ(removed, c.removed);
    EXPECT_EQ(cache.KeySet(), c.keys);
    EXPECT_EQ(cache.size(), static_cast<int>(c.keys.size()));
    // The fixture's list is shared by every case in the loop, so without this the next case would
    // also see these notices.
    removed.clear();
  }
}

// Set("d") stores d first and then evicts a with 0. The listener sets a with 1, which evicts b
// with 1; b comes back with 2 and evicts c; c comes back with 3, which equals the capacity, so
// nothing more is evicted and four entries stay.
TEST_F(LruTest, AListenerThatPutsEveryEntryBackGivesUpAtTheCapacity) {
  Cache cache(3);
  Record(cache);
  cache.onElementRemove.Add([&](const std::string& v, int tries) { cache.Set(v.substr(1), v, tries + 1); });
  cache.Set("a", "va");
  cache.Set("b", "vb");
  cache.Set("c", "vc");
  cache.Set("d", "vd");
  EXPECT_EQ(removed, (Removals{{"va", 0}, {"vb", 1}, {"vc", 2}}));
  EXPECT_EQ(cache.size(), 4);  // over capacity until a later Set
  EXPECT_EQ(cache.KeySet(), (Keys{"c", "b", "a", "d"}));
}

// shown comes back with count 1 and pushes out old, whose notice carries that 1. The listener
// leaves old alone, so the chain ends with two entries.
TEST_F(LruTest, AListenerCanKeepOneEntryAndLetTheNextGo) {
  Cache cache(2);
  Record(cache);
  cache.onElementRemove.Add([&](const std::string& v, int tries) {
    if (v == "vshown") cache.Set("shown", v, tries + 1);
  });
  cache.Set("shown", "vshown");
  cache.Set("old", "vold");
  cache.Set("new", "vnew");
  EXPECT_EQ(removed, (Removals{{"vshown", 0}, {"vold", 1}}));
  EXPECT_EQ(cache.KeySet(), (Keys{"shown", "new"}));
}

// During its notice an evicted entry is absent; put back and then removed by key inside the notice,
// its value still reaches the later listeners intact.
TEST_F(LruTest, AnEntryPutBackAndRemovedDuringItsNotice) {
  Cache cache(1);
  std::vector<std::string> seen;
  bool done = false;
  cache.onElementRemove.Add([&](const std::string& v, int tries) {
    seen.push_back(v + (cache.ContainsKey(v.substr(1)) ? " present" : " absent"));
    // done limits the put-back to the first notice: the Remove below calls this same listener
    // again, nested, before the second listener has heard of the eviction.
    if (v == "va" && !done) {
      done = true;
      EXPECT_EQ(cache.Get("a"), "");
      EXPECT_FALSE(cache.RemoveWithoutNotify("a"));
      // Count 1 already equals the capacity of 1, so this Set evicts nothing and b stays.
      cache.Set("a", v, tries + 1);
      EXPECT_TRUE(cache.Remove("a"));
    }
  });
  cache.onElementRemove.Add(
      [&](const std::string& v, int tries) { seen.push_back(v + std::to_string(tries)); });
  cache.Set("a", "va");
  cache.Set("b", "vb");
  // The nested removal finishes first, with both listeners; then the outer notice goes on to the
  // second listener. So the first "va0" comes from the removal and the second from the eviction.
  EXPECT_EQ(seen, (Keys{"va absent", "va absent", "va0", "va0"}));
  EXPECT_EQ(cache.KeySet(), (Keys{"b"}));
  cache.Set("a", "va2");
  EXPECT_EQ(seen.back(), "vb0");
  EXPECT_EQ(cache.KeySet(), (Keys{"a"}));
}

TEST_F(LruTest, ClearNotifiesEachEntryLeastRecentFirst) {
  Cache cache(5);
  Record(cache);
  cache.Clear();
  EXPECT_TRUE(removed.empty());
  cache.Set("a", "va");
  cache.Set("b", "vb");
  cache.Set("c", "vc");
  cache.Get("a");
  cache.Clear();
  EXPECT_EQ(removed, (Removals{{"vb", 0}, {"vc", 0}, {"va", 0}}));
  EXPECT_EQ(cache.size(), 0);
  EXPECT_TRUE(cache.KeySet().empty());
}

TEST_F(LruTest, ClearEndsWhenTheListenerPutsEveryEntryBack) {
  Cache cache(5);
  Record(cache);
  cache.onElementRemove.Add([&](const std::string& v, int tries) { cache.Set(v.substr(1), v, tries + 1); });
  cache.Set("a", "va");
  cache.Set("b", "vb");
  cache.Clear();
  EXPECT_EQ(removed, (Removals{{"va", 0}, {"vb", 0}}));  // each entry present at the call, once
  EXPECT_EQ(cache.KeySet(), (Keys{"b", "a"}));
}

TEST_F(LruTest, RemoveWithoutNotifyAndRemovedListeners) {
  Cache cache(3);
  int other = 0;
  const int id = cache.onElementRemove.Add([&](const std::string&, int) { ++other; });
  Record(cache);
  cache.Set("a", "va");
  cache.Set("b", "vb");
  EXPECT_TRUE(cache.RemoveWithoutNotify("a"));
  EXPECT_FALSE(cache.RemoveWithoutNotify("a"));
  cache.onElementRemove.Remove(id);
  EXPECT_TRUE(cache.Remove("b"));
  EXPECT_EQ(removed, (Removals{{"vb", 0}}));
  EXPECT_EQ(other, 0);
}

TEST_F(LruTest, ListenersChangedDuringARemovalTakeEffectFromTheNextOne) {
  Cache cache(3);
  std::vector<std::string> calls;
  int second = 0;
  int first = 0;
  first = cache.onElementRemove.Add([&](const std::string& v, int) {
    calls.push_back("first " + v);
    cache.onElementRemove.Remove(first);
    for (int i = 0; i < 8; ++i)  // enough to move the listener list
      cache.onElementRemove.Add(
          [&, i](const std::string& w, int) { calls.push_back(std::to_string(i) + " " + w); });
  });
  second = cache.onElementRemove.Add([&](const std::string& v, int) { calls.push_back("second " + v); });
  cache.Set("a", "va");
  EXPECT_TRUE(cache.Remove("a"));
  EXPECT_EQ(calls, (std::vector<std::string>{"first va", "second va"}));
  calls.clear();
  cache.onElementRemove.Remove(second);
  cache.Set("b", "vb");
  cache.Remove("b");
  // first and second are both gone, which leaves the eight listeners added during the earlier
  // notice, called in the order they were added.
  EXPECT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls.front(), "0 vb");
}

TEST_F(LruTest, ChangingTheCapacityEvictsOnlyAtTheNextSet) {
  Cache cache(3);
  Record(cache);
  cache.Set("a", "va");
  cache.Set("b", "vb");
  cache.Set("c", "vc");
  cache.set_capacity(1);
  EXPECT_EQ(cache.size(), 3);
  // Four entries against a capacity of 1, yet one Set evicts one entry: 4 - 1 = 3.
  cache.Set("d", "vd");
  EXPECT_EQ(removed, (Removals{{"va", 0}}));
  EXPECT_EQ(cache.size(), 3);
}

TEST_F(LruTest, CleanRemovesTheEntriesUnusedForLongerThanTheGivenSeconds) {
  // The clock starts at a set time, and the Steps below move it by 20 s and 15 s. At Clean, a was
  // last used 15 s ago through Get, although it was set 35 s ago.
  engine::WallClock::Get().Set(engine::WallClock::Utc{std::chrono::seconds(1700000000)});
  Cache cache(10);
  Record(cache);
  cache.Set("a", "va");
  cache.Set("b", "vb");
  Step(20000);
  cache.Set("c", "vc");
  cache.Get("a");
  Step(15000);
  cache.Clean(30);  // b is 35 s old; c, 15 s, stops the walk
  EXPECT_EQ(removed, (Removals{{"vb", 0}}));
  EXPECT_EQ(cache.KeySet(), (Keys{"a", "c"}));
}

}  // namespace
