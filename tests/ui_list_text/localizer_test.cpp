// Localised texts, images and fonts: the two registries driven by script functions, the elements'
// hooks, sprites from a packed bundle and the font pack over the real local store.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/game_local_db.h"
#include "engine/base/scene_object.h"
#include "engine/base/utf.h"
#include "engine/canvas/image.h"
#include "engine/content/font.h"
#include "engine/content/texture.h"
#include "engine/platform/folders.h"
#include "lua/go_utils.h"
#include "res/game_async_res.h"
#include "res/game_res_loader.h"
#include "support/http_server.h"
#include "support/lua_fixture.h"
#include "support/packaged_bundles.h"
#include "support/pump.h"
#include "tests/engine/pack_helpers.h"
#include "ui_list_text/localizer.h"

using namespace velqo::test;
using VelqoUI::ImageLocalizer;
using VelqoUI::TextLocalizer;
using VelqoUI::UILocalizeFontPack;
using VelqoUI::UILocalizeImage;
using VelqoUI::UILocalizeText;
namespace fs = std::filesystem;

namespace {

constexpr const char* kFontPanel = "Assets/Game/ui/FontPanel.template";

nlohmann::json FontRef(const std::string& name) {
  return {{"asset", "Assets/Game/fonts/" + name + ".ttf"}, {"type", "Font"}};
}

class Localizer : public LuaTest {
 protected:
  void TearDown() override {
    // Statics outlive the runtime; a test that set one without an instance must not leak it.
    TextLocalizer::OnLocalizeText.Reset();
    TextLocalizer::OnRefreshAllText = nullptr;
    ImageLocalizer::OnLocalizeImage.Reset();
    ImageLocalizer::OnRefreshAllImage = nullptr;
    GameResDownloader::Destroy("");
    GameWebRequest::Destroy();
    GameAsyncRes::Init("[]");
    LuaTest::TearDown();
  }

  void OpenWithNotes() {
    Open();
    lua.RegisterGlobal("note", [this](const std::string& s) { notes.push_back(s); });
  }

  // Sprites, fonts and the font panel in one packed bundle, loaded through the resource loader.
  void PackContent() {
    const fs::path src = tempDir() / "src";
    engine::Image picture;
    picture.width = 2;
    picture.height = 2;
    picture.format = engine::TextureFormat::RGBA32;
    picture.pixels.assign(16, 200);
    WriteBytes(src / "pic.png", engine::image_codec::EncodePNG(picture));
    nlohmann::json assets = nlohmann::json::array();
    for (const char* path : {"Assets/Game/ui/flag.png", "Assets/Game/ui/flag_cn.png",
                             "Assets/Game/ui/flag_en.png", "Assets/Game/ui/photo_en.jpg"})
      assets.push_back({{"path", path}, {"type", "sprite"}, {"file", "pic.png"}});
    for (const char* name : {"SrcFont", "EnFont", "EnFontLater", "ArFont"}) {
      fs::create_directories(src);
      fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", src / (std::string(name) + ".ttf"),
                    fs::copy_options::overwrite_existing);
      assets.push_back({{"path", "Assets/Game/fonts/" + std::string(name) + ".ttf"},
                        {"type", "font"},
                        {"file", std::string(name) + ".ttf"}});
    }
    // A pack whose second entry for the same source font replaces the first one's "en" font.
    nlohmann::json pack = {
        {"languageKeys", {"zh", "en", "ar"}},
        {"localizeFonts",
         {{{"srcFontName", "SrcFont"},
           {"targetFonts",
            {{{"languageKey", "en"}, {"font", FontRef("EnFont")}},
             {{"languageKey", "ar"}, {"font", FontRef("ArFont")}}}}},
          {{"srcFontName", "SrcFont"},
           {"targetFonts", {{{"languageKey", "en"}, {"font", FontRef("EnFontLater")}}}}}}}};
    nlohmann::json panel = {
        {"name", "FontPanel"},
        {"components", {{{"type", "UILocalizeFontPack"}, {"id", "pack"}, {"fields", pack}}}},
        {"children",
         {{{"name", "Label"},
           {"components",
            {{{"type", "UIText"}, {"fields", {{"font", FontRef("SrcFont")}}}},
             {{"type", "UILocalizeText"}, {"fields", {{"_uiFontPack", {{"ref", "pack"}}}}}}}}}}}};
    assets.push_back({{"path", kFontPanel}, {"type", "template"}, {"json", panel}});
    nlohmann::json locPanel = {
        {"name", "LocPanel"},
        {"children",
         {{{"name", "Title"},
           {"components",
            {{{"type", "UIText"}},
             {{"type", "UILocalizeText"}, {"fields", {{"textKey", "title"}, {"_fontSizeList", {30, 20}}}}}}}},
          {{"name", "Flag"},
           {"components",
            {{{"type", "UILocalizeImage"},
              {"fields", {{"_imagePath", "Assets/Game/ui/flag"}, {"_imageExt", ""}}}}}}}}}};
    assets.push_back(
        {{"path", "Assets/Game/ui/LocPanel.template"}, {"type", "template"}, {"json", locPanel}});
    std::string out;
    ASSERT_TRUE(PackContentBundle(src, "loc", assets, &out)) << out;
    ASSERT_TRUE(LoadContentManifest(rt()));
  }

  // A text with a key (and sizes), its fields set before it is created.
  UILocalizeText* MakeText(const std::string& name, const std::string& key, std::vector<int32_t> sizes = {}) {
    engine::SceneObject* o = engine::SceneObject::Create(name);
    o->SetActive(false);
    auto* text = o->AddComponent<engine::UIText>();
    text->set_text(u"orig");
    text->set_fontSize(9);
    auto* l = o->AddComponent<UILocalizeText>();
    l->_textKey = key;
    l->_fontSizeList = std::move(sizes);
    o->SetActive(true);
    return l;
  }

  UILocalizeImage* MakeImage(const std::string& path, const std::string& ext = ".png", bool activate = true) {
    engine::SceneObject* o = engine::SceneObject::Create("image");
    o->SetActive(false);
    auto* image = o->AddComponent<UILocalizeImage>();
    image->_imagePath = path;
    image->_imageExt = ext;
    image->_imageFolder = "ui";
    if (activate) o->SetActive(true);
    return image;
  }

  static std::string Shown(UILocalizeText* l) {
    return engine::Utf16ToUtf8(l->GetComponent<engine::UIText>()->text());
  }
  static int Size(UILocalizeText* l) { return l->GetComponent<engine::UIText>()->fontSize(); }

  // Texts are "<key>@<language>"; "boom" raises, "number" gives a number, "nil" gives nothing.
  void SetTextFunction() {
    ASSERT_TRUE(RunText("texts", R"(
      TextLocalizer.OnLocalizeText = function(key)
        note(key)
        if key == "boom" then error("no text for boom") end
        if key == "number" then return 42 end
        if key == "nil" then return nil end
        return key .. "@" .. TextLocalizer.GetLanguageType()
      end)"))
        << AllErrors();
  }

  std::vector<std::string> notes;
};

TEST_F(Localizer, FontSizesPerLanguage) {
  OpenWithNotes();
  SetTextFunction();
  TextLocalizer::Initialize(2, 10);
  UILocalizeText* two = MakeText("two", "a", {20, 30});
  EXPECT_EQ(Size(two), 20);
  TextLocalizer::RefreshAllText(10);
  EXPECT_EQ(Size(two), 30);

  // A text made in a language, then its size asked again for that language (9 is its own size).
  struct Case {
    std::vector<int32_t> sizes;
    int32_t language;
    int expected;
  };
  const Case cases[] = {
      {{11, 12, 13, 14, 15}, 5, 15},
      {{11, 12, 13, 14, 15}, 7, 9},  // no entry for type 7
      {{11, 12, 13, 14, 15}, 1, 11},
      {{40}, 1, 40},
      {{40}, 0, 9},           // below 1: no entry
      {{11, 12, 13}, -3, 9},  // below 1: no entry
      {{20, 30}, 1, 20},      // two sizes: Chinese below 10
      {{20, 30}, 12, 30},
      {{}, 3, 9},  // no list
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "language " << c.language << ", " << c.sizes.size() << " sizes");
    TextLocalizer::Initialize(c.language, 10);
    UILocalizeText* t = MakeText("t", "a", c.sizes);
    EXPECT_EQ(Size(t), c.expected);
    t->set_languageType(c.language);
    t->SetFontSize();
    EXPECT_EQ(Size(t), c.expected);
  }
  EXPECT_EQ(AllErrors(), "");
}

TEST_F(Localizer, ChineseIsBelowTheEnglishType) {
  for (int32_t t : {-1, 0, 3}) EXPECT_FALSE(TextLocalizer::IsChinese(t)) << t;  // no instance yet
  TextLocalizer::Initialize(2, 5);
  struct Case {
    int32_t asked;
    bool chinese;
  };
  for (const Case& c : {Case{-1, true}, Case{3, true}, Case{4, true}, Case{5, false}, Case{7, false}})
    EXPECT_EQ(TextLocalizer::IsChinese(c.asked), c.chinese) << c.asked;
  TextLocalizer::Initialize(6, 5);
  EXPECT_FALSE(TextLocalizer::IsChinese(-1));
  EXPECT_TRUE(TextLocalizer::IsChinese(3));
}

TEST_F(Localizer, RefreshingTheRegisteredTexts) {
  OpenWithNotes();
  TextLocalizer::Initialize(1, 10);
  UILocalizeText* a = MakeText("a", "a");
  UILocalizeText* b = MakeText("b", "b");
  UILocalizeText* keyless = MakeText("keyless", "");
  TextLocalizer* loc = TextLocalizer::INSTANCE();
  EXPECT_TRUE(loc->IsRegistered(a));
  EXPECT_FALSE(loc->IsRegistered(keyless));
  int refreshes = 0;
  std::vector<std::string> seenAtRefresh;
  TextLocalizer::OnRefreshAllText = [&] {
    ++refreshes;
    seenAtRefresh = {Shown(a), Shown(b)};
  };

  // Without the script function the language stays; with it, a refresh to that type fills them.
  TextLocalizer::RefreshAllText(2);
  EXPECT_EQ(TextLocalizer::GetLanguageType(), 1);
  EXPECT_EQ(refreshes, 0);
  EXPECT_EQ(Shown(a), "orig");
  SetTextFunction();
  TextLocalizer::RefreshAllText(2);
  EXPECT_EQ(Shown(a), "a@2");
  EXPECT_EQ(Shown(b), "b@2");
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(seenAtRefresh, (std::vector<std::string>{"a@2", "b@2"}));  // called after the texts
  EXPECT_EQ(Shown(keyless), "orig");

  // A text already in the language is skipped.
  notes.clear();
  b->set_languageType(3);
  TextLocalizer::RefreshAllText(3);
  EXPECT_EQ(notes, (std::vector<std::string>{"a"}));
  EXPECT_EQ(Shown(b), "b@2");
  EXPECT_EQ(refreshes, 2);

  // A disabled text is left out and catches up when enabled again; at its first frame it asks again
  // only when the language changed.
  b->sceneObject()->SetActive(false);
  EXPECT_FALSE(loc->IsRegistered(b));
  TextLocalizer::RefreshAllText(4);
  EXPECT_EQ(Shown(a), "a@4");
  EXPECT_EQ(Shown(b), "b@2");
  notes.clear();
  b->sceneObject()->SetActive(true);
  EXPECT_EQ(Shown(b), "b@4");
  EXPECT_TRUE(loc->IsRegistered(b));
  Step();
  EXPECT_EQ(notes, (std::vector<std::string>{"b"}));

  // A destroyed text leaves the registry.
  TextLocalizer::OnRefreshAllText = [&] { ++refreshes; };
  const size_t before = loc->registeredCount();
  engine::DestroyImmediate(a->sceneObject());
  EXPECT_EQ(loc->registeredCount(), before - 1);
  notes.clear();
  TextLocalizer::RefreshAllText(5);
  EXPECT_EQ(notes, (std::vector<std::string>{"b"}));
  EXPECT_EQ(refreshes, 4);
  EXPECT_EQ(AllErrors(), "");
}

TEST_F(Localizer, AFailingScriptFunctionChangesOnlyNothingForItsText) {
  OpenWithNotes();
  SetTextFunction();
  TextLocalizer::Initialize(1, 10);
  struct Case {
    const char* key;
    const char* shown;      // after the switch to language 2
    const char* errorPart;  // in the reported script error, or none
  };
  const Case cases[] = {
      {"boom", "orig", "no text for boom"},
      {"number", "orig", "TextLocalizer.OnLocalizeText gave a number, not a text, for the key \"number\""},
      {"nil", "orig", "gave a nil"},
      {"fine", "fine@2", nullptr},
  };
  std::vector<UILocalizeText*> texts;
  for (const Case& c : cases) {
    texts.push_back(MakeText(c.key, c.key, {20, 30}));
    texts.back()->GetComponent<engine::UIText>()->set_text(u"orig");
    texts.back()->GetComponent<engine::UIText>()->set_fontSize(9);
  }
  errors.clear();
  int refreshes = 0;
  TextLocalizer::OnRefreshAllText = [&] { ++refreshes; };
  TextLocalizer::RefreshAllText(12);
  TextLocalizer::RefreshAllText(2);
  EXPECT_EQ(refreshes, 2);
  for (size_t i = 0; i < texts.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.key);
    EXPECT_EQ(Shown(texts[i]), c.shown);
    // A failed text keeps its language (0: it failed when enabled too) and size, so the next
    // switch asks for it again.
    EXPECT_EQ(texts[i]->languageType(), c.errorPart ? 0 : 2);
    EXPECT_EQ(Size(texts[i]), c.errorPart ? 9 : 20);
    if (c.errorPart) {
      EXPECT_NE(AllErrors().find(c.errorPart), std::string::npos) << AllErrors();
    }
  }
  EXPECT_EQ(errors.size(), 6u);  // three failing texts, two switches
}

TEST_F(Localizer, LocalisersKeepTheirObjectAndClearWhenDestroyed) {
  OpenWithNotes();
  SetTextFunction();
  ASSERT_TRUE(RunText("images", "ImageLocalizer.OnLocalizeImage = function(p) return {p, ''} end"))
      << AllErrors();
  TextLocalizer::Initialize(3, 5);
  ImageLocalizer::Initialize(4);
  TextLocalizer* text = TextLocalizer::INSTANCE();
  ImageLocalizer* image = ImageLocalizer::INSTANCE();
  EXPECT_EQ(TextLocalizer::INSTANCE(), text);
  EXPECT_EQ(text->sceneObject()->name(), "TextLocalizer");
  EXPECT_EQ(image->sceneObject()->name(), "ImageLocalizer");
  EXPECT_EQ(text->sceneObject()->scene(), rt().keptScene());
  EXPECT_EQ(image->sceneObject()->scene(), rt().keptScene());
  MakeText("t", "k");
  MakeImage("Assets/Game/ui/none");
  EXPECT_EQ(text->registeredCount(), 1u);
  EXPECT_EQ(image->registeredCount(), 1u);

  engine::DestroyImmediate(text->sceneObject());
  engine::DestroyImmediate(image->sceneObject());
  EXPECT_FALSE(TextLocalizer::OnLocalizeText);
  EXPECT_FALSE(ImageLocalizer::OnLocalizeImage);
  EXPECT_EQ(TextLocalizer::GetLanguageType(), 0);
  EXPECT_EQ(ImageLocalizer::GetLanguageType(), 0);
  EXPECT_FALSE(TextLocalizer::IsChinese(-1));
  // Without an instance every operation does nothing.
  UILocalizeText* late = MakeText("late", "k");
  TextLocalizer::RefreshAllText(2);
  TextLocalizer::RegisterText(late, "k");
  EXPECT_EQ(Shown(late), "orig");
  EXPECT_EQ(TextLocalizer::INSTANCE()->registeredCount(), 0u);
  EXPECT_EQ(ImageLocalizer::INSTANCE()->registeredCount(), 0u);
  EXPECT_NE(TextLocalizer::INSTANCE()->sceneObject(), nullptr);
}

TEST_F(Localizer, ImagesComeFromTheScriptsChoice) {
  PackContent();
  OpenWithNotes();
  ASSERT_TRUE(RunText("images", R"(
    mode, suffix = "pair", "_en"
    ImageLocalizer.OnLocalizeImage = function(path, ext, folder)
      note(path .. "|" .. ext .. "|" .. folder)
      if mode == "raise" then error("no image for " .. path) end
      if mode == "number" then return 7 end
      if mode == "bare" then return {path} end
      return {path, suffix}
    end)"))
      << AllErrors();
  ImageLocalizer::Initialize(1);
  struct Case {
    const char* mode;
    const char* suffix;
    const char* path;
    const char* ext;
    const char* shown;  // none: no sprite
    bool scriptError;
  };
  const Case cases[] = {
      {"pair", "_en", "Assets/Game/ui/flag", "", "Assets/Game/ui/flag_en.png", false},
      {"pair", "_en", "Assets/Game/ui/photo", ".jpg", "Assets/Game/ui/photo_en.jpg", false},
      {"bare", "_en", "Assets/Game/ui/flag", ".png", "Assets/Game/ui/flag.png", false},
      // No localised sprite and no download: the facade falls back to the unlocalised one.
      {"pair", "_fr", "Assets/Game/ui/flag", "", "Assets/Game/ui/flag.png", false},
      {"pair", "_fr", "Assets/Game/ui/none", "", nullptr, false},
      {"raise", "_en", "Assets/Game/ui/flag", ".png", nullptr, true},
      {"number", "_en", "Assets/Game/ui/flag", ".png", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.path + c.suffix + c.ext);
    ASSERT_TRUE(RunText("mode", std::string("mode, suffix = '") + c.mode + "', '" + c.suffix + "'"))
        << AllErrors();
    errors.clear();
    notes.clear();
    log.Clear();
    UILocalizeImage* image = MakeImage(c.path, c.ext);
    EXPECT_EQ(notes, (std::vector<std::string>{std::string(c.path) + "|" + c.ext + "|ui"}));
    engine::Sprite* expected =
        c.shown ? GameResLoader::INSTANCE()->LoadRes<engine::Sprite>(c.shown) : nullptr;
    if (c.shown) {
      ASSERT_NE(expected, nullptr);
    }
    EXPECT_EQ(image->sprite(), expected);
    // The image counts as localised once the facade was asked, whatever it found.
    EXPECT_EQ(image->languageType(), c.scriptError ? 0 : 1);
    EXPECT_EQ(!errors.empty(), c.scriptError) << AllErrors();
    EXPECT_EQ(log.Contains(engine::LogType::Warning, "Image Not Found [Assets/Game/ui/none]"),
              !c.shown && !c.scriptError);
    engine::DestroyImmediate(image->sceneObject());
  }

  // An image registered with an empty path is never sent to the script.
  ASSERT_TRUE(RunText("mode", "mode = 'pair'")) << AllErrors();
  notes.clear();
  UILocalizeImage* empty = MakeImage("");
  EXPECT_TRUE(ImageLocalizer::INSTANCE()->IsRegistered(empty));
  int refreshes = 0;
  ImageLocalizer::OnRefreshAllImage = [&] { ++refreshes; };
  ImageLocalizer::RefreshAllImage(2);
  Step();
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(empty->sprite(), nullptr);
  EXPECT_EQ(refreshes, 1);

  // A refresh loads every registered image with the new suffix.
  UILocalizeImage* flag = MakeImage("Assets/Game/ui/flag", "");
  ASSERT_TRUE(RunText("suffix", "suffix = '_cn'")) << AllErrors();
  ImageLocalizer::RefreshAllImage(3);
  EXPECT_EQ(flag->sprite(), GameResLoader::INSTANCE()->LoadRes<engine::Sprite>("Assets/Game/ui/flag_cn.png"));
  EXPECT_EQ(flag->languageType(), 3);
  EXPECT_EQ(refreshes, 2);
}

TEST_F(Localizer, ImageHooksFollowTheImageElementsOwnSteps) {
  PackContent();
  OpenWithNotes();
  ASSERT_TRUE(RunText("images", R"(
    ImageLocalizer.OnLocalizeImage = function(path) note("script") return {path, "_en"} end)"))
      << AllErrors();
  ImageLocalizer::Initialize(2);
  ImageLocalizer* loc = ImageLocalizer::INSTANCE();
  UILocalizeImage* image = MakeImage("Assets/Game/ui/flag", "", false);
  // The image element's own enable and disable steps raise its layout-dirty notice.
  image->RegisterDirtyLayoutCallback(
      [&] { notes.push_back(loc->IsRegistered(image) ? "image step, registered" : "image step"); });
  image->sceneObject()->SetActive(true);
  ASSERT_GE(notes.size(), 2u);
  EXPECT_EQ(notes[0], "image step");  // its own enabling first
  EXPECT_EQ(notes[1], "script");
  EXPECT_TRUE(loc->IsRegistered(image));
  EXPECT_EQ(image->languageType(), 2);

  // At the first frame it takes the default language and localises again.
  notes.clear();
  Step();
  EXPECT_EQ(notes.front(), "script");
  EXPECT_EQ(image->languageType(), 2);
  // With the default language current, the first frame asks nothing.
  loc->defaultLanguageType = 2;
  UILocalizeImage* second = MakeImage("Assets/Game/ui/flag", "");
  notes.clear();
  Step();
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(second->languageType(), 2);

  // Unregistered before the image element's own disabling.
  notes.clear();
  image->sceneObject()->SetActive(false);
  EXPECT_EQ(notes, (std::vector<std::string>{"image step"}));
  EXPECT_FALSE(loc->IsRegistered(image));
  EXPECT_EQ(AllErrors(), "");
}

TEST_F(Localizer, FontPackReadsTheStoredLanguage) {
  PackContent();
  GameLocalDB* db = GameLocalDB::INSTANCE();
  struct Case {
    const char* stored;  // none: no value at all
    const char* font;    // the label's font after it is made
    int32_t type;        // the pack's language type then
    const char* key;
  };
  const Case cases[] = {
      {nullptr, "SrcFont", -1, ""},  {"", "SrcFont", -1, ""},
      {"1", "EnFontLater", 1, "en"},  // the later entry replaced the earlier "en" font
      {"2", "ArFont", 2, "ar"},      {" 2 ", "ArFont", 2, "ar"},
      {"0", "SrcFont", 0, "zh"},    // no font for "zh"
      {"x", "SrcFont", 0, "zh"},    // not a whole number: 0
      {"1.5", "SrcFont", 0, "zh"},  // not a whole number: 0
      {"7", "SrcFont", 7, ""},      // outside the keys
      {"-3", "SrcFont", -3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(none)");
    if (c.stored)
      db->SetValue("GameLanguage_1", c.stored);
    else
      db->DeleteValue("GameLanguage_1");
    engine::SceneObject* panel = GOUtils::InitializeTemplate(kFontPanel, nullptr, false);
    ASSERT_NE(panel, nullptr);
    auto* pack = panel->GetComponent<UILocalizeFontPack>();
    auto* label = panel->transform()->Find("Label")->sceneObject()->GetComponent<engine::UIText>();
    ASSERT_NE(label->font(), nullptr);
    EXPECT_EQ(label->font()->name(), c.font);
    EXPECT_EQ(pack->languageType(), c.type);
    EXPECT_EQ(pack->languageKey(), c.key);
    EXPECT_EQ(pack->localizeFontMap().at("SrcFont").size(), 2u);
    engine::DestroyImmediate(panel);
  }

  // An empty value is read again at the next use: a text made after a value was stored swaps.
  db->SetValue("GameLanguage_1", "");
  engine::SceneObject* panel = GOUtils::InitializeTemplate(kFontPanel, nullptr, false);
  auto* pack = panel->GetComponent<UILocalizeFontPack>();
  EXPECT_EQ(pack->languageType(), -1);
  db->SetValue("GameLanguage_1", "1");
  engine::SceneObject* later = engine::SceneObject::Create("later");
  later->SetActive(false);
  auto* text = later->AddComponent<engine::UIText>();
  text->set_font(engine::Font::ByName("SrcFont"));
  later->AddComponent<UILocalizeText>()->set_uiFontPack(pack);
  later->SetActive(true);
  EXPECT_EQ(text->font()->name(), "EnFontLater");
  // Kept from then on: a later stored value does not reach the pack.
  db->SetValue("GameLanguage_1", "2");
  EXPECT_EQ(pack->GetLocalizeFont("SrcFont")->name(), "EnFontLater");
  EXPECT_EQ(pack->GetLocalizeFont("Other"), nullptr);
}

TEST_F(Localizer, ScriptSwitchesTheLanguage) {
  PackContent();
  Open();
  ASSERT_TRUE(lua.Start("localizer.lua")) << AllErrors();
  ASSERT_TRUE(RunText("setup", "assert(setup() == 'ready')")) << AllErrors();
  Step();
  struct Switch {
    int language;
    const char* shown;
  };
  ASSERT_TRUE(RunText("first", "assert(shown() == '标题 30 flag_cn 1 1 true', shown())")) << AllErrors();
  int n = 0;
  for (const Switch& s : {Switch{2, "Title 20 flag_en 2 2 false"}, Switch{1, "标题 30 flag_cn 1 1 true"},
                          Switch{2, "Title 20 flag_en 2 2 false"}}) {
    ++n;
    SCOPED_TRACE(s.language);
    const std::string count = std::to_string(n);
    ASSERT_TRUE(RunText("switch", "switch(" + std::to_string(s.language) + ")\n" + "assert(shown() == '" +
                                      s.shown + "', shown())\n" + "assert(textRefreshes == " + count +
                                      " and imageRefreshes == " + count + ", textRefreshes)"))
        << AllErrors();
    Step();
  }
  EXPECT_EQ(AllErrors(), "");
}

TEST_F(Localizer, AnOvertakenDownloadLeavesTheNewerLanguagesImage) {
  PackContent();
  // "flag_de" is only on demand, from a local HTTP server.
  const fs::path src = tempDir() / "ondemand-src";
  const fs::path remote = tempDir() / "remote";
  engine::Image picture;
  picture.width = 1;
  picture.height = 1;
  picture.format = engine::TextureFormat::RGBA32;
  picture.pixels.assign(4, 90);
  WriteBytes(src / "de.png", engine::image_codec::EncodePNG(picture));
  WriteText(src / "content.json",
            nlohmann::json{
                {"bundles",
                 {{{"name", "ondemand"},
                   {"assets",
                    {{{"path", "Assets/Game/ui/flag_de.png"}, {"type", "sprite"}, {"file", "de.png"}}}}}}},
                {"manifests", nlohmann::json::array()}}
                .dump());
  std::string out;
  ASSERT_EQ(RunPacker({"bundles", (src / "content.json").string(), remote.string()}, &out), 0) << out;
  HttpServer server;
  const auto bytes = ReadBytes(remote / "ondemand");
  server.Route("GET", "/ondemand", HttpServer::Response::Text(std::string(bytes.begin(), bytes.end())));
  const auto packed = nlohmann::json::parse(ReadBytes(remote / "packed.json"));
  GameAsyncRes::Init(nlohmann::json::array({{{"bundleName", "ondemand"},
                                             {"manifestName", "Extra"},
                                             {"size", static_cast<int>(bytes.size())},
                                             {"hash", packed[0]["hash"]},
                                             {"urls", {server.url("/ondemand")}}}})
                         .dump());
  GameAsyncRes::InitBundleConfig({{"Assets/Game/ui/flag_de.png", "ondemand"}});

  OpenWithNotes();
  ASSERT_TRUE(RunText("images", R"(
    local suffixes = {[2] = "_de", [3] = "_en"}
    ImageLocalizer.OnLocalizeImage = function(path)
      return {path, suffixes[ImageLocalizer.GetLanguageType()] or ""}
    end)"))
      << AllErrors();
  ImageLocalizer::Initialize(1);
  UILocalizeImage* overtaken = MakeImage("Assets/Game/ui/flag", "");
  Step();  // past its first frame
  auto sprite = [](const char* path) { return GameResLoader::INSTANCE()->LoadRes<engine::Sprite>(path); };
  EXPECT_EQ(overtaken->sprite(), sprite("Assets/Game/ui/flag.png"));
  // German starts the download of its flag; English, switched to before it ends, shows at once.
  ImageLocalizer::RefreshAllImage(2);
  EXPECT_EQ(overtaken->sprite(), sprite("Assets/Game/ui/flag.png"));
  ImageLocalizer::RefreshAllImage(3);
  EXPECT_EQ(overtaken->sprite(), sprite("Assets/Game/ui/flag_en.png"));
  // An image asked only for German shows the downloaded flag once it is there.
  ImageLocalizer::Initialize(2);
  UILocalizeImage* german = MakeImage("Assets/Game/ui/flag", "");
  ASSERT_TRUE(PumpUntil(
      rt(), [&] { return german->sprite() == sprite("Assets/Game/ui/flag_de.png") && german->sprite(); },
      10));
  Frames(3);
  EXPECT_EQ(overtaken->sprite(), sprite("Assets/Game/ui/flag_en.png"));
  EXPECT_EQ(overtaken->languageType(), 3);
  // The same for an asynchronous load that a synchronous one overtakes.
  GOUtils::SetImage(overtaken, "Assets/Game/ui/flag", "", "_cn", true);
  GOUtils::SetImage(overtaken, "Assets/Game/ui/flag", "", "", false);
  Frames(5);
  EXPECT_EQ(overtaken->sprite(), sprite("Assets/Game/ui/flag.png"));
  EXPECT_EQ(AllErrors(), "");
}

}  // namespace
