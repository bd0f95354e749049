/*
 * Times nested sections with a stack of open ones and adds each closed one to a statistic keyed by
 * its full path. BeginPerf derives the path from the section on top; EndPerf takes no key and
 * closes the latest one, so sections must end in reverse order. Both also record their own
 * overhead, which GetPerfTotalCostTime later removes from the cost of enclosing sections. Nothing
 * here locks the stack or the statistics.
 */
#include "core/game_perf.h"

#include <cmath>
#include <stdexcept>

#include "core/string_extension.h"
#include "core/vq_debug.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"

namespace {

engine::Ref<GamePerf> g_instance;

double Now() { return engine::Runtime::Get().realtimeSinceStartup(); }

// Parent keys are full paths already, so "C" inside "A_B" becomes "A_B_C".
std::string RealKey(const std::string& parentKey, const std::string& key) {
  return parentKey.empty() ? key : parentKey + "_" + key;
}

// For example, 2.25 scales to 22.5, rounds to 22 and gives 2.2.
double Round1(double v) { return std::nearbyint(v * 10.0) / 10.0; }  // half to even

std::string Text(double v) { return StringExtension::Format("{0}", v); }

}  // namespace

GamePerf* GamePerf::INSTANCE() {
  if (GamePerf* p = g_instance.get()) return p;
  GamePerf* found = engine::SceneObject::FindObjectOfType<GamePerf>();
  if (!found) found = engine::SceneObject::Create("GamePerf")->AddComponent<GamePerf>();
  g_instance = found;
  return found;
}

void GamePerf::OnCreate() {
  g_instance = this;
  engine::KeepAcrossLoads(sceneObject());
}

void GamePerf::OnDestroy() {
  if (g_instance.get() == this) g_instance = nullptr;
  _onStatRefresh = nullptr;
}

void GamePerf::Begin(const std::string& key, engine::SceneObject* obj, bool ignoreParent) {
  std::string k = key;
  if (obj) {
    auto* sw = obj->GetComponent<GamePerfSwitcher>();
    if (!sw || !sw->isOpen) return;
    // Gives each object name its own statistic: key "Move" on object "Orc" becomes "Move_Orc".
    if (sw->isSingle) k += "_" + obj->name();
  }
  INSTANCE()->BeginPerf(k, ignoreParent);
}

void GamePerf::End(bool showLog) { INSTANCE()->EndPerf(showLog); }

void GamePerf::BeginPerf(const std::string& key, bool ignoreParent) {
  if (!PERF_OPEN) return;
  if (key.empty()) {
    VQDebug::LogError("[GamePerf] Perf Lose Key");
    return;
  }
  const double t0 = Now();
  GamePerfingData d;
  d.key = key;
  // With ignoreParent the section becomes a root, yet it still goes on the stack and later
  // sections nest under it.
  d.parentKey = (_perfingList.empty() || ignoreParent) ? std::string() : _perfingList.back().realKey;
  d.realKey = RealKey(d.parentKey, key);
  if (_allPerfStatList.find(d.realKey) == _allPerfStatList.end()) {
    GamePerfStat s;
    s.key = key;
    s.parentKey = d.parentKey;
    s.realKey = d.realKey;
    // The parent's statistic may have been cleared while its section was open; the new one then
    // stays unlinked at its default level.
    if (auto parent = _allPerfStatList.find(d.parentKey);
        !d.parentKey.empty() && parent != _allPerfStatList.end()) {
      parent->second.childList.push_back(d.realKey);
      s.statLevel = parent->second.statLevel + 1;
    }
    _allPerfStatList.emplace(d.realKey, std::move(s));
  }
  _perfingList.push_back(std::move(d));
  // Bookkeeping up to here counts as overhead, and beginTime is read last to keep it out of the
  // section's cost.
  _perfingList.back().runTime += Now() - t0;
  _perfingList.back().beginTime = static_cast<float>(Now());
}

void GamePerf::EndPerf(bool showLog) {
  if (_perfingList.empty()) return;
  const double t1 = Now();
  GamePerfingData d = std::move(_perfingList.back());
  _perfingList.pop_back();
  auto it = _allPerfStatList.find(d.realKey);
  // The statistic was cleared while the section was open, so this measurement is dropped, but the
  // stack is already popped.
  if (it == _allPerfStatList.end()) return;
  GamePerfStat& s = it->second;
  // Seconds become milliseconds: a begin of 12.5 and an end of 12.75 give 250.
  const double cost =
      static_cast<double>(static_cast<float>((static_cast<float>(t1) - d.beginTime) * 1000.f));
  s.lastCostTime = Round1(cost);
  if (s.recordList.size() >= kMaxRecords) s.recordList.erase(s.recordList.begin());
  s.recordList.push_back(s.lastCostTime);
  ++s.totalTimes;
  // Sums the unrounded cost, so the rounding of single records does not build up in the total.
  s.totalCostTime += cost;
  if (showLog)
    VQDebug::LogWarning("Key[" + s.key + "] RealKey[" + s.realKey + "] CostTime[" + Text(s.lastCostTime) +
                            "] TotalCostTime[" + Text(s.totalCostTime) + "] TotalTimes[" +
                            std::to_string(s.totalTimes) + "] AverageTime[" +
                            Text(Round1(s.totalCostTime / s.totalTimes)) + "] BeginTime[" +
                            Text(d.beginTime) + "] EndTime[" + Text(t1) + "]",
                        "PERF");
  const std::string realKey = d.realKey;
  if (_onStatRefresh) {
    // Calls a copy, since the listener may replace _onStatRefresh while it runs. The reference s
    // must not be used after this call.
    auto cb = _onStatRefresh;
    cb();
  }
  // The listener may have cleared the statistic.
  auto again = _allPerfStatList.find(realKey);
  // Adds the overhead of both ends in milliseconds, including the logging and the listener above.
  if (again != _allPerfStatList.end()) again->second.totalRunTime += (d.runTime + (Now() - t1)) * 1000.0;
}

// Expects the full path, not the short key; an empty key clears all statistics. Open sections stay
// on the stack.
void GamePerf::Clear(const std::string& key) {
  GamePerf* p = INSTANCE();
  if (key.empty())
    p->_allPerfStatList.clear();
  else
    p->_allPerfStatList.erase(key);
}

// Returns copies, and the filter looks at the short key rather than the path.
std::vector<GamePerf::GamePerfStat> GamePerf::GetPerfList(std::string_view keyFilter) {
  std::vector<GamePerfStat> out;
  for (const auto& [k, s] : INSTANCE()->_allPerfStatList)
    if (keyFilter.empty() || s.key.find(keyFilter) != std::string::npos) out.push_back(s);
  return out;
}

void GamePerf::SetPerfListener(std::function<void()> onRefresh) {
  INSTANCE()->SetPerfStatListener(std::move(onRefresh));
}

const GamePerf::GamePerfStat* GamePerf::Find(std::string_view realKey) const {
  auto it = _allPerfStatList.find(realKey);
  return it == _allPerfStatList.end() ? nullptr : &it->second;
}

// Sums overhead down the tree. The top section's own totalRunTime is left out because it was spent
// outside its begin and end readings; a child with 2 ms and a grandchild with 1 ms contribute 3.
double GamePerf::ChildOverhead(const GamePerfStat& s, bool top) const {
  double sum = top ? 0 : s.totalRunTime;
  // Scales the calibrated call cost: 50 ms over 1000 calls, for a section run 20 times, adds 1 ms.
  // Skipped while the call count is zero.
  if (_luaCallTimes != 0) sum += _luaCallCostTime * s.totalTimes / _luaCallTimes;
  for (const auto& c : s.childList)
    if (const GamePerfStat* child = Find(c)) sum += ChildOverhead(*child, false);
  return sum;
}

double GamePerf::GetPerfTotalCostTime(const GamePerfStat* stat) {
  if (!stat) return 0;
  if (stat->childList.empty()) return stat->totalCostTime;
  return stat->totalCostTime - INSTANCE()->ChildOverhead(*stat, true);
}

// The callback must record a section whose full path is key; count is taken as given and not
// checked against it. A missing section throws and leaves the previous calibration in place.
void GamePerf::RefreshLuaCallTime(const std::string& key, int32_t count,
                                  const std::function<void()>& callBack) {
  if (!callBack) return;
  GamePerf* p = INSTANCE();
  p->_allPerfStatList.erase(key);
  const double t0 = Now();
  callBack();
  const double elapsedMs = (Now() - t0) * 1000.0;
  auto it = p->_allPerfStatList.find(key);
  if (it == p->_allPerfStatList.end())
    throw std::runtime_error("GamePerf RefreshLuaCall recorded no section under " + key);
  // What remains after the recorded overhead is the cost of the calls: 30 ms elapsed less 10
  // leaves 20, or 0.02 each for 1000 calls.
  _luaCallCostTime = elapsedMs - it->second.totalRunTime;
  _luaCallTimes = count;
  p->_allPerfStatList.erase(key);
  VQDebug::LogWarning("GamePerf RefreshLuaCall " + std::to_string(count) + " " + Text(_luaCallCostTime) +
                      " " + Text(count != 0 ? _luaCallCostTime / count : 0));
}
