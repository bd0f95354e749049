#include "core/game_loop.h"

#include <atomic>
#include <cmath>
#include <limits>

#include "battle/ubattle.h"
#include "engine/base/runtime.h"
#include "engine/scene/registry.h"

// The stored fields; a template's loop reference sets only the field (the child joins no list).
struct GameLoopTypes {
  static void Register() {
    engine::Register<GameLoop>("GameLoop")
        .Field("timeScale", &GameLoop::timeScale)
        .Field("maxDeltaTime", &GameLoop::maxDeltaTime)
        .Field("isLoopEnable", &GameLoop::isLoopEnable);
    engine::Register<GameLoopChild>("GameLoopChild")
        .Field("loop", &GameLoopChild::loop_)
        .Field("isGameLoop", &GameLoopChild::isGameLoop);
  }
};

namespace {

const engine::Registrar kRegister(&GameLoopTypes::Register);

engine::Ref<GameLoop> g_instance;
velqo::Stopwatch g_swGame;
uint32_t g_walkSerial = 0;
std::atomic<uint64_t> g_childFrees{0};  // loop children freed so far

// Float to int32 truncating toward zero, saturating instead of overflowing.
int32_t TruncToInt(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// int32 addition that wraps like the clocks always have, without undefined behaviour.
int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int64_t Micros(double seconds) { return std::llround(seconds * 1e6); }

}  // namespace

GameLoop* GameLoop::INSTANCE() {
  if (GameLoop* g = g_instance.get()) return g;
  GameLoop* found = engine::SceneObject::FindObjectOfType<GameLoop>();
  if (!found) found = engine::SceneObject::Create("GameLoop")->AddComponent<GameLoop>();
  g_instance = found;
  return found;
}

void GameLoop::SetLoopCallBack(LoopCallBack callBack) {
  isLoopEnable = static_cast<bool>(callBack);
  _loopCallBack = std::move(callBack);
}

void GameLoop::ClearChildren() {
  // Children that have meanwhile moved to another loop keep that binding.
  std::vector<ChildEntry> walked;
  std::vector<engine::Ref<GameLoopChild>> pending;
  walked.swap(_childList);
  pending.swap(_penddingChildList);
  ++_listEpoch;
  auto leave = [this](GameLoopChild* c) {
    if (!c) return;
    if (c->loop_.get() == this || !c->loop_)
      c->UnBindGameLoop(true);
    else if (c->_unBindingLoop.get() == this)
      c->_unBindingLoop = nullptr;  // it has left this loop now
  };
  for (auto& e : walked) leave(e.ref.get());
  for (auto& ref : pending) leave(ref.get());
}

void GameLoop::Reset() {
  msGameTime = 0;
  sGameTime = 0;
  msTime = 0;
  sTime = 0;
  ClearChildren();
}

void GameLoop::UnBindChildList(std::vector<engine::Ref<GameLoopChild>>& list) {
  if (&list == &_penddingChildList) ++_listEpoch;
  std::vector<engine::Ref<GameLoopChild>> entries;
  entries.swap(list);
  for (auto& ref : entries)
    if (GameLoopChild* c = ref.get()) c->UnBindGameLoop(true);
}

void GameLoop::BindLoopChild(GameLoopChild* child) { _penddingChildList.emplace_back(child); }

void GameLoop::SWStart() { g_swGame.Start(); }
void GameLoop::SWRestart() { g_swGame.Restart(); }
void GameLoop::SWStop() { g_swGame.Stop(); }

void GameLoop::OnCreate() {
  Reset();
  _guiStyle = {32, 1.0f, 0.5f, 0.0f};
}

void GameLoop::Tick() {
  if (!isLoopEnable || timeScale <= 0) return;
  const double now = engine::Runtime::Get().realtimeSinceStartup();
  if (startTime == 0) {
    startTime = now;
    totalTimeDelta = 0;
    return;
  }
  // Whole milliseconds since the last accounted tick; the remainder carries over. Computed in
  // microseconds so that decimal frame times do not lose a millisecond to rounding.
  const int64_t elapsed64 = (Micros(now) - Micros(startTime) - Micros(totalTimeDelta)) / 1000;
  const int32_t elapsed = static_cast<int32_t>(std::clamp<int64_t>(elapsed64, INT32_MIN, INT32_MAX));
  totalTimeDelta += elapsed * 0.001;

  int32_t step = TruncToInt(timeScale * static_cast<float>(elapsed));
  const float cap = timeScale * static_cast<float>(maxDeltaTime);
  if (cap < static_cast<float>(step)) step = TruncToInt(cap);
  msTime = WrapAdd(msTime, step);
  sTime += step * 0.001f;

  _swUpdate.Restart();
  int32_t gameStep = 0;
  int64_t swReading = 0;
  if (_loopCallBack) {
    gameStep = _loopCallBack(step, msTime);  // a throw ends this tick; the engine logs it
    swReading = g_swGame.ElapsedMilliseconds();
    g_swGame.Reset();
    msGameTime = WrapAdd(msGameTime, gameStep);
    sGameTime += gameStep * 0.001f;
  }
  _swUpdate.Stop();
  const float cost = static_cast<float>(_swUpdate.ElapsedMilliseconds());
  if (_maxLoopTime < cost) {
    _maxLoopTime = cost;
    _maxGameTime = static_cast<float>(gameStep);
    _maxSwTime = swReading;
  }
  _totalLoopTime += cost;

  // Children bound since the last tick (the callback's included) join now.
  for (auto& ref : _penddingChildList) {
    GameLoopChild* c = ref.get();
    _childList.push_back({std::move(ref), c ? c->life() : nullptr});
  }
  _penddingChildList.clear();

  _swUpdate.Restart();
  if (++g_walkSerial == 0) g_walkSerial = 1;
  const uint32_t walk = g_walkSerial;
  const uint32_t epoch = _listEpoch;
  const uint64_t freesAtStart = g_childFrees.load(std::memory_order_relaxed);
  const float sStep = step * 0.001f, sGameStep = gameStep * 0.001f;
  bool dropped = false;
  // Last to first; children bound during the walk wait in the pending list for the next tick.
  constexpr size_t kAhead = 8;
  for (size_t i = _childList.size(); i-- > 0;) {
    // The children a few steps ahead are fetched meanwhile (a prefetch never faults, so the
    // address of a freed child is harmless here).
    const bool allLive = g_childFrees.load(std::memory_order_relaxed) == _allLiveAtFrees;
    if (i >= kAhead) {
      const ChildEntry& ahead = _childList[i - kAhead];
      const char* next = reinterpret_cast<const char*>(ahead.ref.raw());
      if (!allLive) __builtin_prefetch(ahead.life);
      __builtin_prefetch(next);
      __builtin_prefetch(next + 64);
      __builtin_prefetch(next + 128);  // where a derived child's own fields begin
    }
    ChildEntry& entry = _childList[i];
    GameLoopChild* child = entry.ref.raw();
    if (allLive) {
      if (child && child->dying()) child = nullptr;
    } else if (!entry.life || !entry.life->alive) {
      child = nullptr;
    }
    // Identity tests on the handles' pointers first; their liveness is read only on a match.
    if (!child || (child->_unBindingLoop.raw() == this && child->IsUnBinding(this))) {
      entry = ChildEntry();
      dropped = true;
      if (child) child->UnBindGameLoop(false);
      if (_listEpoch != epoch) break;
      continue;
    }
    // Bound away and back within a frame leaves extra entries, here or in the loop it left:
    // a child is ticked only by the loop it is bound to, and once per walk.
    if (child->loop_.raw() != this || child->walkStamp_ == walk || !child->loop_) {
      entry = ChildEntry();
      dropped = true;
      continue;
    }
    child->walkStamp_ = walk;
    if (!child->objectActive()) continue;
    if (child->isGameLoop)
      child->LoopUpdate(gameStep, msGameTime, sGameStep, sGameTime);
    else
      child->LoopUpdate(step, msTime, sStep, sTime);
    if (_listEpoch != epoch) break;  // Reset or UnBindChildList emptied the list: stop the walk
  }
  if (_listEpoch == epoch) {
    if (dropped) std::erase_if(_childList, [](const ChildEntry& e) { return !e.life; });
    // Every child left in the list was alive when checked; none freed since then.
    if (g_childFrees.load(std::memory_order_relaxed) == freesAtStart) _allLiveAtFrees = freesAtStart;
  }
  _swUpdate.Stop();
  const float childCost = static_cast<float>(_swUpdate.ElapsedMilliseconds());
  if (_maxChildLoopTime < childCost) _maxChildLoopTime = childCost;
  _totalChildLoopTime += childCost;
  _guiCounter += 1;
}

void GameLoop::OnGui() {
  if (_guiCounter != 50) return;
  _loopMax = _maxLoopTime;
  _loopMaxGameTime = _maxGameTime;
  _loopMaxSwTime = _maxSwTime;
  _childLoopMax = _maxChildLoopTime;
  _loopTime = _totalLoopTime / 50;
  _childLoopTime = _totalChildLoopTime / 50;
  _totalLoopTime = _maxLoopTime = _maxGameTime = 0;
  _totalChildLoopTime = _maxChildLoopTime = _guiCounter = 0;
  g_swGame.Reset();
}

// ---- GameLoopChild ----

GameLoopChild::~GameLoopChild() { g_childFrees.fetch_add(1, std::memory_order_relaxed); }

void GameLoopChild::BindGameLoop(GameLoop* loop) {
  if (_unBindingLoop.get() == loop) _unBindingLoop = nullptr;  // re-binding cancels the leaving
  if (loop_.get() == loop) return;
  TryUnBindGameLoop();
  loop_ = loop;
  if (loop) loop->BindLoopChild(this);
}

void GameLoopChild::TryUnBindGameLoop() { _unBindingLoop = loop_; }

bool GameLoopChild::UnBindGameLoop(bool force) {
  if (force) {
    loop_ = nullptr;
    _unBindingLoop = nullptr;
    return true;
  }
  GameLoop* leaving = _unBindingLoop.get();
  if (!leaving) return false;
  if (leaving == loop_.get()) {
    loop_ = nullptr;  // the leaving mark stays until the next bind
    return true;
  }
  _unBindingLoop = nullptr;  // moved to another loop meanwhile
  return false;
}

bool GameLoopChild::IsUnBinding(GameLoop* loop) const {
  GameLoop* leaving = _unBindingLoop.get();
  return loop ? leaving == loop : leaving != nullptr;
}

int GameLoopChild::GetMSTime() const {
  if (GameLoop* l = loop_.get()) return l->GetMSTime(isGameLoop);
  return static_cast<int32_t>(static_cast<int64_t>(engine::Runtime::Get().realtimeSinceStartup() * 1000.0));
}

float GameLoopChild::GetSTime() const {
  if (GameLoop* l = loop_.get()) return l->GetSTime(isGameLoop);
  return static_cast<float>(engine::Runtime::Get().realtimeSinceStartup());
}

void GameLoopChild::BindBattleLoop() { BindGameLoop(UBattle::LOOPER()); }
