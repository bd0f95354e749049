#pragma once
// The frame driver of the client: a real clock and a game clock, ticking the children bound to it.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/stopwatch.h"
#include "engine/base/component.h"

class GameLoopChild;

class GameLoop : public engine::Component {
 public:
  using LoopCallBack = std::function<int(int msDelta, int msTime)>;

  // The global loop: the remembered one, else the first active loop found, else a new object
  // "GameLoop" with one. Not kept across scene loads.
  static GameLoop* INSTANCE();

  // Stored fields.
  float timeScale = 1;           // multiplier of the real step; 0 or less stops the loop
  int32_t maxDeltaTime = 99999;  // ms; the scaled step is capped at timeScale * maxDeltaTime
  bool isLoopEnable = false;
  // Real time since start-up (s) at the first active tick, 0 while not started; and the whole
  // milliseconds accounted since then (s). Doubles, so that hours of uptime keep millisecond steps.
  double startTime = 0;
  double totalTimeDelta = 0;
  int32_t msTime = 0;  // real clock
  float sTime = 0;
  int32_t msGameTime = 0;  // game clock
  float sGameTime = 0;

  // Stores the callback; the loop runs while one is set.
  void SetLoopCallBack(LoopCallBack callBack);
  // Zeroes the clocks and unbinds every child (startTime and totalTimeDelta stay).
  void Reset();
  // UnBindGameLoop(true) on every entry, first to last, then clears the list.
  void UnBindChildList(std::vector<engine::Ref<GameLoopChild>>& list);
  // Queues the child for the next tick; checks nothing.
  void BindLoopChild(GameLoopChild* child);
  int GetMSTime(bool isGame) const { return isGame ? msGameTime : msTime; }
  float GetSTime(bool isGame) const { return isGame ? sGameTime : sTime; }

  // The stopwatch shared by all loops, for the scripts' own measurements.
  static void SWStart();
  static void SWRestart();
  static void SWStop();

  // Children currently in the tick list and waiting to join it.
  size_t childCount() const { return _childList.size(); }
  size_t pendingCount() const { return _penddingChildList.size(); }

 protected:
  void OnCreate() override;
  void OnUpdate() override { Tick(); }
  void OnGui() override;

 private:
  void Tick();
  void ClearChildren();

  LoopCallBack _loopCallBack;
  struct ChildEntry {
    engine::Ref<GameLoopChild> ref;
    engine::Life* life = nullptr;  // the child's liveness block (ref keeps it), read without the child
  };
  std::vector<ChildEntry> _childList;
  std::vector<engine::Ref<GameLoopChild>> _penddingChildList;
  uint32_t _listEpoch = 0;  // bumped when the tick list is emptied, so a walk in progress stops
  // The count of freed loop children at which a whole walk last found every listed child alive.
  // While no child has been freed since, each listed child's memory is valid and the walk reads
  // its dying flag instead of the separate liveness block.
  uint64_t _allLiveAtFrees = UINT64_MAX;

  // Statistics over windows of 50 ticks.
  velqo::Stopwatch _swUpdate;
  float _totalLoopTime = 0, _maxLoopTime = 0, _maxGameTime = 0;
  int64_t _maxSwTime = 0;
  float _totalChildLoopTime = 0, _maxChildLoopTime = 0, _guiCounter = 0;
  float _loopTime = 0, _childLoopTime = 0, _loopMax = 0, _loopMaxGameTime = 0, _childLoopMax = 0;
  int64_t _loopMaxSwTime = 0;
  struct GuiStyle {
    int fontSize = 0;
    float r = 0, g = 0, b = 0;
  } _guiStyle;
  struct GuiRect {
    float x = 200, y = 0, width = 500, height = 200;
  } _guiRect;
};

// Base of everything a GameLoop ticks.
class GameLoopChild : public engine::Component {
  // What a loop's walk reads of each child, declared first so that it sits in one run right after
  // the component's activity flag.
 private:
  uint32_t walkStamp_ = 0;  // last walk that ticked this child, to tick a doubly listed child once

 public:
  bool isGameLoop = false;  // game clock (true) or real clock (false)

 protected:
  engine::Ref<GameLoop> loop_;  // stored with the template
  engine::Ref<GameLoop> _unBindingLoop;

 public:
  GameLoop* loop() const { return loop_.get(); }
  // Binds to the loop (none marks the child as leaving its loop).
  void set_loop(GameLoop* value) { BindGameLoop(value); }

  ~GameLoopChild() override;

  virtual void BindGameLoop(GameLoop* loop);
  // Marks the child as leaving its bound loop; that loop drops it at its next tick.
  virtual void TryUnBindGameLoop();
  // Whether the child has left its loop; force leaves at once.
  virtual bool UnBindGameLoop(bool force);
  virtual void LoopUpdate(int msDelta, int msTime, float sDelta, float sTime) = 0;

  bool IsGameLoopBinded() const { return loop_.get() != nullptr; }
  // Whether the child is leaving that loop (any loop for none).
  bool IsUnBinding(GameLoop* loop) const;
  // The bound loop's chosen clock, or the time since start-up while unbound.
  int GetMSTime() const;
  float GetSTime() const;
  // Binds to the current battle's loop (none when no battle is current).
  void BindBattleLoop();

 private:
  friend class GameLoop;
  friend struct GameLoopTypes;
};
