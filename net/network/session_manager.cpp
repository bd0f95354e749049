/*
 * Opens sessions to an address and port, either blocking or with one thread per attempt, and keeps
 * them by connection id and by address. The state sits in a Core shared with waiting threads,
 * queued callbacks and IO threads, so it can outlive the component. An asynchronous attempt ends
 * on an IO thread or by time-out; its result goes through TaskFactory to the main thread, where a
 * new session is made, registered and reported. OnUpdate joins ended attempt threads and updates
 * the sessions.
 */
#include "net/network/session_manager.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/vq_debug.h"
#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/platform/wall_clock.h"
#include "engine/scene/registry.h"
#include "net/network/task_factory.h"
#include "net/network_helper.h"

namespace Assets::Network {

using Utility::DateTimeEx;
using Utility::Logger;
using Utility::TaskFactory;

// The mutex guards host and both maps; _lastUpdateTime and waiters belong to the main thread and
// go without it. It is not recursive, so a method here must not call another locking one while
// holding it.
struct SessionManager::Core {
  std::shared_ptr<Utility::NetworkIo> io = std::make_shared<Utility::NetworkIo>();
  mutable std::mutex mutex;
  std::shared_ptr<Host> host;
  std::map<int64_t, std::shared_ptr<Session>> IdSessionMap;
  std::map<std::string, std::shared_ptr<Session>> IpSessionMap;
  double _lastUpdateTime = 0;
  struct Waiter {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  std::vector<Waiter> waiters;  // main thread

  std::shared_ptr<Host> CurrentHost() const {
    std::lock_guard lock(mutex);
    return host;
  }
  // Replaces entries already there. If two attempts to one address both succeed, the second takes
  // the address entry while the first stays in the id map, so the id map can hold more sessions
  // than the address map.
  void Register(const std::shared_ptr<Session>& s, int64_t connectionId) {
    std::lock_guard lock(mutex);
    IdSessionMap[connectionId] = s;
    IpSessionMap[s->Key()] = s;
  }
  // Returns a copy, so callers update or disconnect the sessions with the lock released and those
  // calls may use the maps themselves.
  std::vector<std::shared_ptr<Session>> Sessions() const {
    std::lock_guard lock(mutex);
    std::vector<std::shared_ptr<Session>> out;
    for (auto& [id, s] : IdSessionMap) out.push_back(s);
    return out;
  }
  // A blocking connect of a new connection; none when the address does not resolve or the
  // connect fails.
  std::shared_ptr<Interface::IConnection> Allocate(const std::string& ip, int32_t port) {
    auto ep = Transport::Utility::NetworkHelper::ToIPEndPoint(ip, port);
    if (!ep) return nullptr;
    auto socket = io->Connect({ep->address, ep->port});
    if (!socket) {
      VQDebug::LogError(VQDebug::Format("Can't connect to {0}:{1}", {ip, std::to_string(port)}));
      return nullptr;
    }
    auto conn = CurrentHost()->NewConnection(std::move(socket));
    conn->BeginReceive();
    return conn;
  }
  void Reap(bool all) {
    for (size_t i = 0; i < waiters.size();) {
      // The thread sets finished as its last step, so this join hardly waits unless all is set.
      // After an erase i stays put, because the next waiter has moved into its place.
      if (all || waiters[i].finished->load()) {
        if (waiters[i].thread.joinable()) waiters[i].thread.join();
        waiters.erase(waiters.begin() + std::ptrdiff_t(i));
      } else {
        ++i;
      }
    }
  }
};

namespace {

engine::Ref<SessionManager> g_instance;  // main thread
std::mutex g_coreMutex;
std::shared_ptr<SessionManager::Core> g_core;  // the instance's, for IO threads

std::shared_ptr<SessionManager::Core> CurrentCore() {
  std::lock_guard lock(g_coreMutex);
  return g_core;
}

void CheckPort(int32_t port) {
  if (port < 0 || port > 65535) throw std::out_of_range("port out of range: " + std::to_string(port));
}

int64_t NowMs() { return DateTimeEx::ToMillisecondsSinceEpoch(DateTimeEx::UtcNow()); }

const engine::Registrar kRegister([] { engine::Register<SessionManager>("Assets.Network.SessionManager"); });

}  // namespace

SessionManager* SessionManager::Current() { return g_instance.get(); }

SessionManager* SessionManager::Instance() {
  if (SessionManager* m = g_instance.get()) return m;
  auto* m = engine::SceneObject::Create("SessionManager")->AddComponent<SessionManager>();
  // TryConnectAsync reports through TaskFactory, which drops actions while it has no instance, so
  // the two are set up together.
  TaskFactory::Initialize();
  return m;
}

void SessionManager::OnCreate() {
  core_ = std::make_shared<Core>();
  core_->host = Host::Create(SocketBufferSize, SaeBufferSize, SessionTimeout, core_->io);
  // Only the first manager becomes the instance and serves the static calls; a later one still has
  // a Core, host and IO threads of its own.
  if (!g_instance) {
    g_instance = this;
    DateTimeEx::AttachClock(&engine::WallClock::Get());
    std::lock_guard lock(g_coreMutex);
    g_core = core_;
  }
  engine::KeepAcrossLoads(sceneObject());
}

void SessionManager::OnAppQuit() { Close(); }

void SessionManager::OnDestroy() {
  if (!core_) return;
  if (g_instance.raw() == this) {
    g_instance.Reset();
    std::lock_guard lock(g_coreMutex);
    g_core.reset();
  }
  // The IO threads must still run here, since a completion on one of them is what wakes a waiting
  // thread before its time-out. Disconnecting comes before Stop, because Stop closes no socket
  // itself.
  core_->Reap(true);  // each waits no longer than its time-out
  core_->CurrentHost()->DisconnectAll();
  core_->io->Stop();
  {
    std::lock_guard lock(core_->mutex);
    core_->IdSessionMap.clear();
    core_->IpSessionMap.clear();
  }
  if (!g_instance) DateTimeEx::AttachClock(nullptr);
}

std::shared_ptr<Host> SessionManager::ConnectionHost() const { return core_->CurrentHost(); }

void SessionManager::ReplaceHost(std::shared_ptr<Host> host) {
  std::lock_guard lock(core_->mutex);
  core_->host = std::move(host);
}

size_t SessionManager::sessionCount() const {
  std::lock_guard lock(core_->mutex);
  return core_->IpSessionMap.size();
}

std::shared_ptr<Session> SessionManager::SessionAt(const std::string& ip, int32_t port) const {
  std::lock_guard lock(core_->mutex);
  auto it = core_->IpSessionMap.find(ip + ":" + std::to_string(port));
  return it == core_->IpSessionMap.end() ? nullptr : it->second;
}

void SessionManager::OnUpdate() {
  core_->Reap(false);
  const double now = engine::Runtime::Get().realtimeSinceStartup();
  // The interval counts from the last run: after an update at 10.4 s, the next comes in the first
  // frame at 11.4 s or later.
  if (now - core_->_lastUpdateTime < 1) return;
  core_->_lastUpdateTime = now;
  for (auto& s : core_->Sessions()) s->Update();
}

bool SessionManager::TryConnect(const std::string& ip, int32_t port, std::shared_ptr<Session>& session) {
  CheckPort(port);
  if (auto s = SessionAt(ip, port)) {
    session = s;
    return true;
  }
  // If the connect fails, the caller holds this session without a connection and it is not
  // registered, so the next call for the address tries again.
  session = std::make_shared<Session>(ip, port, core_->CurrentHost());
  auto conn = core_->Allocate(ip, port);
  if (!conn) return false;
  session->SetConnection(conn);
  core_->Register(session, conn->ConnectionId());
  return true;
}

namespace {

// One asynchronous connect: exactly one of success, time-out and failure claims it.
struct ConnectAttempt {
  // Decides who reports: the first Claim gets true, later ones false. ended is separate and only
  // wakes the waiting thread, whatever the outcome.
  std::atomic_flag claimed;
  std::mutex mutex;
  std::condition_variable cv;
  bool ended = false;
  bool Claim() { return !claimed.test_and_set(); }
  void End() {
    std::lock_guard lock(mutex);
    ended = true;
    cv.notify_all();
  }
};

}  // namespace

void SessionManager::TryConnectAsync(const std::string& ip, int32_t port, OnConnectSuccess onSuccess,
                                     OnConnectFailed onFailed, int32_t overTime) {
  if (!onSuccess) throw std::invalid_argument("onSuccess is null");
  // A registered session is reported inside this call, before the port, address or onFailed is
  // checked; the other results arrive later through the main thread's queue.
  if (auto s = SessionAt(ip, port)) {
    onSuccess(s, s->ConnectTime());
    return;
  }
  // The callbacks and the thread hold the Core and not the manager, so a late completion still
  // finds its state after OnDestroy.
  auto core = core_;
  auto succeed = [core, ip, port, onSuccess](std::shared_ptr<Interface::IConnection> conn) {
    TaskFactory::QueueOnMainThread([core, ip, port, onSuccess, conn] {
      auto session = std::make_shared<Session>(ip, port, core->CurrentHost(), conn);
      core->Register(session, conn->ConnectionId());
      onSuccess(session, session->ConnectTime());
    });
  };
  auto fail = [onFailed](int32_t code) {
    TaskFactory::QueueOnMainThread([onFailed, code] {
      if (onFailed) onFailed(code);
    });
  };
  // From here on a port such as 70000, an unresolved address or a missing onFailed is not thrown
  // to the caller but ends as ErrorCode_05; without onFailed that report does nothing.
  try {
    CheckPort(port);
    auto ep = Transport::Utility::NetworkHelper::ToIPEndPoint(ip, port);
    if (!ep) throw std::invalid_argument("ip or port invalid");
    if (!onFailed) throw std::invalid_argument("onFailed is null");
    const IPEndPoint to{ep->address, ep->port};
    const int32_t wait = overTime == 0 ? SessionTimeout : overTime;
    auto attempt = std::make_shared<ConnectAttempt>();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Host> host = core->CurrentHost();
    std::thread thread([core, host, to, wait, attempt, finished, succeed, fail] {
      const int64_t start = NowMs();
      std::shared_ptr<Utility::NetworkIo::Attempt> pending;
      try {
        pending = core->io->ConnectAsync(
            to, [host, start, attempt, succeed, fail](int error, std::shared_ptr<IAsyncSocket> socket) {
              if (error == 0 && socket) {
                // With a limit of 3000 ms and a connect completing at 3001 ms, the time-out may
                // already hold the claim; no session is then made.
                if (!attempt->Claim()) {
                  socket->Close();  // the time-out has reported
                } else {
                  try {
                    auto conn = host->NewConnection(socket);
                    conn->SetConnectTime(NowMs() - start);
                    conn->BeginReceive();
                    succeed(conn);
                  } catch (const std::exception& e) {
                    Logger::Default().LogError(e.what());
                    fail(Constants::ErrorCode_03);
                    socket->Close();
                  }
                }
              } else if (attempt->Claim()) {
                fail(Constants::ErrorCode_01);
              }
              attempt->End();
            });
      } catch (...) {
        if (attempt->Claim()) fail(Constants::ErrorCode_01);
        finished->store(true);
        return;
      }
      std::unique_lock lock(attempt->mutex);
      if (!attempt->cv.wait_for(lock, std::chrono::milliseconds(wait), [&] { return attempt->ended; })) {
        lock.unlock();
        // The claim can fail even now: a completion may hold it without having reached End. It
        // then reports its own result and its connect must not be cancelled.
        if (attempt->Claim()) {
          fail(Constants::ErrorCode_02);
          pending->Cancel();
        }
      }
      finished->store(true);
    });
    core->waiters.push_back({std::move(thread), finished});
  } catch (...) {
    fail(Constants::ErrorCode_05);
  }
}

// Only starts the disconnect; the session stays in the maps until Destroy or OnDestroy takes it
// out.
void SessionManager::TryDisConnect(const std::shared_ptr<Session>& session) {
  if (!session) return;
  if (auto conn = session->Connection()) conn->BeginDisconnect(nullptr);
}

void SessionManager::Destroy(const std::shared_ptr<Session>& session) {
  if (!session) return;
  auto conn = session->Connection();
  if (conn) session->host()->RemoveConnection(conn->ConnectionId());
  std::lock_guard lock(core_->mutex);
  // Entries are matched by session, so each id that leads to it goes. The address entry goes only
  // if it is this session's; a newer session to the same address keeps its own.
  for (auto it = core_->IdSessionMap.begin(); it != core_->IdSessionMap.end();)
    it = it->second == session ? core_->IdSessionMap.erase(it) : std::next(it);
  auto it = core_->IpSessionMap.find(session->Key());
  if (it != core_->IpSessionMap.end() && it->second == session) core_->IpSessionMap.erase(it);
}

void SessionManager::Close() {
  for (auto& s : core_->Sessions()) TryDisConnect(s);
}

std::shared_ptr<Session> SessionManager::StaticTryGetSession(int64_t connectionId) {
  auto core = CurrentCore();
  if (!core) return nullptr;
  std::lock_guard lock(core->mutex);
  auto it = core->IdSessionMap.find(connectionId);
  return it == core->IdSessionMap.end() ? nullptr : it->second;
}

std::shared_ptr<Interface::IConnection> SessionManager::StaticAllocateConnection(const std::string& ip,
                                                                                 int32_t port) {
  auto core = CurrentCore();
  if (!core || port < 0 || port > 65535) return nullptr;
  return core->Allocate(ip, port);
}

bool SessionManager::StaticReAllocateConnection(const std::shared_ptr<Session>& session) {
  auto core = CurrentCore();
  if (!core || !session) return false;
  auto old = session->Connection();
  const int64_t oldId = old ? old->ConnectionId() : 0;
  auto conn = core->Allocate(session->Ip, session->Port);
  if (!conn) return false;
  session->SetConnection(conn);
  std::lock_guard lock(core->mutex);
  // The new id goes in and the old one out under one lock. The address entry needs no change,
  // because Ip and Port are constant.
  core->IdSessionMap[conn->ConnectionId()] = session;
  core->IdSessionMap.erase(oldId);
  return true;
}

}  // namespace Assets::Network
