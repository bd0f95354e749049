// The facade's image retry after an on-demand download from a local HTTP server, the tagged
// component look-up and the input-field and dropdown listeners, driven from a script.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/base/scene_object.h"
#include "engine/canvas/image.h"
#include "engine/canvas/widgets.h"
#include "engine/content/texture.h"
#include "engine/platform/input.h"
#include "lua/go_utils.h"
#include "res/game_async_res.h"
#include "res/game_download_components.h"
#include "res/game_res_loader.h"
#include "support/http_server.h"
#include "support/lua_fixture.h"
#include "support/pump.h"
#include "tests/engine/pack_helpers.h"

using namespace velqo::test;
namespace fs = std::filesystem;

namespace {

// Runs facade calls in a script, lets the runtime advance with Step or PumpUntil, and compares the
// resulting components from C++. The plain fixture only opens the script state; the derived one
// also packs two bundles, serves them and registers their addresses, so that a missing sprite
// leads to a download. Listener tests collect what they hear in global Lua tables, which a later
// chunk of the same test asserts on.
class FacadeInputs : public LuaTest {
 protected:
  void SetUp() override { Open(); }
};

// Two sprites no loaded bundle holds, each in an on-demand bundle of its own served over HTTP.
class FacadeImageDownloads : public FacadeInputs {
 protected:
  // A member, so it outlives the body of TearDown, where the downloader and the web requests are
  // destroyed.
  HttpServer server;

  void SetUp() override {
    FacadeInputs::SetUp();
    const fs::path src = tempDir() / "src";
    engine::Image picture;
    picture.width = 2;
    picture.height = 2;
    picture.format = engine::TextureFormat::RGBA32;
    // 2 x 2 pixels at 4 bytes each is 16 bytes.
    picture.pixels.assign(16, 90);
    WriteBytes(src / "pic.png", engine::image_codec::EncodePNG(picture));
    nlohmann::json bundles = nlohmann::json::array();
    // Each sprite is named after its bundle, which lets the loop over the packed records rebuild
    // the asset path from the bundle name alone.
    for (const char* name : {"late_a", "late_b"})
      bundles.push_back({{"name", name},
                         {"assets",
                          {{{"path", std::string("Assets/Game/ui/") + name + ".png"},
                            {"type", "sprite"},
                            {"file", "pic.png"}}}}});
    WriteText(src / "content.json",
              nlohmann::json{{"bundles", bundles}, {"manifests", nlohmann::json::array()}}.dump());
    const fs::path remote = tempDir() / "remote";
    std::string out;
    // The packer has to succeed before packed.json and the bundle files can be read from the
    // remote folder.
    ASSERT_EQ(RunPacker({"bundles", (src / "content.json").string(), remote.string()}, &out), 0) << out;
    const auto packed = nlohmann::json::parse(ReadBytes(remote / "packed.json"));
    nlohmann::json list = nlohmann::json::array();
    std::vector<std::pair<std::string, std::string>> paths;
    for (const auto& record : packed) {
      const std::string name = record["bundleName"];
      const auto bytes = ReadBytes(remote / name);
      // The bundle is binary; building the string from an iterator range keeps zero bytes that a C
      // string would stop at.
      server.Route("GET", "/" + name, HttpServer::Response::Text(std::string(bytes.begin(), bytes.end())));
      // The size is taken from the very bytes the server hands out, and the hash from the packer's
      // record.
      list.push_back({{"bundleName", name},
                      {"manifestName", "Extra"},
                      {"size", static_cast<int>(bytes.size())},
                      {"hash", record["hash"]},
                      {"urls", {server.url("/" + name)}}});
      // For late_a this pairs Assets/Game/ui/late_a.png with late_a.
      paths.emplace_back("Assets/Game/ui/" + name + ".png", name);
    }
    // The two calls together make the chain from a sprite path to a bundle name and from there to
    // a URL on the local server.
    GameAsyncRes::Init(list.dump());
    GameAsyncRes::InitBundleConfig(paths);
  }
  // The downloader and requests go first, then an empty list replaces the registered bundles so
  // that they do not carry over into another test.
  void TearDown() override {
    GameResDownloader::Destroy("");
    GameWebRequest::Destroy();
    GameAsyncRes::Init("[]");
    FacadeInputs::TearDown();
  }
};

TEST_F(FacadeImageDownloads, SetImageShowsTheSpriteOnceItsDownloadSucceeds) {
  struct Case {
    const char* object;
    const char* bundle;
    bool async;
  };
  // Each load mode gets its own bundle; with a shared one, the second object could find the sprite
  // already downloaded.
  const Case cases[] = {{"sync", "late_a", false}, {"async", "late_b", true}};
  for (const Case& c : cases) engine::SceneObject::Create(c.object)->AddComponent<engine::UIImage>();
  // The script leaves out the .png extension, while the bundles are registered under the full file
  // name. The fifth argument picks the asynchronous load.
  ASSERT_TRUE(RunText("set", R"(
    GOUtils.SetImage(SceneObject.Find("sync"), "Assets/Game/ui/late_a")
    GOUtils.SetImage(SceneObject.Find("async"), "Assets/Game/ui/late_b", "", "", true))"))
      << AllErrors();
  auto imageOf = [](const Case& c) {
    return engine::SceneObject::Find(c.object)->GetComponent<engine::UIImage>();
  };
  // Nothing has been pumped since the script ran, so even the synchronous call returned without a
  // sprite.
  for (const Case& c : cases)
    EXPECT_EQ(imageOf(c)->sprite(), nullptr) << c.object;  // waiting on the download
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    engine::UIImage* image = imageOf(c);
    // Pumping lets the download finish and the retry set the sprite; the limit keeps a failed
    // download from hanging the test.
    ASSERT_TRUE(PumpUntil(
        rt(), [&] { return image->sprite() != nullptr; }, 10));
    // One request per bundle: the retry uses the downloaded bundle and does not fetch it again.
    EXPECT_EQ(server.RequestCount(std::string("/") + c.bundle), 1u);
    // Compares pointers, so the image must hold the same sprite object that the loader returns for
    // the full path.
    EXPECT_EQ(image->sprite(), GameResLoader::INSTANCE()->LoadRes<engine::Sprite>(
                                   std::string("Assets/Game/ui/") + c.bundle + ".png"));
  }
  // Having to wait for a download is not reported as a missing image.
  EXPECT_FALSE(log.Contains(engine::LogType::Warning, "Image Not Found"));
  EXPECT_EQ(AllErrors(), "");
}

TEST_F(FacadeInputs, GetComponentWithTagOnTheFirstActiveTaggedObject) {
  engine::SceneObject* tagged = engine::SceneObject::Create("tagged");
  tagged->set_tag("Player");
  tagged->AddComponent<engine::UIImage>();
  engine::SceneObject* hidden = engine::SceneObject::Create("hidden");
  hidden->set_tag("Hidden");
  hidden->AddComponent<engine::UIImage>();
  // The tag and the image are in place, so only the inactive state can make the look-up miss this
  // object.
  hidden->SetActive(false);
  // The rows hold tag, type, forceAdd and the expected component. The Player row that expects no
  // UIText has to run before the forced call near the end, which adds one. Forcing gives nil when
  // no active object has the tag, as there is nothing to add to.
  ASSERT_TRUE(RunText("tags", R"(
    local G = GOUtils
    local tagged = SceneObject.Find("tagged")
    local cases = {
      {"Player", UIImage, false, tagged:GetComponent(UIImage)},
      {"Player", UIText, false, nil},
      {"Nobody", UIImage, true, nil},
      {"Hidden", UIImage, false, nil},
      {"Hidden", UIText, true, nil},
    }
    for i, c in ipairs(cases) do
      local found = G.GetComponentWithTag(c[1], c[2], c[3])
      assert(found == c[4], "case " .. i)
    end
    assert(G.GetComponentWithTag("Player", UIImage) == tagged:GetComponent(UIImage), "forceAdd defaults to false")
    local added = G.GetComponentWithTag("Player", UIText, true)
    assert(added ~= nil and added == tagged:GetComponent(UIText))
    assert(G.GetComponentWithTag("Player", UIText, true) == added, "found, not added again"))"))
      << AllErrors();
  // Counts from C++ that the two forced calls left one UIText between them.
  std::vector<engine::UIText*> texts;
  tagged->GetComponents(texts);
  EXPECT_EQ(texts.size(), 1u);
  texts.clear();
  // The Hidden row with forceAdd must not have added a text to the inactive object.
  hidden->GetComponents(texts);
  EXPECT_TRUE(texts.empty());
}

TEST_F(FacadeInputs, InputFieldAndDropdownListenersGetTheNewValues) {
  engine::SceneObject* field = engine::SceneObject::Create("field");
  auto* input = field->AddComponent<engine::UIInputField>();
  engine::SceneObject* choice = engine::SceneObject::Create("choice");
  auto* dropdown = choice->AddComponent<engine::UIDropdown>();
  // Three options allow the values 0 to 2, which is what makes 9 clamp to 2 later on.
  dropdown->AddOptions({"a", "b", "c"});
  engine::SceneObject::Create("bare");
  // The tables are global because a later chunk reads them. The last call passes nil for a
  // dropdown that already has a listener, and that listener must stay: it still hears the changes
  // below.
  ASSERT_TRUE(RunText("listen", R"(
    texts, values = {}, {}
    local G = GOUtils
    G.SetInputFieldValueChangeListener(SceneObject.Find("field"), function(t) texts[#texts + 1] = t end)
    G.SetDropDownValueChangeListener(SceneObject.Find("choice"), function(v) values[#values + 1] = v end)
    -- No object, no component or no listener: nothing.
    G.SetInputFieldValueChangeListener(nil, function() error("never") end)
    G.SetInputFieldValueChangeListener(SceneObject.Find("bare"), function() error("never") end)
    G.SetDropDownValueChangeListener(SceneObject.Find("bare"), function() error("never") end)
    G.SetDropDownValueChangeListener(SceneObject.Find("choice"), nil))"))
      << AllErrors();

  // Typed text reaches the script as UTF-8; a text set without notice does not.
  input->ActivateInputField();
  engine::Input::Get().TypeText(u"h\u00e9");
  Step();
  input->set_text(u"\u6f22\u5b57");
  // Stores the text silently, so the next set_text finds an equal value.
  input->SetTextWithoutNotify(u"quiet");
  input->set_text(u"quiet");  // unchanged: no notice
  // Only real changes of the clamped value are passed on.
  for (int v : {2, 2, 9, 0}) dropdown->set_value(v);
  // The two typed characters arrive as one change. For the dropdown, 2 is heard, the second 2 and
  // the 9 clamped to 2 change nothing, and 0 is heard, which leaves 2 and 0.
  ASSERT_TRUE(RunText("heard", R"(
    assert(#texts == 2 and texts[1] == "h\u{e9}" and texts[2] == "\u{6f22}\u{5b57}", table.concat(texts, ","))
    assert(#values == 2 and values[1] == 2 and values[2] == 0, table.concat(values, ",")))"))
      << AllErrors();
  EXPECT_EQ(AllErrors(), "");
}

// A listener's script error takes the path a C++ throw takes in the field's event: reported once,
// and the event goes on to the next listener, whether the change came from typing or from a caller.
TEST_F(FacadeInputs, AListenerErrorTakesTheThrowPath) {
  engine::SceneObject* field = engine::SceneObject::Create("field");
  auto* input = field->AddComponent<engine::UIInputField>();
  // The counter goes up before the error is raised, so failing calls count too. The second
  // listener records each text that still reaches it after the first one.
  ASSERT_TRUE(RunText("listen", R"(
    calls, after = 0, {}
    local f = SceneObject.Find("field")
    GOUtils.SetInputFieldValueChangeListener(f, function(t)
      calls = calls + 1
      if t == "x" then error("listener failed on " .. t) end
    end)
    GOUtils.SetInputFieldValueChangeListener(f, function(t) after[#after + 1] = t end))"))
      << AllErrors();
  input->ActivateInputField();
  engine::Input::Get().TypeText(u"x");
  Step();
  // The typed text stays in the field although a listener failed on it.
  EXPECT_EQ(input->text(), u"x");
  ASSERT_EQ(errors.size(), 1u) << AllErrors();
  EXPECT_NE(errors[0].find("listener failed on x"), std::string::npos) << errors[0];
  // Moves the text away from x, because setting an equal text would raise no change and the
  // failing listener would not run.
  input->set_text(u"y");
  EXPECT_NO_THROW(input->set_text(u"x"));
  // The list is cumulative: one error from typing and one from set_text.
  EXPECT_EQ(errors.size(), 2u) << AllErrors();
  EXPECT_EQ(log.Count(engine::LogType::Exception), 0u);  // not reported a second time
  // Three changes, x, y and x, reached both listeners, the failing one included.
  ASSERT_TRUE(RunText("calls", "assert(calls == 3 and table.concat(after, ',') == 'x,y,x', calls)"))
      << AllErrors();
}

}  // namespace
