#pragma once
// Internal to net/*.cpp: the Asio side of IoThread. Not included by any public header.
#include <boost/asio.hpp>

#include <atomic>
#include <thread>

#include "net/net_io.h"

namespace Assets::Transport::Utility {

struct IoThread::Impl {
  boost::asio::io_context context;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{context.get_executor()};
  std::thread thread;
  std::atomic<bool> stopped{false};
};

}  // namespace Assets::Transport::Utility
