// The facade by cache id from a script: each row finds its entry by (id, index) and acts on that
// entry or its object, with the by-id rows' own differences from the scene-object twins.
#include <gtest/gtest.h>

#include <functional>

#include "anim/tween.h"
#include "anim/tween_ext.h"
#include "core/game_queue_task.h"
#include "core/game_strings.h"
#include "core/utimer.h"
#include "engine/base/scene_object.h"
#include "engine/base/utf.h"
#include "engine/canvas/graphic.h"
#include "engine/canvas/image.h"
#include "engine/canvas/layout.h"
#include "engine/canvas/rect.h"
#include "engine/canvas/scroll_view.h"
#include "engine/canvas/selectable.h"
#include "engine/canvas/text_mesh.h"
#include "engine/canvas/widgets.h"
#include "engine/platform/camera.h"
#include "lua/object_cache.h"
#include "support/lua_fixture.h"
#include "ui/scene_jump_manager.h"
#include "ui/ui_assembly_cache.h"
#include "ui/ui_event.h"
#include "ui/ui_scene.h"

using namespace velqo::test;
using engine::SceneObject;
using engine::Vector3;

namespace {

// Canvas texts hold UTF-16; converting to UTF-8 lets the checks compare with plain literals.
std::string Text(const engine::UIText* t) { return engine::Utf16ToUtf8(t->text()); }

// Registers entries under fixed ids, so scripts can name them by number. The cache outlives a
// test, which is why it is reset both before the script opens and after the test.
class FacadeById : public LuaTest {
 protected:
  void SetUp() override {
    ObjectCache::ResetForTest();
    Open();
    // Id 9: a CacheObject whose entry 1 is an image (its object also holds a text) and entry 2 a
    // text; further ids hold single components.
    SceneObject* panel = SceneObject::Create("panel");
    image = SceneObject::Create("icon", panel->transform())->AddComponent<engine::UIImage>();
    SceneObject* label = SceneObject::Create("label", panel->transform());
    // Shares the image's object but is in no cache entry, so a row that searched the object
    // instead of the entry would find it and be noticed.
    iconText = image->sceneObject()->AddComponent<engine::UIText>();
    text = label->AddComponent<engine::UIText>();
    auto* co = panel->AddComponent<CacheObject>();
    co->_cacheMode = CacheObject::CacheMode::Manual;
    co->_cacheItems.resize(2);
    // Scripts count entries from 1, so position 0 here is (9, 1) and position 1 is (9, 2).
    co->_cacheItems[0].set_component(image);
    co->_cacheItems[1].set_component(text);
    co->Regist();
    // Set after Regist(), so the scripts can rely on the constant 9.
    co->cacheObject().set_cacheId(9);
  }
  // The string table, the assembly cache and the scene list are static as well and would carry
  // over into the next test.
  void TearDown() override {
    ObjectCache::ResetForTest();
    GameStrings::Initialize(std::vector<std::string>{});
    VelqoUI::UIAssemblyCache::_AssemblyCache.clear();
    VelqoUI::UISceneManager::_Scenes.clear();
    VelqoUI::UISceneManager::_Current.Reset();
    LuaTest::TearDown();
  }
  // Puts a lone component on a new object and registers it under the id; scripts reach it with
  // index 0. An id can be registered again, as the queue test does with 6 in each row.
  template <class T>
  T* Register(int32_t id, const char* name) {
    T* c = SceneObject::Create(name)->AddComponent<T>();
    ObjectCache::Regist(id, c, true);
    return c;
  }
  void Run(const std::string& code) { ASSERT_TRUE(RunText("run", code)) << code << AllErrors(); }
  // The type asked for has to fit what the script left in the global.
  template <class T>
  T Get(const char* name) {
    return lua.GetGlobal<T>(name);
  }

  engine::UIImage* image = nullptr;
  engine::UIText* iconText = nullptr;
  engine::UIText* text = nullptr;
};

// The core table: a call and the effect it must have, each from a script.
TEST_F(FacadeById, RowsTakeTheRegisteredEntry) {
  auto* count = Register<engine::UIText>(5, "count");
  auto* queue = Register<GameQueueTask>(6, "queue");
  auto* button = Register<engine::UIButton>(10, "button");
  auto* toggle = Register<engine::UIToggle>(11, "toggle");
  auto* input = Register<engine::UIInputField>(12, "input");
  auto* mesh = Register<engine::TextMesh>(13, "mesh");
  auto* bar = Register<engine::UIScrollbar>(14, "bar");
  auto* events = Register<VelqoUI::UIEvent>(15, "events");
  // String ids count from 1: number 42 reads position 41, the last one. The filler before it would
  // give away an index that is one too low.
  GameStrings::Initialize([] {
    std::vector<std::string> s(42, "filler");
    s[41] = "forty-two";
    return s;
  }());
  // Switched on, so that the true read from the toggle differs from the false given for an entry
  // that is no toggle.
  toggle->set_isOn(true);
  std::vector<std::string> asked;
  // Pairs a call with the check that runs right after it, before the next row can change anything.
  struct Case {
    const char* call;
    std::function<void()> check;
  };
  // The rows share objects and script globals and must stay in order. For example, the GetText row
  // reads the 'x' of the first row, the removal row needs the `f` defined just before it, and the
  // content type row with 99 and -1 relies on the Password set earlier.
  const Case cases[] = {
      {"ObjectCache.SetText(9, 2, 'x')", [&] { EXPECT_EQ(Text(text), "x"); }},
      // An image entry: nothing, though its object holds a text.
      {"ObjectCache.SetText(9, 1, 'y')", [&] { EXPECT_EQ(Text(iconText), ""); }},
      {"result = ObjectCache.GetText(9, 2) .. '|' .. ObjectCache.GetText(9, 1) .. '|' .. "
       "ObjectCache.GetText(77, 0)",
       [&] { EXPECT_EQ(Get<std::string>("result"), "x||"); }},
      // A scene-object row moves the entry's object whatever the entry is.
      {"ObjectCache.SetLocalPosition(9, 2, 1, -1, -1)",
       [&] {
         // An argument of -1 keeps that axis, so y and z stay 0 and only x moves.
         EXPECT_EQ(text->transform()->localPosition(), (Vector3{1, 0, 0}));
       }},
      {"ObjectCache.SetLocalScale(9, 1, 2, -1, 3)",
       [&] {
         // The same rule for the scale: y keeps its 1.
         EXPECT_EQ(image->transform()->localScale(), (Vector3{2, 1, 3}));
       }},
      {"ObjectCache.SetActive(9, 1, false)", [&] { EXPECT_FALSE(image->sceneObject()->activeSelf()); }},
      // A timer row on a text: nothing, and no timer added.
      {"ObjectCache.TimerRunTask(9, 2, 't', 0, 0, 0, function() end)",
       [&] { EXPECT_EQ(text->sceneObject()->GetComponent<UTimer>(), nullptr); }},
      // Clicks: true in every case; nothing added to a non-button.
      {"result = tostring(ObjectCache.AddClickEvent(9, 2, function() end)) .. "
       "tostring(ObjectCache.AddClickEvent(400, 0, nil))",
       [&] {
         // Id 400 is not registered and still gives true, so the result does not tell whether a
         // listener was added. The scene-object form returns false in such cases.
         EXPECT_EQ(Get<std::string>("result"), "truetrue");
         EXPECT_EQ(text->sceneObject()->GetComponent<engine::UIButton>(), nullptr);
       }},
      {"clicks = 0; f = function() clicks = clicks + 1 end; ObjectCache.AddClickEvent(10, 0, f); "
       "ObjectCache.AddClickEvent(10, 0, function() clicks = clicks + 10 end); ObjectCache.ClickButton(10, "
       "0)",
       [&] { EXPECT_EQ(Get<int>("clicks"), 11); }},
      {"clicks = 0; ObjectCache.RemoveClickEvent(10, 0, f); ObjectCache.ClickButton(10, 0)",
       [&] { EXPECT_EQ(Get<int>("clicks"), 10); }},
      {"clicks = 0; ObjectCache.RemoveClickEvent(10, 0); ObjectCache.ClickButton(10, 0)",
       [&] {
         // With the function left out, all listeners go. The three click rows count 1 + 10 = 11,
         // then 10 without f, then 0.
         EXPECT_EQ(Get<int>("clicks"), 0);
         EXPECT_EQ(button->onClick().listenerCount(), 0u);
       }},
      // Numbers: digits, a string-table text, or "".
      {"ObjectCache.SetText(5, 0, 42, 0)", [&] { EXPECT_EQ(Text(count), "42"); }},
      {"ObjectCache.SetText(5, 0, 42, 1)", [&] { EXPECT_EQ(Text(count), "forty-two"); }},
      {"ObjectCache.SetText(5, 0, -7, 0)", [&] { EXPECT_EQ(Text(count), "-7"); }},
      {"ObjectCache.SetText(5, 0, 42, 2)", [&] { EXPECT_EQ(Text(count), ""); }},
      {"result = tostring(ObjectCache.IsToggleOn(11, 0)) .. tostring(ObjectCache.IsToggleOn(5, 0))",
       [&] { EXPECT_EQ(Get<std::string>("result"), "truefalse"); }},
      {"ObjectCache.SetInputFieldText(12, 0, 'név'); ObjectCache.SetInputFieldContentType(12, 0, 7); "
       "result = ObjectCache.GetInputFieldText(12, 0)",
       [&] {
         // The accented letter shows that the text survives the trip between the script and the
         // field.
         EXPECT_EQ(Get<std::string>("result"), "név");
         // 7 is the number of the Password type.
         EXPECT_EQ(input->contentType(), engine::UIInputField::ContentType::Password);
       }},
      // A number that names no content type keeps the one set.
      {"ObjectCache.SetInputFieldContentType(12, 0, 99); ObjectCache.SetInputFieldContentType(12, 0, -1)",
       [&] { EXPECT_EQ(input->contentType(), engine::UIInputField::ContentType::Password); }},
      {"ObjectCache.SetMeshText(13, 0, '1200 dmg'); ObjectCache.SetMeshText(5, 0, 'not a mesh')",
       [&] {
         EXPECT_EQ(mesh->text(), "1200 dmg");
         // The count text is empty because of the earlier row with mode 2, so this holds only in
         // the present order.
         EXPECT_EQ(Text(count), "");
       }},
      {"ObjectCache.SetScrollBarSize(14, 0, 0.25)", [&] { EXPECT_FLOAT_EQ(bar->size(), 0.25f); }},
      {"ObjectCache.SetImageProgress(9, 1, 0.5); ObjectCache.SetColor(9, 1, 1, 0, 0)",
       [&] {
         EXPECT_FLOAT_EQ(image->fillAmount(), 0.5f);
         // The script gives three channels, and alpha stays at 1.
         EXPECT_EQ(image->color(), (engine::Color{1, 0, 0, 1}));
       }},
      {"ObjectCache.SetEnable(9, 2, false); ObjectCache.SetSelectable(10, 0, 0)",
       [&] {
         // Turns off the component itself; the entry's object is not what is checked here.
         EXPECT_FALSE(text->enabled());
         // 0 makes the button unselectable, and the -1 of the next row has to leave that as it is.
         EXPECT_FALSE(button->interactable());
       }},
      {"ObjectCache.SetSelectable(10, 0, -1)", [&] { EXPECT_FALSE(button->interactable()); }},
      // Custom events: the reset by id forgets every record.
      {"asked = ''; ObjectCache.SetCustomEvent(15, 0, function(n) asked = asked .. n; return true end)",
       [&] {
         events->FireCustomEvent("a");
         events->FireCustomEvent("b");
         events->FireCustomEvent("a");
         // The handler returns true, so each name is recorded as handled and the second a does not
         // reach it.
         EXPECT_EQ(Get<std::string>("asked"), "ab");
       }},
      {"ObjectCache.ResetCustomEvent(15, 0)",
       [&] {
         events->FireCustomEvent("a");
         events->FireCustomEvent("b");
         // The row takes no event name, unlike the scene-object form; both names are asked again,
         // which appends a second ab.
         EXPECT_EQ(Get<std::string>("asked"), "abab");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Run's assertion does not leave this loop, so a row's check runs even when its chunk failed;
    // the trace names the row.
    Run(c.call);
    c.check();
  }
  (void)queue;
  EXPECT_EQ(AllErrors(), "");
}

TEST_F(FacadeById, QueueStateClearsFirstAndIsNeverAdded) {
  struct Case {
    int state;
    const char* ran;
  };
  // The scene-object form gives "ab" for these same states. Here 'a' has already run when the
  // state is set, and clearing the queue drops 'b'.
  for (const Case& c : {Case{5, "a"}, Case{2, "a"}, Case{0, "a"}}) {
    // Registered anew in each row, because the previous queue's object is destroyed at the end of
    // the loop.
    auto* q = Register<GameQueueTask>(6, "queue");
    Run(R"(ran = ''
           ok = ObjectCache.ExecQueueTask(6, 0, function() ran = ran .. 'a'; return 0 end,
                                          function() ran = ran .. 'b'; return -1 end))");
    EXPECT_TRUE(Get<bool>("ok"));
    Run("ObjectCache.SetQueueTaskState(6, 0, " + std::to_string(c.state) + ")");
    EXPECT_FALSE(q->IsRunning()) << c.state;  // cleared, whatever the state
    // Gives a 'b' that had survived the clearing the chance to run and be noticed.
    Frames(3);
    EXPECT_EQ(Get<std::string>("ran"), c.ran) << c.state;
    engine::DestroyImmediate(q->sceneObject());
  }
  // Not added to a text entry: false.
  Run("ok = ObjectCache.ExecQueueTask(9, 2, function() return 0 end)");
  EXPECT_FALSE(Get<bool>("ok"));
  // The scene-object form would have added a queue here.
  EXPECT_EQ(text->sceneObject()->GetComponent<GameQueueTask>(), nullptr);
  EXPECT_EQ(AllErrors(), "");
}

TEST_F(FacadeById, PositionsRectsCamerasAndTweens) {
  auto* rect = Register<engine::UIRect>(20, "rect");
  rect->set_sizeDelta({100, 50});
  // Taken as centred on its position, the rect reaches 50 to either side of x = 1000 and 25 above
  // and below y = 0. So (1040, 20) is inside and x = 1060 is outside.
  rect->transform()->set_position({1000, 0, 0});
  ObjectCache::Regist(21, rect->sceneObject()->transform(), true);  // the same object, not a rect entry
  struct Case {
    const char* call;
    bool inside;
  };
  // The last two rows are an entry that is a text and an id that is not registered; both give
  // false without an error.
  for (const Case& c : {Case{"ObjectCache.IsPositionInRect(20, 0, 1040, 20, 0)", true},
                        Case{"ObjectCache.IsPositionInRect(20, 0, 1060, 0, 0)", false},
                        Case{"ObjectCache.IsPositionInRect(21, 0, 1040, 20, 0)", true},  // the object form
                        Case{"ObjectCache.IsPositionInRect(9, 2, 0, 0, 0)", false},
                        Case{"ObjectCache.IsPositionInRect(404, 0, 0, 0, 0)", false}}) {
    Run(std::string("inside = ") + c.call);
    EXPECT_EQ(Get<bool>("inside"), c.inside) << c.call;
  }

  // Cameras from index 0 of the camera ids; a camera id that holds no camera syncs world to world.
  auto* worldCam = Register<engine::Camera>(30, "worldCam");
  worldCam->set_orthographic(true);
  // The two cameras differ only in x, by 1000, and both are orthographic, so a synced point is
  // simply shifted by that distance.
  worldCam->transform()->set_position({0, 0, -10});
  auto* uiCam = Register<engine::Camera>(31, "uiCam");
  uiCam->set_orthographic(true);
  uiCam->transform()->set_position({1000, 0, -10});
  text->transform()->set_position({2, 1, 0});
  auto* dst = Register<engine::UIText>(32, "dst");
  // The arguments are the entry to move, the entry to copy from, then the camera id of each in the
  // same order.
  Run("ObjectCache.SyncPosition(32, 0, 9, 2, 31, 30)");
  // The source is 2 to the right of its camera, so the result lies 2 to the right of the other
  // one, at 1002. The tolerance allows for rounding on the way through both cameras.
  EXPECT_NEAR(dst->transform()->position().x, 1002, 1e-3);
  EXPECT_NEAR(dst->transform()->position().y, 1, 1e-3);
  Run("ObjectCache.SyncPosition(32, 0, 9, 2, 5, 30)");
  // Id 5 holds a text, so no camera takes part and the position is copied as it is, replacing the
  // 1002.
  EXPECT_EQ(dst->transform()->position(), (Vector3{2, 1, 0}));

  // Layout at once.
  auto* group = rect->sceneObject()->AddComponent<engine::UIVerticalLayoutGroup>();
  (void)group;
  // Gives the layout group something to arrange.
  SceneObject* child = SceneObject::Create("child", rect->transform());
  auto* childRect = child->AddComponent<engine::UIRect>();
  // The counter is shared and may already have moved, so only the difference is checked.
  const int passes = engine::LayoutRebuilder::passes();
  Run("ObjectCache.RebuildLayout(20, 0); ObjectCache.RebuildLayout(9, 2)");
  EXPECT_EQ(engine::LayoutRebuilder::passes(), passes + 1);  // once, for the rect entry only
  (void)childRect;

  // A move between entries' objects; a zero duration jumps and gives none.
  Run("t = ObjectCache.TweenMoveTo(9, 2, 0, 0, 20, 0, 0, 0, '', false, nil); result = tostring(t)");
  // Id 0 as the starting entry is not registered, so the move begins where the text stands.
  EXPECT_EQ(Get<std::string>("result"), "nil");
  // The text went from (2, 1, 0) straight to the rect's world position, with no frames pumped.
  EXPECT_EQ(text->transform()->position(), (Vector3{1000, 0, 0}));
  EXPECT_EQ(AllErrors(), "");
}

TEST_F(FacadeById, WrongTypedArgumentsAreMisuse) {
  // Each call has one argument of the wrong type: a string id, a table as text, a string or number
  // as a function, a number as an object. A nil object alone gives false elsewhere, so in the last
  // call it is the 5 that raises the error.
  for (const char* call :
       {"ObjectCache.SetLocalPosition('nine', 0, 1, 2, 3)", "ObjectCache.SetText(9, 2, {})",
        "ObjectCache.AddClickEvent(9, 2, 'not a function')", "GOUtils.PlayTween(42, '', false, 0)",
        "GOUtils.ExecQueueTask(nil, 5)"}) {
    Run(std::string("ok = pcall(function() ") + call + " end)");
    EXPECT_FALSE(Get<bool>("ok")) << call;
  }
  // The call with the table failed before it changed the entry.
  EXPECT_EQ(Text(text), "");
}

TEST_F(FacadeById, HidePageAsksItsScene) {
  SceneObject* main = SceneObject::Create("Main");
  auto* scene = main->AddComponent<VelqoUI::UIScene>();
  SceneObject* p = SceneObject::Create("P", scene->transform());
  // Inactive from the start, so the active state checked below can only come from ShowPage.
  p->SetActive(false);
  auto* page = p->AddComponent<VelqoUI::UIPage>();
  ObjectCache::Regist(40, page, true);
  scene->ShowPage("P");
  Frames(2);
  // The page has to be showing first, or the check after HidePage would pass without it doing
  // anything.
  ASSERT_TRUE(p->activeSelf());
  // The second call names a text entry and has to pass without effect or error.
  Run("ObjectCache.HidePage(40, 0, true); ObjectCache.HidePage(9, 2, true)");
  Frames(2);
  EXPECT_FALSE(p->activeSelf());
  EXPECT_EQ(AllErrors(), "");
}

}  // namespace
