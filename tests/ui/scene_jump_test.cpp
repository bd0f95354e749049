// Scene jumps and returns frame by frame on the manual clock, over scenes "A", "B" and "C" built
// by registered builders; each scene holds a UI scene and two connection objects whose UIEvent
// notes its notices.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/console.h"
#include "engine/base/scene_object.h"
#include "engine/scene/registry.h"
#include "engine/scene/scene_manager.h"
#include "support/engine_fixture.h"
#include "ui/scene_connection.h"
#include "ui/scene_jump_manager.h"
#include "ui/ui_event.h"
#include "ui/ui_scene.h"

using namespace velqo::test;
using engine::SceneObject;

namespace {

// Notes when its object goes on or off.
class ActiveProbe : public engine::Component {
 public:
  std::function<void(const std::string&)> note;

 protected:
  void OnEnable() override {
    if (note) note(sceneObject()->name() + " on");
  }
  void OnDisable() override {
    if (note) note(sceneObject()->name() + " off");
  }
};

class SceneJumpTest : public EngineTest {
 protected:
  void SetUp() override {
    auto& sm = engine::SceneManager::Get();
    sm.AddToBuildList("Boot", [](engine::Scene&) {});
    for (const char* name : {"A", "B", "C"})
      sm.AddToBuildList(name, [this, n = std::string(name)](engine::Scene&) { Build(n); });
    listener = engine::Console::AddListener([this](const engine::LogEvent& e) {
      static const std::string prefix = "[VQDebug] ";
      if (e.message.find("[SceneJumpManager]") == std::string::npos) return;
      std::string m = e.message.rfind(prefix, 0) == 0 ? e.message.substr(prefix.size()) : e.message;
      if (m.rfind("[SceneJumpManager]Time Cost :", 0) == 0) {
        timeCost = std::stod(m.substr(29));
        m = "[SceneJumpManager]Time Cost";
      }
      if (logs) Note("log " + m);
    });
  }
  void TearDown() override {
    engine::Console::RemoveListener(listener);
    SceneConnection::INSTANCE()->Clear();
    SceneJumpManager::Reset();
    SceneJumpManager::IsSceneLoading = false;
    EngineTest::TearDown();
    UISceneManager::_Scenes.clear();
    UISceneManager::_Current.Reset();
  }

  // The scene's UI object "UI_<n>" with a UI scene, and the connection objects "<n>1" and "<n>2".
  void Build(const std::string& n) {
    SceneObject* ui = SceneObject::Create("UI_" + n);
    ui->SetActive(false);
    auto* uiScene = ui->AddComponent<UIScene>();
    ui->AddComponent<ActiveProbe>()->note = [this](const std::string& s) { Note(s); };
    ui->SetActive(true);
    for (const std::string& c : {n + "1", n + "2"}) {
      SceneObject* o = SceneObject::Create(c);
      o->SetActive(false);
      auto* e = o->AddComponent<UIEvent>();
      e->AddEventListener(
          UIEventType::OnActive, [this, c] { Note(c + " OnActive"); }, true);
      e->AddEventListener(
          UIEventType::OnInActive, [this, c] { Note(c + " OnInActive"); }, true);
      auto* conn = o->AddComponent<SceneConnectionObject>();
      conn->sceneName = n;
      conn->uiScene = uiScene;
      conn->_uiEvent = e;
      o->AddComponent<ActiveProbe>()->note = [this](const std::string& s) { Note(s); };
      o->SetActive(true);
    }
  }

  void Note(const std::string& s) {
    if (recording) trace.push_back(std::to_string(frame) + " " + s);
  }
  void Next(int n = 1) {
    for (int i = 0; i < n; ++i) {
      ++frame;
      Step(16);
    }
  }
  // Loads the first scene, then the others additively, at the next frame.
  void Load(std::vector<std::string> names) {
    auto& sm = engine::SceneManager::Get();
    for (size_t i = 0; i < names.size(); ++i)
      sm.LoadScene(names[i], i == 0 ? engine::LoadSceneMode::Single : engine::LoadSceneMode::Additive);
    Step();
    SceneJumpManager::INSTANCE();
    SceneJumpManager::ResetStack();
  }
  static std::string Loaded() {
    auto& sm = engine::SceneManager::Get();
    std::string s;
    for (int i = 0; i < sm.sceneCount(); ++i) s += (i ? "," : "") + sm.GetSceneAt(i)->name();
    return s + " active " + sm.activeScene()->name();
  }
  static std::string Stack() {
    std::string s;
    for (const auto& n : SceneJumpManager::_SceneStack) s += (s.empty() ? "" : ",") + n;
    return s;
  }
  static std::string P(float v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
  }
  // A config noting each callback as "<name>.<callback>".
  std::shared_ptr<SceneConfig> Config(const std::string& name) {
    auto c = std::make_shared<SceneConfig>();
    auto keep = [](bool k) { return std::string(k ? " keep" : ""); };
    c->onPreSceneLeave = [=, this](auto op, bool k) {
      Note(name + ".preLeave" + keep(k));
      if (hold == "preLeave") Hold(op);
    };
    c->onPreSceneJump = [=, this](auto op) {
      Note(name + ".preJump");
      if (hold == "preJump") Hold(op);
    };
    c->onPreFreeRes = [=, this](auto op, bool k) {
      Note(name + ".preFreeRes" + keep(k));
      if (hold == "preFreeRes") Hold(op);
    };
    c->onSceneLeave = [=, this](auto, bool k) { Note(name + ".leave" + keep(k)); };
    c->onSceneJumped = [=, this](auto) { Note(name + ".jumped"); };
    c->onProgressUpdate = [=, this](auto op) { Note(name + ".progress " + P(op->progress)); };
    return c;
  }
  void Hold(const std::shared_ptr<SceneJumpOp>& op) {
    op->Wait();
    held = op;
  }
  SceneJumpManager::DoneCallback Done() {
    return [this](bool ok) { Note(ok ? "done true" : "done false"); };
  }

  int listener = 0;
  int frame = 0;
  bool recording = true;
  bool logs = true;
  double timeCost = -1;
  std::string hold;
  std::shared_ptr<SceneJumpOp> held;
  std::vector<std::string> trace;
};

TEST_F(SceneJumpTest, OneJumpAsATrace) {
  recording = false;
  Load({"A"});
  recording = true;
  SceneJumpManager::RegisterConfig("A", Config("A"));
  SceneJumpManager::RegisterConfig("B", Config("B"));
  std::vector<int> loadingFrames;
  SceneJumpManager::JumpTo({}, "B", false, Done());
  for (int i = 0; i < 8; ++i) {
    if (SceneJumpManager::IsSceneLoading) loadingFrames.push_back(frame);
    Next();
  }
  const std::vector<std::string> expected = {
      "0 log <color=#FFFF00>[SceneJumpManager] Jump to B</color>",
      "0 log [SceneJumpManager]PreLeave A",
      "0 A.preLeave",
      "0 B.progress 0.10",
      "0 log [SceneJumpManager]PreJump B",
      "0 B.preJump",
      "0 B.progress 0.10",
      "0 B.progress 0.20",
      "0 A.preFreeRes",
      // loading: 0.2 + 0.7 x the load's progress while it is below 0.9
      "0 B.progress 0.20",
      "1 B.progress 0.20",
      "2 B.progress 0.41",
      "3 B.progress 0.62",
      // the replacing load unloads A (newest objects first) at the end of frame 4 and builds B
      "4 A2 off",
      "4 A1 off",
      "4 UI_A off",
      "4 UI_B on",
      "4 B1 on",
      "4 B2 on",
      "5 log [SceneJumpManager]Leaved A",
      "5 A.leave",
      "5 log [SceneJumpManager]Jumped B",
      "5 B.jumped",
      "5 B.progress 1.00",
      "5 done true",
      "5 log [SceneJumpManager]Time Cost",
  };
  EXPECT_EQ(trace, expected);
  EXPECT_EQ(loadingFrames, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_GT(timeCost, 0);
  EXPECT_EQ(Loaded(), "B active B");
  EXPECT_EQ(Stack(), "A,B");
}

struct PhaseCase {
  std::string phase;  // the callback that holds
  bool cancel;
  float progress;  // after a cancel
};

TEST_F(SceneJumpTest, PhaseWaitsHoldOrCancel) {
  const std::vector<PhaseCase> cases = {
      {"preLeave", false, 0},  {"preLeave", true, 0},    {"preJump", false, 0},
      {"preJump", true, 0.1f}, {"preFreeRes", false, 0}, {"preFreeRes", true, 0.2f},
  };
  recording = false;
  Load({"A"});
  SceneJumpManager::RegisterConfig("A", Config("A"));
  SceneJumpManager::RegisterConfig("B", Config("B"));
  SceneJumpManager::RegisterConfig("C", Config("C"));
  std::string from = "A";
  for (const PhaseCase& c : cases) {
    SCOPED_TRACE(c.phase + (c.cancel ? " cancel" : " pulse"));
    const std::string to = from == "A" ? "B" : "A";
    hold = c.phase;
    held.reset();
    frame = 0;
    std::optional<bool> done;
    std::optional<int> doneFrame;
    bool flagSeen = false;
    const std::string stack = Stack();
    SceneJumpManager::JumpTo({}, to, false, [&](bool ok) {
      done = ok;
      doneFrame = frame;
    });
    ASSERT_TRUE(held) << "the " << c.phase << " callback holds";
    const std::shared_ptr<SceneJumpOp> op = held;
    hold.clear();
    if (c.cancel) {
      op->Cancel();
      Next();
      EXPECT_EQ(done, std::optional<bool>(false));
      EXPECT_EQ(doneFrame, 1);
      EXPECT_FLOAT_EQ(op->progress, c.progress);
      for (int i = 0; i < 6; ++i) {
        flagSeen = flagSeen || SceneJumpManager::IsSceneLoading;
        Next();
      }
      EXPECT_FALSE(flagSeen);
      EXPECT_EQ(Loaded(), from + " active " + from) << "nothing loaded or unloaded";
      EXPECT_EQ(Stack(), stack);
      continue;
    }
    Next(2);
    EXPECT_FALSE(done.has_value());
    EXPECT_FALSE(SceneJumpManager::IsSceneLoading);
    op->Pulse();
    for (int i = 0; i < 8 && !done; ++i) Next();
    EXPECT_EQ(done, std::optional<bool>(true));
    // Unheld, the jump ends in frame 5; released before frame 3 it starts loading in frame 3.
    EXPECT_EQ(doneFrame, 8);
    EXPECT_EQ(Loaded(), to + " active " + to);
    from = to;
  }
}

TEST_F(SceneJumpTest, KeptScenesSwitchTheirConnections) {
  recording = false;
  Load({"A", "B"});
  EXPECT_EQ(Loaded(), "A,B active A");
  UISceneManager::SetCurrent(nullptr);
  std::vector<std::string> connects;
  SceneConnection::INSTANCE()->set_onSceneConnectActive([&](const std::string& name, UIScene* ui,
                                                            bool active) {
    Note("connect " + name + (ui ? " " + ui->sceneObject()->name() : " none") + (active ? " on" : " off"));
  });

  // To C keeping A: B unloads, C loads beside A, and A's connections go off.
  recording = true;
  logs = false;
  SceneJumpManager::JumpTo({"A"}, "C");
  Next(6);
  EXPECT_EQ(Loaded(), "A,C active C");
  EXPECT_EQ(Stack(), "A,C");
  EXPECT_EQ(trace, (std::vector<std::string>{
                       "1 B2 off", "1 B1 off", "1 UI_B off",  // B unloaded at the end of frame 1
                       "4 UI_C on", "4 C1 on", "4 C2 on",     // C built at the end of frame 4
                       "5 UI_A off", "5 A1 OnInActive", "5 A1 off", "5 A2 OnInActive", "5 A2 off",
                       "5 connect A UI_A off"}));

  // To A keeping C and A: nothing loads, C's connections go off and A's on, inside the call.
  trace.clear();
  frame = 0;
  SceneJumpManager::JumpTo({"C", "A"}, "A");
  EXPECT_EQ(Loaded(), "A,C active A");
  EXPECT_EQ(Stack(), "A,C,A");
  EXPECT_EQ(trace,
            (std::vector<std::string>{"0 UI_C off", "0 C1 OnInActive", "0 C1 off", "0 C2 OnInActive",
                                      "0 C2 off", "0 connect C UI_C off", "0 UI_A on", "0 A1 on",
                                      "0 A1 OnActive", "0 A2 on", "0 A2 OnActive", "0 connect A UI_A on"}));
  Next(6);
  EXPECT_EQ(Loaded(), "A,C active A");

  // To A keeping only C: A is not kept, so it unloads and loads afresh; it is not switched.
  trace.clear();
  frame = 0;
  SceneJumpManager::JumpTo({"C"}, "A");
  Next(6);
  EXPECT_EQ(Loaded(), "C,A active A");
  EXPECT_EQ(Stack(), "A,C,A,A");
  EXPECT_EQ(trace,
            (std::vector<std::string>{"1 A2 off", "1 A1 off", "1 UI_A off", "4 UI_A on", "4 A1 on", "4 A2 on",
                                      "5 C1 OnInActive", "5 C2 OnInActive", "5 connect C UI_C off"}));
}

}  // namespace
