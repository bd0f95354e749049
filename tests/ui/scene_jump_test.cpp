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
  // Empty until the builder assigns it; the checks in both handlers cover an object that goes on
  // or off before that.
  std::function<void(const std::string&)> note;

 protected:
  void OnEnable() override {
    if (note) note(sceneObject()->name() + " on");
  }
  void OnDisable() override {
    if (note) note(sceneObject()->name() + " off");
  }
};

// Builders, probes, config callbacks and the console listener all write through Note into one
// trace, stamped with the frame that Next counts. Comparing the whole trace therefore checks what
// happened, in which order and in which frame, and an extra event fails the test just as an absent
// one does.
class SceneJumpTest : public EngineTest {
 protected:
  void SetUp() override {
    auto& sm = engine::SceneManager::Get();
    sm.AddToBuildList("Boot", [](engine::Scene&) {});
    for (const char* name : {"A", "B", "C"})
      sm.AddToBuildList(name, [this, n = std::string(name)](engine::Scene&) { Build(n); });
    // Only the jump manager's messages are kept, with the debug prefix cut off when it leads the
    // message. They land in the same trace as the callbacks, which fixes the order between a log
    // line and the callback it announces.
    listener = engine::Console::AddListener([this](const engine::LogEvent& e) {
      static const std::string prefix = "[VQDebug] ";
      if (e.message.find("[SceneJumpManager]") == std::string::npos) return;
      std::string m = e.message.rfind(prefix, 0) == 0 ? e.message.substr(prefix.size()) : e.message;
      // The measured time differs from run to run, so it is split off into timeCost and the traced
      // text stays constant. The tag is 18 characters and "Time Cost :" is 11, hence the number is
      // read from offset 29.
      if (m.rfind("[SceneJumpManager]Time Cost :", 0) == 0) {
        timeCost = std::stod(m.substr(29));
        m = "[SceneJumpManager]Time Cost";
      }
      if (logs) Note("log " + m);
    });
  }
  void TearDown() override {
    // The listener captures this fixture, so it has to go before the fixture does. The connection
    // callback set by some tests captures it too and is dropped by Clear.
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
    // The object stays off while its components are added and their fields set. Switching it on
    // last lets them start fully configured, and the probe already has its note function for the
    // first "on".
    ui->SetActive(false);
    auto* uiScene = ui->AddComponent<UIScene>();
    ui->AddComponent<ActiveProbe>()->note = [this](const std::string& s) { Note(s); };
    if (n == "A") {
      // A page shown on level 0 at the scene's first frame.
      SceneObject* p = SceneObject::Create("Page_A", ui->transform());
      p->SetActive(false);
      auto* page = p->AddComponent<UIPage>();
      using T = UIAssembly::UIEventType;
      for (T t : {T::OnShowBegin, T::OnShowEnd, T::OnHideBegin, T::OnHideEnd})
        page->uiEvents().AddEventListener(
            t, [this, t] { Note("Page_A " + UIAssembly::EventTypeName(t)); }, true);
      uiScene->defaultUIPage = "Page_A";
    }
    ui->SetActive(true);
    for (const std::string& c : {n + "1", n + "2"}) {
      SceneObject* o = SceneObject::Create(c);
      o->SetActive(false);
      auto* e = o->AddComponent<UIEvent>();
      e->AddEventListener(
          UIEventType::OnActive, [this, c] { Note(c + " OnActive"); }, true);
      e->AddEventListener(
          UIEventType::OnInActive, [this, c] { Note(c + " OnInActive"); }, true);
      // The scene name and UI scene must be in place before the object is switched on below,
      // because the component registers itself then and does so only when it has a name.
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
  // The frame number goes up before the step, so work done inside a step carries the new number,
  // while work done directly inside a call such as JumpTo right after a reset carries 0.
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
    Step();  // the UI scenes' first frame
    // Created after the loads so that an active scene exists. ResetStack then cuts the stack to
    // that scene, whatever an earlier manager left: Load({"A", "B"}) ends with the stack "A",
    // since B is only additive.
    SceneJumpManager::INSTANCE();
    SceneJumpManager::ResetStack();
  }
  // Lists the scenes in the scene manager's order and then the active one, as in "A,C active C". A
  // scene that was unloaded and loaded again moves to the end, so the text also reveals a reload.
  static std::string Loaded() {
    auto& sm = engine::SceneManager::Get();
    std::string s;
    for (int i = 0; i < sm.sceneCount(); ++i) s += (i ? "," : "") + sm.GetSceneAt(i)->name();
    return s + " active " + sm.activeScene()->name();
  }
  // Oldest name first; the last one is the current scene. A name may occur more than once.
  static std::string Stack() {
    std::string s;
    for (const auto& n : SceneJumpManager::_SceneStack) s += (s.empty() ? "" : ",") + n;
    return s;
  }
  // Two decimals hide float rounding, so that 0.2 + 0.7 x 0.3 compares as "0.41".
  static std::string P(float v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
  }
  // A config noting each callback as "<name>.<callback>".
  std::shared_ptr<SceneConfig> Config(const std::string& name) {
    auto c = std::make_shared<SceneConfig>();
    auto keep = [](bool k) { return std::string(k ? " keep" : ""); };
    // The lambda copies name and keep because it runs long after Config has returned. hold is read
    // through this at call time, so a test can choose another phase for each jump without
    // registering new configs.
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
    // The remaining callbacks only note. By then the load is done or merely reporting, and no test
    // holds a jump there.
    c->onSceneLeave = [=, this](auto, bool k) { Note(name + ".leave" + keep(k)); };
    c->onSceneJumped = [=, this](auto) { Note(name + ".jumped"); };
    c->onProgressUpdate = [=, this](auto op) { Note(name + ".progress " + P(op->progress)); };
    return c;
  }
  // Wait stops the jump at the current phase. The op is kept so that the test can later let it go
  // on with Pulse or end it with Cancel.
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
  // Starts negative so that a jump which never logged its time fails the check for a value above
  // 0.
  double timeCost = -1;
  // Name of the phase callback that should hold the jump; empty lets every phase pass.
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
  // Taken before the jump because A unloads during it. The flag is still set after frame 4, when A
  // is already gone, so the loop tests the reference before using it.
  engine::Ref<UIScene> uiA(UISceneManager::GetScene("UI_A"));
  ASSERT_TRUE(uiA);
  // The same call is made again during the load, where it must return null instead of throwing.
  // This first call shows that the difference comes from the loading flag.
  EXPECT_THROW(uiA->LoadPage("Shop"), std::exception) << "no page collection knows it";
  std::vector<int> loadingFrames;
  SceneJumpManager::JumpTo({}, "B", false, Done());
  // The flag is sampled before each step, so the first sample is taken right after JumpTo returns.
  // That is how frame 0 gets into loadingFrames: the flag goes up inside the call and comes down
  // in frame 5.
  for (int i = 0; i < 8; ++i) {
    if (SceneJumpManager::IsSceneLoading) {
      loadingFrames.push_back(frame);
      if (uiA) {
        EXPECT_EQ(uiA->LoadPage("Shop"), nullptr) << "a page load gives none while scenes load";
      }
    }
    Next();
  }
  // The config of the scene being left gets preLeave, preFreeRes and leave; the target's config
  // gets preJump, jumped and every progress value. Load progress of 0, 0.3 and 0.6 gives 0.20,
  // 0.41 and 0.62, and 1.00 follows once the new scene is in place.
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

// Runs six jumps in one fixture, two for each phase that can hold. A pulsed jump moves on and a
// cancelled one stays, so the start scenes are A, B, B, A, A, B, and each case depends on the one
// before having ended as expected.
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
    // Has to be set before JumpTo: all three phases run inside that call when nothing holds them,
    // so the op is already caught when it returns.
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
      // The cancel is not reported inside Cancel itself; the routine notices it in the next step,
      // hence false in frame 1. Progress stays at the last value set before the phase: 0 before
      // leaving, 0.1 before the jump, 0.2 before freeing.
      op->Cancel();
      Next();
      EXPECT_EQ(done, std::optional<bool>(false));
      EXPECT_EQ(doneFrame, 1);
      EXPECT_FLOAT_EQ(op->progress, c.progress);
      // Further frames give a load that was started by mistake time to show up in the flag or in
      // the scene list.
      for (int i = 0; i < 6; ++i) {
        flagSeen = flagSeen || SceneJumpManager::IsSceneLoading;
        Next();
      }
      EXPECT_FALSE(flagSeen);
      EXPECT_EQ(Loaded(), from + " active " + from) << "nothing loaded or unloaded";
      EXPECT_EQ(Stack(), stack);
      continue;
    }
    // Two idle frames show that a held jump neither ends nor begins to load by itself.
    Next(2);
    EXPECT_FALSE(done.has_value());
    EXPECT_FALSE(SceneJumpManager::IsSceneLoading);
    op->Pulse();
    // The loop stops at the first report. Two held frames plus six more give frame 8, while the
    // bound would allow up to frame 10, so a jump that is late by a frame is told apart from one
    // that never ends.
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
  // Called once per scene name, after that scene's UI object and connection objects have been
  // switched, so its note closes each group of on or off notes in the traces below.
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
  // The pointer stays valid while A remains loaded, through the first two jumps. The third unloads
  // A, so it must not be used after that.
  UIPage* page = UISceneManager::GetScene("UI_A")->GetCurPage(0);
  ASSERT_NE(page, nullptr);
  // When a scene goes off, its UI object goes first, then each connection object in order of
  // registration. OnInActive is raised while the object is still on, and the page's hide events
  // enclose the whole switch.
  EXPECT_EQ(trace, (std::vector<std::string>{
                       "1 B2 off", "1 B1 off", "1 UI_B off",  // B unloaded at the end of frame 1
                       "4 UI_C on", "4 C1 on", "4 C2 on",     // C built at the end of frame 4
                       "5 Page_A OnHideBegin", "5 UI_A off", "5 A1 OnInActive", "5 A1 off", "5 A2 OnInActive",
                       "5 A2 off", "5 connect A UI_A off", "5 Page_A OnHideEnd"}));
  EXPECT_TRUE(page->isActive()) << "the events leave the page's shown state";

  // To A keeping C and A: nothing loads, C's connections go off and A's on, inside the call.
  trace.clear();
  frame = 0;
  SceneJumpManager::JumpTo({"C", "A"}, "A");
  // The scene list keeps its order and only the active scene changes. The stack still grows,
  // because a jump pushes its target even when the name is already on it.
  EXPECT_EQ(Loaded(), "A,C active A");
  EXPECT_EQ(Stack(), "A,C,A");
  // The scene being left is switched off completely before the target comes on. Going on, an
  // object is enabled first and gets OnActive afterwards, the reverse of going off.
  EXPECT_EQ(trace, (std::vector<std::string>{"0 UI_C off", "0 C1 OnInActive", "0 C1 off", "0 C2 OnInActive",
                                             "0 C2 off", "0 connect C UI_C off", "0 Page_A OnShowBegin",
                                             "0 UI_A on", "0 A1 on", "0 A1 OnActive", "0 A2 on",
                                             "0 A2 OnActive", "0 connect A UI_A on", "0 Page_A OnShowEnd"}));
  EXPECT_TRUE(page->isActive());
  // Steps on to show that no load was left pending behind the switch.
  Next(6);
  EXPECT_EQ(Loaded(), "A,C active A");

  // To A keeping only C: A is not kept, so it unloads and loads afresh; it is not switched.
  trace.clear();
  frame = 0;
  SceneJumpManager::JumpTo({"C"}, "A");
  Next(6);
  EXPECT_EQ(Loaded(), "C,A active A");
  EXPECT_EQ(Stack(), "A,C,A,A");
  // C has been off since the second jump, so its probes stay silent while its UIEvents still get
  // OnInActive: the notice follows the switch, not a change of state. The new A is on from its
  // build and gets no OnActive.
  EXPECT_EQ(trace, (std::vector<std::string>{"1 A2 off", "1 A1 off", "1 UI_A off", "4 UI_A on", "4 A1 on",
                                             "4 A2 on", "5 Page_A OnShowBegin",
                                             "5 Page_A OnShowEnd",  // the new A's first frame
                                             "5 C1 OnInActive", "5 C2 OnInActive", "5 connect C UI_C off"}));
}

TEST_F(SceneJumpTest, BackReplacesOrAdds) {
  recording = false;
  logs = false;
  Load({"A"});
  SceneConnection::INSTANCE()->set_onSceneConnectActive(
      [this](const std::string& name, UIScene*, bool active) {
        Note("connect " + name + (active ? " on" : " off"));
      });
  SceneJumpManager::RegisterConfig("A", Config("A"));
  SceneJumpManager::RegisterConfig("B", Config("B"));
  // Keeping A leaves it loaded but switched off, which is the starting point the additive return
  // needs.
  SceneJumpManager::JumpTo({"A"}, "B");
  Next(6);
  ASSERT_EQ(Loaded(), "A,B active B");
  ASSERT_EQ(Stack(), "A,B");

  // Additive: every scene it does not list unloads and the target loads beside the kept ones,
  // although it is still loaded.
  recording = true;
  trace.clear();
  frame = 0;
  bool flagSeen = false;
  // The top name B is popped and A, now on top, becomes the target, so the stack goes from "A,B"
  // to "A" without a push.
  SceneJumpManager::Back({"B"});
  for (int i = 0; i < 7; ++i) {
    flagSeen = flagSeen || SceneJumpManager::IsSceneLoading;
    Next();
  }
  // Unlike a jump, a return does not raise the loading flag. flagSeen is carried on into the
  // replacing return below and covers both.
  EXPECT_FALSE(flagSeen);
  EXPECT_EQ(Loaded(), "B,A active A");
  EXPECT_EQ(Stack(), "A");
  EXPECT_EQ(
      trace,
      (std::vector<std::string>{
          "0 B.preLeave", "0 A.progress 0.10", "0 A.preJump", "0 A.progress 0.20", "0 B.preFreeRes",
          "0 A.progress 0.20", "1 A.progress 0.20",  // the old A, switched off, unloads silently
          "2 A.progress 0.41", "3 A.progress 0.62", "4 UI_A on", "4 A1 on", "4 A2 on", "5 Page_A OnShowBegin",
          "5 Page_A OnShowEnd", "5 B.leave", "5 A.jumped", "5 A.progress 1.00"}))
      << "no connection is switched";

  // Replacing: the previous scene replaces every loaded one.
  SceneJumpManager::_SceneStack = {"C", "B", "A"};
  recording = false;
  // Drops A from the top and loads B, the name under it, in place of everything. C stays at the
  // bottom, which shows that one return takes one step.
  SceneJumpManager::Back();
  for (int i = 0; i < 7; ++i) {
    flagSeen = flagSeen || SceneJumpManager::IsSceneLoading;
    Next();
  }
  EXPECT_FALSE(flagSeen);
  EXPECT_EQ(Loaded(), "B active B");
  EXPECT_EQ(Stack(), "C,B") << "the target is on the stack already";
}

TEST_F(SceneJumpTest, FailedReturnsAndJumpsLeaveStateWhole) {
  recording = false;
  Load({"A"});
  // A return needs two names; the stack stays as it was.
  for (const std::vector<std::string>& stack : {std::vector<std::string>{"A"}, std::vector<std::string>{}}) {
    // Written directly, since the case with no name at all cannot be reached through jumps.
    SceneJumpManager::_SceneStack = stack;
    log.Clear();
    SceneJumpManager::Back();
    SceneJumpManager::Back({"A"});
    Next(6);
    EXPECT_EQ(SceneJumpManager::_SceneStack, stack);
    // One exception for each form of Back. They arrive in the log and do not reach the caller, so
    // the second call runs although the first failed.
    EXPECT_EQ(log.Count(engine::LogType::Exception), 2u);
    EXPECT_TRUE(log.Contains(engine::LogType::Exception, "Can not go back: the scene stack holds " +
                                                             std::to_string(stack.size()) + " scene(s)"));
    EXPECT_EQ(Loaded(), "A active A");
  }

  // A target the engine cannot load clears the flag and reports false, with one error line.
  SceneJumpManager::ResetStack();
  // The loop above left the stack empty; this puts A back so that the checks for an unchanged
  // stack mean something.
  for (const std::vector<std::string>& keep : {std::vector<std::string>{}, std::vector<std::string>{"A"}}) {
    log.Clear();
    std::optional<bool> done;
    // The refusal is reported before JumpTo returns, so done is checked without a step. Both the
    // replacing and the additive path are tried, and neither may unload A or push the name.
    SceneJumpManager::JumpTo(keep, "Nowhere", false, [&](bool ok) { done = ok; });
    EXPECT_EQ(done, std::optional<bool>(false));
    EXPECT_FALSE(SceneJumpManager::IsSceneLoading);
    // Counts only errors that quote the scene name; each comparison adds 0 or 1. Exactly one means
    // the failure is neither swallowed nor logged again by a second layer.
    size_t lines = 0;
    for (const auto& e : log.OfType(engine::LogType::Error))
      lines += e.message.find("'Nowhere'") != std::string::npos;
    EXPECT_EQ(lines, 1u);
    EXPECT_EQ(Stack(), "A");
    Next(5);
    EXPECT_EQ(Loaded(), "A active A");
  }
}

TEST_F(SceneJumpTest, AThrowingCallbackWhileLoadingClearsTheFlag) {
  recording = false;
  Load({"A"});
  auto config = std::make_shared<SceneConfig>();
  // The limit lets 0.10 and 0.20 pass and is first exceeded by 0.41 in frame 2, when the flag is
  // already up. The throw thus hits the loading part of the routine and not the phases before it.
  config->onProgressUpdate = [](std::shared_ptr<SceneJumpOp> op) {
    if (op->progress > 0.4f) throw std::runtime_error("progress bar gone");
  };
  SceneJumpManager::RegisterConfig("B", config);
  std::optional<bool> done;
  SceneJumpManager::JumpTo({}, "B", false, [&](bool ok) { done = ok; });
  Next();
  EXPECT_TRUE(SceneJumpManager::IsSceneLoading);
  Next();  // 0.41: the callback throws and the routine ends
  EXPECT_TRUE(log.Contains(engine::LogType::Exception, "progress bar gone"));
  EXPECT_FALSE(SceneJumpManager::IsSceneLoading) << "page loads are not refused from then on";
  // The routine ends at the throw, so the caller hears neither true nor false and B is not pushed.
  // Code that waits for the callback cannot rely on it here.
  EXPECT_FALSE(done.has_value());
  EXPECT_EQ(Stack(), "A");
}

TEST_F(SceneJumpTest, ConfigsStackAndInstance) {
  recording = false;
  Load({"A"});
  auto config = std::make_shared<SceneConfig>();
  SceneJumpManager::RegisterConfig("A", config);
  try {
    SceneJumpManager::RegisterConfig("A", std::make_shared<SceneConfig>());
    ADD_FAILURE() << "a second config of one scene is refused";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Already register a config for scene:A");
  }
  // The refused registration must leave the first config in place.
  EXPECT_EQ(SceneJumpManager::GetConfig("A"), config);
  EXPECT_TRUE(SceneJumpManager::UnRegisterConfig("A"));
  EXPECT_FALSE(SceneJumpManager::UnRegisterConfig("A"));
  EXPECT_EQ(SceneJumpManager::GetConfig("A"), nullptr);

  // GetPreScene counts back from the top: with three names, index 0 is the last and index 2 the
  // first. An index of 3 or more, or a negative one, gives no name instead of failing.
  SceneJumpManager::_SceneStack = {"A", "B", "C"};
  const std::vector<std::pair<int, std::optional<std::string>>> pre = {
      {0, "C"}, {1, "B"}, {2, "A"}, {3, std::nullopt}, {9, std::nullopt}, {-1, std::nullopt}};
  for (const auto& [index, name] : pre) EXPECT_EQ(SceneJumpManager::GetPreScene(index), name) << index;
  EXPECT_EQ(SceneJumpManager::current(), "C");
  SceneJumpManager::ResetStack();
  EXPECT_EQ(Stack(), "A");

  // The manager survives loads; destroying it clears the configs and keeps the stack.
  SceneJumpManager* m = SceneJumpManager::INSTANCE();
  EXPECT_EQ(m->sceneObject()->name(), "SceneJumpManager");
  // Registered so that the destruction further down has a config to clear.
  SceneJumpManager::RegisterConfig("B", config);
  SceneJumpManager::JumpTo("B");
  Next(6);
  // The jump replaced A, so an unchanged pointer shows that the manager's object does not belong
  // to the scene it was created in.
  EXPECT_EQ(SceneJumpManager::INSTANCE(), m);
  // From here on m points to a destroyed component and must not be used.
  engine::DestroyImmediate(m->sceneObject());
  EXPECT_EQ(SceneJumpManager::GetConfig("B"), nullptr);
  EXPECT_EQ(Stack(), "A,B");
  // This check also creates the new manager, which the next expectation relies on. The active
  // scene is pushed without a look at the top of the stack, hence B twice.
  EXPECT_NE(SceneJumpManager::INSTANCE(), nullptr);
  EXPECT_EQ(Stack(), "A,B,B") << "a new manager pushes the active scene";
  SceneJumpManager::Reset();
  EXPECT_EQ(Stack(), "");
}

// Works on the connection table directly, without scenes or jumps, so that every registration and
// switch is visible on its own.
class ConnectionTest : public EngineTest {
 protected:
  void TearDown() override {
    SceneConnection::INSTANCE()->Clear();
    EngineTest::TearDown();
    UISceneManager::_Scenes.clear();
    UISceneManager::_Current.Reset();
  }
  // A connection object whose UIEvent notes its notices; registered at creation under `scene`.
  SceneConnectionObject* Make(const std::string& name, const std::string& scene = "", UIScene* ui = nullptr) {
    SceneObject* o = SceneObject::Create(name);
    o->SetActive(false);
    auto* e = o->AddComponent<UIEvent>();
    e->AddEventListener(
        UIEventType::OnActive, [this, name] { notes.push_back(name + " OnActive"); }, true);
    e->AddEventListener(
        UIEventType::OnInActive, [this, name] { notes.push_back(name + " OnInActive"); }, true);
    auto* c = o->AddComponent<SceneConnectionObject>();
    c->sceneName = scene;
    c->uiScene = ui;
    c->_uiEvent = e;
    o->SetActive(true);
    return c;
  }
  // Uses find because operator[] would insert an entry for an unknown name and spoil the checks
  // that the table is empty. An unknown name and one without objects both count 0.
  size_t Count(const std::string& scene) {
    auto& m = SceneConnection::INSTANCE()->_sceneConnections;
    auto it = m.find(scene);
    return it == m.end() ? 0 : it->second.size();
  }
  std::vector<std::string> notes;
};

TEST_F(ConnectionTest, Registration) {
  auto& sc = *SceneConnection::INSTANCE();
  SceneObject* uiObject = SceneObject::Create("UI");
  auto* ui = uiObject->AddComponent<UIScene>();

  // Made without a scene name, so it has not registered itself and the table holds only what the
  // test adds.
  SceneConnectionObject* a = Make("a");
  sc.RegisterConnection("", a, ui);
  EXPECT_TRUE(sc._sceneConnections.empty()) << "an empty name registers nothing";
  // The cast picks the component overload; a bare nullptr would fit the object overload as well.
  sc.RegisterConnection("S", static_cast<SceneConnectionObject*>(nullptr), ui);
  EXPECT_TRUE(sc._sceneConnections.empty());

  sc.RegisterConnection("S", a, ui);
  sc.RegisterConnection("S", a, nullptr);
  EXPECT_EQ(Count("S"), 2u) << "an object may occur twice";
  EXPECT_EQ(sc._sceneUIList.at("S").get(), ui) << "a missing UI scene keeps the one given before";
  // One switch visits both entries of the same object, so it gets the notice twice, although it
  // can only go off once.
  sc.SetSceneConnectionsActive("S", false);
  EXPECT_EQ(notes, (std::vector<std::string>{"a OnInActive", "a OnInActive"}));
  EXPECT_FALSE(a->sceneObject()->activeSelf());
  EXPECT_FALSE(uiObject->activeSelf());
  notes.clear();
  sc.SetSceneConnectionsActive("S", true);
  EXPECT_EQ(notes, (std::vector<std::string>{"a OnActive", "a OnActive"}));
  EXPECT_TRUE(uiObject->activeSelf());

  // Unregistering removes every occurrence and the name's UI scene.
  sc.UnRegisterConnection("S", a->sceneObject());
  EXPECT_EQ(Count("S"), 0u);
  EXPECT_FALSE(sc._sceneUIList.contains("S"));
  notes.clear();
  // The UI scene was forgotten together with the objects, so this switch must leave uiObject on.
  sc.SetSceneConnectionsActive("S", false);
  EXPECT_TRUE(notes.empty()) << "a name without objects switches nothing";
  EXPECT_TRUE(uiObject->activeSelf());

  // The object form adds the component when it is missing.
  SceneObject* plain = SceneObject::Create("plain");
  sc.RegisterConnection("S", plain, nullptr);
  ASSERT_NE(plain->GetComponent<SceneConnectionObject>(), nullptr);
  EXPECT_EQ(Count("S"), 1u);

  // A component registers itself at creation and leaves at destruction; without a name it does
  // neither.
  SceneConnectionObject* self = Make("self", "T", ui);
  SceneConnectionObject* nameless = Make("nameless");
  EXPECT_EQ(Count("T"), 1u);
  EXPECT_EQ(sc._sceneUIList.at("T").get(), ui);
  // Immediate destruction runs the component's cleanup within the call, so the table can be
  // checked without a step. The nameless one goes first and must not disturb the entry under "T".
  engine::DestroyImmediate(nameless->sceneObject());
  engine::DestroyImmediate(self->sceneObject());
  EXPECT_EQ(Count("T"), 0u);
  EXPECT_FALSE(sc._sceneUIList.contains("T"));

  // A destroyed UI scene or object is skipped; the callback gets none.
  SceneConnectionObject* b = Make("b", "U", ui);
  SceneConnectionObject* c = Make("c", "U");
  std::vector<std::string> calls;
  sc.set_onSceneConnectActive([&](const std::string& name, UIScene* u, bool active) {
    calls.push_back(name + (u ? " ui" : " none") + (active ? " on" : " off"));
  });
  // Destroy takes effect at a later step, so both are only marked when the switch below runs. They
  // must count as gone already: c gets no notice and the callback receives a null UI scene, yet b
  // is still switched.
  engine::Destroy(uiObject);
  engine::Destroy(c->sceneObject());
  notes.clear();
  sc.SetSceneConnectionsActive("U", false);
  EXPECT_EQ(notes, std::vector<std::string>{"b OnInActive"});
  EXPECT_EQ(calls, std::vector<std::string>{"U none off"});
  Step();

  // Also drops the callback, which holds a reference to the local calls and must not outlive this
  // test.
  sc.Clear();
  EXPECT_TRUE(sc._sceneConnections.empty());
  EXPECT_FALSE(sc.onSceneConnectActive());
  (void)b;
}

}  // namespace
