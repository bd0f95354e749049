#include "net/session_manager.h"

#include <cxxabi.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "account/game_reporter.h"
#include "core/game_local_db.h"
#include "engine/base/scene_object.h"
#include "engine/scene/registry.h"
#include "net/kcp.h"
#include "net/log.h"
#include "net/main_thread_context.h"
#include "net/tcp.h"
#include "net/web_socket.h"

namespace Assets::Transport {

namespace {

// C++ has no stack trace to give: the report names the exception's type in its place.
std::string Demangled(const char* name) {
  int status = 0;
  char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string s = status == 0 && out ? out : name;
  std::free(out);
  return s;
}

}  // namespace

using Utility::Log;
using Utility::MainThreadContext;

// Everything the loop, the IO threads and the component share; the callbacks hold it weakly.
struct SessionManager::Core : std::enable_shared_from_this<Core> {
  static constexpr std::chrono::milliseconds kIdleTick{1};
  mutable std::mutex mutex;  // the maps, the queue and the service slots
  std::shared_ptr<AService> kcp, tcp, webSocket;
  std::unordered_map<uint32_t, std::shared_ptr<Session>> sessions;
  std::deque<ConnectionTask> pending;
  std::unordered_map<uint32_t, ConnectionTask> waiting;
  GameCodec codec;
  std::atomic<int32_t> delayTime{10};
  std::atomic<int32_t> connectTimeout{0};
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> ticks{0};
  std::mutex sleepMutex;
  std::condition_variable wake;
  bool workPending = false;  // under sleepMutex: a service or a connect waits for the next tick
  // Readable while work is pending, so an idle loop can sleep on it and the KCP socket at once.
  const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  ~Core() {
    if (wakeFd >= 0) ::close(wakeFd);
  }
  std::thread loop;
  // Loop only, kept across ticks so an idle tick allocates nothing.
  std::vector<ConnectionTask> tasks;
  std::vector<std::shared_ptr<Session>> snapshot;
  std::vector<std::shared_ptr<Session>> inactive;

  void Bind(AService& s) {
    std::weak_ptr<Core> weak = weak_from_this();
    s.BindConnectedCallback([weak](AChannel& c, bool ok) {
      if (auto core = weak.lock()) core->OnConnected(c, ok);
    });
    s.BindErrorCallback([weak](AChannel& c, int32_t code) {
      if (auto core = weak.lock()) core->OnError(c, code);
    });
    s.BindReadCallback([weak](AChannel& c, std::span<const uint8_t> bytes) {
      if (auto core = weak.lock()) core->OnRead(c, bytes);
    });
    s.BindWorkCallback([weak] {
      if (auto core = weak.lock()) core->Wake();
    });
  }

  // With DelayTime 0 the loop sleeps between ticks only until there is work; with a pause it
  // keeps its pace.
  void Wake() {
    if (delayTime.load() > 0) return;
    {
      std::lock_guard lock(sleepMutex);
      if (workPending) return;
      workPending = true;
    }
    Signal();
    wake.notify_one();
  }

  void Signal() const {
    const uint64_t one = 1;
    if (wakeFd >= 0) [[maybe_unused]]
      auto n = ::write(wakeFd, &one, sizeof one);
  }

  // No pause: sleeps until a service or a connect has work, a datagram reaches the KCP socket or
  // kIdleTick passes, so the clocks of pings and activity are still read.
  void IdleWait(std::unique_lock<std::mutex>& lock) {
    if (!stop.load() && !workPending) {
      std::shared_ptr<Kcp::UdpSocket> socket;
      {
        std::lock_guard services(mutex);
        if (kcp) socket = static_cast<Kcp::KService&>(*kcp).socket();
      }
      if (socket && wakeFd >= 0) {
        lock.unlock();
        socket->WaitOr(wakeFd, int(kIdleTick.count()));
        lock.lock();
      } else {
        wake.wait_for(lock, kIdleTick, [&] { return stop.load() || workPending; });
      }
    }
    uint64_t drained = 0;
    if (workPending && wakeFd >= 0) [[maybe_unused]]
      auto n = ::read(wakeFd, &drained, sizeof drained);
    workPending = false;
  }

  std::shared_ptr<Session> Find(uint32_t id) const {
    std::lock_guard lock(mutex);
    auto it = sessions.find(id);
    return it == sessions.end() ? nullptr : it->second;
  }

  std::shared_ptr<AService> Pick(int32_t type) const {
    std::lock_guard lock(mutex);
    return type == 2 ? webSocket : type == 1 ? kcp : tcp;
  }

  std::shared_ptr<Session> CreateSession(int32_t type, const std::string& address) {
    auto service = Pick(type);
    if (!service) {
      const char* name = type == 2 ? "WebSocket" : type == 1 ? "KCP" : "TCP";
      throw std::runtime_error(std::string("SessionManager: the ") + name + " transport is not available");
    }
    auto channel = service->ConnectChannel(address);
    auto session = std::make_shared<Session>(channel);
    std::lock_guard lock(mutex);
    sessions[channel->Id] = session;
    return session;
  }

  void OnConnected(AChannel& channel, bool success) {
    auto session = Find(channel.Id);
    if (!session) return;
    std::optional<ConnectionTask> task;
    {
      std::lock_guard lock(mutex);
      auto it = waiting.find(channel.Id);
      if (it != waiting.end()) {
        task = std::move(it->second);
        waiting.erase(it);  // a task is done once its result is handled
      }
    }
    if (task) {
      session->IsConnected.store(success);
      if (success) {
        if (task->OnConnectedCallback)
          MainThreadContext::Post([cb = std::move(task->OnConnectedCallback), session,
                                   ms = channel.ConnectTime()] { cb(session, ms); });
      } else {
        Remove(channel.Id, ErrorCode::ERR_Success);
        if (task->OnConnectFailedCallback)
          MainThreadContext::Post(
              [cb = std::move(task->OnConnectFailedCallback)] { cb(ErrorCode::ERR_ConnectFailed); });
      }
    }
    Log::Debug(std::string("Channel[") + channel.TypeName() + "][" + std::to_string(channel.Id) +
               "] connected[" + (success ? "True" : "False") + "]");
  }

  void OnError(AChannel& channel, int32_t error) {
    // A session already being removed keeps its channel's error as it was: a removal without an
    // error sends no FIN, even when the loop sees the disposed channel first.
    auto session = Find(channel.Id);
    if (!session || session->Disposed()) return;
    channel.SetError(error);
    Log::Error(std::string("Session[") + channel.TypeName() + "] got error[" + std::to_string(error) + "]");
    Remove(channel.Id, error);
  }

  void OnRead(AChannel& channel, std::span<const uint8_t> bytes) {
    auto session = Find(channel.Id);
    if (!session) return;
    try {
      session->OnResponse(codec.DecodeResponse(bytes));
    } catch (const std::exception& e) {
      Log::Error(e);
    }
  }

  void Remove(uint32_t id, int32_t error) {
    auto session = Find(id);
    if (!session || session->Disposed()) return;
    {
      // A session removed while it connects gets no connect result: its task waits no more.
      std::lock_guard lock(mutex);
      waiting.erase(id);
    }
    session->Dispose();
    {
      // Again once disposed: a tick that found the session live may have queued its task since.
      std::lock_guard lock(mutex);
      waiting.erase(id);
    }
    // On the main thread: the disconnected callback (codes above 0), then the session lets go of
    // its script callbacks, which otherwise hold it in a cycle through the Lua registry.
    MainThreadContext::Post([session, error] {
      if (error > 0)
        if (auto cb = session->DisconnectedCallback()) cb(error);
      session->ReleaseCallbacks();
    });
    Log::Warning("Session[" + std::to_string(id) + "] be removed");
  }

  void Update0() {
    tasks.clear();  // left over when the last tick threw
    snapshot.clear();
    {
      std::lock_guard lock(mutex);
      for (auto& task : pending) tasks.push_back(std::move(task));
      pending.clear();
    }
    for (auto& task : tasks) {
      auto session = task.session;
      // Removed before its connection began (a WebSocket request sent at once fails it): no
      // result will come, so it must not wait.
      const auto& channel = session->Channel();
      {
        std::lock_guard lock(mutex);
        if (session->Disposed()) continue;
        waiting[channel->Id] = task;
      }
      session->Start();
      Log::Debug("SessionManager ConnectAsync [" +
                 (channel->RemoteAddress() ? channel->RemoteAddress()->ToString() : "") + "] using KCP[" +
                 channel->TypeName() + "] session[" + std::to_string(channel->Id) + "]");
    }
    tasks.clear();
    {
      std::lock_guard lock(mutex);
      for (auto& [id, s] : sessions) snapshot.push_back(s);
    }
    for (auto& s : snapshot) {
      s->AutoSendPing();
      if (!s->Active()) inactive.push_back(s);
    }
    snapshot.clear();
    for (auto& s : inactive) {
      if (const auto& channel = s->Channel()) {
        OnError(*channel, ErrorCode::ERR_PeerDisconnect);
        std::lock_guard lock(mutex);
        sessions.erase(channel->Id);
      }
    }
    inactive.clear();
    std::shared_ptr<AService> t, k;
    {
      std::lock_guard lock(mutex);
      t = tcp;
      k = kcp;
    }
    if (t) t->Update();
    if (k) k->Update();
    ticks.fetch_add(1);
  }

  void Run() {
    while (!stop.load()) {
      try {
        Update0();
      } catch (const std::exception& e) {
        Report(e.what(), Demangled(typeid(e).name()));
      } catch (...) {
        Report("unknown exception", "");
      }
      const int32_t delay = delayTime.load();
      std::unique_lock lock(sleepMutex);
      if (delay > 0) {
        wake.wait_for(lock, std::chrono::milliseconds(delay), [&] { return stop.load(); });
      } else {
        IdleWait(lock);
      }
    }
    std::vector<std::shared_ptr<Session>> all;
    std::shared_ptr<AService> t, k;
    {
      std::lock_guard lock(mutex);
      for (auto& [id, s] : sessions) all.push_back(s);
      t = tcp;
      k = kcp;
    }
    for (auto& s : all) s->Dispose();  // no callbacks at quit
    if (t) t->Dispose();
    if (k) k->Dispose();
  }

  static void Report(const std::string& message, const std::string& stack) {
    const std::string content = "[" + message + "] " + stack;
    MainThreadContext::Post([content] {
      // The store is main-thread only.
      const std::string device = GameLocalDB::INSTANCE()->GetValue("DeviceID");
      GameReporter::INSTANCE()->ReportHttp(content, device, "", false);
    });
    Log::Warning("Session Manager Loop Exception " + message + " " + stack);
  }

  void Stop() {
    {
      std::lock_guard lock(sleepMutex);
      stop.store(true);
    }
    Signal();
    wake.notify_all();
  }

  void Join() {
    Stop();
    if (loop.joinable()) loop.join();
  }
};

namespace {

engine::Ref<SessionManager> g_manager;  // main thread

const engine::Registrar kRegister([] {
  engine::Register<SessionManager>("Assets.Transport.SessionManager");
});

}  // namespace

SessionManager* SessionManager::INSTANCE() {
  if (SessionManager* m = g_manager.get()) return m;
  auto* m = engine::SceneObject::Create("SessionManager")->AddComponent<SessionManager>();
  g_manager = m;
  MainThreadContext::Initialize();
  return m;
}

void SessionManager::OnCreate() {
  if (!g_manager.get()) g_manager = this;
  core_ = std::make_shared<Core>();
  core_->tcp = Tcp::TService::Create(4);
  core_->Bind(*core_->tcp);
  core_->kcp = Kcp::KService::Create();
  core_->Bind(*core_->kcp);
  core_->webSocket = WebSocket::WService::Create();  // never ticked: its client's events drive it
  core_->Bind(*core_->webSocket);
  engine::KeepAcrossLoads(sceneObject());
  core_->loop = std::thread([core = core_] { core->Run(); });
}

void SessionManager::OnAppQuit() {
  if (core_) core_->Stop();
}

void SessionManager::OnDestroy() {
  if (core_) core_->Join();
  if (g_manager.raw() == this) g_manager.Reset();
}

std::shared_ptr<Session> SessionManager::ConnectAsync(int32_t type, const std::string& address,
                                                      OnConnectSuccess onConnected, OnConnectFailed onFailed,
                                                      int32_t connectTimeout) {
  ConnectionTask task{nullptr, std::move(onConnected), std::move(onFailed)};
  task.session = core_->CreateSession(type == 1 || type == 2 ? type : 0, address);
  task.session->Channel()->SetConnectTimeout(connectTimeout);
  auto session = task.session;
  {
    std::lock_guard lock(core_->mutex);
    core_->pending.push_back(std::move(task));
  }
  core_->Wake();
  return session;
}

std::shared_ptr<Session> SessionManager::ConnectAsync(bool useKcp, const std::string& ip, int32_t port,
                                                      OnConnectSuccess onConnected,
                                                      OnConnectFailed onFailed) {
  return ConnectAsync(useKcp ? 1 : 0, ip + ":" + std::to_string(port), std::move(onConnected),
                      std::move(onFailed));
}

std::shared_ptr<Session> SessionManager::CreateTcp(const std::string& address) {
  return core_->CreateSession(0, address);
}
std::shared_ptr<Session> SessionManager::CreateKcp(const std::string& address) {
  return core_->CreateSession(1, address);
}
std::shared_ptr<Session> SessionManager::CreateWebSocket(const std::string& address) {
  return core_->CreateSession(2, address);
}

std::shared_ptr<Session> SessionManager::Get(uint32_t id) const { return core_->Find(id); }

void SessionManager::Remove(uint32_t id, int32_t error) { core_->Remove(id, error); }

int32_t SessionManager::DelayTime() const { return core_->delayTime.load(); }
void SessionManager::SetDelayTime(int32_t ms) { core_->delayTime.store(ms); }
int32_t SessionManager::ConnectTimeout() const { return core_->connectTimeout.load(); }

void SessionManager::SetConnectTimeout(int32_t ms) {
  core_->connectTimeout.store(ms);
  std::lock_guard lock(core_->mutex);
  for (auto* s : {&core_->kcp, &core_->tcp, &core_->webSocket})
    if (*s) (*s)->ConnectTimeout.store(ms);
}

Interface::IClientCodec& SessionManager::ClientCodec() { return core_->codec; }

void SessionManager::ReplaceService(TransportType type, std::shared_ptr<AService> service) {
  if (service) core_->Bind(*service);
  std::lock_guard lock(core_->mutex);
  (type == TransportType::Kcp         ? core_->kcp
   : type == TransportType::WebSocket ? core_->webSocket
                                      : core_->tcp) = std::move(service);
}

std::shared_ptr<AService> SessionManager::Service(TransportType type) const {
  std::lock_guard lock(core_->mutex);
  return type == TransportType::Kcp         ? core_->kcp
         : type == TransportType::WebSocket ? core_->webSocket
                                            : core_->tcp;
}

size_t SessionManager::waitingCount() const {
  std::lock_guard lock(core_->mutex);
  return core_->waiting.size();
}

size_t SessionManager::sessionCount() const {
  std::lock_guard lock(core_->mutex);
  return core_->sessions.size();
}

uint64_t SessionManager::tickCount() const { return core_->ticks.load(); }

}  // namespace Assets::Transport
