#pragma once
// A generic pool of components: free items on a stack (last freed, first reused), busy items by
// their per-pool item id, and four listeners through which the owner creates, frees, hands out and
// destroys items. Items are held by weak handles, so an item destroyed from outside reads as none.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/base/component.h"

class VQPoolItem : public engine::Component {
 public:
  int32_t poolItemId = 0;  // given by the pool that made the item
  bool autoClean = false;  // whether that pool may destroy its free items
};

template <class T>
class VQPool {
  static_assert(std::is_base_of_v<VQPoolItem, T>, "pool items derive from VQPoolItem");

 public:
  using NewItemListener = std::function<T*()>;
  using ItemListener = std::function<void(T*)>;
  using BusyItemListener = std::function<void(T*, engine::Transform*)>;

  VQPool& SetNewItemListener(NewItemListener factory) {
    _onNewItemListener = std::move(factory);
    return *this;
  }
  VQPool& SetFreeItemListener(ItemListener listener) {
    _onFreeItemListener = std::move(listener);
    return *this;
  }
  VQPool& SetBusyItemListener(BusyItemListener listener) {
    _onBusyItemListener = std::move(listener);
    return *this;
  }
  VQPool& SetDestroyItemListener(ItemListener listener) {
    _onDestroyItemListener = std::move(listener);
    return *this;
  }

  // Hands out the last freed item, else a new one; none when that item was destroyed from outside
  // or the factory made none. Throws std::logic_error without a factory and a free item.
  T* Request(engine::Transform* parent = nullptr) { return GetFreeItem(parent); }
  // Frees a busy item of this pool; anything else is ignored.
  void Release(T* item) { FreeItem(item); }
  void ReleaseAll() { FreeAllItems(); }
  // Destroys the free items when the last created item allowed it and nothing is busy (force frees
  // the busy ones first). Busy items destroyed from outside no longer count as busy.
  void AutoClean(bool force);
  // Destroys every item and drops the listeners.
  void Destroy();

  int32_t busyCount() const { return _busyCount; }
  size_t freeCount() const { return _freeList.size(); }
  bool autoCleanEnabled() const { return _autoClean; }

 private:
  struct BusySlot {
    engine::Ref<T> item;
    int32_t id = 0;
    bool used = false;
  };

  T* CreateNewItem();
  T* GetFreeItem(engine::Transform* parent);
  void FreeItem(T* item);
  void FreeAllItems();
  void AddFreeItem(int32_t addCount);
  // The busy slot of an item id, or -1.
  int32_t SlotOf(int32_t id) const {
    return id >= 0 && static_cast<size_t>(id) < _busyList.size() ? _busyList[static_cast<size_t>(id)] : -1;
  }
  void RemoveBusy(int32_t id);

  std::vector<engine::Ref<T>> _freeList;
  // The busy map: slots in the order of a map that reuses the last vacated slot first, and the slot
  // of each item id (ids are dense from 0, so a vector serves; no allocation once it has grown).
  std::vector<BusySlot> _busySlots;
  std::vector<uint32_t> _vacantSlots;
  std::vector<int32_t> _busyList;
  int32_t _busyCount = 0;
  NewItemListener _onNewItemListener;
  ItemListener _onFreeItemListener;
  BusyItemListener _onBusyItemListener;
  ItemListener _onDestroyItemListener;
  int32_t _poolItemIdGenerator = 0;
  bool _autoClean = false;
};

template <class T>
T* VQPool<T>::CreateNewItem() {
  if (!_onNewItemListener) throw std::logic_error("VQPool: no free item and no new item listener");
  T* item = _onNewItemListener();
  if (!item) return nullptr;
  item->poolItemId = _poolItemIdGenerator++;
  _autoClean = item->autoClean;
  return item;
}

template <class T>
T* VQPool<T>::GetFreeItem(engine::Transform* parent) {
  T* item;
  if (!_freeList.empty()) {
    item = _freeList.back().get();
    _freeList.pop_back();
  } else {
    item = CreateNewItem();
  }
  if (!item) return nullptr;
  const bool reuse = !_vacantSlots.empty();
  const uint32_t slot = reuse ? _vacantSlots.back() : static_cast<uint32_t>(_busySlots.size());
  const int32_t id = item->poolItemId;
  // Only ids this pool gave are accepted (a script may rewrite poolItemId).
  if (id < 0 || id >= _poolItemIdGenerator)
    throw std::logic_error("VQPool: item id " + std::to_string(id) + " was not given by this pool");
  if (SlotOf(id) >= 0) throw std::logic_error("VQPool: item id " + std::to_string(id) + " is already busy");
  if (static_cast<size_t>(id) >= _busyList.size()) _busyList.resize(static_cast<size_t>(id) + 1, -1);
  _busyList[static_cast<size_t>(id)] = static_cast<int32_t>(slot);
  if (reuse) {
    _vacantSlots.pop_back();
    _busySlots[slot] = {item, item->poolItemId, true};
  } else {
    _busySlots.push_back({item, item->poolItemId, true});
  }
  ++_busyCount;
  if (_onBusyItemListener) _onBusyItemListener(item, parent);
  return item;
}

template <class T>
void VQPool<T>::RemoveBusy(int32_t id) {
  const auto slot = static_cast<uint32_t>(SlotOf(id));
  _busyList[static_cast<size_t>(id)] = -1;
  _busySlots[slot] = {};
  _vacantSlots.push_back(slot);
  --_busyCount;
}

template <class T>
void VQPool<T>::FreeItem(T* item) {
  if (!item) return;
  const int32_t slot = SlotOf(item->poolItemId);
  // The id must name this very item: another pool's item may carry a busy id of this one.
  if (slot < 0 || _busySlots[static_cast<size_t>(slot)].item.raw() != item) return;
  RemoveBusy(item->poolItemId);
  _freeList.emplace_back(item);
  if (_onFreeItemListener) _onFreeItemListener(item);
}

template <class T>
void VQPool<T>::FreeAllItems() {
  for (size_t i = _busySlots.size(); i-- > 0;) {
    if (i >= _busySlots.size() || !_busySlots[i].used) continue;
    if (T* item = _busySlots[i].item.get()) FreeItem(item);  // a destroyed one stays busy
  }
}

template <class T>
void VQPool<T>::AddFreeItem(int32_t addCount) {
  for (int32_t i = 0; i < addCount; ++i) {
    T* item = CreateNewItem();
    if (!item) return;
    _freeList.emplace_back(item);
    if (_onFreeItemListener) _onFreeItemListener(item);
  }
}

template <class T>
void VQPool<T>::AutoClean(bool force) {
  if (!_autoClean) return;
  if (force) FreeAllItems();
  // A busy item destroyed from outside can never be released: forget it, or nothing would ever
  // be cleaned again.
  for (size_t i = 0; i < _busySlots.size(); ++i)
    if (_busySlots[i].used && !_busySlots[i].item) RemoveBusy(_busySlots[i].id);
  if (_busyCount > 0) return;
  std::vector<engine::Ref<T>> items;
  items.swap(_freeList);
  for (size_t i = items.size(); i-- > 0;)
    if (T* item = items[i].get())
      if (_onDestroyItemListener) _onDestroyItemListener(item);
}

template <class T>
void VQPool<T>::Destroy() {
  std::vector<engine::Ref<T>> free;
  free.swap(_freeList);
  for (size_t i = free.size(); i-- > 0;)
    if (T* item = free[i].get())
      if (_onDestroyItemListener) _onDestroyItemListener(item);
  std::vector<BusySlot> busy;
  busy.swap(_busySlots);
  _busyList.clear();
  _vacantSlots.clear();
  _busyCount = 0;
  for (BusySlot& s : busy)
    if (T* item = s.used ? s.item.get() : nullptr)
      if (_onDestroyItemListener) _onDestroyItemListener(item);
  _onNewItemListener = nullptr;
  _onFreeItemListener = nullptr;
  _onBusyItemListener = nullptr;
  _onDestroyItemListener = nullptr;
}
