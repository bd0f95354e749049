#pragma once
// On-demand bundles: the registry of bundles fetched when first needed (with the scripts' table of
// asset paths to bundle names), and named download queues that fetch one bundle at a time into
// the engine's versioned download cache. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/base/component.h"
#include "engine/base/routine.h"

class GameWebRequest;
namespace luabind {
class LuaTableRef;
}

enum class GameResDownloadState : int32_t {
  WAITING = 0,
  DOWNLOADING = 1,
  SUCCESS = 2,
  FAILED = 3,
  STOP = 4,
  PAUSE = 5,  // never produced
  CANCEL = 6,
};

// One on-demand bundle, read from JSON by exact member names.
struct GameAsyncResInfo {
  std::string bundleName;
  std::string manifestName;
  int32_t size = 0;
  std::string hash;
  std::string loadSource;
  std::optional<std::vector<std::string>> urls;

  // A JSON array of records; none (with the reason in error) for any other text.
  static std::optional<std::vector<GameAsyncResInfo>> ParseList(std::string_view json, std::string* error);
};

// A bundle name listed twice in the on-demand list.
class GameAsyncResDuplicateBundle : public std::runtime_error {
 public:
  explicit GameAsyncResDuplicateBundle(const std::string& bundleName)
      : std::runtime_error("An item with the same key has already been added. Key: " + bundleName) {}
};

class GameAsyncRes {
 public:
  // Empties the registry, then adds the records of the JSON array in order. A text that is no such
  // array leaves it empty (logged); a repeated bundle name throws, the records before it kept.
  static void Init(std::string_view jsonInfo);
  // Empties the path map, then (with a registry and a table) fills it from the table's text pairs.
  static void InitBundleConfig(const luabind::LuaTableRef* luaConfig);
  static void InitBundleConfig(const std::vector<std::pair<std::string, std::string>>& config);
  static const GameAsyncResInfo* Get(std::string_view assetName);
  static std::optional<std::string> GetAsyncBundleName(std::string_view assetName);
  static std::vector<GameAsyncResInfo> GetAll();
  static bool IsAssetLoaded(std::string_view assetName);
  static bool IsAsyncEnable();
  static void OnAsyncResDownloadSuccess(std::string_view bundleName);

 private:
  // A map in insertion order with hashed look-ups; values live in the hash nodes, so a look-up
  // touches no second array.
  template <class V>
  struct Ordered {
    std::unordered_map<std::string, V> map;
    std::vector<std::string> order;

    const V* Find(const std::string& key) const {
      auto it = map.find(key);
      return it == map.end() ? nullptr : &it->second;
    }
    bool Add(std::string key, V value) {
      if (!map.emplace(key, std::move(value)).second) return false;
      order.push_back(std::move(key));
      return true;
    }
    void Set(std::string key, V value) {
      auto [it, added] = map.insert_or_assign(key, std::move(value));
      if (added) order.push_back(std::move(key));
    }
    void Remove(const std::string& key) {
      auto it = map.find(key);
      if (it == map.end()) return;
      map.erase(it);
      for (auto o = order.begin(); o != order.end(); ++o)
        if (*o == key) {
          order.erase(o);
          break;
        }
    }
    void Clear() {
      map.clear();
      order.clear();
    }
  };
  static Ordered<GameAsyncResInfo>& Registry();
  static Ordered<std::string>& PathMap();
};

// One queued download.
struct GameResDownloadTask {
  using Listener =
      std::function<void(int32_t state, float progress, int32_t downloadSize, int32_t leftTaskCount)>;
  int32_t taskId = 0;
  std::string bundleName;
  std::optional<std::vector<std::string>> urls;
  std::string hash;
  int32_t totalSize = 0;
  int32_t timeOut = 10;
  GameResDownloadState state = GameResDownloadState::WAITING;
  Listener onDownloadState;
};

// A named download queue on its own scene object, kept across scene loads. Listeners may call
// back into the downloader (queue, cancel, unbind): no queue position or task reference is held
// across a listener call, and a routine stopped from inside a listener never goes on.
class GameResDownloader : public engine::Component {
 public:
  using Listener = GameResDownloadTask::Listener;

  // The registered downloader of that name (none when it was destroyed outside Destroy), or a new
  // one on a scene object "GameResDownloader_" + name.
  static GameResDownloader* GetOrCreateDownloader(const std::string& name);
  // "" destroys every registered downloader; otherwise that one, at the end of the frame.
  static void Destroy(const std::string& name);

  int32_t Start(const std::string& bundleName, std::optional<std::vector<std::string>> urls,
                const std::string& hash, int32_t totalSize, Listener onDownloadState, int32_t timeOut,
                bool isImmediatelyStart);
  bool CancelTask(int32_t taskId);
  bool CancelTask(const std::string& bundleName);
  void UnBindTask(int32_t taskId);
  const GameResDownloadTask* GetTask(int32_t taskId) const;
  void CancelAll();

  size_t taskCount() const { return _taskList.size(); }

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  using TaskPtr = std::shared_ptr<GameResDownloadTask>;

  bool Cancel(const std::function<bool(const GameResDownloadTask&)>& match);
  // Stops the running routine; it never goes on, also when stopped from inside itself.
  void StopRoutine();
  void ReleaseRequest();
  void Launch(TaskPtr task);
  void Finish(TaskPtr task);
  void Notify(const TaskPtr& task, float progress, int32_t size);
  engine::Routine Download(TaskPtr task, uint64_t epoch);

  std::vector<TaskPtr> _taskList;
  int32_t _taskIdGenerator = 1;
  std::shared_ptr<GameWebRequest> _curWebRequest;
  TaskPtr _curTask;
  engine::Routine _routine;
  uint64_t _epoch = 0;  // grows with every routine started or stopped
};
