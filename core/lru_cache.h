#pragma once
// A least-recently-used map with a capacity. Set evicts at most one entry per call and tells the
// removal listeners how often the removal has been retried; a listener keeps an entry by putting
// it back with Set(key, value, tries + 1), which then evicts the next least recently used one,
// until the count reaches the capacity.
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/game_time.h"

template <class TKey, class TValue>
class LRUCache {
 public:
  using RemoveListener = std::function<void(const TValue& value, int32_t tries)>;

  // The removal event; listeners are added and removed, and a raise runs the listeners present
  // when it began.
  class ElementRemoveEvent {
   public:
    int Add(RemoveListener listener);
    void Remove(int id);
    bool empty() const { return list_.empty(); }
    void Raise(const TValue& value, int32_t tries);

   private:
    struct Entry {
      int id;
      RemoveListener fn;
    };
    using List = std::vector<Entry>;
    // Copied on write while a raise walks it; the walked lists are kept until the raises end.
    void Replace(List next);

    List list_;
    std::vector<List> retired_;
    int raising_ = 0;
    int nextId_ = 1;
  };

  explicit LRUCache(int32_t capacity) : _capacity(capacity) { _linkHead.Prev = _linkHead.Next = &_linkHead; }
  ~LRUCache() { FreeNodes(); }
  LRUCache(const LRUCache&) = delete;
  LRUCache& operator=(const LRUCache&) = delete;

  ElementRemoveEvent onElementRemove;

  int32_t capacity() const { return _capacity; }
  void set_capacity(int32_t capacity) { _capacity = capacity; }  // evicts nothing
  int32_t size() const { return _size; }
  // Most recently used first.
  std::vector<TKey> KeySet() const;
  bool ContainsKey(const TKey& key) const {
    auto it = _dictCache.find(key);
    return it != _dictCache.end() && it->second->parkedAt == 0;
  }
  // The value (moving the entry to the front), or a default value when absent.
  TValue Get(const TKey& key);
  // Inserts or replaces at the front, then evicts the least recently used entry when over
  // capacity and tryRemoveTimes is below the capacity.
  void Set(const TKey& key, const TValue& value, int32_t tryRemoveTimes = 0);
  // Removes and notifies with tries 0; false when absent.
  bool Remove(const TKey& key);
  bool RemoveWithoutNotify(const TKey& key);
  // Removes the entries present at the call, least recent first, notifying each with tries 0. An
  // entry that a listener puts back stays.
  void Clear();
  // Removes, least recent first, the entries unused for more than overTime seconds.
  void Clean(int32_t overTime);

 private:
  struct Node {
    Node* Prev = nullptr;
    Node* Next = nullptr;
    TKey Key{};
    TValue Value{};
    int64_t lastTime = 0;  // UTC seconds since 1970 at the last move to the front (of its frame)
    // While an eviction notifies, the node stays in the map, out of the list, marked with the
    // eviction's nesting depth: a Set of its key puts it back in place. Absent to every other
    // operation meanwhile.
    uint32_t parkedAt = 0;
    uint32_t raising : 31 = 0;  // notifications under way with this node's value
    uint32_t released : 1 = 0;  // gone from the cache; freed when the last notification ends
  };
  // Ends a notification of node: a node still parked by it leaves the map, a released one is
  // freed.
  struct Notice {
    LRUCache* cache;
    Node* node;
    uint32_t depth;  // 0 for a removal by key
    ~Notice();
  };

  static int64_t Now() { return DateTimeExtensions::UtcSecondsOfFrame(); }
  void RemoveLast(int32_t tries);
  void AttachToHead(Node* node);
  void MoveToHead(Node* node);
  static void RemoveFromList(Node* node);
  // Takes the entry of key out of the map and the list; none when absent.
  Node* Detach(const TKey& key);
  // Frees node, or leaves that to the notification under way with its value.
  static void Release(Node* node);
  void FreeNodes();

  int32_t _size = 0;
  uint32_t _evictDepth = 0;
  int32_t _capacity;
  std::unordered_map<TKey, Node*> _dictCache;
  Node _linkHead;
};

template <class TKey, class TValue>
void LRUCache<TKey, TValue>::ElementRemoveEvent::Replace(List next) {
  if (raising_ > 0) retired_.push_back(std::move(list_));
  list_ = std::move(next);
}

template <class TKey, class TValue>
int LRUCache<TKey, TValue>::ElementRemoveEvent::Add(RemoveListener listener) {
  List next = list_;
  const int id = nextId_++;
  next.push_back({id, std::move(listener)});
  Replace(std::move(next));
  return id;
}

template <class TKey, class TValue>
void LRUCache<TKey, TValue>::ElementRemoveEvent::Remove(int id) {
  List next;
  for (const Entry& e : list_)
    if (e.id != id) next.push_back(e);
  Replace(std::move(next));
}

template <class TKey, class TValue>
void LRUCache<TKey, TValue>::ElementRemoveEvent::Raise(const TValue& value, int32_t tries) {
  if (list_.empty()) return;
  // The vector's buffer stays put: a replaced list moves, whole, into retired_.
  const Entry* it = list_.data();
  const Entry* end = it + list_.size();
  ++raising_;
  struct Done {
    ElementRemoveEvent* e;
    ~Done() {
      if (--e->raising_ == 0) e->retired_.clear();
    }
  } done{this};
  for (; it != end; ++it)
    if (it->fn) it->fn(value, tries);
}

template <class TKey, class TValue>
std::vector<TKey> LRUCache<TKey, TValue>::KeySet() const {
  std::vector<TKey> keys;
  keys.reserve(static_cast<size_t>(_size));
  for (const Node* n = _linkHead.Next; n != &_linkHead; n = n->Next) keys.push_back(n->Key);
  return keys;
}

template <class TKey, class TValue>
TValue LRUCache<TKey, TValue>::Get(const TKey& key) {
  auto it = _dictCache.find(key);
  if (it == _dictCache.end() || it->second->parkedAt != 0) return TValue{};
  MoveToHead(it->second);
  return it->second->Value;
}

template <class TKey, class TValue>
void LRUCache<TKey, TValue>::Set(const TKey& key, const TValue& value, int32_t tryRemoveTimes) {
  auto [it, added] = _dictCache.try_emplace(key, nullptr);
  if (!added) {
    Node* node = it->second;
    if (&node->Value != &value) node->Value = value;  // a listener puts back the value it was given
    if (node->parkedAt != 0) {
      node->parkedAt = 0;
      AttachToHead(node);
      ++_size;
    } else {
      MoveToHead(node);
    }
  } else {
    auto node = std::make_unique<Node>();
    node->Key = key;
    node->Value = value;
    it->second = node.get();
    AttachToHead(node.release());
    ++_size;
  }
  if (_capacity > 0 && _size > _capacity && tryRemoveTimes < _capacity) RemoveLast(tryRemoveTimes);
}

template <class TKey, class TValue>
auto LRUCache<TKey, TValue>::Detach(const TKey& key) -> Node* {
  auto it = _dictCache.find(key);
  if (it == _dictCache.end() || it->second->parkedAt != 0) return nullptr;
  Node* node = it->second;
  _dictCache.erase(it);
  RemoveFromList(node);
  --_size;
  return node;
}

template <class TKey, class TValue>
void LRUCache<TKey, TValue>::Release(Node* node) {
  if (node->raising > 0)
    node->released = true;
  else
    delete node;
}

template <class TKey, class TValue>
LRUCache<TKey, TValue>::Notice::~Notice() {
  --node->raising;
  if (depth != 0) {
    --cache->_evictDepth;
    if (node->parkedAt == depth) {
      node->parkedAt = 0;
      cache->_dictCache.erase(node->Key);
      node->released = true;
    }
  }
  if (node->released && node->raising == 0) delete node;
}

template <class TKey, class TValue>
bool LRUCache<TKey, TValue>::Remove(const TKey& key) {
  Node* node = Detach(key);
  if (!node) return false;
  node->released = true;
  ++node->raising;
  Notice notice{this, node, 0};
  onElementRemove.Raise(node->Value, 0);
  return true;
}

template <class TKey, class TValue>
bool LRUCache<TKey, TValue>::RemoveWithoutNotify(const TKey& key) {
  Node* node = Detach(key);
  if (!node) return false;
  Release(node);
  return true;
}

template <class TKey, class TValue>
void LRUCache<TKey, TValue>::Clear() {
  // Bounded by the entries present now: a listener that puts every entry back would otherwise
  // keep the loop going for ever.
  for (int32_t n = _size; n > 0 && _linkHead.Prev != &_linkHead; --n) RemoveLast(0);
}

template <class TKey, class TValue>
void LRUCache<TKey, TValue>::Clean(int32_t overTime) {
  const int64_t now = Now();
  // An entry put back by a listener is at the front with a fresh time, so the walk ends.
  while (_linkHead.Prev != &_linkHead && now - _linkHead.Prev->lastTime > overTime) RemoveLast(0);
}

template <class TKey, class TValue>
void LRUCache<TKey, TValue>::RemoveLast(int32_t tries) {
  Node* node = _linkHead.Prev;
  RemoveFromList(node);
  --_size;
  ++node->raising;
  Notice notice{this, node, ++_evictDepth};
  node->parkedAt = notice.depth;
  onElementRemove.Raise(node->Value, tries);
}

template <class TKey, class TValue>
void LRUCache<TKey, TValue>::AttachToHead(Node* node) {
  node->lastTime = Now();
  node->Prev = &_linkHead;
  node->Next = _linkHead.Next;
  _linkHead.Next->Prev = node;
  _linkHead.Next = node;
}

template <class TKey, class TValue>
void LRUCache<TKey, TValue>::MoveToHead(Node* node) {
  RemoveFromList(node);
  AttachToHead(node);
}

template <class TKey, class TValue>
void LRUCache<TKey, TValue>::RemoveFromList(Node* node) {
  node->Prev->Next = node->Next;
  node->Next->Prev = node->Prev;
  node->Prev = node->Next = nullptr;
}

template <class TKey, class TValue>
void LRUCache<TKey, TValue>::FreeNodes() {
  for (Node* n = _linkHead.Next; n != &_linkHead;) {
    Node* next = n->Next;
    delete n;
    n = next;
  }
  _linkHead.Prev = _linkHead.Next = &_linkHead;
  _dictCache.clear();
  _size = 0;
}
