#pragma once
// Components that put the on-demand queue to work: one fetches the on-demand bundle holding an
// asset (shared downloader "SingleAsync", retries, then a load through GameResLoader); the other
// fetches every registered on-demand bundle in turn (downloader "MultiAsync"), with pause and
// resume. The downloaders and the loader hold these components weakly: one destroyed while its
// download runs hears nothing more. Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/component.h"
#include "res/game_async_res.h"

class GameSingleAsyncRes : public engine::Component {
 public:
  using Callback = std::function<void(int32_t state, float progress, int32_t downloadSize)>;

  static const std::string SINGLE_ASYNC_DOWNLOADER;  // "SingleAsync"
  static bool TASK_IMMEDIATELY_START;
  static int32_t TASK_TRY_TIMES;

  // Queues the download of the asset's on-demand bundle; false (FAILED reported at once) for an
  // asset that is not on demand or without a live downloader.
  bool Start(const std::string& assetName, Callback onDownloadState, int32_t tryTimes);
  // Detaches the component from its current start: the download goes on silently, nothing loads
  // it, and the event listener hears STOP.
  void Stop();
  void SetDownloadEvent(Callback dlEvent, bool isDetail);

  int32_t downloadTaskId() const { return _downloadTaskId; }
  bool isWarm() const { return _isWarm; }

 protected:
  void OnCreate() override { _isWarm = true; }
  void OnDestroy() override;

 private:
  void OnTaskState(uint64_t stamp, const GameAsyncResInfo& info, const std::string& assetName,
                   const Callback& onDownloadState, int32_t tryTimes, int32_t state, float progress,
                   int32_t size);
  void Report(int32_t state, float progress, int32_t downloadSize);

  int32_t _downloadTaskId = 0;
  Callback _onDownloadState;
  engine::Ref<GameResDownloader> _downloader;
  Callback _downloadEvent;
  bool _isDetailEvent = false;
  int32_t _lastEventState = -1;
  bool _isWarm = false;
  // The record of the current start, for the report's log line.
  std::optional<GameAsyncResInfo> _record;
  // Whether a start is current (from Start until its final report or Stop).
  bool _running = false;
  // Grows with every Start and Stop; results of older starts go to no callback.
  uint64_t _stamp = 0;
};

class GameMultiAsyncRes : public engine::Component {
 public:
  using Listener =
      std::function<void(const std::string& bundleName, int32_t state, int32_t curIndex, int32_t totalCount,
                         int32_t curDownloadSize, int32_t downloadedSize, int32_t totalSize)>;

  static const std::string MULTI_ASYNC_DOWNLOADER;  // "MultiAsync"
  static int32_t TASK_TRY_TIMES;

  // Starts a run over the registry's records as they stand; false only without a live downloader.
  bool Start(Listener onDownloadState, bool isDetail);
  void Pause() { _isPaused = true; }
  void Resume();
  bool isPaused() const { return _isPaused; }
  // False over true resumes.
  void set_isPaused(bool paused);
  void SetDownloadEvent(Listener listener, bool isDetail);
  void Clear();

  int32_t curDownloadIndex() const { return _curDownloadIndex; }
  int32_t totalCount() const { return _totalCount; }
  int32_t downloadedSize() const { return _downloadedSize; }
  int32_t totalSize() const { return _totalSize; }

 protected:
  // The running download goes on.
  void OnDestroy() override { Clear(); }

 private:
  void NextStep(bool resume, int32_t tryCount);
  void OnTaskState(uint64_t stamp, const GameAsyncResInfo& item, int32_t tryCount, int32_t state,
                   int32_t size);
  void Report(const GameAsyncResInfo* item, int32_t state, int32_t curIndex, int32_t totalCount,
              int32_t curDownloadSize, int32_t downloadedSize, int32_t totalSize);

  engine::Ref<GameResDownloader> _downloader;
  std::vector<GameAsyncResInfo> _allAsyncRes;
  Listener _onDownloadState;
  bool _isDetail = false;
  int32_t _totalSize = 0;
  int32_t _downloadedSize = 0;
  int32_t _curDownloadIndex = 0;
  int32_t _totalCount = 0;
  int32_t _curTaskId = 0;
  int32_t _lastDownloadIndex = -1;
  bool _isPaused = false;
  // Grows with every Start and Clear; results of older runs are dropped.
  uint64_t _stamp = 0;
};
