#pragma once
// Internal to net/*.cpp: the Asio side of IoThread. Not included by any public header.
#include <boost/asio.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "net/net_io.h"

namespace Assets::Transport::Utility {

struct IoThread::Impl {
  boost::asio::io_context context;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{context.get_executor()};
  std::thread thread;
  std::atomic<bool> stopped{false};
  // Sockets to close when the thread stops, while their owners live.
  std::mutex closersMutex;
  std::vector<std::pair<std::weak_ptr<void>, std::function<void()>>> closers;
};

}  // namespace Assets::Transport::Utility
