/*
 * Keeps the registry of on-demand bundles and runs the queues that download them. Init has to run
 * before InitBundleConfig, which leaves the path map empty while the registry is empty; a look-up
 * then goes from asset name to resolved path, to bundle name, to record. In a downloader, Launch
 * starts the Download coroutine for the front task, Notify reports to its listener, and Finish
 * removes the task and launches the next. Listeners may re-enter the downloader at these points,
 * so _epoch tells a coroutine whether it is still the current one. The downloader does not touch
 * the registry: a bundle stays listed until OnAsyncResDownloadSuccess is called for it.
 */
#include "res/game_async_res.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "core/vq_debug.h"
#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/content/download_cache.h"
#include "engine/scene/registry.h"
#include "luabind/refs.h"
#include "res/game_res_loader.h"

namespace {

const engine::Registrar kRegister([] { engine::Register<GameResDownloader>("GameResDownloader"); });

using Json = nlohmann::json;

// Reads one member; a missing or null member keeps the default, any other type fails the record.
bool ReadText(const Json& o, const char* key, std::string& out) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// Same contract as ReadText, with a range check instead of a silent wrap. Unsigned values get
// their own branch because one above the int64_t range would turn negative if read as signed. For
// example, 3000000000 exceeds 2147483647 and fails the record, and so does 12.0, which JSON stores
// as a float.
bool ReadInt32(const Json& o, const char* key, int32_t& out) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return true;
  if (it->is_number_unsigned()) {
    const auto v = it->get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return false;
    out = static_cast<int32_t>(v);
    return true;
  }
  if (!it->is_number_integer()) return false;
  const auto v = it->get<int64_t>();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// Fills a local list first, so a wrong element leaves out untouched. A missing member leaves out
// without a value, while [] gives it an empty list.
bool ReadTexts(const Json& o, const char* key, std::optional<std::vector<std::string>>& out) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  std::vector<std::string> list;
  list.reserve(it->size());
  for (const Json& v : *it) {
    if (!v.is_string()) return false;
    list.push_back(v.get<std::string>());
  }
  out = std::move(list);
  return true;
}

// Downloaders of the current runtime, dropped with it.
struct DownloaderMap {
  std::map<std::string, engine::Ref<GameResDownloader>> map;
};
DownloaderMap& Downloaders() { return engine::Runtime::Get().Service<DownloaderMap>(); }

const char* TrueFalse(bool b) { return b ? "True" : "False"; }

}  // namespace

// ---- GameAsyncResInfo ----

std::optional<std::vector<GameAsyncResInfo>> GameAsyncResInfo::ParseList(std::string_view json,
                                                                         std::string* error) {
  // The last argument turns parser exceptions off; bad text gives a discarded value, tested below.
  Json doc = Json::parse(json.begin(), json.end(), nullptr, false);
  auto fail = [&](std::string why) -> std::optional<std::vector<GameAsyncResInfo>> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  if (doc.is_discarded()) return fail("not JSON");
  if (!doc.is_array()) return fail("not a JSON array");
  std::vector<GameAsyncResInfo> list;
  list.reserve(doc.size());
  // One bad record rejects the whole list, so a caller never gets a partial one.
  for (size_t i = 0; i < doc.size(); ++i) {
    const Json& o = doc[i];
    if (!o.is_object()) return fail("item " + std::to_string(i) + " is not a record");
    GameAsyncResInfo r;
    if (!ReadText(o, "bundleName", r.bundleName) || !ReadText(o, "manifestName", r.manifestName) ||
        !ReadInt32(o, "size", r.size) || !ReadText(o, "hash", r.hash) ||
        !ReadText(o, "loadSource", r.loadSource) || !ReadTexts(o, "urls", r.urls))
      return fail("item " + std::to_string(i) + " has a member of the wrong type");
    list.push_back(std::move(r));
  }
  return list;
}

// ---- GameAsyncRes ----

GameAsyncRes::Ordered<GameAsyncResInfo>& GameAsyncRes::Registry() {
  // Built on first use and kept for the whole process, unlike the downloader map, which belongs to
  // the runtime.
  static Ordered<GameAsyncResInfo> registry;
  return registry;
}

GameAsyncRes::Ordered<std::string>& GameAsyncRes::PathMap() {
  static Ordered<std::string> paths;
  return paths;
}

void GameAsyncRes::Init(std::string_view jsonInfo) {
  Registry().Clear();
  std::string why;
  auto list = GameAsyncResInfo::ParseList(jsonInfo, &why);
  // A failed parse leaves the registry empty, which turns the feature off: IsAsyncEnable gives
  // false and IsAssetLoaded gives true for any asset.
  if (!list) {
    VQDebug::LogError("GameAsyncRes Init Failed: " + why, true);
    return;
  }
  for (auto& r : *list) {
    // The name is copied before the record is moved, because both the map key and the exception
    // text still need it.
    std::string key = r.bundleName;
    if (!Registry().Add(key, std::move(r))) throw GameAsyncResDuplicateBundle(key);
  }
}

// Gathers the pairs first and hands them to the other overload, which clears the path map in any
// case. A null table therefore still drops the old paths.
void GameAsyncRes::InitBundleConfig(const luabind::LuaTableRef* luaConfig) {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (luaConfig && !Registry().map.empty())
    luaConfig->ForEach<std::string, std::string>(
        [&](const std::string& k, const std::string& v) { pairs.emplace_back(k, v); });
  InitBundleConfig(pairs);
}

void GameAsyncRes::InitBundleConfig(const std::vector<std::pair<std::string, std::string>>& config) {
  PathMap().Clear();
  if (Registry().map.empty()) return;
  // A path given twice keeps its first position but takes the later bundle name.
  for (const auto& [path, bundle] : config) PathMap().Set(path, bundle);
}

// Answers from the path map alone, so it can still name a bundle whose record has been removed, as
// long as some other record remains. Get returns null for the same asset.
std::optional<std::string> GameAsyncRes::GetAsyncBundleName(std::string_view assetName) {
  if (Registry().map.empty()) return std::nullopt;
  const std::string path = GameResLoader::INSTANCE()->ResolvePath(assetName);
  if (const std::string* b = PathMap().Find(path)) return *b;
  return std::nullopt;
}

// The result points into the registry's hash node. Adding other records does not move it, but
// removing this record or calling Init again ends its life, so callers should not keep it across
// those calls.
const GameAsyncResInfo* GameAsyncRes::Get(std::string_view assetName) {
  if (Registry().map.empty()) return nullptr;
  const std::string path = GameResLoader::INSTANCE()->ResolvePath(assetName);
  const std::string* b = PathMap().Find(path);
  if (!b || b->empty()) return nullptr;
  return Registry().Find(*b);
}

std::vector<GameAsyncResInfo> GameAsyncRes::GetAll() {
  std::vector<GameAsyncResInfo> all;
  all.reserve(Registry().order.size());
  // Ordered changes map and order together, so each name listed here has a record and Find cannot
  // return null.
  for (const std::string& name : Registry().order) all.push_back(*Registry().Find(name));
  return all;
}

bool GameAsyncRes::IsAssetLoaded(std::string_view assetName) {
  const GameAsyncResInfo* r = Get(assetName);
  // An asset without an on-demand record counts as loaded, because there is nothing to fetch for
  // it.
  if (!r) return true;
  return GameResLoader::INSTANCE()->IsAssetBundleLoaded(r->bundleName, r->manifestName);
}

bool GameAsyncRes::IsAsyncEnable() { return !Registry().map.empty(); }

// After this, Get finds no record for the bundle's assets and IsAssetLoaded reports them as
// loaded. The path map keeps its entries. An unknown name changes nothing.
void GameAsyncRes::OnAsyncResDownloadSuccess(std::string_view bundleName) {
  Registry().Remove(std::string(bundleName));
}

// ---- GameResDownloader: registry ----

GameResDownloader* GameResDownloader::GetOrCreateDownloader(const std::string& name) {
  auto& map = Downloaders().map;
  if (auto it = map.find(name); it != map.end()) return it->second.get();
  auto* d = engine::SceneObject::Create("GameResDownloader_" + name)->AddComponent<GameResDownloader>();
  map[name] = d;
  return d;
}

void GameResDownloader::Destroy(const std::string& name) {
  auto& map = Downloaders().map;
  auto destroyOne = [&map](const std::string& n) {
    auto it = map.find(n);
    if (it == map.end()) return;
    // The reference is copied out and the entry erased before the teardown, so a look-up by that
    // name from here on makes a new downloader instead of finding the dying one.
    engine::Ref<GameResDownloader> d = it->second;
    map.erase(it);
    if (GameResDownloader* live = d.get()) {
      // Its tasks end here, without callbacks, not at whatever point of the frame it goes away.
      live->CancelAll();
      engine::Destroy(live->sceneObject());
    }
  };
  if (!name.empty()) {
    destroyOne(name);
    return;
  }
  // The names are copied because destroyOne erases from the map that would otherwise be iterated.
  std::vector<std::string> names;
  for (const auto& [n, d] : map) names.push_back(n);
  for (const auto& n : names) destroyOne(n);
}

void GameResDownloader::OnCreate() { engine::KeepAcrossLoads(sceneObject()); }

// Covers an object destroyed by another route than Destroy; after Destroy the queue is already
// empty and this repeats harmlessly.
void GameResDownloader::OnDestroy() { CancelAll(); }

// ---- GameResDownloader: queue ----

int32_t GameResDownloader::Start(const std::string& bundleName, std::optional<std::vector<std::string>> urls,
                                 const std::string& hash, int32_t totalSize, Listener onDownloadState,
                                 int32_t timeOut, bool isImmediatelyStart) {
  auto task = std::make_shared<GameResDownloadTask>();
  task->taskId = _taskIdGenerator++;
  task->bundleName = bundleName;
  task->urls = std::move(urls);
  task->hash = hash;
  task->totalSize = totalSize;
  task->timeOut = timeOut;
  task->onDownloadState = std::move(onDownloadState);
  const int32_t id = task->taskId;
  // Without the immediate flag a task waits behind the others, and Finish launches it when it
  // reaches the front. On an empty queue it starts at once, since no Finish would come to launch
  // it.
  if (!isImmediatelyStart && !_taskList.empty()) {
    _taskList.push_back(std::move(task));
    return id;
  }
  // The new task takes the front and the interrupted one goes back to WAITING behind it. With A
  // downloading and B waiting, an immediate C gives C, A, B; A later begins again from its first
  // URL. The first notification can reach the listener before Start has returned the id.
  _taskList.insert(_taskList.begin(), task);
  StopRoutine();
  if (_curTask) {
    _curTask->state = GameResDownloadState::WAITING;
    _curTask = nullptr;
  }
  ReleaseRequest();
  Launch(std::move(task));
  return id;
}

bool GameResDownloader::CancelTask(int32_t taskId) {
  return Cancel([taskId](const GameResDownloadTask& t) { return t.taskId == taskId; });
}

bool GameResDownloader::CancelTask(const std::string& bundleName) {
  return Cancel([&bundleName](const GameResDownloadTask& t) { return t.bundleName == bundleName; });
}

// Acts on the first unfinished match. A waiting task is dropped without a callback; a running one
// is stopped, reported as CANCEL through Finish, and followed by the next task. A finished match
// is skipped, so cancelling by bundle name from a final callback can still reach a second task for
// the same bundle.
bool GameResDownloader::Cancel(const std::function<bool(const GameResDownloadTask&)>& match) {
  for (size_t i = 0; i < _taskList.size(); ++i) {
    TaskPtr t = _taskList[i];
    if (!match(*t)) continue;
    if (t->state == GameResDownloadState::WAITING) {
      _taskList.erase(_taskList.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
    if (t->state == GameResDownloadState::DOWNLOADING) {
      StopRoutine();
      ReleaseRequest();
      t->state = GameResDownloadState::CANCEL;
      Finish(std::move(t));
      return true;
    }
    // A finished task still queued: only met from inside its own final call.
    t->onDownloadState = nullptr;
  }
  return false;
}

// Silences the task but leaves it queued, so the download still runs to its end.
void GameResDownloader::UnBindTask(int32_t taskId) {
  for (auto& t : _taskList)
    if (t->taskId == taskId) {
      t->onDownloadState = nullptr;
      return;
    }
}

// The pointer is not owning and lasts as long as the task stays in the queue.
const GameResDownloadTask* GameResDownloader::GetTask(int32_t taskId) const {
  for (const auto& t : _taskList)
    if (t->taskId == taskId) return t.get();
  return nullptr;
}

// Unlike Cancel, this reports nothing and launches nothing afterwards.
void GameResDownloader::CancelAll() {
  for (auto& t : _taskList) t->onDownloadState = nullptr;
  _taskList.clear();
  StopRoutine();
  ReleaseRequest();
  _curTask = nullptr;
}

void GameResDownloader::StopRoutine() {
  // The epoch moves first, so a coroutine that calls this from its own listener sees the change at
  // its next check and returns. The handle is moved out before the stop, so a nested call finds no
  // routine.
  ++_epoch;
  engine::Routine r = std::move(_routine);
  _routine = {};
  if (r) engine::Component::StopRoutine(r);
}

void GameResDownloader::ReleaseRequest() {
  // The member is emptied before the request is destroyed, so a nested call does not destroy it
  // twice.
  std::shared_ptr<GameWebRequest> req = std::move(_curWebRequest);
  _curWebRequest = nullptr;
  if (req) GameWebRequest::DestroyAssetBundleWebRequest(req);
}

void GameResDownloader::Launch(TaskPtr task) {
  // The coroutine carries the epoch it was started with. If it ends within its first segment, for
  // instance because the task has no URLs, it has raised the epoch, say from 5 to 6, and may have
  // launched a successor. Storing r then would overwrite the successor's handle.
  const uint64_t epoch = ++_epoch;
  engine::Routine r = StartRoutine(Download(std::move(task), epoch));
  // A routine started or stopped inside the first segment (by a listener) is newer than this one.
  if (_epoch == epoch && r && !r.done()) _routine = std::move(r);
}

void GameResDownloader::Notify(const TaskPtr& task, float progress, int32_t size) {
  // A copy: the listener may unbind or cancel its own task while it runs.
  Listener cb = task->onDownloadState;
  if (!cb) return;
  // A listener that throws a standard exception is logged, so the download and the queue go on.
  try {
    cb(static_cast<int32_t>(task->state), progress, size, static_cast<int32_t>(_taskList.size()));
  } catch (const std::exception& e) {
    engine::Console::Exception(e, this);
  }
}

void GameResDownloader::Finish(TaskPtr task) {
  // Cleared before the callback, so an immediate Start from the listener does not put the finished
  // task back to WAITING.
  _curTask = nullptr;
  // Full progress and size are passed for FAILED and CANCEL too, so listeners must judge by the
  // state. The task is still queued here, so the last one reports a left count of 1.
  Notify(task, 1.0f, task->totalSize);
  // Searched by id because the listener may have reordered or emptied the queue.
  for (auto it = _taskList.begin(); it != _taskList.end(); ++it)
    if ((*it)->taskId == task->taskId) {
      _taskList.erase(it);
      break;
    }
  // If the listener started a task immediately, the front is already DOWNLOADING and must not be
  // launched twice.
  if (!_taskList.empty() && _taskList.front()->state == GameResDownloadState::WAITING)
    Launch(_taskList.front());
}

// Tries the URLs in order until one succeeds; a task with none ends as FAILED. After each listener
// call or frame wait it compares epochs and, on a mismatch, returns without touching the
// downloader, whose state by then belongs to whoever stopped it.
engine::Routine GameResDownloader::Download(TaskPtr task, uint64_t epoch) {
  engine::Runtime& rt = engine::Runtime::Get();
  auto& cache = engine::DownloadCache::Get();
  _curTask = task;
  task->state = GameResDownloadState::DOWNLOADING;
  // This switch belongs to the shared cache, so each task sets it before its requests, and it is
  // turned back on after the last attempt.
  cache.set_compressionEnabled(task->bundleName.find("video") == std::string::npos);
  const engine::Hash128 version = engine::Hash128::Parse(task->hash);
  const std::vector<std::string> urls = task->urls.value_or(std::vector<std::string>{});
  const std::string size = std::to_string(task->totalSize);
  bool succeeded = false;
  for (const std::string& url : urls) {
    double progressTime = rt.time();
    float lastProgress = 0;
    VQDebug::Log("Download " + task->bundleName + " From " + url + " Size[" + size + "]");
    std::shared_ptr<GameWebRequest> web = GameWebRequest::SendAssetBundleWebRequest(url, version, true);
    _curWebRequest = web;
    Notify(task, 0, 0);
    if (_epoch != epoch) co_return;
    std::shared_ptr<engine::BundleDownload> req = web->request;
    while (!req->isDone() && req->error().empty()) {
      const float p = req->progress();
      // The timeout measures time without progress, not the total. With timeOut 10 and the last
      // change at second 100, the loop breaks at 110, while a change at 109 moves the limit to
      // 119. Zero turns it off, and each URL starts a fresh clock.
      if (task->timeOut != 0) {
        if (p != lastProgress)
          progressTime = rt.time();
        else if (rt.time() - progressTime >= task->timeOut)
          break;
      }
      if (p != lastProgress) {
        // The size is estimated from the progress: 0.25 of 4000 reports 1000.
        Notify(task, p, static_cast<int32_t>(p * static_cast<float>(task->totalSize)));
        if (_epoch != epoch) co_return;
      }
      lastProgress = p;
      co_await engine::NextFrame{};
      if (_epoch != epoch) co_return;
    }
    const bool done = req->isDone();
    const std::string error = req->error();
    VQDebug::LogWarning("Download Result " + task->bundleName + " From " + url + " Error[" + error + "] " +
                        TrueFalse(done));
    // A timeout leaves the request neither done nor in error, so both must be tested.
    const bool failed = !error.empty() || !done;
    if (failed)
      VQDebug::LogWarning("Failed To Download " + task->bundleName + " From " + url + " Error[" + error +
                          "]");
    else
      VQDebug::Log("Download Success " + task->bundleName + " From " + url + " Size[" + size + "]");
    ReleaseRequest();
    if (!failed) {
      succeeded = true;
      break;
    }
  }
  if (!cache.compressionEnabled()) cache.set_compressionEnabled(true);
  task->state = succeeded ? GameResDownloadState::SUCCESS : GameResDownloadState::FAILED;
  // This routine ends here; the finish may start the next one.
  _routine = {};
  ++_epoch;
  Finish(std::move(task));
}
