// The facade's template copies from a packed bundle (both loads, from a script too) and its layout
// operations.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/base/scene_object.h"
#include "engine/canvas/image.h"
#include "engine/canvas/layout.h"
#include "engine/canvas/material.h"
#include "engine/canvas/rect.h"
#include "engine/canvas/renderer.h"
#include "engine/content/texture.h"
#include "engine/platform/folders.h"
#include "lua/go_utils.h"
#include "res/game_res_loader.h"
#include "support/lua_fixture.h"
#include "support/packaged_bundles.h"
#include "support/pump.h"
#include "tests/engine/pack_helpers.h"

using namespace velqo::test;
namespace fs = std::filesystem;

namespace {

// Packs a panel template, a text and three sprites into one bundle, then checks copying, image
// look-up and layout sizing against the live components. The fixture loads the manifest but opens
// no script state, so tests that run a script call Open themselves. Asynchronous calls finish only
// while the runtime is pumped or stepped, and their callbacks write to locals of the test, which
// therefore waits for them before it goes on.
constexpr const char* kPanel = "Assets/Game/ui/Panel.template";
// Exists in the bundle but is a text, so copying it as a template has to give null just as a
// missing path does.
constexpr const char* kNote = "Assets/Game/ui/note.txt";

class FacadeTemplates : public LuaTest {
 protected:
  void SetUp() override {
    const fs::path src = tempDir() / "src";
    // The tests find Title and Icon by name, and Icon carries a UIEffect so that a group on the
    // panel has something to drive.
    nlohmann::json panel = {
        {"name", "Panel"},
        {"components", {{{"type", "UIImage"}}}},
        {"children",
         {{{"name", "Title"}, {"components", {{{"type", "UIText"}}}}},
          {{"name", "Icon"}, {"components", {{{"type", "UIImage"}}, {{"type", "UIEffect"}}}}}}}};
    nlohmann::json assets = {{{"path", kPanel}, {"type", "template"}, {"json", panel}},
                             {{"path", kNote}, {"type", "text"}, {"text", "hello"}}};
    engine::Image picture;
    picture.width = 2;
    picture.height = 2;
    picture.format = engine::TextureFormat::RGBA32;
    // Four bytes for each of the 2 x 2 pixels.
    picture.pixels.assign(16, 200);
    WriteBytes(src / "pic.png", engine::image_codec::EncodePNG(picture));
    // The set of names matters to the fallback cases: icon exists with and without the _en suffix,
    // photo only as a .jpg with the suffix, and nothing has an _fr variant.
    for (const char* path :
         {"Assets/Game/ui/icon.png", "Assets/Game/ui/icon_en.png", "Assets/Game/ui/photo_en.jpg"})
      assets.push_back({{"path", path}, {"type", "sprite"}, {"file", "pic.png"}});
    std::string out;
    ASSERT_TRUE(PackContentBundle(src, "ui", assets, &out)) << out;
    ASSERT_TRUE(LoadContentManifest(rt()));
  }
};

TEST_F(FacadeTemplates, CopiesUnderAParentOrAtTheTop) {
  engine::SceneObject* parent = engine::SceneObject::Create("parent");
  // Moves the parent off the origin, so that a copy at local zero can be told from one at world
  // zero.
  parent->transform()->set_position({100, 0, 0});
  struct Case {
    const char* path;
    engine::Transform* parent;
    bool made;
  };
  const Case cases[] = {
      {kPanel, parent->transform(), true},
      {kPanel, nullptr, true},
      {"Assets/Game/ui/Missing.template", nullptr, false},
      {kNote, nullptr, false},
  };
  for (const Case& c : cases) {
    engine::SceneObject* copy = GOUtils::InitializeTemplate(c.path, c.parent, false);
    EXPECT_EQ(copy != nullptr, c.made) << c.path;
    // A null result was already compared with the row; there is nothing more to look at.
    if (!copy) continue;
    // Holds for the row without a parent too, where both sides are null and the copy is at the top
    // of the scene.
    EXPECT_EQ(copy->transform()->parent(), c.parent);
    EXPECT_NE(copy->transform()->Find("Title"), nullptr);
    if (c.parent) {
      EXPECT_EQ(copy->transform()->position().x, 100);  // local zero under the parent
    }
  }

  std::vector<engine::SceneObject*> async;
  int calls = 0;
  for (const char* path : {kPanel, "Assets/Game/ui/Missing.template"})
    GOUtils::InitializeTemplateAsync(path, parent->transform(), true, [&](engine::SceneObject* o) {
      // Runs for the missing template as well, with a null object, which is why the wait is for
      // two calls.
      ++calls;
      async.push_back(o);
    });
  // The callbacks hold references to calls and async, so both have to be done before the test
  // leaves these locals.
  PumpUntil(rt(), [&] { return calls == 2; });
  ASSERT_EQ(async.size(), 2u);
  // Counts the copies instead of looking at positions in the vector, so the order in which the two
  // loads finish does not matter.
  int made = 0;
  for (engine::SceneObject* o : async)
    if (o) {
      ++made;
      EXPECT_EQ(o->transform()->parent(), parent->transform());
    }
  EXPECT_EQ(made, 1);

  Open();
  engine::SceneObject* scriptCopy = nullptr;
  bool scriptDone = false;
  // Makes a C++ function available to the script, which passes it on as the completion callback.
  lua.RegisterGlobal("loaded", [&](engine::SceneObject* o) {
    scriptDone = true;
    scriptCopy = o;
  });
  // The parent may be left out, as the call for the missing template does, and the result is then
  // a plain nil. The asynchronous call passes nil for the parent.
  ASSERT_TRUE(RunText("tpl", R"(
    local p = SceneObject.Find("parent")
    local copy = GOUtils.InitializeTemplate("Assets/Game/ui/Panel.template", p.transform)
    assert(copy ~= nil and copy.transform.parent == p.transform)
    assert(GOUtils.InitializeTemplate("Assets/Game/ui/none.template") == nil)
    GOUtils.InitializeTemplateAsync("Assets/Game/ui/Panel.template", nil, false, loaded))"))
      << AllErrors();
  // Waits on the flag and not on the pointer, so a null result also ends the wait and is caught by
  // the next line.
  PumpUntil(rt(), [&] { return scriptDone; });
  ASSERT_NE(scriptCopy, nullptr);
  EXPECT_EQ(scriptCopy->transform()->parent(), nullptr);
  EXPECT_EQ(AllErrors(), "");
}

// Fetches the sprite through the same loader the facade uses; the tests compare the pointers, so
// an equal picture from another path would not pass.
engine::Sprite* SpriteAt(const std::string& path) {
  return GameResLoader::INSTANCE()->LoadRes<engine::Sprite>(path);
}

TEST_F(FacadeTemplates, ImagesByPathWithTheLocalisationFallback) {
  // No on-demand bundle is registered: a missing sprite's download fails at once.
  struct Case {
    const char* path;
    const char* ext;
    const char* loc;
    const char* shown;  // none: nothing shown, and the warning
  };
  // An empty extension stands for .png: icon with _en shows icon_en.png. The suffix goes before
  // the extension, so photo with .jpg shows photo_en.jpg. With _fr there is no such file and the
  // plain icon.png is shown; for none the fallback fails as well.
  const Case cases[] = {
      {"Assets/Game/ui/icon", "", "_en", "Assets/Game/ui/icon_en.png"},
      {"Assets/Game/ui/photo", ".jpg", "_en", "Assets/Game/ui/photo_en.jpg"},
      {"Assets/Game/ui/icon", "", "_fr", "Assets/Game/ui/icon.png"},
      {"Assets/Game/ui/none", "", "_fr", nullptr},
      {"Assets/Game/ui/none", "", "", nullptr},
  };
  for (bool async : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.path) + c.loc + (async ? " async" : ""));
      // New objects for every round, so a sprite left from an earlier case cannot satisfy this
      // one.
      engine::SceneObject* o = engine::SceneObject::Create("o");
      auto* image = o->AddComponent<engine::UIImage>();
      engine::SceneObject* s = engine::SceneObject::Create("s");
      auto* renderer = s->AddComponent<engine::SpriteRenderer>();
      // The warnings are counted per case, so those of the previous round have to go first.
      log.Clear();
      GOUtils::SetImage(o, c.path, c.ext, c.loc, async);
      GOUtils::SetSprite(s, c.path, c.ext, c.loc, async);
      // Gives asynchronous loads and failed downloads a few frames to settle; the synchronous
      // rounds go through the same steps.
      for (int i = 0; i < 5; ++i) Step();
      engine::Sprite* expected = c.shown ? SpriteAt(c.shown) : nullptr;
      if (c.shown) {
        // Without this, a null from the loader would equal an image that was never set and the
        // case would pass.
        ASSERT_NE(expected, nullptr);
      }
      EXPECT_EQ(image->sprite(), expected);
      EXPECT_EQ(renderer->sprite(), expected);
      size_t warnings = 0;
      for (const engine::LogEvent& e : log.Events())
        if (e.message.find("Image Not Found") != std::string::npos) {
          ++warnings;
          // The message names the path as the caller gave it, without the extension or the suffix.
          EXPECT_EQ(e.message, "[VQDebug] Image Not Found [Assets/Game/ui/none]");
        }
      EXPECT_EQ(warnings, c.shown ? 0u : 2u);  // one for the image, one for the renderer
    }
  // An empty path, or no image, does nothing.
  engine::SceneObject* bare = engine::SceneObject::Create("bare");
  // At this point the object has no image component, and the call has to cope with that.
  GOUtils::SetImage(bare, "Assets/Game/ui/icon", "", "", false);
  // The cast selects the overload that takes an image directly.
  GOUtils::SetImage(static_cast<engine::UIImage*>(nullptr), "Assets/Game/ui/icon", "", "", false);
  auto* image = bare->AddComponent<engine::UIImage>();
  GOUtils::SetImage(bare, "", "", "", false);
  EXPECT_EQ(image->sprite(), nullptr);
}

TEST_F(FacadeTemplates, ScriptBuildsAPanelAndReadsItBack) {
  Open();
  // The group is set to grey while the icon's own enableGrey stays off and only drivenByGroup is
  // set, so the effect reaches the icon through the group. The copy's name gets the (Clone)
  // ending, which shows in the full path.
  ASSERT_TRUE(RunText("panel", R"(
    local G = GOUtils
    local root = SceneObject.New("root")
    local panel = G.InitializeTemplate("Assets/Game/ui/Panel.template", root.transform)
    assert(panel ~= nil)
    G.SetText(G.GetChild(panel, "Title", true), "Shop", 1, 1, 0, 1)
    G.SetImage(G.GetChild(panel, "Icon", true), "Assets/Game/ui/icon", "", "_en", false)
    G.SetColor(panel, 0, 0, 0, 0.5)
    G.SetEffectGroup(panel, 1, 0)
    local title = G.GetChildComponent(panel, "Title", UIText)
    assert(title.text == "Shop" and title.color.g == 1 and title.color.b == 0)
    local icon = G.GetChildComponent(panel, "Icon", UIImage)
    assert(icon.sprite ~= nil)
    local effect = G.GetChildComponent(panel, "Icon", UIEffect)
    assert(effect.drivenByGroup and not effect.enableGrey)
    assert(G.GetComponent(panel, UIEffectGroup).enableGrey)
    assert(G.GetComponent(panel, UIImage).color.a == 0.5)
    assert(G.GetFullPath(G.GetChild(panel, "Icon", true)) == "root/Panel(Clone)/Icon")
    panelIcon = icon)"))
      << AllErrors();
  EXPECT_EQ(AllErrors(), "");
  // The panel is the first and only child the script put under root, so the icon is looked up from
  // there.
  engine::SceneObject* icon =
      engine::SceneObject::Find("root")->transform()->GetChild(0)->Find("Icon")->sceneObject();
  // Shows that the group's grey arrives at the material used for drawing, although the icon's own
  // switch is off.
  engine::Material* m = icon->GetComponent<engine::UIImage>()->materialForRendering();
  EXPECT_TRUE(m->IsKeywordEnabled("UI_GREY"));
  EXPECT_EQ(icon->GetComponent<engine::UIImage>()->sprite(), SpriteAt("Assets/Game/ui/icon_en.png"));
}

TEST_F(FacadeTemplates, LayoutContentSizeModes) {
  engine::SceneObject* o = engine::SceneObject::Create("list");
  o->AddComponent<engine::UIRect>();
  o->AddComponent<engine::UIVerticalLayoutGroup>();
  // Each child has a minimum height of 10 and a preferred one of 30, so three of them add up to 30
  // or 90.
  for (int i = 0; i < 3; ++i) {
    engine::SceneObject* c = engine::SceneObject::Create("c", o->transform());
    c->AddComponent<engine::UIRect>();
    auto* e = c->AddComponent<engine::UILayoutElement>();
    e->set_minHeight(10);
    e->set_preferredHeight(30);
  }
  using M = engine::UIContentSizeFitter::FitMode;
  struct Case {
    int32_t mode;
    M fit;
    float height;
  };
  // The order of the rows counts, since all work on one fitter. Here 7 and -3 both end as the
  // preferred size, 90; 0 removes the constraint but leaves the height at 90; 1 brings it to 30;
  // and -1 then keeps the minimum mode.
  const Case cases[] = {{7, M::PreferredSize, 90}, {1, M::MinSize, 30}, {-3, M::PreferredSize, 90},
                        {0, M::Unconstrained, 90}, {1, M::MinSize, 30}, {-1, M::MinSize, 40}};
  for (const Case& c : cases) {
    // The new child adds its minimum of 10 to the 30 of the others, which makes the 40 in the row.
    if (c.mode == -1) {  // keeps the mode but refits: a fourth child counts
      engine::SceneObject* extra = engine::SceneObject::Create("d", o->transform());
      extra->AddComponent<engine::UIRect>();
      extra->AddComponent<engine::UILayoutElement>()->set_minHeight(10);
    }
    // The flag chooses the vertical axis; the horizontal fit must stay unconstrained throughout.
    GOUtils::LayoutContentSize(o, true, c.mode);
    auto* fitter = o->GetComponent<engine::UIContentSizeFitter>();
    ASSERT_NE(fitter, nullptr);
    EXPECT_EQ(fitter->verticalFit(), c.fit) << c.mode;
    EXPECT_FLOAT_EQ(o->GetComponent<engine::UIRect>()->rect().height, c.height) << c.mode;
    EXPECT_EQ(fitter->horizontalFit(), M::Unconstrained);
  }

  auto* element = o->transform()->GetChild(0)->sceneObject();
  // Pairs each type number with the getter of the property it should write.
  const std::pair<int32_t, float (engine::UILayoutElement::*)()> rows[] = {
      {1, &engine::UILayoutElement::minWidth},       {2, &engine::UILayoutElement::minHeight},
      {3, &engine::UILayoutElement::preferredWidth}, {4, &engine::UILayoutElement::preferredHeight},
      {5, &engine::UILayoutElement::flexibleWidth},  {6, &engine::UILayoutElement::flexibleHeight}};
  for (const auto& [type, get] : rows) {
    // Every type gets its own value, 13.5 for type 1 up to 18.5 for type 6, so a write to the
    // wrong property shows. These values are exact in a float, which allows the plain equality.
    GOUtils::LayoutElementSize(element, type, 12.5f + type);
    EXPECT_EQ((element->GetComponent<engine::UILayoutElement>()->*get)(), 12.5f + type) << type;
  }
  // Types run from 1 to 6; 7 is past the end and is ignored.
  GOUtils::LayoutElementSize(element, 7, 99);  // nothing

  auto* grid = engine::SceneObject::Create("grid");
  grid->AddComponent<engine::UIRect>();
  grid->AddComponent<engine::UIGridLayoutGroup>()->set_cellSize({10, 20});
  // A negative size leaves that axis alone: the width stays 10 while the height goes from 20 to
  // 50.
  GOUtils::SetGridLayoutGroupCellSize(grid, -1, 50);
  EXPECT_EQ(grid->GetComponent<engine::UIGridLayoutGroup>()->cellSize(), (engine::Vector2{10, 50}));
}

}  // namespace
