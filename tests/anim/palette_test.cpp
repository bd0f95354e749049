// Palettes as settings assets, the picker, multi-colour items and groups, and the script view of the
// palette and the UI effects.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "anim/palette.h"
#include "anim/ui_effect.h"
#include "engine/base/console.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/image.h"
#include "engine/canvas/material.h"
#include "engine/canvas/renderer.h"
#include "engine/scene/template.h"
#include "support/lua_fixture.h"

namespace {

using engine::Color;
using engine::SceneObject;

// The asset store takes ownership and the caller gets a borrowed pointer, valid until the asset is
// destroyed. The cast relies on kTypeName creating a Palette.
Palette* LoadPalette(const nlohmann::json& data) {
  std::unique_ptr<engine::SettingsAsset> p = engine::SettingsAsset::Create(Palette::kTypeName, data);
  return static_cast<Palette*>(engine::AssetStore::Get().Adopt(std::move(p)));
}

// Names and colours are two parallel arrays matched by position.
const nlohmann::json kRedGreen = {
    {"_keys", {"red", "green"}},
    {"_colors", {{{"r", 1}, {"g", 0}, {"b", 0}, {"a", 1}}, {{"r", 0}, {"g", 1}, {"b", 0}, {"a", 1}}}}};

class PaletteTest : public velqo::test::LuaTest {};

TEST_F(PaletteTest, PickPickHexAndKeysOfTheActivePalette) {
  // Runs before any palette is loaded: reading the active one is an error and does not create it.
  EXPECT_THROW(Palette::Instance(), PaletteError);
  // The exception is caught by hand because its text is checked too. ADD_FAILURE reports the case
  // where nothing is thrown.
  try {
    Palette::Pick("red");
    ADD_FAILURE();
  } catch (const PaletteError& e) {
    EXPECT_STREQ(e.what(), "Palette not found. Should be created");
  }
  Palette* p = LoadPalette(kRedGreen);
  EXPECT_TRUE(log.Contains(engine::LogType::Warning, "Palette enable"));
  EXPECT_EQ(Palette::Instance(), p);
  EXPECT_EQ(Palette::Pick("green"), (Color{0, 1, 0, 1}));
  EXPECT_EQ(Palette::PickHex("red"), "FF0000");
  EXPECT_EQ(Palette::colorKeys(), (std::vector<std::string>{"red", "green"}));
  try {
    Palette::Pick("blue");
    ADD_FAILURE();
  } catch (const PaletteError& e) {
    EXPECT_STREQ(e.what(), "Can not find color with name = blue");
  }

  // Every channel is clamped to 0..1, multiplied by 255 and rounded with halves going to the even
  // neighbour, then written as two hex digits: 76 is 4C, 128 is 80 and 51 is 33.
  struct Case {
    Color color;
    const char* hex;
  };
  const Case cases[] = {
      {{0.3f, 0, 0, 1}, "4C0000"},         // 76.5 goes to the even 76
      {{0, 0.5f, 0, 1}, "008000"},         // 127.5 goes to 128
      {{1.5f, -0.2f, 0.2f, 1}, "FF0033"},  // clamped; 51
      {{0, 0, 1, 0}, "0000FF"},            // no alpha
  };
  for (const Case& c : cases) {
    // Writes into the live palette under one name, so each case replaces the colour of the one
    // before.
    p->set_Item("x", c.color);
    EXPECT_EQ(Palette::PickHex("x"), c.hex) << c.hex;
  }
  EXPECT_EQ(Palette::colorKeys().size(), 2u);  // the indexer leaves the stored names alone
  // Re-reading rebuilds the map from the stored arrays.
  p->OnAfterDeserialize();
  EXPECT_THROW(p->get_Item("x"), PaletteError);
}

TEST_F(PaletteTest, ASecondPaletteIsIgnoredAndADestroyedOneHandsOver) {
  Palette* first = LoadPalette(kRedGreen);
  Palette* second =
      LoadPalette({{"_keys", {"blue"}}, {"_colors", {{{"r", 0}, {"g", 0}, {"b", 1}, {"a", 1}}}}});
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "Already has Palette instance. Ingore"));
  EXPECT_EQ(Palette::Instance(), first);
  // The refused palette is still loaded and can be read through its own pointer. It only fails to
  // become the active one.
  EXPECT_EQ(second->get_Item("blue"), (Color{0, 0, 1, 1}));
  engine::DestroyAsset(first);
  // The second palette still exists here but does not move up. The place stays empty until another
  // palette is loaded, which then takes it.
  EXPECT_THROW(Palette::Instance(), PaletteError);
  Palette* third =
      LoadPalette({{"_keys", {"blue"}}, {"_colors", {{{"r", 0}, {"g", 0}, {"b", 1}, {"a", 1}}}}});
  EXPECT_EQ(Palette::Instance(), third);
  // Names and colours that do not pair up are refused.
  EXPECT_THROW(LoadPalette({{"_keys", {"a", "b"}}, {"_colors", nlohmann::json::array()}}),
               std::invalid_argument);
}

TEST_F(PaletteTest, PickerColoursItsGraphicAtStart) {
  LoadPalette(kRedGreen);
  SceneObject* o = SceneObject::Create("o");
  auto* image = o->AddComponent<engine::UIImage>();
  auto* picker = o->AddComponent<PaletteColorPicker>();
  // Set after the component is added but before the first step, in time for the start hook that
  // reads it.
  picker->_colorName = "green";
  Step();
  EXPECT_EQ(image->color(), (Color{0, 1, 0, 1}));
  picker->set_colorName("red");
  EXPECT_EQ(image->color(), (Color{1, 0, 0, 1}));
  // The name is stored before the colour is looked up, so a failed lookup still leaves the new
  // name in place, as the next line shows.
  EXPECT_THROW(picker->set_colorName("none"), PaletteError);
  EXPECT_EQ(picker->colorName(), "none");
  // At start an unknown name is the hook's error.
  SceneObject* bad = SceneObject::Create("bad");
  bad->AddComponent<engine::UIImage>();
  // No exception leaves Step: the runtime catches what the start hook throws and logs it.
  bad->AddComponent<PaletteColorPicker>()->_colorName = "none";
  Step();
  EXPECT_TRUE(log.Contains(engine::LogType::Exception, "Can not find color with name = none"));
}

// root (group, item "a" with options x, y) > child (item "b": x, z), child2 (item "a": y), and a
// sprite renderer item "s" (x) below child.
class MultiColorTest : public velqo::test::EngineTest {
 protected:
  // Gives the object its graphic first, then the item that colours it. The graphic starts at all
  // zeros, which matches none of the test colours, so an item that was not switched can be told
  // apart.
  static MultiColorItem* Item(SceneObject* o, const char* name, std::vector<MultiColorOption> options,
                              bool sprite = false) {
    if (sprite)
      o->AddComponent<engine::SpriteRenderer>()->set_color({0, 0, 0, 0});
    else
      o->AddComponent<engine::UIImage>()->set_color({0, 0, 0, 0});
    auto* item = o->AddComponent<MultiColorItem>();
    item->itemName = name;
    item->itemOptions = std::move(options);
    // Without this the item would keep its default type, which the UI images here use.
    if (sprite) item->_colorItemType = MultiColorItem::ColorItemType::SpriteRender;
    return item;
  }
  // Looks for the sprite renderer first. Objects without one must carry a UI graphic, as the
  // pointer is used unchecked.
  static Color ColorOf(SceneObject* o) {
    if (auto* s = o->GetComponent<engine::SpriteRenderer>()) return s->color();
    return o->GetComponent<engine::UIGraphic>()->color();
  }
  void SetUp() override {
    root = SceneObject::Create("root");
    group = root->AddComponent<MultiColorGroup>();
    Item(root, "a", {{"x", kX}, {"y", kY}});
    child = SceneObject::Create("child", root->transform());
    Item(child, "b", {{"x", kX}, {"z", kZ}});
    child2 = SceneObject::Create("child2", root->transform());
    Item(child2, "a", {{"y", kY}});
    sprite = SceneObject::Create("sprite", child->transform());
    Item(sprite, "s", {{"x", kX}}, true);
  }
  // One letter for each object, in the order root, child, child2, sprite. A dash means that the
  // colour is none of the three, so "xx-x" says that only child2 was left alone.
  std::string Colors() const {
    std::string s;
    for (SceneObject* o : {root, child, child2, sprite}) {
      const Color c = ColorOf(o);
      s += c == kX ? 'x' : c == kY ? 'y' : c == kZ ? 'z' : '-';
    }
    return s;
  }
  static constexpr Color kX{1, 0, 0, 1}, kY{0, 1, 0, 1}, kZ{0, 0, 1, 1};
  SceneObject *root, *child, *child2, *sprite;
  MultiColorGroup* group;
};

// A key is an item name, a bar and an option name, with 0 standing for every item. An index picks
// by position in each item's own list: index 0 gives child2 its only option y, hence "xxyx", while
// index 1 of "a" finds nothing there and colours just the root.
TEST_F(MultiColorTest, KeysNamesAndIndexes) {
  struct Case {
    const char* name;
    std::function<void(MultiColorGroup*)> call;
    const char* colors;  // root, child, child2, sprite
  };
  const Case cases[] = {
      {"0|x every item with x", [](MultiColorGroup* g) { g->SwitchColor(std::string("0|x")); }, "xx-x"},
      {"a|y the named ones", [](MultiColorGroup* g) { g->SwitchColor(std::string("a|y")); }, "y-y-"},
      {"extra parts ignored", [](MultiColorGroup* g) { g->SwitchColor(std::string("b|z|x")); }, "-z--"},
      {"no bar", [](MultiColorGroup* g) { g->SwitchColor(std::string("x")); }, "----"},
      {"empty key", [](MultiColorGroup* g) { g->SwitchColor(std::string()); }, "----"},
      {"empty option", [](MultiColorGroup* g) { g->SwitchColor(std::string("0|")); }, "----"},
      {"index 0 all", [](MultiColorGroup* g) { g->SwitchColor(0); }, "xxyx"},
      {"index 1 of a", [](MultiColorGroup* g) { g->SwitchColor("a", 1); }, "y---"},
      {"negative index", [](MultiColorGroup* g) { g->SwitchColor(-1); }, "----"},
      {"unknown item", [](MultiColorGroup* g) { g->SwitchColor("q", std::string("x")); }, "----"},
  };
  for (const Case& c : cases) {
    // Clears all four objects, so that no case sees colours left by the one before.
    for (SceneObject* o : {root, child, child2, sprite}) {
      if (auto* s = o->GetComponent<engine::SpriteRenderer>()) s->set_color({0, 0, 0, 0});
      if (auto* g = o->GetComponent<engine::UIGraphic>()) g->set_color({0, 0, 0, 0});
    }
    c.call(group);
    EXPECT_EQ(Colors(), c.colors) << c.name;
  }
}

TEST_F(MultiColorTest, ItemIndexOutOfRangeAndInactiveGroupObject) {
  auto* item = child->GetComponent<MultiColorItem>();
  item->itemOptions.push_back({"w", kY});
  // Valid indexes are 0 to 2. Values on either side, and a name that is not in the list, leave the
  // colour alone and raise nothing.
  item->SwitchColor(5);  // three options
  item->SwitchColor(-1);
  item->SwitchColor(std::string("nope"));
  EXPECT_EQ(Colors(), "----");
  item->SwitchColor(2);
  EXPECT_EQ(Colors(), "-y--");

  root->SetActive(false);
  // Wipes the colour from the index test above, so the dashes below mean that nothing was written.
  child->GetComponent<engine::UIGraphic>()->set_color({0, 0, 0, 0});
  group->SwitchColor(0);
  EXPECT_EQ(Colors(), "----");  // by index: nothing
  // The empty item name puts no limit on the name. Child has an option x as well but keeps its
  // dash, so the inactive group does not reach its children.
  group->SwitchColor("", std::string("x"));
  EXPECT_EQ(Colors(), "x---");  // by name: its own items only
}

TEST_F(MultiColorTest, ItemsFromATemplate) {
  auto t = engine::Template::Parse(R"({"name": "G", "components": [{"type": "MultiColorGroup"}],
    "children": [{"name": "I", "components": [{"type": "UIImage"}, {"type": "MultiColorItem",
      "fields": {"itemName": "hp", "itemOptions": [{"optionName": "low", "optionColor": [1, 0, 0, 1]}]}}]}]})",
                                   "g");
  ASSERT_TRUE(t);
  // Parsing can succeed and still log errors about single fields, so each logged error is made a
  // failure with its own text.
  for (const auto& e : log.OfType(engine::LogType::Error)) ADD_FAILURE() << e.message;
  SceneObject* g = engine::Instantiate(*t);
  // Colours the child's image only if both the item name and the nested option were read from the
  // template. The array of four numbers has to arrive as the same red as kX.
  g->GetComponent<MultiColorGroup>()->SwitchColor(std::string("hp|low"));
  EXPECT_EQ(g->transform()->Find("I")->sceneObject()->GetComponent<engine::UIGraphic>()->color(), kX);
}

TEST_F(PaletteTest, ScriptReadsThePaletteAndDrivesEffects) {
  LoadPalette(kRedGreen);
  SceneObject* panel = SceneObject::Create("panel");
  SceneObject* icon = SceneObject::Create("icon", panel->transform());
  auto* image = icon->AddComponent<engine::UIImage>();
  // The effect sits on the child, while the palette is loaded before the script starts so that its
  // lookups find an active one.
  icon->AddComponent<UIEffect>();
  Open();
  ASSERT_TRUE(lua.Start("effects.lua")) << AllErrors();
  // The chunk itself asserts on the returned text, so a wrong result in the script comes back as a
  // failed RunText together with its message.
  ASSERT_TRUE(RunText("palette", "assert(palette() == 'picked')")) << AllErrors();
  ASSERT_TRUE(RunText("effects", "assert(effects() == 'grouped')")) << AllErrors();
  EXPECT_EQ(AllErrors(), "");
  // Reads the material used for drawing, which shows that the script's settings got through to
  // rendering: glow on with its factor, grey off, and the mix colour set.
  engine::Material* v = image->materialForRendering();
  EXPECT_TRUE(v->IsKeywordEnabled("UI_GLOW"));
  EXPECT_FALSE(v->IsKeywordEnabled("UI_GREY"));
  EXPECT_FLOAT_EQ(v->GetFloat("_GlowFactor"), 2.5f);
  EXPECT_EQ(v->GetColor("_ColorMix"), (Color{0, 1, 0, 1}));
}

}  // namespace
