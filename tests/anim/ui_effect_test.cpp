// UI mesh effects on canvas images: keyword variants from the cache, groups driving effects, the
// factors written on the shared variant, and the cache's key and instance.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "anim/ui_effect.h"
#include "engine/base/console.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/image.h"
#include "engine/canvas/material.h"
#include "engine/scene/template.h"
#include "support/engine_fixture.h"

namespace {

using engine::Material;
using engine::SceneObject;
using engine::Shader;

// Builds canvas images with effects in an engine scene and checks which material each image ends
// up rendering with. A typical test flips switches on an effect, or on a group at or above it, and
// then asks the image for materialForRendering(). That call is where a variant is taken from the
// cache or made, and where the factors are written on it. Dirty flags and the effect's group
// handle are therefore read before that call, since it may clear or fill them. Every test goes
// through the one static cache instance, and the exact counts and null checks need each test to
// start without one.
class UIEffectTest : public velqo::test::EngineTest {
 protected:
  // Plain pointers into the scene that own nothing: once the object is destroyed, the Item must
  // not be used again.
  struct Item {
    SceneObject* object;
    engine::UIImage* image;
    UIEffect* effect;
  };
  // The image already has its base material when the effect joins the same object, and that image
  // is what the effect's uiGraphic() returns. Without a parent the item stands under no group
  // until a test moves it.
  Item MakeItem(const char* name, Material* base, engine::Transform* parent = nullptr) {
    SceneObject* o = SceneObject::Create(name, parent);
    auto* image = o->AddComponent<engine::UIImage>();
    image->set_material(base);
    return {o, image, o->AddComponent<UIEffect>()};
  }
  // Reads the static handle directly, so counting cannot itself bring a cache into being. An
  // absent cache and an empty one both count as 0.
  static size_t Cached() {
    GameMeterialCache* c = GameMeterialCache::_instance.get();
    return c ? c->cachedCount() : 0;
  }
  // Initialised while the fixture is constructed, so before SetUp() runs: shader lookup must
  // already work once the EngineTest constructor is done. Items built on this one material share
  // its instance id, and so share a cache key when their switches match.
  Material* base = Material::Create(Shader::Find(Shader::kDefaultUI));
};

// With no keyword to list, the effect hands the base material straight back. The count is taken
// after the render call, so it shows that this path left nothing in the cache.
TEST_F(UIEffectTest, EverySwitchOffDrawsTheOwnMaterialAndCachesNothing) {
  Item a = MakeItem("a", base);
  EXPECT_TRUE(a.effect->_enabled);
  EXPECT_EQ(a.image->materialForRendering(), base);
  EXPECT_EQ(Cached(), 0u);
  EXPECT_EQ(a.effect->uiGraphic(), a.image);
}

// The key is made of the variant shader's name, the enabled keywords and the base material's id,
// so two effects that agree on all three get the same Material object.
TEST_F(UIEffectTest, GreyAndGlowShareOneVariantPerBaseMaterial) {
  Item a = MakeItem("a", base);
  Item b = MakeItem("b", base);
  // Set in the other order on b: the keyword order is fixed.
  a.effect->set_enableGrey(true);
  a.effect->set_enableGlow(true);
  b.effect->set_enableGlow(true);
  b.effect->set_enableGrey(true);
  Material* va = a.image->materialForRendering();
  Material* vb = b.image->materialForRendering();
  ASSERT_NE(va, base);
  EXPECT_EQ(va, vb);
  EXPECT_EQ(Cached(), 1u);
  // With an instance id of -12, for example, this reads "UI/Default-Advanced_UI_GLOW_UI_GREY_-12".
  const std::string key = "UI/Default-Advanced_UI_GLOW_UI_GREY_" + std::to_string(base->GetInstanceID());
  EXPECT_TRUE(GameMeterialCache::HasMaterial(key));
  EXPECT_EQ(GameMeterialCache::GetMaterial(key), va);
  EXPECT_EQ(va->shader()->name(), "UI/Default-Advanced");
  EXPECT_TRUE(va->IsKeywordEnabled("UI_GLOW"));
  EXPECT_TRUE(va->IsKeywordEnabled("UI_GREY"));
  EXPECT_FALSE(va->IsKeywordEnabled("UI_MIX"));
  // Neither item set a glow factor, so this is the effect's default, written on the variant all
  // the same.
  EXPECT_FLOAT_EQ(va->GetFloat("_GlowFactor"), 1.3f);

  // The alpha-split default shader has its own variant.
  Material* split = Material::Create(Shader::Find(Shader::kDefaultUIAlphaSplit));
  Item c = MakeItem("c", split);
  c.effect->set_enableMix(true);
  EXPECT_EQ(c.image->materialForRendering()->shader()->name(), "UI/DefaultETC1-Advanced");
  // Both the shader name and the instance id differ from the first key, so this is a second entry,
  // not a replacement.
  EXPECT_EQ(Cached(), 2u);
}

// Parts are joined by single underscores: prefix, keywords, id. An id of 0 is left out together
// with its underscore, giving "S_UI_COVER", and an empty keyword list leaves no doubled
// underscore, giving "S_3".
TEST_F(UIEffectTest, BuildKeyTable) {
  struct Case {
    std::vector<std::string> keywords;
    int32_t id;
    const char* key;
  };
  const Case cases[] = {
      {{"UI_GLOW", "UI_GREY"}, 42, "S_UI_GLOW_UI_GREY_42"},
      {{"UI_MIX"}, -7, "S_UI_MIX_-7"},
      {{"UI_COVER"}, 0, "S_UI_COVER"},
      {{}, 3, "S_3"},
  };
  for (const Case& c : cases) EXPECT_EQ(GameMeterialCache::BuildKey("S", c.keywords, c.id), c.key);
  // Run-time materials have negative identities; the key keeps the minus.
  Material* own = Material::Create(Shader::Find(Shader::kDefaultUI));
  Item a = MakeItem("a", own);
  a.effect->set_enableSaturation(true);
  // Called for its side effect: the variant is made and cached during the render call, not when
  // the switch is set.
  a.image->materialForRendering();
  if (own->GetInstanceID() < 0) {
    EXPECT_TRUE(GameMeterialCache::HasMaterial("UI/Default-Advanced_UI_SATURATION_" +
                                               std::to_string(own->GetInstanceID())));
  }
}

// The group sits two levels above the effect, with nothing on the object between them, so the
// search has to climb past "mid". While driven, the effect takes its switches from the group, a
// factor only when the matching sync flag is on, and its colours from itself.
TEST_F(UIEffectTest, GroupDrivesTheSwitchesUntilDisabled) {
  SceneObject* root = SceneObject::Create("root");
  auto* group = root->AddComponent<UIEffectGroup>();
  SceneObject* mid = SceneObject::Create("mid", root->transform());
  Item a = MakeItem("a", base, mid->transform());
  a.effect->set_saturation(0.25f);
  group->set_enableGrey(true);
  // The group's 0.75 and the effect's 0.25 differ so that the value on the material tells which of
  // the two it came from.
  group->set_saturation(0.75f);
  EXPECT_TRUE(a.effect->drivenByGroup());
  Material* v = a.image->materialForRendering();
  ASSERT_NE(v, base);
  EXPECT_TRUE(v->IsKeywordEnabled("UI_GREY"));
  // syncAllChildSaturation off: the effect's own saturation.
  EXPECT_FLOAT_EQ(v->GetFloat("_Saturation"), 0.25f);
  group->syncAllChildSaturation = true;
  // The sync flag was assigned as a field and not through a setter, so the rebuild that reads it
  // is asked for here.
  a.effect->SetDirty();
  EXPECT_FLOAT_EQ(a.image->materialForRendering()->GetFloat("_Saturation"), 0.75f);
  // Colours never come from the group.
  a.effect->set_colorCover({1, 0, 0, 1});
  EXPECT_EQ(a.image->materialForRendering()->GetColor("_ColorCover"), (engine::Color{1, 0, 0, 1}));

  // Disabling the group is enough on its own: the effect stops being driven and the image returns
  // to base without a SetDirty() call.
  group->set_enabled(false);
  EXPECT_FALSE(a.effect->drivenByGroup());
  EXPECT_EQ(a.image->materialForRendering(), base);  // its own switches are all off
  a.effect->set_enableGlow(true);
  Material* own = a.image->materialForRendering();
  EXPECT_TRUE(own->IsKeywordEnabled("UI_GLOW"));
  EXPECT_FALSE(own->IsKeywordEnabled("UI_GREY"));
}

// The search starts at the effect's own object and ends at the first group it meets, enabled or
// not. A disabled group there hides an enabled one higher up, and the effect falls back to its own
// switches.
TEST_F(UIEffectTest, AGroupOnTheOwnObjectIsFoundEvenWhenDisabled) {
  Item a = MakeItem("a", base);
  auto* group = a.object->AddComponent<UIEffectGroup>();
  group->set_enabled(false);
  SceneObject* up = SceneObject::Create("up");
  up->AddComponent<UIEffectGroup>()->set_enableGrey(true);
  a.object->transform()->SetParent(up->transform());
  a.effect->SetDirty();
  EXPECT_EQ(a.effect->_effectGroup.get(), nullptr);  // looked up on demand
  EXPECT_FALSE(a.effect->drivenByGroup());
  // Being found and driving are separate: the handle keeps the disabled group while
  // drivenByGroup() answers false.
  EXPECT_EQ(a.effect->_effectGroup.get(), group);
  EXPECT_EQ(a.image->materialForRendering(), base);
  // An inactive ancestor's group is not found.
  DestroyImmediate(group);
  // The group on the own object is gone by now, so the one on "up" is the only candidate left, and
  // its inactive object is what keeps it from being found.
  up->SetActive(false);
  a.effect->SetDirty();
  EXPECT_EQ(a.effect->_effectGroup.get(), nullptr);
  EXPECT_FALSE(a.effect->drivenByGroup());
}

// The nearest group wins, so the answer has to move from outer to inner when one is added between,
// and back to outer when that one goes.
TEST_F(UIEffectTest, LookUpSeesGroupsAddedAndDestroyedSinceTheLast) {
  SceneObject* root = SceneObject::Create("root");
  auto* outer = root->AddComponent<UIEffectGroup>();
  SceneObject* mid = SceneObject::Create("mid", root->transform());
  Item a = MakeItem("a", base, mid->transform());
  EXPECT_TRUE(a.effect->drivenByGroup());
  EXPECT_EQ(a.effect->_effectGroup.get(), outer);
  auto* inner = mid->AddComponent<UIEffectGroup>();  // marks the effect dirty
  EXPECT_TRUE(a.effect->drivenByGroup());
  EXPECT_EQ(a.effect->_effectGroup.get(), inner);
  engine::Destroy(inner);  // deferred: handles read none at once
  a.effect->SetDirty();
  // inner is still waiting for its deferred destruction, so the climb has to pass over it and go
  // on to outer.
  EXPECT_TRUE(a.effect->drivenByGroup());
  EXPECT_EQ(a.effect->_effectGroup.get(), outer);
  // Runs a frame, so the requested destruction is carried out and the next checks see the tree
  // without inner.
  Step();
  a.effect->SetDirty();
  // No look-up is called between SetDirty() and this read: marking the effect dirty leaves the old
  // handle in place, and it is the next look-up that may change it.
  EXPECT_EQ(a.effect->_effectGroup.get(), outer);
  outer->set_enableGrey(true);  // a value change: the same group again
  EXPECT_TRUE(a.image->materialForRendering()->IsKeywordEnabled("UI_GREY"));
  EXPECT_EQ(a.effect->_effectGroup.get(), outer);
}

// The effects a group marks are found again after every change of the tree: an effect added,
// moved out, on a deactivated object, or destroyed.
TEST_F(UIEffectTest, AGroupMarksTheEffectsOfItsSubtreeAsItStandsNow) {
  SceneObject* root = SceneObject::Create("root");
  auto* group = root->AddComponent<UIEffectGroup>();
  Item a = MakeItem("a", base, root->transform());
  // Renders the item and reads the keyword off the result. An item the group failed to mark would
  // keep its earlier variant, so a missed mark shows up as a stale answer.
  auto grey = [](const Item& i) { return i.image->materialForRendering()->IsKeywordEnabled("UI_GREY"); };
  group->set_enableGrey(true);
  EXPECT_TRUE(grey(a));
  Item b = MakeItem("b", base, root->transform());  // added after the first walk
  Item c = MakeItem("c", base, root->transform());
  Item d = MakeItem("d", base, root->transform());
  for (const Item* i : {&b, &c, &d}) EXPECT_TRUE(grey(*i));
  c.object->transform()->SetParent(nullptr);  // moved out: no longer driven
  EXPECT_FALSE(grey(c));
  d.object->SetActive(false);
  // b's pointers dangle from here on. The group marked b earlier, so its next change must not
  // reach for the destroyed effect.
  engine::DestroyImmediate(b.object);
  group->set_enableGrey(false);
  EXPECT_FALSE(grey(a));
  // Set while c is outside the tree, so c stays grey by its own switch whatever the group does
  // next.
  c.effect->set_enableGrey(true);
  group->set_enableGrey(true);
  EXPECT_TRUE(grey(a));
  EXPECT_TRUE(grey(c));  // its own switch, untouched by the group
  // d was inactive during both group changes, off and on again, and must still come back with the
  // group's current value.
  d.object->SetActive(true);
  EXPECT_TRUE(grey(d));
}

TEST_F(UIEffectTest, SettingAGroupToItsOwnValueMarksNothing) {
  SceneObject* root = SceneObject::Create("root");
  auto* group = root->AddComponent<UIEffectGroup>();
  Item a = MakeItem("a", base, root->transform());
  // Rendering clears the image's material mark and the look-up below clears the effect's group
  // mark. Both must start clear, or the checks after the setters would prove nothing.
  a.image->materialForRendering();
  ASSERT_FALSE(a.image->materialDirty());
  a.effect->drivenByGroup();
  ASSERT_FALSE(a.effect->_isEffectGroupDirty);
  // These three values are the group's defaults: grey off, glow factor 1.3, light 1. A setter
  // compares first and marks only on a difference, so light 2 further down sets both marks.
  group->set_enableGrey(false);
  group->set_glowFactor(1.3f);
  group->set_light(1);
  EXPECT_FALSE(a.image->materialDirty());
  EXPECT_FALSE(a.effect->_isEffectGroupDirty);
  group->set_light(2);
  EXPECT_TRUE(a.image->materialDirty());
  EXPECT_TRUE(a.effect->_isEffectGroupDirty);
  // The effect's own write of the current value does nothing either.
  a.image->materialForRendering();
  // 1 is the effect's default saturation. The render call before it cleared the mark left by the
  // light change.
  a.effect->set_saturation(1);
  EXPECT_FALSE(a.image->materialDirty());
}

// Three groups are stacked above one effect, which listens to the nearest. A value set at the top
// reaches the effect only if it is passed down through the groups between.
TEST_F(UIEffectTest, NestedGroupsPassValuesDownWithSyncAllChildGroup) {
  SceneObject* root = SceneObject::Create("root");
  auto* top = root->AddComponent<UIEffectGroup>();
  SceneObject* mid = SceneObject::Create("mid", root->transform());
  auto* inner = mid->AddComponent<UIEffectGroup>();
  SceneObject* low = SceneObject::Create("low", mid->transform());
  auto* lowest = low->AddComponent<UIEffectGroup>();
  Item a = MakeItem("a", base, low->transform());

  top->set_enableGlow(true);  // no sync: the inner groups keep theirs
  EXPECT_FALSE(inner->enableGlow());
  // The nearest group is lowest, and its switches are all off, so the glow set on top has no
  // effect on this image.
  EXPECT_EQ(a.image->materialForRendering(), base);

  top->syncAllChildGroup = true;
  // Only the value being set is passed down. The glow set before the flag was turned on is not
  // sent along, which is why the variant below has UI_GREY but not UI_GLOW.
  top->set_enableGrey(true);
  EXPECT_TRUE(inner->enableGrey());
  EXPECT_TRUE(lowest->enableGrey());
  // Read before rendering, because the rebuild looks the group up and clears this mark.
  EXPECT_TRUE(a.effect->_isEffectGroupDirty);
  Material* v = a.image->materialForRendering();
  EXPECT_EQ(a.effect->_effectGroup.get(), lowest);
  EXPECT_TRUE(v->IsKeywordEnabled("UI_GREY"));
  EXPECT_FALSE(v->IsKeywordEnabled("UI_GLOW"));
}

// A base shader without a matching variant shader does not stop the effect: it logs an error
// during the render call, then copies the base material, sets the keyword and caches the copy.
TEST_F(UIEffectTest, UnsupportedShaderLogsAndKeysOnTheEmptyName) {
  Material* other = Material::Create(Shader::Find("Sprites/Default"));
  Item a = MakeItem("a", other);
  a.effect->set_enableCover(true);
  Material* v = a.image->materialForRendering();
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "unsupport shader : Sprites/Default"));
  ASSERT_NE(v, other);
  EXPECT_EQ(v->shader(), other->shader());  // no variant shader: the copy keeps the base's
  // The shader part of the key is empty, so the key begins with the underscore before the keyword.
  // With id -20 it would be "_UI_COVER_-20".
  EXPECT_TRUE(GameMeterialCache::HasMaterial("_UI_COVER_" + std::to_string(other->GetInstanceID())));
}

// Factors are not part of the key, so effects that differ only in their factors still share one
// material, and each rebuild overwrites what the one before wrote.
TEST_F(UIEffectTest, FactorsAreWrittenOnTheSharedVariantByTheLastRebuild) {
  Item a = MakeItem("a", base);
  Item b = MakeItem("b", base);
  a.effect->set_enableGlow(true);
  b.effect->set_enableGlow(true);
  a.effect->set_glowFactor(2);
  b.effect->set_glowFactor(3);
  // The order matters: a's rebuild writes 2, which is checked before b's rebuild writes 3 on the
  // same object.
  Material* va = a.image->materialForRendering();
  EXPECT_FLOAT_EQ(va->GetFloat("_GlowFactor"), 2);
  Material* vb = b.image->materialForRendering();
  EXPECT_EQ(va, vb);
  EXPECT_FLOAT_EQ(va->GetFloat("_GlowFactor"), 3);  // b rebuilt last: a renders with 3 too
}

TEST_F(UIEffectTest, DisabledEffectReturnsToTheOwnMaterial) {
  Item a = MakeItem("a", base);
  a.effect->set_enableGrey(true);
  ASSERT_NE(a.image->materialForRendering(), base);
  a.effect->set_enabled(false);
  EXPECT_FALSE(a.effect->_enabled);
  // Disabling marks the image by itself; otherwise it would go on rendering with the grey variant.
  EXPECT_TRUE(a.image->materialDirty());
  EXPECT_EQ(a.image->materialForRendering(), base);
  // Calls the effect directly, past the image, to show that the effect itself returns its input
  // when disabled.
  EXPECT_EQ(a.effect->GetModifiedMaterial(base), base);  // a disabled effect lists no keyword
  a.effect->set_enabled(true);
  EXPECT_NE(a.image->materialForRendering(), base);
}

TEST_F(UIEffectTest, CacheInstanceIsMadeOnceKeptAndEmptiedOnDestroy) {
  EXPECT_EQ(GameMeterialCache::GetMaterial("x"), nullptr);
  EXPECT_FALSE(GameMeterialCache::HasMaterial("x"));
  EXPECT_EQ(GameMeterialCache::_instance.get(), nullptr);  // the reads made none
  // A null material is turned away before the cache is made, so the handle still reads null
  // afterwards.
  GameMeterialCache::AddMaterial(nullptr, "x");
  EXPECT_EQ(GameMeterialCache::_instance.get(), nullptr);
  GameMeterialCache::AddMaterial(base, "x");
  GameMeterialCache* c = GameMeterialCache::INSTANCE();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->sceneObject()->name(), "GameMeterialCache");
  EXPECT_EQ(GameMeterialCache::INSTANCE(), c);
  EXPECT_EQ(GameMeterialCache::GetMaterial("x"), base);
  // A copy is a different object, so the pointer comparison can tell a replaced entry from a kept
  // one.
  Material* other = Material::Create(*base);
  GameMeterialCache::AddMaterial(other, "x");  // replaces
  EXPECT_EQ(GameMeterialCache::GetMaterial("x"), other);
  // This overload does two things: it enables the listed keywords on the material itself and
  // builds the key from the parts, here "S_UI_MIX_5".
  GameMeterialCache::AddMaterial(other, "S", {"UI_MIX"}, 5);
  EXPECT_TRUE(other->IsKeywordEnabled("UI_MIX"));
  EXPECT_TRUE(GameMeterialCache::HasMaterial("S_UI_MIX_5"));
  // The cache is a component on its own scene object, so destroying that object takes the entries
  // with it, and later reads answer as if no cache had ever been made.
  DestroyImmediate(c->sceneObject());
  EXPECT_EQ(GameMeterialCache::_instance.get(), nullptr);
  EXPECT_FALSE(GameMeterialCache::HasMaterial("x"));
}

// A rebuild with the same switches and base material takes the variant it took last without the
// key; whatever changes the cache in between (a replaced entry, a destroyed variant or cache) is
// seen by the next rebuild, as if the key were looked up every time.
TEST_F(UIEffectTest, ARebuildSeesEveryCacheChangeSinceTheLast) {
  // The cases share this key and the cache entry under it, so a case may begin with the variant an
  // earlier one left behind.
  const std::string key = "UI/Default-Advanced_UI_GREY_" + std::to_string(base->GetInstanceID());
  struct Case {
    const char* name;
    std::function<void()> between;
    bool newVariant;  // a new copy is made and cached
  };
  // A plain copy without the grey keyword, so its case compares pointers only. It stays cached
  // afterwards and is the very material the next case destroys, so the order of the table matters.
  Material* replacement = Material::Create(*base);
  const Case cases[] = {
      {"nothing", [] {}, false},
      {"entry replaced", [&] { GameMeterialCache::AddMaterial(replacement, key); }, false},
      {"variant destroyed", [&] { engine::DestroyAsset(GameMeterialCache::GetMaterial(key)); }, true},
      {"cache destroyed", [] { DestroyImmediate(GameMeterialCache::_instance.get()->sceneObject()); }, true},
      {"cache destroy requested", [] { engine::Destroy(GameMeterialCache::_instance.get()->sceneObject()); },
       true},
      {"switched off and on", [] {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Item a = MakeItem("a", base);
    a.effect->set_enableGrey(true);
    Material* first = a.image->materialForRendering();
    ASSERT_EQ(first, GameMeterialCache::GetMaterial(key));
    c.between();
    // Looked up after the change but before the rebuild: null when the variant or the cache is
    // gone, otherwise the material the rebuild has to pick up.
    Material* expected = GameMeterialCache::GetMaterial(key);
    // This case changes the effect and not the cache. Rendering with base in between must not
    // leave base behind as the remembered variant.
    if (std::string(c.name) == "switched off and on") {
      a.effect->set_enableGrey(false);
      EXPECT_EQ(a.image->materialForRendering(), base);
      a.effect->set_enableGrey(true);
    } else {
      // Asks for a rebuild with switches and base material unchanged, the situation in which the
      // remembered variant could be taken without the key.
      a.effect->SetDirty();
    }
    Material* now = a.image->materialForRendering();
    EXPECT_EQ(now, GameMeterialCache::GetMaterial(key));
    if (c.newVariant) {
      EXPECT_EQ(expected, nullptr);
      // first may be destroyed by now, so it is only compared as an address and not read.
      EXPECT_NE(now, first);
      EXPECT_TRUE(now->IsKeywordEnabled("UI_GREY"));
    } else {
      EXPECT_EQ(now, expected);
    }
    // The factors go on the material rendered.
    a.effect->set_saturation(0.125f);
    EXPECT_FLOAT_EQ(a.image->materialForRendering()->GetFloat("_Saturation"), 0.125f);
    // The next case gets a fresh effect with nothing remembered, while the cache lives on.
    DestroyImmediate(a.object);
  }
  // Another base material or another switch is another key.
  Item a = MakeItem("a", base);
  a.effect->set_enableGrey(true);
  Material* grey = a.image->materialForRendering();
  Material* other = Material::Create(Shader::Find(Shader::kDefaultUI));
  // The switches stay the same and only the id part of the key changes, so the variant remembered
  // for the first base material must not be used again.
  a.image->set_material(other);
  Material* otherGrey = a.image->materialForRendering();
  EXPECT_NE(otherGrey, grey);
  EXPECT_EQ(otherGrey, GameMeterialCache::GetMaterial("UI/Default-Advanced_UI_GREY_" +
                                                      std::to_string(other->GetInstanceID())));
  // Now the id stays and the keyword list grows, with UI_GREY ahead of UI_MIX in the key.
  a.effect->set_enableMix(true);
  Material* greyMix = a.image->materialForRendering();
  EXPECT_EQ(greyMix, GameMeterialCache::GetMaterial("UI/Default-Advanced_UI_GREY_UI_MIX_" +
                                                    std::to_string(other->GetInstanceID())));
}

// A group's second change with nothing rebuilt or looked up in between finds its effects still
// marked; anything that cleared a mark since has them marked again.
TEST_F(UIEffectTest, AGroupMarksAgainWhatWasClearedSinceItsLastChange) {
  struct Case {
    const char* name;
    bool effectOn;  // off: a rebuild never reaches the effect, so only the graphic's flags move
    std::function<void(const Item&)> between;
  };
  const Case cases[] = {
      {"nothing", true, [](const Item&) {}},
      {"material rebuilt", true, [](const Item& i) { i.image->materialForRendering(); }},
      {"material rebuilt, effect off", false, [](const Item& i) { i.image->materialForRendering(); }},
      {"whole rebuild, effect off", false, [](const Item& i) { i.image->Rebuild(); }},
      {"group looked up", true, [](const Item& i) { i.effect->drivenByGroup(); }},
      {"frame", true, [this](const Item&) { Step(); }},
      {"other effect added", true,
       [](const Item& i) { i.object->transform()->parent()->sceneObject()->AddComponent<UIEffect>(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SceneObject* root = SceneObject::Create("root");
    auto* group = root->AddComponent<UIEffectGroup>();
    Item a = MakeItem("a", base, root->transform());
    a.effect->set_enabled(c.effectOn);
    // The rebuild clears the image's material and vertex marks and the look-up after it clears the
    // effect's group mark, so each case starts with nothing marked.
    a.image->Rebuild();
    a.effect->drivenByGroup();
    group->set_enableGrey(true);
    c.between(a);
    // The second change. Whichever marks the step in between cleared, all three must be set again
    // after this, also when the effect is switched off.
    group->set_enableGlow(true);
    EXPECT_TRUE(a.image->materialDirty());
    EXPECT_TRUE(a.image->verticesDirty());
    EXPECT_TRUE(a.effect->_isEffectGroupDirty);
    Material* v = a.image->materialForRendering();
    // With the effect off the image renders with base, which has neither keyword, so the expected
    // value is simply effectOn. With it on, both group changes must have arrived.
    EXPECT_EQ(v->IsKeywordEnabled("UI_GREY"), c.effectOn);
    EXPECT_EQ(v->IsKeywordEnabled("UI_GLOW"), c.effectOn);
    // Marked once more after the rebuild.
    group->set_enableGrey(false);
    EXPECT_TRUE(a.image->materialDirty());
    EXPECT_FALSE(a.image->materialForRendering()->IsKeywordEnabled("UI_GREY"));
    DestroyImmediate(root);
  }
}

TEST_F(UIEffectTest, EffectAndGroupFromATemplate) {
  // The group and the effect disagree on purpose: the group switches glow on and syncs light,
  // while the effect switches mix on and has its own glow factor.
  auto t = engine::Template::Parse(R"({"name": "Panel", "components": [{"type": "UIEffectGroup",
      "fields": {"_enableGlow": true, "syncAllChildLight": true, "_light": 0.5}}],
    "children": [{"name": "Icon", "components": [{"type": "UIImage"},
      {"type": "UIEffect", "fields": {"_enableMix": true, "_colorMix": [0, 0, 1, 1], "_glowFactor": 2}}]}]})",
                                   "panel");
  ASSERT_TRUE(t);
  // Turns each error logged so far into a test failure that carries its message, so trouble while
  // reading the template is reported in its own words.
  for (const auto& e : log.OfType(engine::LogType::Error)) ADD_FAILURE() << e.message;
  SceneObject* root = engine::Instantiate(*t);
  SceneObject* icon = root->transform()->Find("Icon")->sceneObject();
  auto* effect = icon->GetComponent<UIEffect>();
  ASSERT_NE(effect, nullptr);
  // The effect's own switch is loaded as true, yet the variant below lacks UI_MIX, because a
  // driving group's switches replace the effect's and are not added to them.
  EXPECT_TRUE(effect->enableMix());
  EXPECT_FLOAT_EQ(effect->glowFactor(), 2);
  Material* v = icon->GetComponent<engine::UIImage>()->materialForRendering();
  EXPECT_TRUE(v->IsKeywordEnabled("UI_GLOW"));  // the group's switches
  EXPECT_FALSE(v->IsKeywordEnabled("UI_MIX"));
  // The group's light arrives because syncAllChildLight is set. The glow factor has no such flag
  // set here, so the effect's own 2 is written.
  EXPECT_FLOAT_EQ(v->GetFloat("_Light"), 0.5f);
  EXPECT_FLOAT_EQ(v->GetFloat("_GlowFactor"), 2);
  // The mix colour is written although UI_MIX is off: writing values does not depend on the
  // matching keyword.
  EXPECT_EQ(v->GetColor("_ColorMix"), (engine::Color{0, 0, 1, 1}));
}

}  // namespace
