#pragma once
// Badge tree: string keys with optional check functions, parent keys that summarise their children
// and filters; badge views bound to keys show a key's state whenever the key is evaluated.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/base/component.h"
#include "engine/base/object.h"
#include "engine/canvas/image.h"
#include "luabind/refs.h"

class RedPointItem;

class RedPointManager : public engine::Component {
 public:
  // Takes the check data (any script value) and returns the count; 0 or below is unlit.
  using CheckFunc = std::function<int32_t(const luabind::LuaRef&)>;

  struct RedPointData {
    std::string key;
    bool result = false;
    int32_t count = 0;
    std::map<std::string, int32_t> filterMap;
    // Held apart, so that a function replaced while it runs lives until the walk ends.
    std::shared_ptr<const CheckFunc> checkActiveFunc;
    std::vector<std::string> childKeyList;
    std::vector<std::string> parentKeyList;

    // Links resolved once; nodes live as long as the tree.
    std::vector<RedPointData*> childNodes;
    std::vector<RedPointData*> parentNodes;
    std::vector<engine::Ref<RedPointItem>>* views = nullptr;
    // The own function's last outcome, kept apart from the totals with the children.
    bool ownResult = false;
    int32_t ownCount = 0;
    bool checked = false;  // in the current evaluated set
  };
  using ItemList = std::vector<engine::Ref<RedPointItem>>;

  // Nodes in the order their keys were first created.
  struct DataMap {
    std::unordered_map<std::string, std::shared_ptr<RedPointData>> byKey;
    std::vector<RedPointData*> order;
    RedPointData* Find(const std::string& key) const;
  };

  // The tree's state, held apart from the component so that a walk survives the manager being
  // destroyed from inside a check function.
  struct Tree {
    DataMap _redPointDataMap;
    std::unordered_map<std::string, ItemList> _redPointItemMap;
    std::vector<RedPointData*> _checkKeyRecord;
    std::vector<std::shared_ptr<const CheckFunc>> retired;  // replaced during a walk
    int walking = 0;
    bool dead = false;

    RedPointData* Node(const std::string& key);
    ItemList& Views(const std::string& key);
    void ClearRecord();
    void Evaluate(RedPointData* node, RedPointData* entry, std::string_view filter,
                  const luabind::LuaRef& data, bool needCheckActive);
    void Clear();
  };

  // The live instance; else the first one among the loaded objects; else a new object
  // "RedPointManager" with the component.
  static RedPointManager* INSTANCE();
  static void Destroy();

  static void BindKey(const std::string& key, CheckFunc activeFunc, const luabind::LuaTableRef& parentKeyList,
                      const luabind::LuaTableRef& filterList);
  // The same with the lists as texts (C++ callers).
  static void BindKey(const std::string& key, CheckFunc activeFunc,
                      const std::vector<std::string>* parentKeyList,
                      const std::vector<std::string>* filterList);
  static void BindPointItem(engine::SceneObject* object, const std::string& key, bool forceBind = false);
  static void UnbindPointItem(engine::SceneObject* object);
  static void UnbindPointItem(RedPointItem* item);
  static void Check(const std::string& key, const std::string& filter, const luabind::LuaRef& checkData,
                    bool needCheckActive);
  static void CheckAll();

  bool GetPointResult(const std::string& key) const;
  int32_t GetPointCount(const std::string& key) const;
  std::shared_ptr<RedPointData> GetPointData(const std::string& key) const;

  Tree& tree() { return *_tree; }

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  std::shared_ptr<Tree> _tree = std::make_shared<Tree>();
  static inline engine::Ref<RedPointManager> _instance;
};

class RedPointItem : public engine::Component {
 public:
  void Refresh(bool isActive, int32_t count);

  engine::UIText* txtCount() const { return _txtCount.get(); }
  void set_txtCount(engine::UIText* t) { _txtCount = t; }

  std::string key;
  bool isBind = false;
  bool isWarmed = false;
  bool isBindPendding = false;
  int32_t maxCount = 99;
  std::string maxText;
  engine::Ref<engine::UIText> _txtCount;

 protected:
  void OnStart() override;
  void OnDestroy() override;

 private:
  std::u16string shown_;  // reused for the count text
};
