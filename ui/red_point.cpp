/*
 * Keeps a graph of string keys whose lit state and count come from check functions and are summed
 * from children into parents, then shown on badge objects. BindKey builds nodes and links,
 * BindPointItem attaches badges, and Check or CheckAll starts a walk that evaluates nodes and
 * refreshes their badges. Binding a key evaluates nothing, so a new function shows its effect at a
 * later check. Check functions may rebind keys or destroy the manager while they run, so each walk
 * shares ownership of the tree and counts itself in it until it ends.
 */
#include "ui/red_point.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "engine/base/console.h"
#include "engine/base/scene_object.h"
#include "engine/base/utf.h"
#include "engine/scene/registry.h"

namespace {

using Data = RedPointManager::RedPointData;

// Adds in 64 bits and stops at the int32 maximum, so large totals do not wrap to negative. A
// negative b counts as zero: 5 and -3 give 5, and 2147483647 plus 1 stays 2147483647.
int32_t AddCount(int32_t a, int32_t b) {
  const int64_t sum = static_cast<int64_t>(a) + std::max(b, 0);
  return sum > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                   : static_cast<int32_t>(sum);
}

void ShowOff(const RedPointManager::ItemList* views) {
  if (!views) return;
  // By index: a refresh may run hooks that unbind views from this list.
  for (size_t i = 0; i < views->size(); ++i)
    if (RedPointItem* item = (*views)[i].get()) item->Refresh(false, 0);
}

// The list pointer is null until a badge has been bound to the key.
void RefreshViews(const Data& node) {
  if (!node.views) return;
  for (size_t i = 0; i < node.views->size(); ++i)
    if (RedPointItem* item = (*node.views)[i].get()) item->Refresh(node.result, node.count);
}

// Walks in progress keep the tree alive; the last one to end empties a tree whose manager is gone.
struct Walk {
  std::shared_ptr<RedPointManager::Tree> tree;
  // Owning the tree here matters because OnDestroy gives the manager a new one while the walk
  // still uses this one.
  explicit Walk(std::shared_ptr<RedPointManager::Tree> t) : tree(std::move(t)) { ++tree->walking; }
  ~Walk() {
    // A check function may start another walk. The inner one drops the count from 2 to 1 and
    // leaves the cleanup to the outer one, which may still be running a retired function.
    if (--tree->walking > 0) return;
    tree->retired.clear();
    if (tree->dead) tree->Clear();
  }
};

std::vector<std::string> Texts(const luabind::LuaTableRef& table) {
  std::vector<std::string> out;
  const size_t n = table.Length();
  out.reserve(n);
  // Lua arrays start at 1, so a table of three texts is read at 1, 2 and 3.
  for (size_t i = 1; i <= n; ++i) out.push_back(table.Get<std::string>(static_cast<lua_Integer>(i)));
  return out;
}

}  // namespace

Data* RedPointManager::DataMap::Find(const std::string& key) const {
  auto it = byKey.find(key);
  return it == byKey.end() ? nullptr : it->second.get();
}

// Finds or creates the node of a key. Nodes are held by shared pointer, so the raw pointers in
// order, childNodes and parentNodes stay valid when the map grows.
Data* RedPointManager::Tree::Node(const std::string& key) {
  auto [it, added] = _redPointDataMap.byKey.try_emplace(key);
  if (added) {
    it->second = std::make_shared<Data>();
    it->second->key = key;
    _redPointDataMap.order.push_back(it->second.get());
    // Badges may have been bound before the key had a node; Views does the same join for the
    // opposite order. An unordered_map keeps its values in place when it grows, so the pointer
    // holds until Clear.
    if (auto v = _redPointItemMap.find(key); v != _redPointItemMap.end()) it->second->views = &v->second;
  }
  return it->second.get();
}

RedPointManager::ItemList& RedPointManager::Tree::Views(const std::string& key) {
  auto [it, added] = _redPointItemMap.try_emplace(key);
  if (added)
    if (Data* node = _redPointDataMap.Find(key)) node->views = &it->second;
  return it->second;
}

// Resets the nodes marked since the last reset instead of going through the whole map. Check and
// CheckAll call it first, or nodes evaluated earlier would be skipped.
void RedPointManager::Tree::ClearRecord() {
  for (Data* node : _checkKeyRecord) node->checked = false;
  _checkKeyRecord.clear();
}

// Runs the node's own function, then its children, sums them, climbs to the parents and refreshes
// the badges last. Take parent p without a function and leaves a and b: Check on a returns 3, so a
// holds 3 and climbs to p; p finds a already marked and reads its 3, evaluates b to 2 and stores
// 5. The badges of b are refreshed first, then those of p, then those of a.
void RedPointManager::Tree::Evaluate(Data* node, Data* entry, std::string_view filter,
                                     const luabind::LuaRef& data, bool needCheckActive) {
  if (dead) return;
  if (node->checked) return;
  // The filter applies to the entry node alone, and only if both sides have one. With the filter x
  // bound, Check with y leaves before marking, so values, parents and badges stay as they were,
  // while x or an empty filter goes on.
  if (node == entry && !filter.empty() && !node->filterMap.empty() &&
      node->filterMap.find(std::string(filter)) == node->filterMap.end())
    return;
  // Marked before any recursion, because children climb back to this node and parents come down to
  // it; without the mark that would not end.
  node->checked = true;
  _checkKeyRecord.push_back(node);

  if (needCheckActive && node->checkActiveFunc) {
    // Stays alive while it runs: a replaced one is retired until the walk ends.
    const CheckFunc& fn = *node->checkActiveFunc;
    try {
      // The caller's data is meant for the entry's function; functions of other nodes receive an
      // empty reference.
      const int32_t value = fn(node == entry ? data : luabind::LuaRef());
      node->ownResult = value != 0;
      node->ownCount = std::max(value, 0);
    } catch (const std::exception& e) {
      // A script error has been reported on its way here; the node keeps its values.
      engine::Console::Exception(e);
    }
    // The function may have destroyed the manager. The nodes still exist because the walk owns the
    // tree, but no more functions or badges should run.
    if (dead) return;
    // A leaf's totals are its own outcome; a node with children gets them from the sum below.
    if (node->childNodes.empty()) {
      node->result = node->ownResult;
      node->count = node->ownCount;
    }
  }

  if (!node->childNodes.empty()) {
    // The own outcome is stored apart so it can be added again without running the function: own 1
    // with children 2 and 0 gives 3. If needCheckActive is false, the last stored outcome is used.
    bool result = node->checkActiveFunc ? node->ownResult : false;
    int32_t count = node->checkActiveFunc ? node->ownCount : 0;
    const luabind::LuaRef none;
    // By index: check functions may add children meanwhile.
    for (size_t i = 0; i < node->childNodes.size(); ++i) {
      Data* child = node->childNodes[i];
      Evaluate(child, entry, {}, none, true);
      if (dead) return;
      result = result || child->result;
      count = AddCount(count, child->count);
    }
    node->result = result;
    node->count = count;
  }

  const luabind::LuaRef none;
  // Parents come after the totals are stored, since they add this node's new count. The index is
  // needed because a check function may rebind this key and refill the list.
  for (size_t i = 0; i < node->parentNodes.size(); ++i) {
    Evaluate(node->parentNodes[i], entry, {}, none, true);
    if (dead) return;
  }

  RefreshViews(*node);
}

// Nodes handed out by GetPointData can outlive the tree, so the function and the badge pointer are
// reset in each node before the maps let go. The loop has to run before byKey is cleared, as order
// holds raw pointers into it.
void RedPointManager::Tree::Clear() {
  retired.clear();
  for (Data* node : _redPointDataMap.order) {
    node->checkActiveFunc = nullptr;
    node->views = nullptr;
  }
  _checkKeyRecord.clear();
  _redPointDataMap.order.clear();
  _redPointDataMap.byKey.clear();
  _redPointItemMap.clear();
}

RedPointManager* RedPointManager::INSTANCE() {
  if (RedPointManager* m = _instance.get()) return m;
  // A manager found here is stored, so later calls end at the line above. The one created below is
  // stored by its OnCreate.
  if (auto* found = engine::SceneObject::FindObjectOfType<RedPointManager>(true)) {
    _instance = found;
    return found;
  }
  return engine::SceneObject::Create("RedPointManager")->AddComponent<RedPointManager>();
}

void RedPointManager::OnCreate() {
  _instance = engine::Ref<RedPointManager>(this);
  engine::KeepAcrossLoads(sceneObject());
}

void RedPointManager::OnDestroy() {
  // Emptying the tree now would free the nodes a running walk stands on, so it is only marked, and
  // the destructor of the last Walk empties it.
  if (_tree->walking > 0)
    _tree->dead = true;  // the walk ends first, then the tree is emptied
  else
    _tree->Clear();
  _tree = std::make_shared<Tree>();
  // The address is compared so that a manager being destroyed does not drop a newer one that has
  // taken its place.
  if (_instance.raw() == this) _instance.Reset();
}

void RedPointManager::Destroy() {
  // Reads _instance directly, because INSTANCE() would create a manager just to destroy it.
  if (RedPointManager* m = _instance.get()) engine::DestroyImmediate(m->sceneObject());
  _instance.Reset();
}

void RedPointManager::BindKey(const std::string& key, CheckFunc activeFunc,
                              const luabind::LuaTableRef& parentKeyList,
                              const luabind::LuaTableRef& filterList) {
  if (key.empty()) return;
  std::vector<std::string> parents, filters;
  // An invalid table becomes a null list, which leaves the present parents or filters alone; an
  // empty table becomes an empty list, which clears them.
  const bool hasParents = parentKeyList.valid(), hasFilters = filterList.valid();
  if (hasParents) parents = Texts(parentKeyList);
  if (hasFilters) filters = Texts(filterList);
  BindKey(key, std::move(activeFunc), hasParents ? &parents : nullptr, hasFilters ? &filters : nullptr);
}

// Creates the key or replaces its function, and its parents and filters where a list is given.
// Parents that do not exist yet are created without a function.
void RedPointManager::BindKey(const std::string& key, CheckFunc activeFunc,
                              const std::vector<std::string>* parentKeyList,
                              const std::vector<std::string>* filterList) {
  if (key.empty()) return;
  Tree& t = INSTANCE()->tree();
  Data* node = t.Node(key);
  // The old function may be the one running now, so it is kept until the last walk ends.
  if (t.walking > 0 && node->checkActiveFunc) t.retired.push_back(std::move(node->checkActiveFunc));
  node->checkActiveFunc = activeFunc ? std::make_shared<const CheckFunc>(std::move(activeFunc)) : nullptr;
  if (filterList) {
    node->filterMap.clear();
    for (const std::string& f : *filterList) node->filterMap.try_emplace(f, 0);
  }
  if (parentKeyList) {
    node->parentKeyList.clear();
    node->parentNodes.clear();
    for (const std::string& parentKey : *parentKeyList) {
      if (parentKey.empty()) continue;
      Data* parent = t.Node(parentKey);
      node->parentKeyList.push_back(parentKey);
      node->parentNodes.push_back(parent);
      // Former parents keep this key among their children.
      if (std::find(parent->childKeyList.begin(), parent->childKeyList.end(), key) ==
          parent->childKeyList.end()) {
        // childKeyList and childNodes grow together and keep the same order. The search above
        // stops a repeated binding from entering the child twice, which would make the parent add
        // its count twice.
        parent->childKeyList.push_back(key);
        parent->childNodes.push_back(node);
      }
    }
  }
}

// Binds the object's badge to a key, adding the component if needed. Before the badge has started,
// only the key and a pending flag are stored and OnStart completes the binding; a second call
// before then replaces the key.
void RedPointManager::BindPointItem(engine::SceneObject* object, const std::string& key, bool forceBind) {
  if (key.empty() || !object) return;
  Tree& t = INSTANCE()->tree();
  ItemList& views = t.Views(key);
  auto* item = object->GetComponent<RedPointItem>();
  if (!item) item = object->AddComponent<RedPointItem>();
  if (!item) return;
  if (!item->isWarmed) {
    item->key = key;
    item->isBindPendding = true;
    return;
  }
  if (item->isBind) {
    if (!forceBind) return;
    // Must run before key is overwritten, since the former list is found through it. It erases
    // from a list but not from the map, so the views reference stays valid even when the key is
    // the same.
    UnbindPointItem(item);
  }
  item->key = key;
  item->isBind = true;
  views.emplace_back(item);
}

void RedPointManager::UnbindPointItem(engine::SceneObject* object) {
  if (!object || !_instance) return;
  UnbindPointItem(object->GetComponent<RedPointItem>());
}

void RedPointManager::UnbindPointItem(RedPointItem* item) {
  RedPointManager* m = _instance.get();
  if (!m || !item || !item->isBind) return;
  auto& map = m->tree()._redPointItemMap;
  auto it = map.find(item->key);
  if (it == map.end()) return;
  item->isBind = false;
  ItemList& views = it->second;
  // Compared by address because OnDestroy of the badge also comes here, when its handles may no
  // longer resolve.
  auto found = std::find_if(views.begin(), views.end(), [&](const auto& r) { return r.raw() == item; });
  if (found != views.end()) views.erase(found);
}

void RedPointManager::Check(const std::string& key, const std::string& filter,
                            const luabind::LuaRef& checkData, bool needCheckActive) {
  // Taken before anything else, and the tree is used through the walk: the manager's own pointer
  // changes if a check function destroys it.
  Walk walk(INSTANCE()->_tree);
  Tree& t = *walk.tree;
  t.ClearRecord();
  Data* node = t._redPointDataMap.Find(key);
  if (!node) {
    auto it = t._redPointItemMap.find(key);
    // Badges may be bound to a key that has no node; they are switched off. With neither node nor
    // badges nothing happens.
    ShowOff(it == t._redPointItemMap.end() ? nullptr : &it->second);
    return;
  }
  t.Evaluate(node, node, filter, checkData, needCheckActive);
}

// Starts at the leaves and lets Evaluate climb. The marks are kept between leaves, so for p with a
// and b, starting at a also evaluates p and b, and the later turn of b returns at once.
void RedPointManager::CheckAll() {
  Walk walk(INSTANCE()->_tree);
  Tree& t = *walk.tree;
  t.ClearRecord();
  const luabind::LuaRef none;
  // The size is read again each round because check functions may bind new keys.
  for (size_t i = 0; i < t._redPointDataMap.order.size() && !t.dead; ++i) {
    Data* node = t._redPointDataMap.order[i];
    if (node->childNodes.empty()) t.Evaluate(node, node, {}, none, true);
  }
}

// Gives the value stored by the last evaluation and runs no check; an unknown key reads as unlit.
bool RedPointManager::GetPointResult(const std::string& key) const {
  const Data* node = _tree->_redPointDataMap.Find(key);
  return node && node->result;
}

int32_t RedPointManager::GetPointCount(const std::string& key) const {
  const Data* node = _tree->_redPointDataMap.Find(key);
  return node ? node->count : 0;
}

std::shared_ptr<RedPointManager::RedPointData> RedPointManager::GetPointData(const std::string& key) const {
  auto it = _tree->_redPointDataMap.byKey.find(key);
  return it == _tree->_redPointDataMap.byKey.end() ? nullptr : it->second;
}

// ---- RedPointItem ----

void RedPointItem::OnStart() {
  // Set before the call below, which would otherwise only mark the binding as pending again.
  isWarmed = true;
  if (!isBindPendding) return;
  isBindPendding = false;
  RedPointManager::BindPointItem(sceneObject(), key, false);
  RedPointManager* m = RedPointManager::INSTANCE();
  // Shows the stored state at once, since binding alone does not refresh the badge. No check
  // function runs here, and a key without a node shows as off.
  auto data = m->GetPointData(key);
  if (data)
    Refresh(data->result, data->count);
  else
    Refresh(false, 0);
}

void RedPointItem::OnDestroy() { RedPointManager::UnbindPointItem(this); }

// The object follows isActive, while the text is touched only when lit. Lit with a count of 0
// shows the badge and hides its number.
void RedPointItem::Refresh(bool isActive, int32_t count) {
  if (engine::SceneObject* o = sceneObject()) o->SetActive(isActive);
  engine::UIText* text = _txtCount.get();
  if (!isActive || !text) return;
  if (engine::SceneObject* o = text->sceneObject()) o->SetActive(count > 0);
  if (count <= 0) return;
  // A maxCount of 0 or below means no cap. With maxCount 99 and maxText "99+", 99 shows as 99 and
  // 100 as "99+"; with an empty maxText, 100 shows as 99.
  if (maxCount > 0 && count > maxCount && !maxText.empty()) {
    text->AssignText(engine::Utf8ToUtf16(maxText));
    return;
  }
  const int32_t shown = maxCount > 0 && count > maxCount ? maxCount : count;
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, shown).ptr;
  // The count is positive with at most ten digits, so it fits the buffer. Digits are ASCII and
  // widen directly to UTF-16, and the member string reuses its storage.
  shown_.assign(digits, end);
  text->AssignText(shown_);
}

namespace {

const engine::Registrar kRegister([] {
  engine::Register<RedPointManager>("RedPointManager");
  engine::Register<RedPointItem>("RedPointItem")
      .Field("key", &RedPointItem::key)
      .Field("isBind", &RedPointItem::isBind)
      .Field("isWarmed", &RedPointItem::isWarmed)
      .Field("isBindPendding", &RedPointItem::isBindPendding)
      .Field("maxCount", &RedPointItem::maxCount)
      .Field("maxText", &RedPointItem::maxText)
      .Field("_txtCount", &RedPointItem::_txtCount)
      .Method("Refresh", &RedPointItem::Refresh);
});

}  // namespace
