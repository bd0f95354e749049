#pragma once
// The transport's IO thread: one IO context run by one thread. Timers of request time-outs and, on
// TCP, socket completions run on it. One per runtime (NetIoService), stopped and joined when the
// runtime is torn down; holders of the shared core stay safe after that (their work never runs).
#include <chrono>
#include <functional>
#include <memory>

namespace Assets::Transport::Utility {

class IoThread {
 public:
  class Timer {
   public:
    virtual ~Timer() = default;
    // Any thread; an expiry that has not begun yet will not run.
    virtual void Cancel() = 0;
  };

  IoThread();
  ~IoThread();
  IoThread(const IoThread&) = delete;
  IoThread& operator=(const IoThread&) = delete;

  // Runs onExpire on the IO thread after `after`, unless cancelled first.
  std::shared_ptr<Timer> StartTimer(std::chrono::milliseconds after, std::function<void()> onExpire);
  void Post(std::function<void()> fn);
  bool onThread() const;
  // Closes the sockets registered with OnStop, stops the context and joins the thread, then runs
  // what that left ready (aborted completions) so no handler keeps its owner alive (idempotent;
  // not from the IO thread itself).
  void Stop();
  // close runs at Stop while owner lives.
  void OnStop(std::weak_ptr<void> owner, std::function<void()> close);

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// Runtime::Service<NetIoService>(): made on first use on the main thread.
class NetIoService {
 public:
  NetIoService();
  ~NetIoService();
  const std::shared_ptr<IoThread>& io() const { return io_; }
  // The current runtime's (main thread).
  static std::shared_ptr<IoThread> Get();

 private:
  std::shared_ptr<IoThread> io_;
};

}  // namespace Assets::Transport::Utility
