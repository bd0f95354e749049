// Script bindings of the badge tree. Parent keys and filters pass as script tables read at 1 to
// their length; a node handed out by GetPointData is read-only.
#include <memory>
#include <string>

#include "engine/base/scene_object.h"
#include "luabind/registry.h"
#include "ui/red_point.h"

namespace {

using Data = RedPointManager::RedPointData;
using CheckFunc = RedPointManager::CheckFunc;

luabind::Registrar reg([](luabind::Binder& b) {
  // Apart from the three GetPoint methods, which need an instance, the calls here are static and
  // are made on the class. Check has no defaults, so a script passes its key, filter, data and
  // flag together; the data stays a raw script value.
  b.Class<RedPointManager, engine::Component>("RedPointManager")
      .StaticProperty("INSTANCE", &RedPointManager::INSTANCE)
      .StaticMethod("Destroy", &RedPointManager::Destroy)
      .StaticMethod(
          "BindKey",
          [](const std::string& key, CheckFunc activeFunc, const luabind::LuaTableRef& parentKeyList,
             const luabind::LuaTableRef& filterList) {
            // The default values cover the last three arguments: BindKey("a") arrives with an
            // empty check function and two empty table references. The function was taken by
            // value, so it can be moved on.
            RedPointManager::BindKey(key, std::move(activeFunc), parentKeyList, filterList);
          },
          luabind::Defaults(CheckFunc(), luabind::LuaTableRef(), luabind::LuaTableRef()))
      .StaticMethod("BindPointItem",
                    [](engine::SceneObject* object, const std::string& key) {
                      // The two-argument form fixes forceBind to false; a script that wants to
                      // force the binding has to use the three-argument form.
                      RedPointManager::BindPointItem(object, key, false);
                    })
      .StaticMethod("BindPointItem",
                    [](engine::SceneObject* object, const std::string& key, bool forceBind) {
                      RedPointManager::BindPointItem(object, key, forceBind);
                    })
      .StaticMethod("UnbindPointItem", [](RedPointItem* item) { RedPointManager::UnbindPointItem(item); })
      .StaticMethod("UnbindPointItem",
                    [](engine::SceneObject* object) { RedPointManager::UnbindPointItem(object); })
      .StaticMethod(
          "Check",
          [](const std::string& key, const std::string& filter, const luabind::LuaRef& checkData,
             bool needCheckActive) { RedPointManager::Check(key, filter, checkData, needCheckActive); })
      .StaticMethod("CheckAll", &RedPointManager::CheckAll)
      .Method("GetPointResult", &RedPointManager::GetPointResult)
      .Method("GetPointCount", &RedPointManager::GetPointCount)
      .Method("GetPointData", &RedPointManager::GetPointData);

  // Each getter returns a copy of the member, and no setter is given. The check function is held
  // through a pointer that may be null, so a node without one yields an empty function and is not
  // dereferenced.
  b.Class<Data>("RedPointManager.RedPointData")
      .Property("key", [](const Data& d) { return d.key; })
      .Property("result", [](const Data& d) { return d.result; })
      .Property("count", [](const Data& d) { return d.count; })
      .Property("filterMap", [](const Data& d) { return d.filterMap; })
      .Property("checkActiveFunc",
                [](const Data& d) { return d.checkActiveFunc ? *d.checkActiveFunc : CheckFunc(); })
      .Property("childKeyList", [](const Data& d) { return d.childKeyList; })
      .Property("parentKeyList", [](const Data& d) { return d.parentKeyList; });

  // Field entries are plain reads and writes of the members, so changing key or maxCount from a
  // script runs no other code by itself. The count text is different: its assignment goes through
  // set_txtCount, and the lambda fixes the parameter type to a UIText pointer.
  b.Class<RedPointItem, engine::Component>("RedPointItem")
      .Method("Refresh", &RedPointItem::Refresh)
      .Field("key", &RedPointItem::key)
      .Field("isBind", &RedPointItem::isBind)
      .Field("isWarmed", &RedPointItem::isWarmed)
      .Field("isBindPendding", &RedPointItem::isBindPendding)
      .Field("maxCount", &RedPointItem::maxCount)
      .Field("maxText", &RedPointItem::maxText)
      .Property(
          "txtCount", [](const RedPointItem& i) { return i.txtCount(); },
          [](RedPointItem& i, engine::UIText* t) { i.set_txtCount(t); });
});

}  // namespace
