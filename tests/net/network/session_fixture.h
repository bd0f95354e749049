#pragma once
// Sessions of the older layer against the loopback game server (older layout), frames run on the
// test thread with the manual clock and the wall clock stepped together.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "engine/platform/wall_clock.h"
#include "net/network/session_manager.h"
#include "net/network/task_factory.h"
#include "support/engine_fixture.h"
#include "support/loopback_game_server.h"
#include "tests/net/network/network_fixture.h"

namespace velqo::test {

class OlderSessionTest : public EngineTest {
 protected:
  OlderSessionTest() {
    // Half past a second, so whole-second delays show their spread.
    engine::WallClock::Get().Set(engine::WallClock::Utc(std::chrono::milliseconds(1'800'000'000'500)));
    server = std::make_unique<LoopbackGameServer>(LoopbackGameServer::Layout::Older);
    manager = Assets::Network::SessionManager::Instance();
    Step();
  }

  // Frames of stepMs until done holds (a real-time safety net of 10 s).
  bool Pump(const std::function<bool()>& done, double stepMs = 16) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) {
        ADD_FAILURE() << "condition not reached";
        return false;
      }
      Step(stepMs);
      std::this_thread::sleep_for(std::chrono::microseconds(200));  // lets the IO threads run
    }
    return true;
  }
  // Frames covering ms of the manual clock.
  void Run(double ms, double stepMs = 16) {
    for (double t = 0; t < ms; t += stepMs) {
      Step(stepMs);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  std::shared_ptr<Assets::Network::Session> Connect() {
    std::shared_ptr<Assets::Network::Session> s;
    const size_t before = server->connectionCount();
    const bool known = manager->SessionAt("127.0.0.1", server->port()) != nullptr;
    EXPECT_TRUE(manager->TryConnect("127.0.0.1", server->port(), s));
    if (!known) {  // wait for the accept, so the server's pushes reach it
      EXPECT_TRUE(server->WaitForConnections(before + 1, std::chrono::seconds(5)));
    }
    return s;
  }
  double now() { return rt().realtimeSinceStartup(); }

  std::unique_ptr<LoopbackGameServer> server;
  Assets::Network::SessionManager* manager = nullptr;
};

}  // namespace velqo::test
