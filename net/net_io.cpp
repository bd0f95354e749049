/*
 * Runs an asio context on one dedicated thread and hands out cancellable timers, posted work and
 * an orderly shutdown. Callers on other threads reach the timers by posting to the context, so the
 * asio timer objects are touched by one thread at a time. Stop runs the registered closers, halts
 * the context, joins the thread and then drains what is ready on the calling thread. NetIoService
 * owns the shared core for a runtime and stops it on destruction, even if others still hold it.
 */
#include "net/net_io.h"

#include <algorithm>

#include "engine/base/console.h"
#include "engine/base/runtime.h"
#include "net/asio_io.h"

namespace Assets::Transport::Utility {

namespace {

struct AsioTimer : IoThread::Timer, std::enable_shared_from_this<AsioTimer> {
  explicit AsioTimer(boost::asio::io_context& ctx) : timer(ctx) {}
  void Cancel() override {
    if (cancelled.exchange(true)) return;
    // The timer object belongs to the IO thread.
    boost::asio::post(timer.get_executor(), [self = shared_from_this()] { self->timer.cancel(); });
  }
  boost::asio::steady_timer timer;
  // Covers an expiry already queued with a success code, which timer.cancel() can no longer abort.
  std::atomic<bool> cancelled{false};
};

}  // namespace

IoThread::IoThread() : impl_(std::make_unique<Impl>()) {
  impl_->thread = std::thread([this] {
    // After an exception run() can be entered again without a restart; a normal return ends the
    // thread.
    for (;;) {
      try {
        impl_->context.run();
        return;
      } catch (...) {
        engine::Console::CurrentException();  // a throwing handler must not end the IO thread
      }
    }
  });
}

IoThread::~IoThread() { Stop(); }

void IoThread::Stop() {
  if (impl_->stopped.exchange(true)) return;
  std::vector<std::pair<std::weak_ptr<void>, std::function<void()>>> closers;
  {
    std::lock_guard lock(impl_->closersMutex);
    // Swapped out so the closers run without the mutex held; one that calls OnStop would otherwise
    // deadlock.
    closers.swap(impl_->closers);
  }
  for (auto& [owner, close] : closers)
    if (!owner.expired()) close();
  impl_->work.reset();
  impl_->context.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  // The closes and the completions they abort, here: each releases the object it holds.
  impl_->context.restart();
  try {
    impl_->context.poll();
  } catch (...) {
    engine::Console::CurrentException();
  }
}

void IoThread::OnStop(std::weak_ptr<void> owner, std::function<void()> close) {
  std::lock_guard lock(impl_->closersMutex);
  auto& list = impl_->closers;
  // Entries of dead owners are dropped here, so the list does not grow with every socket ever
  // registered.
  list.erase(std::remove_if(list.begin(), list.end(), [](auto& c) { return c.first.expired(); }), list.end());
  list.emplace_back(std::move(owner), std::move(close));
}

bool IoThread::onThread() const { return std::this_thread::get_id() == impl_->thread.get_id(); }

std::shared_ptr<IoThread::Timer> IoThread::StartTimer(std::chrono::milliseconds after,
                                                      std::function<void()> onExpire) {
  auto t = std::make_shared<AsioTimer>(impl_->context);
  // Armed on the IO thread: the timer object is not safe for concurrent calls.
  boost::asio::post(impl_->context, [t, after, fn = std::move(onExpire)]() mutable {
    if (t->cancelled.load()) return;
    t->timer.expires_after(after);
    t->timer.async_wait([t, fn = std::move(fn)](const boost::system::error_code& ec) {
      if (ec || t->cancelled.load()) return;
      fn();
    });
  });
  return t;
}

void IoThread::Post(std::function<void()> fn) { boost::asio::post(impl_->context, std::move(fn)); }

NetIoService::NetIoService() : io_(std::make_shared<IoThread>()) {}

NetIoService::~NetIoService() { io_->Stop(); }

std::shared_ptr<IoThread> NetIoService::Get() { return engine::Runtime::Get().Service<NetIoService>().io(); }

}  // namespace Assets::Transport::Utility
