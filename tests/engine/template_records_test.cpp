// Template data beyond plain values: asset references resolved at load, and records with stored
// fields (references, asset references, designer events, nested records) in records and lists.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/content/bundle.h"
#include "engine/content/texture.h"
#include "engine/platform/folders.h"
#include "engine/scene/designer_event.h"
#include "engine/scene/registry.h"
#include "engine/scene/template.h"
#include "support/engine_fixture.h"
#include "tests/engine/pack_helpers.h"

using engine::Ref;
using engine::SceneObject;
using namespace velqo::test;
namespace fs = std::filesystem;

namespace records_test {

// Target of the designer events; hits shows which instance, original or copy, was called.
class Counter : public engine::Component {
 public:
  int hits = 0;
  void Hit() { ++hits; }
};

struct Owner {
  Ref<SceneObject> object;
  int rank = 0;
};

// Mixes plain values, both kinds of reference, an event, a nested record and a list of records, so
// one slot takes the loader and the copier through all of them.
struct Slot {
  std::string label;
  Ref<Counter> counter;
  Ref<engine::Sprite> icon;
  engine::DesignerEvent<> onPick;
  Owner owner;
  std::vector<Owner> helpers;
  bool registeredAtRunTime = false;  // not stored: a copy starts without it
};

class Panel : public engine::Component {
 public:
  std::vector<Slot> slots;
  Slot main;
  Ref<engine::Sprite> banner;
  Ref<engine::TextAsset> note;
};

// The names given here are the keys used in the JSON and in the error paths.
// Slot::registeredAtRunTime is deliberately absent from the list: the copy test relies on it being
// unknown to the registry.
const engine::Registrar kRegister([] {
  engine::Register<Counter>("RecCounter").Method("Hit", &Counter::Hit);
  engine::Register<Panel>("RecPanel")
      .Field("slots", &Panel::slots)
      .Field("main", &Panel::main)
      .Field("banner", &Panel::banner)
      .Field("note", &Panel::note);
  engine::RegisterRecord<Owner>("RecOwner").Field("object", &Owner::object).Field("rank", &Owner::rank);
  engine::RegisterRecord<Slot>("RecSlot")
      .Field("label", &Slot::label)
      .Field("counter", &Slot::counter)
      .Field("icon", &Slot::icon)
      .Field("onPick", &Slot::onPick)
      .Field("owner", &Slot::owner)
      .Field("helpers", &Slot::helpers);
});

}  // namespace records_test

namespace {

using records_test::Counter;
using records_test::Panel;

class TemplateData : public EngineTest {
 protected:
  // Builds the two places an asset path can resolve to: a packed bundle named art and a loose text
  // file among the built-in resources. It runs anew before each test of this fixture.
  void SetUp() override {
    const fs::path src = tempDir() / "src";
    engine::Image img;
    img.width = 4;
    img.height = 4;
    // Four by four pixels with four bytes each, 64 bytes in all.
    img.pixels.assign(4 * 4 * 4, 200);
    WriteBytes(src / "icon.png", engine::image_codec::EncodePNG(img));
    WriteText(src / "content.json", R"({"bundles": [{"name": "art", "compress": true, "assets": [
      {"path": "Assets/Game/UI/icon.png", "type": "sprite", "file": "icon.png", "rect": [0, 0, 2, 2]}]}]})");
    std::string out;
    // A failed ASSERT here ends the set-up and googletest then skips the test body; the packer's
    // own output is printed to show why.
    ASSERT_EQ(RunPacker({"bundles", (src / "content.json").string(),
                         engine::Folders::Get().packageContent.string()},
                        &out),
              0)
        << out;
    // Templates name this asset as "greeting", without the extension.
    WriteText(engine::Folders::Get().builtinResources / "greeting.txt", "hello");
  }
};

// The bundle is loaded before the template is parsed, because asset references are resolved during
// Parse. The sprite pointer is kept so that later checks compare identity, not merely equal
// content.
TEST_F(TemplateData, AssetReferencesResolveFromBundlesThenResourcesAndCopiesKeepThem) {
  engine::Bundle* art = engine::Bundle::LoadFromFile("art");
  ASSERT_NE(art, nullptr);
  auto* sprite = art->LoadAsset<engine::Sprite>("Assets/Game/UI/icon.png");
  ASSERT_NE(sprite, nullptr);

  auto t = engine::Template::Parse(R"({"components": [{"type": "RecPanel", "fields": {
      "banner": {"asset": "Assets/Game/UI/icon.png", "type": "Sprite"},
      "note": {"asset": "greeting", "type": "TextAsset"},
      "main": {"icon": {"asset": "Assets/Game/UI/missing.png", "type": "Sprite"}}}}]})",
                                   "assets");
  ASSERT_NE(t, nullptr);
  auto* panel = t->root()->GetComponent<Panel>();
  EXPECT_EQ(panel->banner.get(), sprite);
  ASSERT_NE(panel->note.get(), nullptr);
  EXPECT_EQ(panel->note->text(), "hello");
  EXPECT_EQ(panel->main.icon.get(), nullptr);  // missing: none, reported
  EXPECT_TRUE(log.Contains(engine::LogType::Error,
                           "Template 'assets': object 'assets', RecPanel.main.icon: asset "
                           "'Assets/Game/UI/missing.png' of type Sprite is not there"));

  // Assets lie outside the copied tree, so the copy points at the same sprite and text instead of
  // getting its own.
  SceneObject* copy = engine::Instantiate(*t);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetComponent<Panel>()->banner.get(), sprite);
  EXPECT_EQ(copy->GetComponent<Panel>()->note.get(), panel->note.get());

  // Bad references, each a table row: the field reads none and the problem is named.
  struct Case {
    const char* value;
    const char* error;
  };
  // The rows fail at different stages: a real asset asked for as a type the Sprite field cannot
  // hold, an unknown type name, a path that is not a string, and a key that does not belong in a
  // reference.
  for (const Case& c :
       {Case{R"({"asset": "Assets/Game/UI/icon.png", "type": "Texture2D"})", "does not fit the field's type"},
        Case{R"({"asset": "Assets/Game/UI/icon.png", "type": "Picture"})",
             "JSON \"Picture\" is not an asset type"},
        Case{R"({"asset": 5})", "an asset reference is {\"asset\": path, \"type\": name}"},
        Case{R"({"asset": "x", "kind": 1})", "an asset reference has unknown keys 'kind'"}}) {
    // Without this, a message left by an earlier row could satisfy the check for this one.
    log.Clear();
    // The value is spliced in after "banner": and the tail closes the fields, the component, the
    // component list and the root, in that order.
    auto bad = engine::Template::Parse(
        std::string(R"({"components": [{"type": "RecPanel", "fields": {"banner": )") + c.value + "}}]}",
        "bad");
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->root()->GetComponent<Panel>()->banner.get(), nullptr) << c.value;
    EXPECT_TRUE(log.Contains(engine::LogType::Error, c.error)) << c.value;
  }

  // An installed resolver answers instead of the default.
  std::vector<std::string> asked;
  // The lambda holds references to the locals asked and sprite, so it has to be uninstalled before
  // this test returns.
  engine::SetAssetResolver([&](std::string_view path, const engine::AssetType& type) -> engine::Object* {
    asked.push_back(std::string(path) + ":" + type.name);
    return sprite;
  });
  // No bundle or resource set up here has the path UI/other, so getting the sprite shows that the
  // resolver's answer was used. The single entry in asked shows it was consulted once.
  auto viaResolver = engine::Template::Parse(
      R"({"components": [{"type": "RecPanel", "fields": {"banner": {"asset": "UI/other", "type": "Sprite"}}}]})",
      "r");
  EXPECT_EQ(viaResolver->root()->GetComponent<Panel>()->banner.get(), sprite);
  EXPECT_EQ(asked, std::vector<std::string>{"UI/other:Sprite"});
  // An empty function removes the resolver, which would otherwise outlive the locals it refers to.
  engine::SetAssetResolver({});
}

// The first slot is sound. The second holds four faults: an unknown key, a reference to an id that
// does not exist, a string for a number, and 1e30, which no int can hold. main adds a fifth,
// another unknown id. The button id is used long before the child that declares it, so references
// can only be resolved once the whole tree has been read.
const char* kPanel = R"({"name": "Root", "id": "root", "components": [
    {"type": "RecPanel", "fields": {
      "slots": [
        {"label": "first", "counter": {"ref": "button"},
         "onPick": [{"target": {"ref": "button"}, "type": "RecCounter", "method": "Hit"}],
         "owner": {"object": {"ref": "root"}, "rank": 2},
         "helpers": [{"object": {"ref": "button"}}, {"rank": 3}]},
        {"label": "second", "bogus": 1, "counter": {"ref": "nowhere"}, "owner": {"rank": "high"},
         "helpers": [{"rank": 1}, {"rank": 1e30}]}
      ],
      "main": {"counter": {"ref": "outside"}}}}],
  "children": [{"name": "Button", "id": "button", "components": [{"type": "RecCounter"}]}]})";

TEST_F(TemplateData, RecordListsReadTheirFieldsAndRemapIntoACopy) {
  auto t = engine::Template::Parse(kPanel, "panel");
  ASSERT_NE(t, nullptr);
  SceneObject* root = t->root();
  auto* panel = root->GetComponent<Panel>();
  auto* counter = root->transform()->GetChild(0)->sceneObject()->GetComponent<Counter>();
  ASSERT_EQ(panel->slots.size(), 2u);
  EXPECT_EQ(panel->slots[0].label, "first");
  EXPECT_EQ(panel->slots[0].counter.get(), counter);
  EXPECT_EQ(panel->slots[0].owner.object.get(), root);
  EXPECT_EQ(panel->slots[0].owner.rank, 2);
  ASSERT_EQ(panel->slots[0].helpers.size(), 2u);
  // The same id, button, gives the Counter in a component reference and the object itself in an
  // object reference.
  EXPECT_EQ(panel->slots[0].helpers[0].object.get(), counter->sceneObject());
  EXPECT_EQ(panel->slots[0].helpers[1].rank, 3);
  // A bad record field loses only itself, named by its path.
  EXPECT_EQ(panel->slots[1].label, "second");
  EXPECT_EQ(panel->slots[1].helpers[0].rank, 1);
  // Each path leads from the component type through field names and list indexes to the faulty
  // spot, as in RecPanel.slots[1].helpers[1].rank.
  for (const char* error :
       {"Template 'panel': object 'Root', RecPanel.slots[1]: no field 'bogus' in a RecSlot record",
        "Template 'panel': object 'Root', RecPanel.slots[1].counter: reference 'nowhere' names nothing in "
        "the template",
        "Template 'panel': object 'Root', RecPanel.slots[1].owner.rank: expected an integer, not string",
        "Template 'panel': object 'Root', RecPanel.slots[1].helpers[1].rank: the number is out of range for "
        "the field",
        "Template 'panel': object 'Root', RecPanel.main.counter: reference 'outside' names nothing in the "
        "template"})
    EXPECT_TRUE(log.Contains(engine::LogType::Error, error)) << error;

  // Both the flag and the listener below are set on the template's own panel before copying, so
  // anything leaking into the copy would show.
  panel->slots[0].registeredAtRunTime = true;
  int heard = 0;
  panel->slots[0].onPick.AddListener([&] { ++heard; });

  SceneObject* copy = engine::Instantiate(*t);
  ASSERT_NE(copy, nullptr);
  auto* copyPanel = copy->GetComponent<Panel>();
  auto* copyCounter = copy->transform()->GetChild(0)->sceneObject()->GetComponent<Counter>();
  ASSERT_EQ(copyPanel->slots.size(), 2u);
  auto& slot = copyPanel->slots[0];
  EXPECT_EQ(slot.counter.get(), copyCounter);
  EXPECT_EQ(slot.owner.object.get(), copy);
  EXPECT_EQ(slot.owner.rank, 2);
  EXPECT_EQ(slot.helpers[0].object.get(), copyCounter->sceneObject());
  EXPECT_FALSE(slot.registeredAtRunTime);  // only stored fields are copied

  // The copy's designer event calls the copy's counter; run-time listeners stay with the original.
  slot.onPick.Invoke();
  EXPECT_EQ(copyCounter->hits, 1);
  EXPECT_EQ(counter->hits, 0);
  EXPECT_EQ(heard, 0);
  // The original has both its stored call and the run-time listener, so one Invoke raises both
  // counts to 1.
  panel->slots[0].onPick.Invoke();
  EXPECT_EQ(counter->hits, 1);
  EXPECT_EQ(heard, 1);
}

}  // namespace
