// The logging front end's switches and the capture of console lines, also from other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

#include "core/game_logger.h"
#include "core/game_main_thread.h"
#include "core/vq_debug.h"
#include "engine/base/console.h"
#include "engine/base/scene_object.h"
#include "engine/platform/wall_clock.h"
#include "support/engine_fixture.h"

namespace {

using engine::LogType;

class VQDebugTest : public velqo::test::EngineTest {
 protected:
  // The switches are static and outlast a test. The values set here are the ones the other tests
  // count on, such as errors going out as warnings while openError is false.
  ~VQDebugTest() override {
    VQDebug::openLog = true;
    VQDebug::openEditorLog = true;
    VQDebug::openError = false;
  }
  // The one line written, as "<type>:<text>", or "" when nothing was.
  std::string Only() {
    // Copies the captured lines and then clears them, so each call sees only what was written
    // since the one before.
    auto events = log.Events();
    log.Clear();
    if (events.empty()) return "";
    // EXPECT, not ASSERT, because gtest's ASSERT macros can only be used in functions that return
    // void.
    EXPECT_EQ(events.size(), 1u);
    return std::string(engine::LogTypeName(events[0].type)) + ":" + events[0].message;
  }
};

TEST_F(VQDebugTest, SwitchesAndLevels) {
  struct Case {
    bool openLog, openEditorLog, openError;
    std::string log, warning, error, errorShown;
  };
  // While openLog is set, plain lines and warnings go out, and an error is lowered to a warning
  // unless openError or the call's own flag raises it. With openLog off, only errors remain, as
  // warnings even when the flag is set, and only if openEditorLog is on. With both off nothing is
  // written.
  const std::vector<Case> cases = {
      {true, true, false, "log:[F] m", "warning:[F] m", "warning:[F] m", "error:[F] m"},
      {true, false, false, "log:[F] m", "warning:[F] m", "warning:[F] m", "error:[F] m"},
      {true, true, true, "log:[F] m", "warning:[F] m", "error:[F] m", "error:[F] m"},
      {false, true, false, "", "", "warning:[F] m", "warning:[F] m"},
      {false, true, true, "", "", "warning:[F] m", "warning:[F] m"},
      {false, false, true, "", "", "", ""},
      {false, false, false, "", "", "", ""},
  };
  for (const auto& c : cases) {
    VQDebug::openLog = c.openLog;
    VQDebug::openEditorLog = c.openEditorLog;
    VQDebug::openError = c.openError;
    // Spells the three switches as digits, such as 110, so that a failure names its row.
    std::string where =
        std::to_string(c.openLog) + std::to_string(c.openEditorLog) + std::to_string(c.openError);
    VQDebug::Log("m", "F");
    EXPECT_EQ(Only(), c.log) << where;
    VQDebug::LogWarning("m", "F");
    EXPECT_EQ(Only(), c.warning) << where;
    VQDebug::LogError("m", false, "F");
    EXPECT_EQ(Only(), c.error) << where;
    VQDebug::LogError("m", true, "F");
    EXPECT_EQ(Only(), c.errorShown) << where;
  }
}

TEST_F(VQDebugTest, DefaultFlagAndFormat) {
  VQDebug::Log("x");
  EXPECT_EQ(Only(), "log:[VQDebug] x");
  VQDebug::LogError("x", true, "NET");
  EXPECT_EQ(Only(), "error:[NET] x");
  // The default flag applies only when the argument is left out; an empty one gives empty
  // brackets.
  VQDebug::Log("x", "");
  EXPECT_EQ(Only(), "log:[] x");
  const std::string longText(2000, 'y');  // past the line's stack buffer
  VQDebug::LogWarning(longText, "LONG");
  EXPECT_EQ(Only(), "warning:[LONG] " + longText);
  // A width of 3 pads "7" on the left to three characters. Doubled braces stand for literal ones,
  // so {{{1}}} becomes the value inside a pair of braces. Formatted lines carry no flag.
  VQDebug::LogFormat("{0} has {1,3} gold, {{{1}}}", {"tower", "7"});
  EXPECT_EQ(Only(), "log:tower has   7 gold, {7}");
  // A negative width pads on the right, and the x specifier has no effect on a text argument.
  VQDebug::LogFormat("{0,-5}|{1:x}", {"ab", "c"});
  EXPECT_EQ(Only(), "log:ab   |c");
  // An index without an argument must not throw: the template is logged as it stands.
  VQDebug::LogFormat("missing {2}", {"a"});
  EXPECT_EQ(Only(), "log:missing {2}");
  VQDebug::openLog = false;
  VQDebug::LogFormat("{0}", {"a"});
  EXPECT_EQ(Only(), "");
}

TEST_F(VQDebugTest, TheComponentPrefixesItsObjectId) {
  auto* obj = engine::SceneObject::Create("probe");
  auto* d = obj->AddComponent<VQDebug>();
  const std::string id = std::to_string(obj->GetInstanceID());
  d->Info("ready");
  EXPECT_EQ(Only(), "log:[VQDebug] [" + id + "] ready");
  d->Warning("careful");
  EXPECT_EQ(Only(), "warning:[VQDebug] [" + id + "] careful");
  // Goes out as a warning because openError is off, just as with the static call.
  d->Error("broken");
  EXPECT_EQ(Only(), "warning:[VQDebug] [" + id + "] broken");
  EXPECT_EQ(d->sceneObjectInstanceId(), obj->GetInstanceID());
}

class GameLoggerTest : public velqo::test::EngineTest {
 protected:
  // Sets up the main-thread hand-over before opening the capture, since listeners are called only
  // through it. A new logger starts closed, so it has to be opened here.
  GameLoggerTest() {
    GameMainThread::Init();
    Step();
    logger = GameLogger::INSTANCE();
    logger->set_isOpen(true);
  }
  std::vector<std::string> Conditions(const std::vector<GameLogger::Log>& logs) {
    std::vector<std::string> out;
    for (const auto& l : logs) out.push_back(l.Condition);
    return out;
  }
  // Writes one line of each type in ascending order of type number, from 0 for errors to 4 for
  // exceptions. A filter at level n therefore keeps the first n + 1 lines.
  void LogAll() {
    engine::Console::Error("e line");
    engine::Console::Assert("a line");
    engine::Console::Warning("w line");
    engine::Console::Log("l line");
    engine::Console::Write(LogType::Exception, "x line");
  }
  GameLogger* logger;
};

TEST_F(GameLoggerTest, KeepsTheNewestRecordsUpToItsCapacity) {
  // One line more than the default capacity of 1,000, so exactly the oldest is dropped.
  for (int i = 1; i <= 1001; ++i) engine::Console::Log("line " + std::to_string(i));
  auto all = logger->GetLog(4);
  ASSERT_EQ(all.size(), 1000u);
  EXPECT_EQ(all.front().Condition, "line 2");
  EXPECT_EQ(all.back().Condition, "line 1001");
  // Lowering the capacity trims the stored records at once and keeps the newest: 992 to 1001.
  logger->set_Capacity(10);
  all = logger->GetLog(4);
  ASSERT_EQ(all.size(), 10u);
  EXPECT_EQ(all.front().Condition, "line 992");
  GameLogger::Clear();
  EXPECT_EQ(logger->recordCount(), 0u);
}

TEST_F(GameLoggerTest, GetLogFiltersByLevelAndText) {
  LogAll();
  const std::vector<std::pair<int, std::vector<std::string>>> cases = {
      {4, {"e line", "a line", "w line", "l line", "x line"}},
      {3, {"e line", "a line", "w line", "l line"}},
      {2, {"e line", "a line", "w line"}},
      {0, {"e line"}},
      {-1, {}},
  };
  for (const auto& [level, expected] : cases) EXPECT_EQ(Conditions(logger->GetLog(level)), expected) << level;
  // The text filter looks for a substring and is case-sensitive, so "LINE" finds nothing.
  EXPECT_EQ(Conditions(logger->GetLog(4, "w l")), std::vector<std::string>{"w line"});
  EXPECT_EQ(Conditions(logger->GetLog(4, "LINE")), std::vector<std::string>{});
  // GetLog stores its arguments as the current filters, which also decide what is forwarded to the
  // message listener. Reading the log is therefore not free of side effects.
  EXPECT_EQ(logger->levelFilter(), 4);
  EXPECT_EQ(logger->conditionFilter(), "LINE");
  auto e = logger->GetLog(0).front();
  EXPECT_EQ(e.Type, 0);
  EXPECT_TRUE(std::regex_match(e.Time, std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d)"))) << e.Time;
}

TEST_F(GameLoggerTest, ForwardsWhatPassesTheFiltersOnTheMainThread) {
  struct Case {
    int level;
    std::string filter;
    std::vector<std::string> forwarded;
  };
  const std::vector<Case> cases = {
      {4, "", {"e line", "a line", "w line", "l line", "x line"}},
      {3, "", {"e line", "a line", "w line", "l line"}},
      {2, "", {"e line", "a line", "w line"}},
      {2, "a l", {"a line"}},
      {4, "nothing", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    std::vector<int> types;
    GameLogger::SetLogMessageListener(
        [&](int type, const std::string& condition, const std::string&, const std::string&) {
          got.push_back(condition), types.push_back(type);
        });
    // Called only to set the filters; its result is not used. It must come before LogAll, because
    // lines are checked against the filters in force when they are delivered.
    logger->GetLog(c.level, c.filter);
    LogAll();
    EXPECT_EQ(got, c.forwarded) << c.level << " " << c.filter;
    for (size_t i = 0; i < types.size(); ++i) EXPECT_LE(types[i], c.level);
  }
}

TEST_F(GameLoggerTest, CapturesNothingWhileClosed) {
  int calls = 0;
  GameLogger::SetLogListener([&](const GameLogger::Log&) { ++calls; });
  GameLogger::Quit();
  EXPECT_FALSE(logger->isOpen());
  // A closed logger neither stores the line nor passes it on, and the step shows that nothing was
  // queued for later.
  engine::Console::Log("unseen");
  Step();
  EXPECT_EQ(logger->recordCount(), 0u);
  EXPECT_EQ(calls, 0);
}

TEST_F(GameLoggerTest, LinesFromAnotherThreadReachTheListenersOnTheMainThread) {
  const auto mainId = std::this_thread::get_id();
  // These need no lock although a worker does the logging, because the listeners fill them on the
  // main thread.
  std::vector<std::string> records, messages;
  std::vector<std::thread::id> where;
  GameLogger::SetLogListener([&](const GameLogger::Log& l) {
    records.push_back(l.Condition);
    where.push_back(std::this_thread::get_id());
  });
  GameLogger::SetLogMessageListener(
      [&](int, const std::string& c, const std::string&, const std::string&) { messages.push_back(c); });
  std::thread worker([] {
    for (int i = 0; i < 50; ++i) engine::Console::Warning("worker " + std::to_string(i));
  });
  worker.join();
  EXPECT_EQ(logger->recordCount(), 50u);  // kept on the logging thread at once
  EXPECT_TRUE(records.empty());           // delivered only on the main thread
  Step();
  ASSERT_EQ(records.size(), 50u);
  EXPECT_EQ(records.front(), "worker 0");
  EXPECT_EQ(records.back(), "worker 49");
  // The message listener gets the same lines in the same order, as no filter has been set that
  // would hold one back.
  EXPECT_EQ(messages, records);
  for (auto id : where) EXPECT_EQ(id, mainId);
}

TEST_F(GameLoggerTest, ManyThreadsLoggingAtOnce) {
  std::atomic<int> delivered{0};
  GameLogger::SetLogListener([&](const GameLogger::Log&) { ++delivered; });
  logger->set_Capacity(100);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) engine::Console::Log("t" + std::to_string(t));
    });
  for (auto& th : threads) th.join();
  Step();
  // Capacity limits what is stored, not what is delivered: 4 threads with 200 lines each give 800
  // calls, while only the newest 100 records remain.
  EXPECT_EQ(delivered, 800);
  EXPECT_EQ(logger->recordCount(), 100u);
}

TEST_F(GameLoggerTest, AListenerThatLogsDoesNotFeedItself) {
  int calls = 0;
  GameLogger::SetLogMessageListener([&](int, const std::string& c, const std::string&, const std::string&) {
    ++calls;
    engine::Console::Log("listener saw: " + c);  // captured, not forwarded again
  });
  engine::Console::Log("first");  // main thread: delivered inline
  EXPECT_EQ(calls, 1);
  std::thread([] { engine::Console::Log("from a worker"); }).join();
  // Several frames, so that an echo queued by the listener would have time to arrive. Only "first"
  // and the worker's line count as calls; the two lines the listener wrote are just stored.
  Frames(3);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(Conditions(logger->GetLog(4)),
            (std::vector<std::string>{"first", "listener saw: first", "from a worker",
                                      "listener saw: from a worker"}));
}

TEST_F(GameLoggerTest, NoListenerIsCalledWithoutTheHandOver) {
  int calls = 0;
  GameLogger::SetLogListener([&](const GameLogger::Log&) { ++calls; });
  // Without the hand-over even a line from the main thread reaches no listener, but it is still
  // recorded.
  GameMainThread::Destroy();
  engine::Console::Log("kept only");
  Step();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(logger->recordCount(), 1u);
}

TEST_F(GameLoggerTest, TheCaptureTimeIsTheLocalWallClock) {
  using namespace std::chrono;
  engine::WallClock::Get().Set(engine::WallClock::Utc{sys_days{2024y / 3 / 9} + 22h + 59min + 58s + 125ms});
  engine::WallClock::Get().SetUtcOffset(minutes(90));
  engine::Console::Log("timed");
  // 22:59:58.125 UTC plus 90 minutes passes midnight. The record holds only the time of day, so
  // the change of date does not show.
  EXPECT_EQ(logger->GetLog(4).back().Time, "00:29:58.125");
}

TEST_F(GameLoggerTest, DestroyStopsTheCapture) {
  int calls = 0;
  GameLogger::SetLogListener([&](const GameLogger::Log&) { ++calls; });
  // The logger pointer from the fixture must not be used after this; the test fetches a new
  // instance instead.
  GameLogger::Destroy();
  engine::Console::Log("after");
  Step();
  EXPECT_EQ(calls, 0);
  GameLogger::Clear();  // no instance: nothing happens
  GameLogger* again = GameLogger::INSTANCE();
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(again->recordCount(), 0u);
  // The new instance starts empty and closed, so capturing after a Destroy takes another
  // set_isOpen(true).
  EXPECT_FALSE(again->isOpen());
}

TEST_F(GameLoggerTest, ShowLogNeedsALogPage) {
  // Without a page the call changes nothing, and the capture stays open. Once a page is set,
  // ShowLog switches the page and the capture together, so hiding the page also stops recording.
  logger->ShowLog(false);
  EXPECT_TRUE(logger->isOpen());
  auto* page = engine::SceneObject::Create("LogPage");
  logger->set_logPage(page);
  logger->ShowLog(false);
  EXPECT_FALSE(logger->isOpen());
  EXPECT_FALSE(page->activeSelf());
  logger->ShowLog(true);
  EXPECT_TRUE(logger->isOpen());
  EXPECT_TRUE(page->activeSelf());
}

}  // namespace
