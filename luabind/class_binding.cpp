/*
 * Builds the Lua tables behind each bound class and holds the metamethods that serve scripts from
 * them. BindClass creates the tables and stores their registry references in the state's data,
 * where RefOf finds them for AddMember, MarkReadOnly, SetConstant and EnableCall, so a class must
 * be bound before its members are added. FinishBinding runs last: it copies inherited instance
 * members down and gives instances their final index. Static members are not copied; the class
 * table's metamethods look them up through the parent classes at each access.
 */
#include "luabind/class_binding.h"

#include <algorithm>
#include <map>

#include "engine/base/console.h"

namespace luabind {

namespace detail {

namespace {

// Its address keys the ClassInfo in the metatable of a class table.
const char kClassKey = 0;

// Counts the class itself and its ancestors: null gives 0, a class without parent 1, its child 2.
// FinishBinding sorts by this, so the parent chain must not loop.
int Depth(const ClassInfo* c) {
  int d = 0;
  for (; c; c = c->parent) ++d;
  return d;
}

int SlotRef(const ClassSlot& s, Table which) {
  switch (which) {
    case Table::Methods:
      return s.methods;
    case Table::Getters:
      return s.getters;
    case Table::Setters:
      return s.setters;
    case Table::Statics:
      return s.classTable;
    case Table::StaticGetters:
      return s.staticGetters;
    case Table::StaticSetters:
      return s.staticSetters;
    case Table::Meta:
      return s.metatable;
  }
  // Reached only for a value outside the enumerators; callers treat it like an unbound class.
  return LUA_NOREF;
}

// The registry reference of a class's table in this state, LUA_NOREF when the class is not bound.
int RefOf(lua_State* L, const ClassInfo* info, Table which) noexcept {
  if (!info) return LUA_NOREF;
  StateData* d = Data(L);
  auto it = d->classes.find(info);
  return it == d->classes.end() ? LUA_NOREF : SlotRef(it->second, which);
}

// ---- instances ----

// Property accessors are candidates (a userdata in the getters and setters tables) that run in
// the metamethod itself on the box read there, with no nested call. Their errors carry no script
// position, as when a getter ran as a function of its own.
int RaiseAccessError(lua_State* L) {
  Data(L)->errorWhere = false;
  return RaiseError(L);
}

// The getter candidate on top: gives its first value.
int RunGetter(lua_State* L) {
  auto* c = static_cast<const Candidate*>(lua_touserdata(L, -1));
  const int top = lua_gettop(L);
  // The 0 says that no arguments follow, so nothing is read from index 3. A negative result means
  // failure; otherwise it is the number of values pushed.
  int n = c->access(L, c, ToBox(L, 1), 3, 0);
  if (n < 0) return RaiseAccessError(L);
  if (n == 0) lua_pushnil(L);
  // With the candidate at index 3 and two values at 4 and 5, cutting the stack to 4 leaves the
  // first value on top to be returned.
  if (n > 1) lua_settop(L, top + 1);  // the values start above the candidate
  return 1;
}

// While binding: upvalues methods, getters (an overload set of getters is a function).
int InstanceIndex(lua_State* L) {
  // Methods are looked up first, so a method hides a getter of the same name. A nil left by the
  // first lookup stays below the later result and is ignored, since only the top value is
  // returned.
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
  lua_pushvalue(L, 2);
  switch (lua_rawget(L, lua_upvalueindex(2))) {
    case LUA_TUSERDATA:
      return RunGetter(L);
    case LUA_TFUNCTION:
      lua_pushvalue(L, 1);
      lua_call(L, 1, 1);
      return 1;
    default:
      lua_pushnil(L);
      return 1;
  }
}

// Once bound: upvalue, the methods and getters of the class (and its bases) in one table; methods
// are functions, getters userdata, overload sets of getters functions in the getters table.
int MemberIndex(lua_State* L) {
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TUSERDATA) return RunGetter(L);
  // A missing key has left nil on top, which is the result for an unknown member.
  return 1;
}

// upvalue: setters (a setter candidate, an overload set, or false for a read-only member)
int InstanceNewIndex(lua_State* L) {
  lua_pushvalue(L, 2);
  int t = lua_rawget(L, lua_upvalueindex(1));
  if (t == LUA_TUSERDATA) {
    auto* c = static_cast<const Candidate*>(lua_touserdata(L, -1));
    // The assigned value is at index 3 of a __newindex call, and it is the single argument of the
    // setter.
    if (c->access(L, c, ToBox(L, 1), 3, 1) < 0) return RaiseAccessError(L);
    return 0;
  }
  if (t == LUA_TFUNCTION) {
    // An overload set is an ordinary function, so it gets the object and the value as its two
    // arguments.
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 3);
    lua_call(L, 2, 0);
    return 0;
  }
  const Box* b = ToBox(L, 1);
  const char* cls = b ? b->cls->name.c_str() : "object";
  // The converted key stays on the stack, which keeps the pointer valid while the error message is
  // formatted.
  const char* key = luaL_tolstring(L, 2, nullptr);
  if (t == LUA_TBOOLEAN) return luaL_error(L, "'%s.%s' is read-only", cls, key);
  return luaL_error(L, "'%s' has no member '%s'", cls, key);
}

// Clears the destroy pointer before calling it, so a second __gc call on the same box does
// nothing. Boxes without a destroy function need no work here.
int BoxGc(lua_State* L) {
  auto* b = static_cast<Box*>(lua_touserdata(L, 1));
  if (b && b->magic == Box::kMagic && b->destroy) {
    auto destroy = b->destroy;
    b->destroy = nullptr;
    destroy(b);
  }
  return 0;
}

int BoxToString(lua_State* L) {
  const Box* b = ToBox(L, 1);
  if (!b) {
    lua_pushstring(L, luaL_typename(L, 1));
  } else if (b->hold == Hold::Object) {
    // Tested before the name is read, because ptr may not be followed once the object is dead.
    if (b->dead())
      lua_pushliteral(L, "null");
    else
      lua_pushfstring(L, "%s (%s)", static_cast<engine::Object*>(b->ptr)->name().c_str(),
                      b->cls->name.c_str());
  } else {
    lua_pushfstring(L, "%s: %p", b->cls->name.c_str(), b->ptr);
  }
  return 1;
}

// Boxes with the same pointer are equal only if their life matches too; a mismatch there is final
// and does not fall through to comparing contents. Different pointers can be equal only for two
// values of the same class that has an equals function. An operand that is not a box gives false.
int BoxEq(lua_State* L) {
  const Box* a = ToBox(L, 1);
  const Box* b = ToBox(L, 2);
  bool eq = false;
  if (a && b) {
    if (a->ptr == b->ptr)
      eq = a->life == b->life;
    else if (a->hold == Hold::Value && b->hold == Hold::Value && a->cls == b->cls && a->cls->equals)
      eq = a->cls->equals(a->ptr, b->ptr);
  }
  lua_pushboolean(L, eq);
  return 1;
}

// ---- class tables ----

// upvalues: static getters, instance methods (Class.Method(obj, ...) works too), ClassInfo
int StaticIndex(lua_State* L) {
  // Lua calls this only for keys that are not raw fields of the class table, so static methods and
  // constants are found without it. Static getters come next, then instance methods, then the
  // parent.
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TFUNCTION) {
    lua_call(L, 0, 1);
    return 1;
  }
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(2)) != LUA_TNIL) return 1;
  auto* info = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(3)));
  // The parent is looked up at each access rather than stored, so it may be bound after the child.
  int parent = RefOf(L, info->parent, Table::Statics);
  if (parent == LUA_NOREF) {
    lua_pushnil(L);
    return 1;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, parent);
  lua_pushvalue(L, 2);
  // A lookup that honours metamethods is needed: it runs the parent's own StaticIndex, which in
  // turn climbs to the grandparent.
  lua_gettable(L, -2);
  return 1;
}

// upvalues: static setters, ClassInfo
int StaticNewIndex(lua_State* L) {
  auto* info = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(2)));
  // The nearest class that knows the name decides: a function is called, while false stops with an
  // error even if a class further up has a setter. An ancestor that is not bound ends the search.
  for (const ClassInfo* c = info; c; c = c->parent) {
    if (c == info) {
      lua_pushvalue(L, lua_upvalueindex(1));
    } else {
      int ref = RefOf(L, c, Table::StaticSetters);
      if (ref == LUA_NOREF) break;
      lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    }
    lua_pushvalue(L, 2);
    int t = lua_rawget(L, -2);
    if (t == LUA_TFUNCTION) {
      lua_pushvalue(L, 3);
      lua_call(L, 1, 0);
      return 0;
    }
    if (t == LUA_TBOOLEAN)
      return luaL_error(L, "'%s.%s' is read-only", c->name.c_str(), luaL_tolstring(L, 2, nullptr));
    // Drops the nil and the setters table before the next ancestor is tried.
    lua_pop(L, 2);
  }
  return luaL_error(L, "'%s' has no static member '%s'", info->name.c_str(), luaL_tolstring(L, 2, nullptr));
}

// The class table called as a function: its "New".
int CallNew(lua_State* L) {
  // For T(4, 5) the stack holds T, 4, 5. Putting "New" in place of T gives New, 4, 5, so the
  // argument count is 3 - 1 = 2. After the call only the results remain, and the stack height is
  // their number. The raw lookup ignores a "New" inherited from a parent.
  lua_pushliteral(L, "New");
  lua_rawget(L, 1);
  lua_replace(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// The registry reference keeps the table alive, and the metamethod closures share that same table,
// so members added later are visible to them.
int NewTableRef(lua_State* L) {
  lua_newtable(L);
  return luaL_ref(L, LUA_REGISTRYINDEX);
}

// Pushes the table that holds the last part of a dotted path (creating the tables on the way) and
// returns that last part.
std::string_view PushHolder(lua_State* L, std::string_view path) {
  // For "Assets.Transport.Session" this leaves the Transport table on the stack and returns
  // "Session"; an undotted name leaves the globals table. A value on the way that is not a table
  // is replaced by a new one. The returned view points into the caller's string.
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  size_t dot;
  while ((dot = path.find('.')) != std::string_view::npos) {
    std::string_view part = path.substr(0, dot);
    path.remove_prefix(dot + 1);
    lua_pushlstring(L, part.data(), part.size());
    if (lua_rawget(L, -2) != LUA_TTABLE) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushlstring(L, part.data(), part.size());
      lua_pushvalue(L, -2);
      lua_rawset(L, -4);
    }
    // Drops the outer table, so one holder remains however deep the path is.
    lua_remove(L, -2);
  }
  return path;
}

// Copies the parent's entries whose keys the child lacks. The test is for nil, so a false in the
// child's setters counts as present and keeps the member read-only even when the parent has a
// setter.
void Merge(lua_State* L, int childRef, int parentRef) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, childRef);
  int child = lua_gettop(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, parentRef);
  lua_pushnil(L);
  while (lua_next(L, -2)) {
    lua_pushvalue(L, -2);
    if (lua_rawget(L, child) == LUA_TNIL) {
      lua_pop(L, 1);
      lua_pushvalue(L, -2);
      lua_pushvalue(L, -2);
      lua_rawset(L, child);
    } else {
      lua_pop(L, 1);
    }
    // Pops the value but leaves the key, which lua_next needs to go on.
    lua_pop(L, 1);
  }
  lua_settop(L, child - 1);
}

}  // namespace

void BindClass(lua_State* L, ClassInfo* info, std::string_view name) {
  StateData* d = Data(L);
  if (d->classes.count(info)) return;  // another registration extends the class
  info->name = std::string(name);
  int top = lua_gettop(L);

  std::string_view last = PushHolder(L, name);
  int holder = lua_gettop(L);
  lua_pushlstring(L, last.data(), last.size());
  // A namespace table made earlier for a nested name becomes the class table.
  const ClassInfo* owner = nullptr;
  // A missing or non-table value gets a new table, and a plain table is kept with its nested
  // entries. If another class owns the table, the clash is reported and a new table takes over the
  // name; the other class keeps its own through the registry.
  if (lua_rawget(L, holder) != LUA_TTABLE || (ClassTableInfo(L, -1, &owner) && owner != info)) {
    if (owner) engine::Console::Error("luabind: " + std::string(name) + " is bound twice");
    lua_pop(L, 1);
    lua_newtable(L);
  }
  int ct = lua_gettop(L);

  ClassSlot slot;
  slot.staticGetters = NewTableRef(L);
  slot.staticSetters = NewTableRef(L);
  slot.methods = NewTableRef(L);
  slot.getters = NewTableRef(L);
  slot.setters = NewTableRef(L);
  lua_createtable(L, 0, 4);
  // The order of these upvalues must match the indexes that StaticIndex reads; the same holds for
  // StaticNewIndex below.
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot.staticGetters);
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot.methods);
  lua_pushlightuserdata(L, info);
  lua_pushcclosure(L, StaticIndex, 3);
  lua_setfield(L, -2, "__index");
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot.staticSetters);
  lua_pushlightuserdata(L, info);
  lua_pushcclosure(L, StaticNewIndex, 2);
  lua_setfield(L, -2, "__newindex");
  lua_pushlstring(L, name.data(), name.size());
  lua_setfield(L, -2, "__name");
  lua_pushlightuserdata(L, info);
  lua_rawsetp(L, -2, &kClassKey);
  lua_setmetatable(L, ct);
  // luaL_ref pops what it stores, so a copy is pushed and ct stays valid for the holder below.
  lua_pushvalue(L, ct);
  slot.classTable = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_pushlstring(L, last.data(), last.size());
  lua_pushvalue(L, ct);
  lua_rawset(L, holder);

  lua_createtable(L, 0, 8);
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot.methods);
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot.getters);
  // Serves until FinishBinding replaces "__index". Looking in the two live tables lets instances
  // work while members are still being added.
  lua_pushcclosure(L, InstanceIndex, 2);
  lua_setfield(L, -2, "__index");
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot.setters);
  lua_pushcclosure(L, InstanceNewIndex, 1);
  lua_setfield(L, -2, "__newindex");
  lua_pushcfunction(L, BoxGc);
  lua_setfield(L, -2, "__gc");
  lua_pushcfunction(L, BoxToString);
  lua_setfield(L, -2, "__tostring");
  lua_pushcfunction(L, BoxEq);
  lua_setfield(L, -2, "__eq");
  lua_pushlstring(L, name.data(), name.size());
  lua_setfield(L, -2, "__name");
  slot.metatable = luaL_ref(L, LUA_REGISTRYINDEX);

  // Recorded once all six references and the class table are filled in; from here on RefOf finds
  // the class.
  d->classes[info] = slot;
  d->bound.push_back(info);
  lua_settop(L, top);
}

// Takes the closure off the stack on every path, also when the class is not bound.
void AddMember(lua_State* L, const ClassInfo* info, Table which, std::string_view name) {
  int ref = RefOf(L, info, which);
  if (ref == LUA_NOREF) {
    engine::Console::Error("luabind: " + info->name + " is not bound");
    lua_pop(L, 1);
    return;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  lua_insert(L, -2);
  if (which == Table::Getters || which == Table::Setters) {
    // A single accessor is kept as its candidate; a second one makes an overload set.
    lua_pushlstring(L, name.data(), name.size());
    int existing = lua_rawget(L, -3);
    // Nothing there, or only the read-only marker: the candidate, which the closure carries as its
    // first upvalue, is stored bare so that the metamethods can run it directly. Binding a setter
    // thus lifts an earlier read-only mark.
    if (existing == LUA_TNIL || existing == LUA_TBOOLEAN) {
      lua_pop(L, 1);
      lua_pushlstring(L, name.data(), name.size());
      lua_getupvalue(L, -2, 1);
      lua_rawset(L, -4);
      lua_pop(L, 2);
      return;
    }
    if (existing == LUA_TUSERDATA) {
      // The stored candidate is wrapped in a Dispatch closure and put back, so that AddOverload
      // finds a function under the name, as it does for methods.
      lua_pushcclosure(L, &Dispatch, 1);
      lua_pushlstring(L, name.data(), name.size());
      lua_insert(L, -2);
      lua_rawset(L, -4);
    } else {
      lua_pop(L, 1);
    }
  }
  AddOverload(L, -2, name);
  lua_pop(L, 1);
}

void MarkReadOnly(lua_State* L, const ClassInfo* info, Table which, std::string_view name) {
  int ref = RefOf(L, info, which);
  if (ref == LUA_NOREF) return;
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  lua_pushlstring(L, name.data(), name.size());
  // Only an empty entry is marked, so a setter bound earlier stays in force.
  if (lua_rawget(L, -2) == LUA_TNIL) {
    lua_pushlstring(L, name.data(), name.size());
    lua_pushboolean(L, false);
    lua_rawset(L, -4);
  }
  lua_pop(L, 2);
}

void SetConstant(lua_State* L, const ClassInfo* info, std::string_view name) {
  int ref = RefOf(L, info, Table::Statics);
  if (ref == LUA_NOREF) {
    lua_pop(L, 1);
    return;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  lua_pushlstring(L, name.data(), name.size());
  lua_rotate(L, -3, -1);  // table, name, value
  // A raw write is needed: an ordinary one would run StaticNewIndex, which rejects names without a
  // static setter. Setting a name again replaces its value.
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

void EnableCall(lua_State* L, const ClassInfo* info) {
  int ref = RefOf(L, info, Table::Statics);
  if (ref == LUA_NOREF) return;
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  if (lua_getmetatable(L, -1)) {
    // The handler goes into the metatable of this class table alone, so derived classes do not
    // become callable through it.
    lua_pushcfunction(L, CallNew);
    lua_setfield(L, -2, "__call");
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

void BindFunction(lua_State* L, std::string_view path) {
  std::string_view last = PushHolder(L, path);
  // Moves the holder table below the closure, the order AddOverload is given in AddMember as well.
  lua_insert(L, -2);
  AddOverload(L, -2, last);
  lua_pop(L, 1);
}

ClassInfo* StaticClassInfo(std::string_view name) {
  // Map nodes do not move when others are added, so the returned pointer stays valid and can serve
  // as the class's key. The same name gives the same pointer, which lets a second registration
  // extend the class.
  static std::map<std::string, ClassInfo, std::less<>> infos;
  auto it = infos.find(name);
  if (it == infos.end()) it = infos.emplace(std::string(name), ClassInfo{}).first;
  return &it->second;
}

void FinishBinding(lua_State* L) {
  StateData* d = Data(L);
  std::vector<const ClassInfo*> order = d->bound;
  // Parents must be merged before their children. With C derived from B and B from A, the depths
  // are 3, 2 and 1: B first receives A's members, then C receives them through B. Classes of equal
  // depth keep their binding order.
  std::stable_sort(order.begin(), order.end(),
                   [](const ClassInfo* a, const ClassInfo* b) { return Depth(a) < Depth(b); });
  for (const ClassInfo* c : order) {
    if (!c->parent) continue;
    auto child = d->classes.find(c);
    auto parent = d->classes.find(c->parent);
    if (parent == d->classes.end()) {
      engine::Console::Error("luabind: the base class of " + c->name + " is not bound");
      // The class keeps its own members and still gets its index below.
      continue;
    }
    Merge(L, child->second.methods, parent->second.methods);
    Merge(L, child->second.getters, parent->second.getters);
    Merge(L, child->second.setters, parent->second.setters);
  }
  // Instances index one table: the methods table itself for classes without getters, else the
  // methods and getters merged (a method wins over a getter of the same name, as before).
  for (const ClassInfo* c : order) {
    const ClassSlot& slot = d->classes[c];
    int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, slot.metatable);
    int mt = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, slot.getters);
    lua_pushnil(L);
    // One step of the traversal is enough to tell whether the class has getters, own or inherited;
    // settop then drops whatever it pushed.
    bool getters = lua_next(L, -2) != 0;
    lua_settop(L, mt);
    if (getters) {
      lua_newtable(L);
      int all = lua_gettop(L);
      // Getters are copied first so that methods overwrite them. The merged table is a snapshot:
      // members added afterwards do not show up in it until this function runs again.
      for (int ref : {slot.getters, slot.methods}) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushnil(L);
        while (lua_next(L, -2)) {
          // Turns key, value into key, key, value; rawset consumes the upper two and leaves a key
          // for lua_next.
          lua_pushvalue(L, -2);
          lua_insert(L, -2);
          lua_rawset(L, all);
        }
        lua_pop(L, 1);
      }
      lua_pushcclosure(L, MemberIndex, 1);
    } else {
      // A table as "__index" lets Lua find methods without calling a C function.
      lua_rawgeti(L, LUA_REGISTRYINDEX, slot.methods);
    }
    lua_setfield(L, mt, "__index");
    lua_settop(L, top);
  }
  d->dynamicClasses.clear();
  ++d->classEpoch;
}

// Recognises a class table by the key in its metatable. On failure *info is left untouched, so
// callers should initialise it; info may be null when only the answer matters. The stack is left
// as it was.
bool ClassTableInfo(lua_State* L, int idx, const ClassInfo** info) {
  if (lua_type(L, idx) != LUA_TTABLE || !lua_getmetatable(L, idx)) return false;
  bool found = lua_rawgetp(L, -1, &kClassKey) == LUA_TLIGHTUSERDATA;
  if (found && info) *info = static_cast<const ClassInfo*>(lua_touserdata(L, -1));
  lua_pop(L, 2);
  return found;
}

// Pushes exactly one value in either case, so callers can rely on the stack height; nil stands for
// a class that is not bound.
void PushClassTable(lua_State* L, const ClassInfo* info) {
  int ref = RefOf(L, info, Table::Statics);
  if (ref == LUA_NOREF)
    lua_pushnil(L);
  else
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
}

}  // namespace detail

}  // namespace luabind
