#include "luabind/class_info.h"

#include "luabind/error.h"
#include "luabind/state.h"

namespace luabind {

namespace {

int Depth(const ClassInfo* c) {
  int d = 0;
  for (; c; c = c->parent) ++d;
  return d;
}

// The object's own bound class, else its most-derived bound class (cached per dynamic type).
const ClassInfo* ResolveClass(StateData* d, engine::Object* o, const ClassInfo* staticClass) {
  const std::type_info* dyn = &typeid(*o);
  auto it = d->dynamicClasses.find(dyn);
  if (it != d->dynamicClasses.end() && it->second) return it->second;
  const ClassInfo* best = nullptr;
  int bestDepth = -1;
  for (const ClassInfo* c : d->bound) {
    if (!c->objectBased || !c->fromObject(o)) continue;
    if (*c->type == *dyn) {  // the object's own class, however its binding was declared
      best = c;
      break;
    }
    int depth = Depth(c);
    if (depth > bestDepth) {
      best = c;
      bestDepth = depth;
    }
  }
  if (!best) throw Error("class " + staticClass->name + " is not bound");
  d->dynamicClasses[dyn] = best;
  return best;
}

}  // namespace

void* BoxCast(const Box* b, const ClassInfo* target) {
  if (!IsA(b->cls, target)) return nullptr;
  if (b->cls->objectBased) return b->ptr;
  void* p = b->ptr;
  for (const ClassInfo* c = b->cls; c != target; c = c->parent) {
    if (!c->upcast) return nullptr;
    p = c->upcast(p);
  }
  return p;
}

Box* NewBox(lua_State* L, const ClassInfo* cls, Hold hold, size_t extra) {
  StateData* d = Data(L);
  auto it = d->classes.find(cls);
  if (it == d->classes.end()) throw Error("class " + cls->name + " is not bound");
  int metatable = it->second.metatable;
  void* mem = lua_newuserdatauv(L, kBoxStorage + extra, 0);
  Box* b = new (mem) Box{Box::kMagic, cls, nullptr, nullptr, nullptr, hold, d->classEpoch};
  lua_rawgeti(L, LUA_REGISTRYINDEX, metatable);
  lua_setmetatable(L, -2);
  return b;
}

void PushObject(lua_State* L, engine::Object* o, const ClassInfo* staticClass) {
  if (!o || !o->alive()) {
    lua_pushnil(L);
    return;
  }
  StateData* d = Data(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, d->objectCache);
  lua_rawgetp(L, -1, o);
  // The cached handle first: its class is resolved only when it comes from an older epoch.
  Box* cached = ToBox(L, -1);
  if (cached && cached->life == o->life() && cached->epoch == d->classEpoch) {
    lua_remove(L, -2);
    return;
  }
  const ClassInfo* cls;
  try {
    cls = ResolveClass(d, o, staticClass);
  } catch (...) {
    lua_pop(L, 2);  // nothing of a failed push stays
    throw;
  }
  if (cached && cached->life == o->life() && cached->cls == cls) {
    cached->epoch = d->classEpoch;
    lua_remove(L, -2);
    return;
  }
  lua_pop(L, 1);
  Box* b = NewBox(L, cls, Hold::Object, 0);
  b->ptr = o;
  b->life = o->life();
  b->life->Retain();
  b->destroy = [](Box* x) noexcept { x->life->Release(); };
  lua_pushvalue(L, -1);
  lua_rawsetp(L, -3, o);
  lua_remove(L, -2);
}

bool PushCachedShared(lua_State* L, const void* p, const ClassInfo* cls) {
  StateData* d = Data(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, d->sharedCache);
  lua_rawgetp(L, -1, p);
  // A box stays in the cache only while it is reachable, and while it is it keeps the object
  // alive, so an address found here is still the same object.
  if (Box* cached = ToBox(L, -1);
      cached && cached->hold == Hold::Shared && cached->cls == cls && cached->ptr == p) {
    lua_remove(L, -2);
    return true;
  }
  lua_pop(L, 2);
  return false;
}

void CacheShared(lua_State* L, const void* p) {
  StateData* d = Data(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, d->sharedCache);
  lua_pushvalue(L, -2);
  lua_rawsetp(L, -2, p);
  lua_pop(L, 1);
}

void PushBorrowed(lua_State* L, void* p, const ClassInfo* cls) {
  if (!p) {
    lua_pushnil(L);
    return;
  }
  Box* b = NewBox(L, cls, Hold::Borrowed, 0);
  b->ptr = p;
}

}  // namespace luabind
