/*
 * Fetches on-demand bundles and loads them, either the one that holds a given asset or the whole
 * registry in turn. A start queues a task in a shared downloader, whose state calls come back to
 * OnTaskState. That method retries a failure, passes progress to Report, and on success hands the
 * bundle to GameResLoader before the final report or the next item. Both components mark a start
 * with _stamp and compare it in late callbacks, so an outdated result cannot alter a newer start.
 * Listeners may start or stop again from inside a call, so the stamp is checked again after
 * calling out.
 */
#include "res/game_download_components.h"

#include <fmt/format.h>

#include <cstdint>

#include "core/vq_debug.h"
#include "engine/base/scene_object.h"
#include "engine/scene/registry.h"
#include "res/game_res_loader.h"

namespace {

const engine::Registrar kRegister([] {
  engine::Register<GameSingleAsyncRes>("GameSingleAsyncRes");
  engine::Register<GameMultiAsyncRes>("GameMultiAsyncRes");
});

constexpr int32_t kDownloading = static_cast<int32_t>(GameResDownloadState::DOWNLOADING);
constexpr int32_t kSuccess = static_cast<int32_t>(GameResDownloadState::SUCCESS);
constexpr int32_t kFailed = static_cast<int32_t>(GameResDownloadState::FAILED);
constexpr int32_t kStop = static_cast<int32_t>(GameResDownloadState::STOP);

// Gives the log a readable state. The state travels as a plain int32_t, so a number that matches
// no enumerator is possible and ends at the "?" below.
const char* StateName(int32_t state) {
  switch (static_cast<GameResDownloadState>(state)) {
    case GameResDownloadState::WAITING:
      return "WAITING";
    case GameResDownloadState::DOWNLOADING:
      return "DOWNLOADING";
    case GameResDownloadState::SUCCESS:
      return "SUCCESS";
    case GameResDownloadState::FAILED:
      return "FAILED";
    case GameResDownloadState::STOP:
      return "STOP";
    case GameResDownloadState::PAUSE:
      return "PAUSE";
    case GameResDownloadState::CANCEL:
      return "CANCEL";
  }
  return "?";
}

// Sizes come from outside data: their sums stop at the int32 range.
int32_t AddClamped(int32_t a, int32_t b) {
  // The sum is formed in 64 bits because a signed 32-bit overflow is undefined. For example,
  // 2000000000 + 500000000 gives 2500000000 here and is returned as 2147483647.
  const int64_t v = static_cast<int64_t>(a) + b;
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

std::vector<std::string> Urls(const GameAsyncResInfo& info) {
  return info.urls.value_or(std::vector<std::string>{});
}

}  // namespace

// ---- single ----

const std::string GameSingleAsyncRes::SINGLE_ASYNC_DOWNLOADER = "SingleAsync";
bool GameSingleAsyncRes::TASK_IMMEDIATELY_START = true;
// Counts the retries after the first try. A caller that passes tryTimes 0 gets downloads with 0,
// 1, 2 and 3, so FAILED is reported after the fourth failure; passing 3 means no retry.
int32_t GameSingleAsyncRes::TASK_TRY_TIMES = 3;

bool GameSingleAsyncRes::Start(const std::string& assetName, Callback onDownloadState, int32_t tryTimes) {
  if (!_isWarm) {
    // The creation hook runs at the first activation; only an object switched off itself is
    // switched on and off again, so its own switch ends as it was.
    engine::SceneObject* o = sceneObject();
    if (o && !o->activeSelf()) {
      // Switching the object on runs hooks that may destroy this component, so the weak reference
      // is asked before any member is touched again.
      engine::Ref<GameSingleAsyncRes> self(this);
      o->SetActive(true);
      if (!self.get()) return false;
      o->SetActive(false);
    }
  }
  // Ends a start that is still current, so its task is unbound before the fields below are
  // overwritten.
  Stop();
  const uint64_t stamp = ++_stamp;
  _onDownloadState = onDownloadState;
  _running = true;
  const GameAsyncResInfo* found = GameAsyncRes::Get(assetName);
  // Keeps a copy rather than the registry's pointer, since the record is still needed for reports
  // after the registry may have changed. An unknown asset leaves it empty and falls through to
  // FAILED.
  _record = found ? std::optional<GameAsyncResInfo>(*found) : std::nullopt;
  if (_record) {
    GameResDownloader* d = GameResDownloader::GetOrCreateDownloader(SINGLE_ASYNC_DOWNLOADER);
    if (d) {
      _downloader = d;
      engine::Ref<GameSingleAsyncRes> self(this);
      const GameAsyncResInfo info = *_record;
      // The callback carries its own copies of the record, the asset name and the listener, so a
      // retry needs nothing from members that a later start may have replaced. It holds the
      // component weakly and does nothing once that is gone.
      const int32_t id = d->Start(
          info.bundleName, info.urls, info.hash, info.size,
          [self, stamp, info, assetName, onDownloadState, tryTimes](int32_t s, float p, int32_t n, int32_t) {
            if (GameSingleAsyncRes* me = self.get())
              me->OnTaskState(stamp, info, assetName, onDownloadState, tryTimes, s, p, n);
          },
          10, TASK_IMMEDIATELY_START);
      // A listener call inside the downloader's Start may have started or stopped anew.
      if (_stamp == stamp) _downloadTaskId = id;
      return true;
    }
  }
  Report(kFailed, 0, 0);
  return false;
}

void GameSingleAsyncRes::OnTaskState(uint64_t stamp, const GameAsyncResInfo& info,
                                     const std::string& assetName, const Callback& onDownloadState,
                                     int32_t tryTimes, int32_t state, float progress, int32_t size) {
  // A task unbound or overtaken by a newer start can still deliver a state; its stamp no longer
  // matches and the call is dropped.
  if (stamp != _stamp) return;
  if (state == kFailed) {
    // The retry is a complete new Start with a higher count: it takes a new stamp and looks the
    // record up again. The listener hears FAILED only when the tries are used up or that new Start
    // cannot queue.
    if (tryTimes < TASK_TRY_TIMES)
      Start(assetName, onDownloadState, tryTimes + 1);
    else
      Report(kFailed, 0, 0);
    return;
  }
  if (state != kSuccess) {
    Report(state, progress, size);
    return;
  }
  engine::Ref<GameSingleAsyncRes> self(this);
  // A finished download is not yet a success for the listener; SUCCESS follows once the loader
  // holds the bundle. A load that fails is reported as FAILED without another try.
  GameResLoader::INSTANCE()->LoadAssetBundle(
      info.bundleName, info.manifestName, info.hash, Urls(info), info.loadSource == "Package",
      [self, stamp, info](bool ok) {
        GameSingleAsyncRes* me = self.get();
        if (!me || me->_stamp != stamp) {
          // A newer start, a stop or the component's end came first: no callback hears this, but
          // a loaded bundle is on demand no longer.
          if (ok) GameAsyncRes::OnAsyncResDownloadSuccess(info.bundleName);
          return;
        }
        if (ok)
          me->Report(kSuccess, 1, info.size);
        else
          me->Report(kFailed, 0, 0);
      },
      GameResLoadMode::None);
}

void GameSingleAsyncRes::Report(int32_t state, float progress, int32_t downloadSize) {
  // Taken before the listeners run, so the writes to _lastEventState further down can tell whether
  // a listener began a new start in between.
  const uint64_t stamp = _stamp;
  const bool final = state == kSuccess || state == kFailed;
  if (_record) {
    VQDebug::LogWarning(fmt::format("SingleAsnycRes Download State [{}] [{}] [{}] [{}]", _record->bundleName,
                                    StateName(state), progress, downloadSize),
                        "VQDebug");
    if (state == kSuccess) GameAsyncRes::OnAsyncResDownloadSuccess(_record->bundleName);
  }
  // Calls go through a local copy because the listener may replace or clear the member, which
  // would destroy the function while it runs.
  Callback cb = _onDownloadState;
  // Dropped before the call: a callback that starts again keeps its new start.
  if (final) {
    _onDownloadState = nullptr;
    _running = false;
  }
  if (cb) cb(state, progress, downloadSize);
  // Without detail, a run of equal DOWNLOADING reports reaches the event listener once: the first
  // differs from _lastEventState, the following ones do not. States numbered above DOWNLOADING
  // pass even when repeated.
  if (_downloadEvent && (state > kDownloading || _isDetailEvent || state != _lastEventState)) {
    Callback ev = _downloadEvent;
    if (stamp == _stamp) _lastEventState = state;
    ev(state, progress, downloadSize);
    return;
  }
  if (stamp == _stamp) _lastEventState = state;
}

void GameSingleAsyncRes::Stop() {
  if (!_running) return;
  // Raising the stamp also cuts off a bundle load already under way, which unbinding the download
  // task would not reach.
  ++_stamp;
  _running = false;
  if (GameResDownloader* d = _downloader.get(); d && _downloadTaskId != 0) d->UnBindTask(_downloadTaskId);
  _downloadTaskId = 0;
  _onDownloadState = nullptr;
  _downloader = nullptr;
  _lastEventState = -1;
  // Comes last, when the start is fully taken down, so a listener that calls Stop again returns at
  // once and one that calls Start finds no old state.
  if (Callback ev = _downloadEvent) ev(kStop, 0, 0);
}

void GameSingleAsyncRes::SetDownloadEvent(Callback dlEvent, bool isDetail) {
  _downloadEvent = std::move(dlEvent);
  _isDetailEvent = isDetail;
  // Forgets the last state sent, so a new listener hears the next report even if its state equals
  // the one sent before.
  _lastEventState = -1;
}

void GameSingleAsyncRes::OnDestroy() {
  // Takes the same steps as Stop, but whether or not a start is current and without a STOP event:
  // listeners are dropped unheard.
  ++_stamp;
  _running = false;
  if (GameResDownloader* d = _downloader.get(); d && _downloadTaskId != 0) d->UnBindTask(_downloadTaskId);
  _downloadTaskId = 0;
  _onDownloadState = nullptr;
  _downloadEvent = nullptr;
  _downloader = nullptr;
  _lastEventState = -1;
}

// ---- multi ----

const std::string GameMultiAsyncRes::MULTI_ASYNC_DOWNLOADER = "MultiAsync";
int32_t GameMultiAsyncRes::TASK_TRY_TIMES = 3;

bool GameMultiAsyncRes::Start(Listener onDownloadState, bool isDetail) {
  // Raised first, so that states caused by cancelling the older run's tasks below are already
  // outdated.
  const uint64_t stamp = ++_stamp;
  _onDownloadState = std::move(onDownloadState);
  _isDetail = isDetail;
  // The run works on its own copy of the records. Bundles leave the on-demand registry as they
  // load, and the indexes here must not shift with them.
  _allAsyncRes = GameAsyncRes::GetAll();
  if (_allAsyncRes.empty()) {
    Report(nullptr, kSuccess, 0, 0, 0, 0, 0);
    return true;
  }
  GameResDownloader* d = GameResDownloader::GetOrCreateDownloader(MULTI_ASYNC_DOWNLOADER);
  if (!d) {
    Report(nullptr, kFailed, _curDownloadIndex, _totalCount, 0, _downloadedSize, _totalSize);
    return false;
  }
  _downloader = d;
  d->CancelAll();
  _totalCount = static_cast<int32_t>(_allAsyncRes.size());
  _totalSize = 0;
  for (const auto& r : _allAsyncRes) _totalSize = AddClamped(_totalSize, r.size);
  _downloadedSize = 0;
  _curDownloadIndex = 0;
  _curTaskId = 0;
  _lastDownloadIndex = -1;
  _isPaused = false;
  // A listener reached during CancelAll could have begun another run or cleared this one; then
  // this call must not drive it.
  if (stamp == _stamp) NextStep(false, 0);
  return true;
}

void GameMultiAsyncRes::NextStep(bool resume, int32_t tryCount) {
  // Pausing lets the current download finish but stops the run here, with _curDownloadIndex
  // marking where Resume goes on.
  if (_isPaused) return;
  if (_curDownloadIndex >= _totalCount) {
    Report(nullptr, kSuccess, _totalCount, _totalCount, 0, _downloadedSize, _totalSize);
    return;
  }
  GameResDownloader* d = _downloader.get();
  if (resume) {
    // Lets the current item be announced again after a pause. If its task is still waiting or
    // downloading, that task is kept; queueing it again would start the item twice.
    _lastDownloadIndex = -1;
    if (d)
      if (const GameResDownloadTask* t = d->GetTask(_curTaskId);
          t && (t->state == GameResDownloadState::WAITING || t->state == GameResDownloadState::DOWNLOADING))
        return;
  }
  const uint64_t stamp = _stamp;
  // Copied because the listener called by Report may clear or replace _allAsyncRes.
  const GameAsyncResInfo item = _allAsyncRes[static_cast<size_t>(_curDownloadIndex)];
  Report(&item, kDownloading, _curDownloadIndex, _totalCount, 0, _downloadedSize, _totalSize);
  if (stamp != _stamp) return;
  d = _downloader.get();
  if (!d) {
    // Destroyed outside GameResDownloader.Destroy: a failure of this item.
    Report(&item, kFailed, _curDownloadIndex, _totalCount, 0, _downloadedSize, _totalSize);
    return;
  }
  engine::Ref<GameMultiAsyncRes> self(this);
  // Zero marks that no id is known yet. If the task fails inside Start and a retry sets its own
  // id, the check below keeps that newer id.
  _curTaskId = 0;
  const int32_t id = d->Start(
      item.bundleName, item.urls, item.hash, item.size,
      [self, stamp, item, tryCount](int32_t s, float, int32_t n, int32_t) {
        if (GameMultiAsyncRes* me = self.get()) me->OnTaskState(stamp, item, tryCount, s, n);
      },
      10, true);
  // A listener call inside Start may have queued the next try already.
  if (stamp == _stamp && _curTaskId == 0) _curTaskId = id;
}

void GameMultiAsyncRes::OnTaskState(uint64_t stamp, const GameAsyncResInfo& item, int32_t tryCount,
                                    int32_t state, int32_t size) {
  if (stamp != _stamp) return;
  if (state == kFailed) {
    // The count belongs to one item and begins at 0 for the next. A failure during a pause queues
    // nothing; Resume then tries the same item again from 0.
    if (tryCount < TASK_TRY_TIMES)
      NextStep(false, tryCount + 1);
    else
      Report(&item, kFailed, _curDownloadIndex, _totalCount, size, _downloadedSize, _totalSize);
    return;
  }
  if (state != kSuccess) {
    Report(&item, state, _curDownloadIndex, _totalCount, size, _downloadedSize, _totalSize);
    return;
  }
  engine::Ref<GameMultiAsyncRes> self(this);
  GameResLoader::INSTANCE()->LoadAssetBundle(
      item.bundleName, item.manifestName, item.hash, Urls(item), false,
      [self, stamp, item, size](bool ok) {
        // Stands before the stamp check because a loaded bundle is no longer on demand, even if
        // the run that asked for it has ended.
        if (ok) GameAsyncRes::OnAsyncResDownloadSuccess(item.bundleName);
        GameMultiAsyncRes* me = self.get();
        if (!me || me->_stamp != stamp) return;
        me->_downloadedSize = AddClamped(me->_downloadedSize, size);
        // The index moves on whatever the load answered; ok decides only whether the bundle leaves
        // the registry.
        ++me->_curDownloadIndex;
        me->NextStep(false, 0);
      },
      GameResLoadMode::None);
}

void GameMultiAsyncRes::Report(const GameAsyncResInfo* item, int32_t state, int32_t curIndex,
                               int32_t totalCount, int32_t curDownloadSize, int32_t downloadedSize,
                               int32_t totalSize) {
  const std::string name = item ? item->bundleName : std::string();
  Listener cb = _onDownloadState;
  if (state == kFailed) {
    if (!_isPaused && cb) cb(name, kFailed, curIndex, totalCount, curDownloadSize, downloadedSize, totalSize);
    return;
  }
  if (state == kSuccess) {
    if (curIndex != totalCount) return;
    const uint64_t stamp = _stamp;
    if (!_isPaused && cb)
      cb(name, kSuccess, curIndex, totalCount, curDownloadSize, downloadedSize, totalSize);
    // A listener that started a new run keeps it.
    if (stamp == _stamp) Clear();
    return;
  }
  // Without detail, an index is announced once. Three items give DOWNLOADING with 0, 1 and 2, then
  // SUCCESS with 3 of 3; retries of an item stay silent.
  if (_isPaused || !(_isDetail || curIndex != _lastDownloadIndex)) return;
  _lastDownloadIndex = curIndex;
  if (cb) cb(name, kDownloading, curIndex, totalCount, curDownloadSize, downloadedSize, totalSize);
}

void GameMultiAsyncRes::Resume() {
  if (!_isPaused) return;
  _isPaused = false;
  NextStep(true, 0);
}

void GameMultiAsyncRes::set_isPaused(bool paused) {
  if (paused)
    Pause();
  else
    Resume();
}

void GameMultiAsyncRes::SetDownloadEvent(Listener listener, bool isDetail) {
  _onDownloadState = std::move(listener);
  _isDetail = isDetail;
  _lastDownloadIndex = -1;
}

void GameMultiAsyncRes::Clear() {
  // Outdates the callbacks of the run. The task itself is not cancelled, so its download may still
  // complete in the background.
  ++_stamp;
  _downloader = nullptr;
  _onDownloadState = nullptr;
  _allAsyncRes.clear();
  _totalSize = _downloadedSize = _curDownloadIndex = _totalCount = _curTaskId = 0;
  _lastDownloadIndex = -1;
  _isPaused = false;
}
