// Canvas UI: rect geometry, canvases and scaling, the graphic rebuild, hit tests and pointer events,
// buttons.
#include <gtest/gtest.h>

#include <memory>

#include <functional>
#include <string>
#include <vector>

#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/base/utf.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/clip.h"
#include "engine/canvas/graphic.h"
#include "engine/canvas/image.h"
#include "engine/canvas/material.h"
#include "engine/canvas/pointer.h"
#include "engine/canvas/rect.h"
#include "engine/canvas/selectable.h"
#include "engine/platform/app.h"
#include "engine/platform/camera.h"
#include "engine/platform/input.h"
#include "engine/scene/template.h"
#include "support/engine_fixture.h"

using namespace engine;

namespace {

// Fixes a portrait screen of 1080 x 1920, so the screen centre is (540, 960). The pointer tests
// tap that spot and several expected values are worked out from it; another size here shifts them
// all.
class CanvasTest : public velqo::test::EngineTest {
 protected:
  CanvasTest() { Application::Get().SetScreenSize(1080, 1920); }
};

// The anchors are set before the position and size because anchoredPosition and sizeDelta are read
// relative to them. A null parent makes a free-standing rect whose world units are not tied to a
// canvas.
UIRect* MakeRect(const std::string& name, Transform* parent, Vector2 anchorMin, Vector2 anchorMax,
                 Vector2 pos, Vector2 size) {
  SceneObject* o = SceneObject::Create(name, parent);
  UIRect* r = o->AddComponent<UIRect>();
  r->set_anchorMin(anchorMin);
  r->set_anchorMax(anchorMax);
  r->set_anchoredPosition(pos);
  r->set_sizeDelta(size);
  return r;
}

// Adds no UIRect of its own. The scaler test reads one straight from the canvas object, so the
// tests rely on the canvas component bringing it along.
UICanvas* MakeCanvas(const std::string& name = "Canvas") {
  SceneObject* o = SceneObject::Create(name);
  return o->AddComponent<UICanvas>();
}

// Counts size notices sent to its own object. It is added after MakeRect has set the size, so the
// count starts at zero and covers later resizes.
struct SizeCounter : Component {
  int count = 0;
  void OnRectSizeChanged() override { ++count; }
};

// Corners come in the order bottom left, top left, top right, bottom right, and z is not compared.
// The vector must hold four entries, since the loop indexes it without looking at its length.
void ExpectCorners(const UIRect* r, std::vector<Vector2> expected) {
  Vector3 c[4];
  r->GetWorldCorners(c);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(c[i].x, expected[i].x, 1e-3) << r->sceneObject()->name() << " corner " << i;
    EXPECT_NEAR(c[i].y, expected[i].y, 1e-3) << r->sceneObject()->name() << " corner " << i;
  }
}

TEST_F(CanvasTest, PointAndStretchedAnchorsFollowAResizedParent) {
  UIRect* parent = MakeRect("parent", nullptr, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {400, 200});
  UIRect* point = MakeRect("point", parent->transform(), {0, 0}, {0, 0}, {10, 20}, {50, 50});
  UIRect* stretched = MakeRect("stretched", parent->transform(), {0, 0}, {1, 1}, {0, 0}, {-20, -20});
  auto* parentCount = parent->sceneObject()->AddComponent<SizeCounter>();
  auto* pointCount = point->sceneObject()->AddComponent<SizeCounter>();
  auto* stretchedCount = stretched->sceneObject()->AddComponent<SizeCounter>();

  // The parent spans -200..200 by -100..100. The point's anchor is the lower left corner, (-200,
  // -100), and adding (10, 20) gives (-190, -80). The position is that of the rect's middle, which
  // is why its 50 x 50 corners lie 25 to either side.
  EXPECT_EQ(point->transform()->localPosition(), (Vector3{-190, -80, 0}));
  // With anchors on opposite corners, sizeDelta is added to the parent's size: 400 - 20 = 380 and
  // 200 - 20 = 180, centred, hence the start at (-190, -90).
  EXPECT_EQ(stretched->rect(), (Rect{-190, -90, 380, 180}));
  ExpectCorners(point, {{-215, -105}, {-215, -55}, {-165, -55}, {-165, -105}});

  parent->set_sizeDelta({600, 300});
  // The lower left corner has moved to (-300, -150), so the same offset of (10, 20) now lands at
  // (-290, -130). The anchored position is the stored truth and the local position follows it.
  EXPECT_EQ(point->transform()->localPosition(), (Vector3{-290, -130, 0}));
  EXPECT_EQ(point->anchoredPosition(), (Vector2{10, 20}));
  EXPECT_EQ(stretched->rect(), (Rect{-290, -140, 580, 280}));
  ExpectCorners(stretched, {{-290, -140}, {-290, 140}, {290, 140}, {290, -140}});
  ExpectCorners(point, {{-315, -155}, {-315, -105}, {-265, -105}, {-265, -155}});
  EXPECT_EQ(parentCount->count, 1);
  EXPECT_EQ(stretchedCount->count, 1);
  EXPECT_EQ(pointCount->count, 0) << "a point-anchored child keeps its size";

  parent->set_sizeDelta({600, 300});  // no real change
  // The width is already 600, so this other way of setting it must stay silent too; a notice here
  // would make listeners lay out again for nothing.
  parent->SetSizeWithCurrentAnchors(UIRect::Axis::Horizontal, 600);
  EXPECT_EQ(parentCount->count, 1);
  EXPECT_EQ(stretchedCount->count, 1);

  // Moving the transform moves the anchored position; a resize keeps it.
  point->transform()->set_localPosition({-280, -100, 0});
  // The offset is worked back from the anchor corner (-300, -150): -280 + 300 = 20 and -100 + 150
  // = 50.
  EXPECT_EQ(point->anchoredPosition(), (Vector2{20, 50}));
  parent->SetSizeWithCurrentAnchors(UIRect::Axis::Vertical, 100);
  // At height 100 the lower edge is at -50, and the kept offset of 50 puts y at 0. The width did
  // not change, so x stays at -280.
  EXPECT_EQ(point->transform()->localPosition(), (Vector3{-280, 0, 0}));
  // The stretched child takes the new height less its 20: 100 - 20 = 80. It gets one more notice
  // although only one axis changed.
  EXPECT_EQ(stretched->rect().height, 80);
  EXPECT_EQ(stretchedCount->count, 2);
  EXPECT_EQ(parentCount->count, 2);
}

TEST_F(CanvasTest, ScreenPointsToLocalPointsThroughAnOverlayAndACamera) {
  // Overlay: world units are screen pixels; the canvas covers the 1080 x 1920 screen.
  UICanvas* overlay = MakeCanvas();
  UIRect* r = MakeRect("r", overlay->transform(), {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 0}, {200, 100});
  Vector2 local;
  // The null camera selects the overlay mapping. The rect's middle is at 540 + 100 = 640 by 960 on
  // screen, so (650, 970) is (10, 10) from it.
  ASSERT_TRUE(UIRect::ScreenPointToLocalPointInRectangle(*r, {650, 970}, nullptr, local));
  EXPECT_NEAR(local.x, 10, 1e-3);
  EXPECT_NEAR(local.y, 10, 1e-3);
  // The rect covers 540..740 by 910..1010 in pixels. The first point is just inside the lower left
  // corner, the second is 60 pixels past the right edge.
  EXPECT_TRUE(UIRect::RectangleContainsScreenPoint(*r, {545, 915}, nullptr));
  EXPECT_FALSE(UIRect::RectangleContainsScreenPoint(*r, {800, 960}, nullptr));

  // Camera at z -10 looking along +z, half height 5 world units.
  SceneObject* camObject = SceneObject::Create("cam");
  camObject->transform()->set_position({0, 0, -10});
  Camera* cam = camObject->AddComponent<Camera>();
  UIRect* world = MakeRect("world", nullptr, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {2, 2});
  ASSERT_TRUE(UIRect::ScreenPointToLocalPointInRectangle(*world, {540 + 108, 960}, cam, local));
  // 108 pixels are 0.2 of the half width of 540, and the half width in world units is 5 * 1080 /
  // 1920 = 2.8125, which gives 0.5625. The camera's distance of 10 does not enter the sum, so the
  // projection is a parallel one.
  EXPECT_NEAR(local.x, 108.f / 540.f * 5.f * 1080.f / 1920.f, 1e-3);
  EXPECT_NEAR(local.y, 0, 1e-3);
  // One world unit is 192 pixels, so 100 pixels are about 0.52 units and fall within the rect's
  // half size of 1; 300 pixels are about 1.56 and fall outside.
  EXPECT_TRUE(UIRect::RectangleContainsScreenPoint(*world, {540 + 100, 960 + 100}, cam));
  EXPECT_FALSE(UIRect::RectangleContainsScreenPoint(*world, {540 + 300, 960}, cam));

  // A camera canvas in front of that camera maps screen points as the overlay does.
  UICanvas* camCanvas = MakeCanvas("camCanvas");
  camCanvas->set_renderMode(RenderMode::ScreenSpaceCamera);
  camCanvas->set_worldCamera(cam);
  camCanvas->set_planeDistance(5);
  // No frame is stepped in this test, so the canvas has to be placed by hand before its transform
  // is read.
  camCanvas->UpdatePlacement();
  UIRect* onCam = MakeRect("onCam", camCanvas->transform(), {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 0}, {200, 100});
  // The plane lies 5 units in front of a camera at z -10 that looks along +z: -10 + 5 = -5.
  EXPECT_NEAR(camCanvas->transform()->position().z, -5, 1e-4);
  ASSERT_TRUE(UIRect::ScreenPointToLocalPointInRectangle(*onCam, {650, 970}, cam, local));
  // The same screen point and rect as on the overlay give the same local point, with a wider
  // tolerance because the value passes through the camera and the canvas scale.
  EXPECT_NEAR(local.x, 10, 1e-2);
  EXPECT_NEAR(local.y, 10, 1e-2);
  EXPECT_EQ(camCanvas->eventCamera(), cam);
  EXPECT_EQ(overlay->eventCamera(), nullptr);
}

TEST_F(CanvasTest, ScalerFactorsAndTheScreenCanvasRect) {
  struct Case {
    int w, h;
    float match, factor;
  };
  // A match of 0 takes the width ratio alone, 1080 / 1920 = 0.5625, and a match of 1 the height
  // ratio alone, 1920 / 1080. In between, the ratios are blended geometrically: a plain average at
  // 0.5 would give about 1.17 and not 1.
  const Case cases[] = {
      {1080, 1920, 0, 0.5625f},
      {1080, 1920, 1, 1920.f / 1080.f},
      {2340, 1080, 0, 2340.f / 1920.f},
      {2340, 1080, 1, 1},
      {1080, 1920, 0.5f, 1},  // sqrt(0.5625 * 1.7778)
  };
  UICanvas* canvas = MakeCanvas();
  auto* scaler = canvas->sceneObject()->AddComponent<UICanvasScaler>();
  scaler->uiScaleMode = UICanvasScaler::ScaleMode::ScaleWithScreenSize;
  scaler->referenceResolution = {1920, 1080};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " match " + std::to_string(c.match));
    Application::Get().SetScreenSize(c.w, c.h);
    scaler->matchWidthOrHeight = c.match;
    // Factor is asked for before the frame runs, so it must work from the current screen size and
    // fields and not from a value left by the last frame.
    EXPECT_NEAR(scaler->Factor(), c.factor, 1e-4);
    // The frame applies the factor to the canvas; the rect and scale read below are not due until
    // then.
    Step();
    const UIRect* r = canvas->GetComponent<UIRect>();
    // The rect is the screen divided by the factor, so that rect times scale covers the screen
    // again. In the first case 1080 / 0.5625 gives a width of 1920 units and 1920 / 0.5625 a
    // height of about 3413.
    EXPECT_NEAR(r->rect().width, c.w / c.factor, 1e-2);
    EXPECT_NEAR(r->rect().height, c.h / c.factor, 1e-2);
    EXPECT_NEAR(canvas->transform()->localScale().x, c.factor, 1e-4);
    EXPECT_NEAR(canvas->transform()->position().x, c.w / 2.f, 1e-3);
  }
}

TEST_F(CanvasTest, NestedCanvasesSortByTheirOwnLayerAndUnknownLayersAreKept) {
  EXPECT_EQ(SortingLayers::names(), (std::vector<std::string>{"Default", "UI"}));
  SortingLayers::Set({"Default", "UI", "Top"});
  UICanvas* root = MakeCanvas();
  SceneObject* child = SceneObject::Create("child", root->transform());
  child->AddComponent<UIRect>();
  UICanvas* nested = child->AddComponent<UICanvas>();
  // This name is not in the list. The canvas still hands it back unchanged, while the ID reads -1.
  nested->set_sortingLayerName("Top_UI");
  EXPECT_EQ(nested->sortingLayerName(), "Top_UI");
  EXPECT_EQ(nested->sortingLayerID(), -1);
  nested->set_sortingLayerName("Top");
  // The ID is the index in the list passed to Set: Default 0, UI 1, Top 2. Reordering the list
  // therefore renumbers the layers.
  EXPECT_EQ(nested->sortingLayerID(), 2);
  // A canvas below another one is not a root, even though it has a sorting layer of its own, and
  // rootCanvas leads to the outer one.
  EXPECT_FALSE(nested->isRootCanvas());
  EXPECT_EQ(nested->rootCanvas(), root);
}

TEST_F(CanvasTest, CanvasGroupsCombineUpToAGroupThatIgnoresItsParents) {
  UICanvas* canvas = MakeCanvas();
  UIRect* a = MakeRect("a", canvas->transform(), {}, {}, {}, {10, 10});
  UIRect* b = MakeRect("b", a->transform(), {}, {}, {}, {10, 10});
  UIRect* c = MakeRect("c", b->transform(), {}, {}, {}, {10, 10});
  auto* ga = a->sceneObject()->AddComponent<UICanvasGroup>();
  auto* gb = b->sceneObject()->AddComponent<UICanvasGroup>();
  ga->set_alpha(0.5f);
  ga->set_interactable(false);
  gb->set_alpha(0.5f);
  auto e = UICanvasGroup::Of(c);
  // Alphas multiply on the way up, 0.5 * 0.5 = 0.25. The flags combine so that one refusing group
  // is enough: b allows interaction, a does not, and c ends up not interactable.
  EXPECT_FLOAT_EQ(e.alpha, 0.25f);
  EXPECT_FALSE(e.interactable);
  EXPECT_TRUE(e.blocksRaycasts);
  gb->set_ignoreParentGroups(true);
  e = UICanvasGroup::Of(c);
  // The walk now stops at b, so a contributes neither its alpha nor its ban on interaction.
  EXPECT_FLOAT_EQ(e.alpha, 0.5f);
  EXPECT_TRUE(e.interactable);
  gb->set_enabled(false);
  EXPECT_FLOAT_EQ(UICanvasGroup::Of(c).alpha, 0.5f);
}

// ---- the rebuild ----

struct Trace {
  std::vector<std::string> lines;
  // Joins the lines with single blanks. An empty trace gives an empty string, which the tests
  // compare against to show that nothing was delivered.
  std::string Joined() const {
    std::string s;
    for (const auto& l : lines) s += (s.empty() ? "" : " ") + l;
    return s;
  }
};

// A mesh effect that leaves two marks: its id in the trace tells when it ran, and its colour on
// the vertices tells which effect ran last. The trace pointer is used unchecked and must be set
// before the first rebuild.
struct Tinter : UIMeshEffect {
  Trace* trace = nullptr;
  std::string id;
  Color32 colour;
  std::function<void()> action;
  void ModifyMesh(VertexHelper& vh) override {
    trace->lines.push_back(id);
    UIVertex v;
    for (int i = 0; i < vh.currentVertCount(); ++i) {
      // Reading the whole vertex first and writing it back keeps its position and other data, so
      // the tint replaces nothing but the colour.
      vh.PopulateUIVertex(v, i);
      v.color = colour;
      vh.SetUIVertex(v, i);
    }
    // Runs after the last vertex has been written, because the action may destroy the object this
    // effect and its graphic belong to.
    if (action) action();
  }
};

// Returns a new material with the suffix appended to the incoming name and leaves the base as it
// was. The final name thus spells out which modifiers ran and in what order.
struct Renamer : Component, MaterialModifier {
  std::string suffix;
  Material* GetModifiedMaterial(Material* base) override {
    Material* m = Material::Create(*base);
    m->set_name(base->name() + "/" + suffix);
    return m;
  }
};

// Here the graphic is a modifier itself, so the test can tell its turn in the chain from those of
// the separate components.
struct MaskedImage : UIImage {
  Material* GetModifiedMaterial(Material* base) override {
    Material* m = Material::Create(*base);
    m->set_name(base->name() + "/mask");
    return m;
  }
};

// The material modifiers a rebuild runs are the object's as it stands: one added, disabled or
// destroyed since the last rebuild counts; one a modifier adds during a rebuild counts from the
// next rebuild on.
TEST_F(CanvasTest, MaterialModifiersFollowTheObjectsComponents) {
  SceneObject* o = SceneObject::Create("img");
  auto* image = o->AddComponent<UIImage>();
  // Marking the material dirty first makes the following read run the modifiers again. Without it
  // the read could hand back the material of an earlier rebuild, and one call could not stand for
  // one rebuild.
  auto name = [&] {
    image->SetMaterialDirty();
    return image->materialForRendering()->name();
  };
  // Taken while the object has no modifiers yet; later expectations build on it, so they do not
  // depend on the default material's name.
  const std::string base = name();
  auto* a = o->AddComponent<Renamer>();
  a->suffix = "a";
  EXPECT_EQ(name(), base + "/a");
  auto* b = o->AddComponent<Renamer>();
  b->suffix = "b";
  EXPECT_EQ(name(), base + "/a/b");
  a->set_enabled(false);
  // A disabled modifier drops out and the rest keep their component order.
  EXPECT_EQ(name(), base + "/b");
  a->set_enabled(true);
  DestroyImmediate(b);
  EXPECT_EQ(name(), base + "/a");
  // Another image's modifiers are its own.
  SceneObject* other = SceneObject::Create("other");
  auto* otherImage = other->AddComponent<UIImage>();
  other->AddComponent<Renamer>()->suffix = "o";
  // The new image is read without being marked dirty first: its material has not been asked for
  // before, so this read has to run the modifiers.
  EXPECT_EQ(otherImage->materialForRendering()->name(), base + "/o");
  EXPECT_EQ(name(), base + "/a");

  // Adds a component to the very object whose modifiers are being run. The flag limits this to
  // one, otherwise each rebuild would add another Renamer. It passes the material through
  // unchanged and so leaves no mark in the name.
  struct Adder : Component, MaterialModifier {
    bool added = false;
    Material* GetModifiedMaterial(Material* m) override {
      if (!added) {
        added = true;
        sceneObject()->AddComponent<Renamer>()->suffix = "late";
      }
      return m;
    }
  };
  o->AddComponent<Adder>();
  // The first call runs the adder, and the Renamer it adds is not yet part of that pass. The
  // second call picks it up, behind a in component order.
  EXPECT_EQ(name(), base + "/a");
  EXPECT_EQ(name(), base + "/a/late");
}

TEST_F(CanvasTest, RebuildRunsEffectsInOrderOncePerFrameWithSixVerticesPerQuad) {
  UICanvas* canvas = MakeCanvas();
  UIRect* r = MakeRect("img", canvas->transform(), {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {200, 100});
  SceneObject* o = r->sceneObject();
  auto* image = o->AddComponent<MaskedImage>();
  Trace trace;
  auto* a = o->AddComponent<Tinter>();
  a->trace = &trace, a->id = "A", a->colour = {255, 0, 0, 255};
  auto* skipped = o->AddComponent<Tinter>();
  skipped->trace = &trace, skipped->id = "skipped", skipped->colour = {0, 0, 255, 255};
  // Stands between A and B, so a rebuild that ignored the enabled flag would show up in the trace
  // as a third entry.
  skipped->set_enabled(false);
  auto* b = o->AddComponent<Tinter>();
  b->trace = &trace, b->id = "B", b->colour = {0, 255, 0, 255};
  o->AddComponent<Renamer>()->suffix = "first";
  o->AddComponent<Renamer>()->suffix = "second";

  image->set_color({1, 1, 1, 0.5f});
  // The fill amount does not cut this image: the corners expected below still span the full 200 x
  // 100. Both setters fall before one frame and must lead to a single build.
  image->set_fillAmount(0.5f);
  Step();
  EXPECT_EQ(trace.Joined(), "A B");
  EXPECT_EQ(image->geometryBuilds(), 1);
  ASSERT_EQ(image->mesh().size(), 6u);
  // Two triangles written out in full, without indices: top left, top right, bottom right, then
  // bottom right, bottom left, top left. The two shared corners appear twice, which makes six
  // vertices for four corners.
  const Vector2 order[6] = {{-100, 50}, {100, 50}, {100, -50}, {100, -50}, {-100, -50}, {-100, 50}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(image->mesh()[i].position.x, order[i].x) << i;
    EXPECT_EQ(image->mesh()[i].position.y, order[i].y) << i;
    // Colour and alpha are both B's. The image's own alpha of 0.5 is overwritten as well, which
    // matters for the shadow further down.
    EXPECT_EQ(image->mesh()[i].color, (Color32{0, 255, 0, 255})) << "the later effect wins";
  }
  ASSERT_NE(image->materialForRendering(), nullptr);
  // The graphic's own modifier runs before the components on its object, and those follow in the
  // order they were added.
  EXPECT_EQ(image->materialForRendering()->name(), "Default UI Material/mask/first/second");

  Step();
  EXPECT_EQ(image->geometryBuilds(), 1) << "nothing dirty, nothing rebuilt";

  // A shadow doubles the stream: the moved copies first, the mesh after.
  auto* shadow = o->AddComponent<UIShadow>();
  shadow->set_effectDistance({3, -4});
  // Rebuilds at once, without a frame going by. Adding the shadow and setting its distance came
  // before it and cost one build together.
  UICanvas::ForceUpdateCanvases();
  EXPECT_EQ(image->geometryBuilds(), 2);
  ASSERT_EQ(image->mesh().size(), 12u);
  // The first copy vertex is the top left corner moved by the distance: -100 + 3 = -97 and 50 - 4
  // = 46.
  EXPECT_EQ(image->mesh()[0].position.x, -97);
  EXPECT_EQ(image->mesh()[0].position.y, 46);
  // The vertex alpha is the 255 left by B's tint, so the shadow's own alpha comes through whole.
  EXPECT_EQ(image->mesh()[0].color, (Color32{0, 0, 0, 128})) << "the shadow's alpha times the vertex alpha";
  // Index 6 starts the unmoved quad. Being later in the stream it is drawn over the shadow; the
  // other way round the shadow would cover the image.
  EXPECT_EQ(image->mesh()[6].position.x, -100);

  // An effect destroying its graphic's object ends the rebuild cleanly.
  a->action = [o] { DestroyImmediate(o); };
  // Storing an action does not make the graphic dirty, so the rebuild has to be asked for.
  image->SetVerticesDirty();
  trace.lines.clear();
  Step();
  // B and the shadow come after A on the same object and are gone once A's action has run, so the
  // pass must stop there and not go on to them.
  EXPECT_EQ(trace.Joined(), "A");
}

TEST_F(CanvasTest, TextSettersRaiseLayoutDirtyOnlyOnChange) {
  UICanvas* canvas = MakeCanvas();
  UIRect* r = MakeRect("t", canvas->transform(), {}, {}, {}, {100, 20});
  auto* text = r->sceneObject()->AddComponent<UIText>();
  int notices = 0;
  text->layoutDirty().AddListener([&] { ++notices; });
  text->set_text(u"héllo");
  // Setting an equal value is silent, so layout code that writes the same text each frame causes
  // no rebuild loop. The font size below follows the same rule, which brings the total to two.
  EXPECT_EQ(notices, 1);
  text->set_text(u"héllo");
  EXPECT_EQ(notices, 1);
  text->set_fontSize(20);
  text->set_fontSize(20);
  EXPECT_EQ(notices, 2);
  EXPECT_TRUE(text->verticesDirty());
}

TEST_F(CanvasTest, TextFromViewReusesStorage) {
  UICanvas* canvas = MakeCanvas();
  UIRect* r = MakeRect("t", canvas->transform(), {}, {}, {}, {100, 20});
  auto* text = r->sceneObject()->AddComponent<UIText>();
  auto notices = std::make_shared<int>(0);  // the listener outlives this body
  text->layoutDirty().AddListener([notices] { ++*notices; });
  // The longest text comes first, twelve characters, so that the later ones of three and seven fit
  // into the storage it needed.
  text->AssignText(u"123456789012");
  const char16_t* storage = text->text().data();
  text->AssignText(u"123456789012");
  // Two assignments, one notice: the second had the same content.
  EXPECT_EQ(*notices, 1);
  text->AssignText(std::u16string_view(u"-42"));
  EXPECT_EQ(*notices, 2);
  EXPECT_EQ(text->text(), u"-42");
  text->AssignText(u"7654321");
  // The raw pointer is compared to show that no new buffer was allocated. An assignment that built
  // a temporary string and moved it in would fail here even though the text would be right.
  EXPECT_EQ(text->text().data(), storage);  // shorter texts keep the storage
  EXPECT_TRUE(text->verticesDirty());
}

TEST_F(CanvasTest, ShadersByNameAndMaterialProperties) {
  // Empties the captured log so that the warning looked for below must come from this test's own
  // lookups.
  log.Clear();
  EXPECT_NE(Shader::Find("UI/UI-Mask"), nullptr);
  EXPECT_NE(Shader::Find("UI/UI-Mask-2"), nullptr);
  // An unknown name gives null plus a warning that carries the name, so callers have to check the
  // result before making a material from it.
  EXPECT_EQ(Shader::Find("UI/Nope"), nullptr);
  EXPECT_TRUE(log.Contains(LogType::Warning, "UI/Nope"));
  Material* m = Material::Create(Shader::Find("UI/UI-Mask"));
  EXPECT_EQ(m->name(), "UI/UI-Mask");
  m->SetTextureOffset("_Mask", {0.25f, 0.5f});
  m->SetTextureScale("_Mask", {2, 3});
  m->SetFloat("_Cut", 0.5f);
  m->SetColor("_Tint", {1, 0, 0, 1});
  Material* copy = Material::Create(Shader::Find("UI/Default"));
  copy->CopyPropertiesFromMaterial(*m);
  // Copying the properties brings over the values and leaves the target's shader alone.
  EXPECT_EQ(copy->shader()->name(), "UI/Default");
  EXPECT_EQ(copy->GetTextureOffset("_Mask"), (Vector2{0.25f, 0.5f}));
  EXPECT_EQ(copy->GetTextureScale("_Mask"), (Vector2{2, 3}));
  // A texture scale that was not set reads as (1, 1), not as zero.
  EXPECT_EQ(copy->GetTextureScale("_Other"), (Vector2{1, 1}));
  EXPECT_EQ(copy->GetFloat("_Cut"), 0.5f);
  EXPECT_EQ(copy->GetColor("_Tint"), (Color{1, 0, 0, 1}));
}

// ---- pointer events ----

struct Handler : Component,
                 PointerDownHandler,
                 PointerUpHandler,
                 PointerClickHandler,
                 BeginDragHandler,
                 DragHandler,
                 EndDragHandler,
                 InitializePotentialDragHandler,
                 PointerEnterHandler,
                 PointerExitHandler {
  Trace* trace = nullptr;
  // Writes the object's name and the event as one entry, such as "o:down". A null trace is allowed
  // and drops the note.
  void Note(const char* what) {
    if (trace) trace->lines.push_back(sceneObject()->name() + ":" + what);
  }
  void OnPointerDown(PointerData&) override { Note("down"); }
  void OnPointerUp(PointerData&) override { Note("up"); }
  void OnPointerClick(PointerData&) override { Note("click"); }
  void OnBeginDrag(PointerData&) override { Note("begin"); }
  void OnDrag(PointerData&) override { Note("drag"); }
  void OnEndDrag(PointerData&) override { Note("end"); }
  void OnInitializePotentialDrag(PointerData&) override { Note("init"); }
  void OnPointerEnter(PointerData&) override { Note("enter"); }
  void OnPointerExit(PointerData&) override { Note("exit"); }
};

// Records the bare object name, so the expected text of a hit test is simply the target that got
// the click. Unlike Handler it needs its trace set before the first click arrives.
struct Clicks : Component, PointerClickHandler {
  Trace* trace = nullptr;
  void OnPointerClick(PointerData&) override { trace->lines.push_back(sceneObject()->name()); }
};

// Turns down any point, which makes the graphic on its object invisible to the pointer whatever
// lies under it.
struct Refuse : Component, RaycastFilter {
  bool IsRaycastLocationValid(Vector2, const Camera*) override { return false; }
};

class PointerTest : public CanvasTest {
 protected:
  // Press and release need a frame each: the pointer system acts on input during Step, and the
  // click comes with the release in the second one. The move shares the press's frame, so the
  // press already lands at the new point.
  void Tap(Vector2 p) {
    Input::Get().MovePointer(p);
    Input::Get().PressButton(PointerButton::Primary);
    Step();
    Input::Get().ReleaseButton(PointerButton::Primary);
    Step();
  }
};

TEST_F(PointerTest, HitTestsPickTheTopmostTargetAndTheNearestHandler) {
  struct Scene {
    UICanvas* canvas;
    SceneObject *a, *b;
  };
  struct Case {
    const char* name;
    // Runs after a and b have been built as equal 200 x 200 targets over the tapped point, b being
    // the later one. Each case then changes what puts one ahead of the other.
    std::function<void(Scene&, Trace&)> setup;
    std::string clicked;
  };
  auto clicker = [](SceneObject* o, Trace& t) { o->AddComponent<Clicks>()->trace = &t; };
  const Case cases[] = {
      {"the later sibling is on top", [](Scene&, Trace&) {}, "b"},
      {"a label inside a button delivers to the button",
       [](Scene& s, Trace&) {
         // The label fills b and is hit first, being its child, but has no click handler. The
         // click climbs to the nearest parent that has one.
         UIRect* label = MakeRect("label", s.b->transform(), {0, 0}, {1, 1}, {}, {});
         label->sceneObject()->AddComponent<UIText>();
       },
       "b"},
      {"a higher sorting order beats a later sibling",
       [](Scene& s, Trace&) { s.a->AddComponent<UICanvas>()->set_sortingOrder(5); }, "a"},
      {"a higher sorting layer beats a higher order",
       [](Scene& s, Trace&) {
         // Layers are compared before orders. UI comes after Default in the list, so b's order of
         // 50 on the Default layer does not help it.
         s.a->AddComponent<UICanvas>()->set_sortingLayerName("UI");
         s.b->AddComponent<UICanvas>()->set_sortingOrder(50);
       },
       "a"},
      {"a group that does not block lets the pointer through",
       [](Scene& s, Trace&) { s.b->AddComponent<UICanvasGroup>()->set_blocksRaycasts(false); }, "a"},
      {"raycast target off", [](Scene& s, Trace&) { s.b->GetComponent<UIImage>()->set_raycastTarget(false); },
       "a"},
      {"a refusing filter", [](Scene& s, Trace&) { s.b->AddComponent<Refuse>(); }, "a"},
      {"clipped by a rect clip above",
       [](Scene& s, Trace&) {
         // The clip covers 815..865 pixels across, well away from the tap at 540.
         UIRect* clip =
             MakeRect("clip", s.canvas->transform(), {0.5f, 0.5f}, {0.5f, 0.5f}, {300, 0}, {50, 50});
         clip->sceneObject()->AddComponent<UIRectClip>();
         // Passing true keeps b where it is in the world, so it still lies under the tap and it is
         // the clip that rules it out, not its position.
         s.b->transform()->SetParent(clip->transform(), true);
       },
       "a"},
      {"a disabled handler passes to the parent's",
       [clicker](Scene& s, Trace& t) {
         // As a child of a, b is still on top and still hit. With its own handler disabled, the
         // search upwards passes it by and finds a's.
         s.b->transform()->SetParent(s.a->transform(), true);
         s.b->GetComponent<Clicks>()->set_enabled(false);
         (void)clicker;
         (void)t;
       },
       "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Trace trace;
    Scene s;
    s.canvas = MakeCanvas();
    s.a = MakeRect("a", s.canvas->transform(), {0.5f, 0.5f}, {0.5f, 0.5f}, {}, {200, 200})->sceneObject();
    s.a->AddComponent<UIImage>();
    clicker(s.a, trace);
    s.b = MakeRect("b", s.canvas->transform(), {0.5f, 0.5f}, {0.5f, 0.5f}, {}, {200, 200})->sceneObject();
    s.b->AddComponent<UIImage>();
    clicker(s.b, trace);
    c.setup(s, trace);
    Tap({540, 960});
    // An exact match also shows that one object alone was clicked; a second delivery would add
    // another name.
    EXPECT_EQ(trace.Joined(), c.clicked);
    // The trace is local to this pass of the loop and the handlers point to it, so they have to go
    // before it does. The frame after that lets the pointer system run without the destroyed
    // targets.
    DestroyImmediate(s.canvas->sceneObject());
    Step();
  }
}

TEST_F(PointerTest, PressMoveReleaseBelowAndAboveTheDragThreshold) {
  struct Case {
    const char* name;
    float move;
    std::vector<std::string> frames;  // press, move, release
  };
  // The cases share one object and run in this order: the second has no "enter" since the pointer
  // has not left the object after the first. In both, the release is over the pressed object and
  // clicks, even after a drag, with the drag's end coming last.
  const Case cases[] = {
      {"below", 5, {"o:enter o:down o:init", "", "o:up o:click"}},
      {"above, still over the object", 20, {"o:down o:init", "o:begin o:drag", "o:up o:click o:end"}},
  };
  UICanvas* canvas = MakeCanvas();
  SceneObject* o =
      MakeRect("o", canvas->transform(), {0.5f, 0.5f}, {0.5f, 0.5f}, {}, {200, 200})->sceneObject();
  o->AddComponent<UIImage>();
  Trace trace;
  o->AddComponent<Handler>()->trace = &trace;
  // Lies between the two tested moves: 5 pixels stay a press, 20 start a drag.
  PointerSystem::Get().set_dragThreshold(10);
  auto& in = Input::Get();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    in.MovePointer({540, 960});
    in.PressButton(PointerButton::Primary);
    Step();
    EXPECT_EQ(trace.Joined(), c.frames[0]);
    trace.lines.clear();
    in.MovePointer({540 + c.move, 960});
    Step();
    EXPECT_EQ(trace.Joined(), c.frames[1]);
    EXPECT_EQ(PointerSystem::Get().pointer()->dragging, c.move > 10);
    trace.lines.clear();
    in.ReleaseButton(PointerButton::Primary);
    Step();
    EXPECT_EQ(trace.Joined(), c.frames[2]);
    trace.lines.clear();
  }
  // Leaving the object exits it.
  in.MovePointer({10, 10});
  // The object covers 440..640 by 860..1060, so this point is clearly outside. The button is up,
  // which leaves the exit as the sole event.
  Step();
  EXPECT_EQ(trace.Joined(), "o:exit");
}

TEST_F(PointerTest, ProgrammaticUpAndEndDragEndThePressAndTheDrag) {
  UICanvas* canvas = MakeCanvas();
  SceneObject* o =
      MakeRect("o", canvas->transform(), {0.5f, 0.5f}, {0.5f, 0.5f}, {}, {200, 200})->sceneObject();
  o->AddComponent<UIImage>();
  Trace trace;
  o->AddComponent<Handler>()->trace = &trace;
  auto& in = Input::Get();
  in.MovePointer({540, 960});
  in.PressButton(PointerButton::Primary);
  Step();
  in.MovePointer({580, 960});
  Step();
  // Drops the notes of the press and the drag's start, leaving room for what the two Execute calls
  // deliver.
  trace.lines.clear();
  PointerSystem& ps = PointerSystem::Get();
  PointerDataPtr d = ps.pointer();
  ASSERT_TRUE(d->dragging);
  ASSERT_EQ(d->pointerDrag.get(), o);
  // Handing over the system's own pointer data makes this more than a notice: the drag is ended in
  // that data, so the later release does not end it again. The Up call below does the same for the
  // press, which also takes away the click.
  EXPECT_TRUE(ps.Execute(d->pointerDrag.get(), PointerEventKind::EndDrag, *d));
  EXPECT_TRUE(ps.Execute(d->pointerPress.get(), PointerEventKind::Up, *d));
  EXPECT_FALSE(d->dragging);
  EXPECT_EQ(trace.Joined(), "o:end o:up");
  trace.lines.clear();
  in.ReleaseButton(PointerButton::Primary);
  Step();
  EXPECT_EQ(trace.Joined(), "") << "the release finds nothing left to end";

  // Given other data, a notice is just delivered.
  PointerData other;
  // This data belongs to no running press, so there is no state to end.
  EXPECT_TRUE(ps.Execute(o, PointerEventKind::Click, other));
  // The result tells whether a handler was found. The canvas has none, and its child o is not
  // searched.
  EXPECT_FALSE(ps.Execute(canvas->sceneObject(), PointerEventKind::Click, other));
  EXPECT_EQ(trace.Joined(), "o:click");
}

TEST_F(PointerTest, AClickListenerDestroyingItsButtonEndsTheDispatchCleanly) {
  UICanvas* canvas = MakeCanvas();
  SceneObject* o =
      MakeRect("o", canvas->transform(), {0.5f, 0.5f}, {0.5f, 0.5f}, {}, {200, 200})->sceneObject();
  o->AddComponent<UIImage>();
  auto* button = o->AddComponent<UIButton>();
  Trace trace;
  o->AddComponent<Clicks>()->trace = &trace;  // a second click handler on the same object
  // Destroys the button while its own event is being delivered. The list being run must outlive
  // the button for the second listener to be called.
  button->onClick().AddListener([&] {
    trace.lines.push_back("first");
    DestroyImmediate(o);
  });
  button->onClick().AddListener([&] { trace.lines.push_back("second"); });
  Tap({540, 960});
  // Both listeners ran, but the Clicks entry "o" is missing: the object was gone before the second
  // handler's turn.
  EXPECT_EQ(trace.Joined(), "first second");
  // One more frame passes with the pressed object destroyed, to show that the pointer system copes
  // with its remembered target being gone.
  Step();
}

TEST_F(PointerTest, ClickListenersRemovedByIdentityAndRemoveAllKeepsPersistentCalls) {
  UICanvas* canvas = MakeCanvas();
  SceneObject* o =
      MakeRect("o", canvas->transform(), {0.5f, 0.5f}, {0.5f, 0.5f}, {}, {200, 200})->sceneObject();
  o->AddComponent<UIImage>();
  auto* button = o->AddComponent<UIButton>();
  // The persistent call presses another button, away from the pointer, which counts.
  auto* other = SceneObject::Create("other")->AddComponent<UIButton>();
  int clicks = 0, persistent = 0;
  const int key = 0;
  // The listener is known by the address of key; the integer's value plays no part.
  // RemoveListeners takes the same address and returns how many it removed.
  button->onClick().AddListener([&] { ++clicks; }, &key);
  other->onClick().AddListener([&] { ++persistent; });
  button->onClick().AddPersistentCall({Ref<Object>(other), "", "Press", {}});
  Tap({540, 960});
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(persistent, 1);
  EXPECT_EQ(button->onClick().RemoveListeners(&key), 1u);
  Tap({540, 960});
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(persistent, 2);
  // Added without a key, so RemoveListeners could not single it out; RemoveAllListeners must take
  // it before the next tap, which leaves clicks at 1.
  button->onClick().AddListener([&] { ++clicks; });
  button->onClick().RemoveAllListeners();
  Tap({540, 960});
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(persistent, 3) << "persistent calls stay";
}

// Notes each transition and then passes it on to UIButton, without which the tint would no longer
// follow the state. An exclamation mark stands for an instant change.
struct RecordingButton : UIButton {
  std::vector<std::string> states;
  void DoStateTransition(SelectionState state, bool instant) override {
    // Indexed by the state's numeric value, so the order has to match SelectionState; a new state
    // needs its name at the same place.
    static const char* const names[] = {"Normal", "Highlighted", "Pressed", "Selected", "Disabled"};
    states.push_back(std::string(names[static_cast<int>(state)]) + (instant ? "!" : ""));
    UIButton::DoStateTransition(state, instant);
  }
};

TEST_F(PointerTest, ADerivedButtonSeesEveryTransitionAndTheTintFollows) {
  UICanvas* canvas = MakeCanvas();
  SceneObject* o =
      MakeRect("o", canvas->transform(), {0.5f, 0.5f}, {0.5f, 0.5f}, {}, {200, 200})->sceneObject();
  auto* image = o->AddComponent<UIImage>();
  auto* button = o->AddComponent<RecordingButton>();
  ColorBlock colors;
  colors.pressedColor = {0.5f, 0.5f, 0.5f, 1};
  colors.colorMultiplier = 1;
  colors.fadeDuration = 0.1f;
  button->set_colors(colors);
  // Forgets whatever transitions the set-up caused, so the list compared at the end starts with
  // the pointer's arrival.
  button->states.clear();
  auto& in = Input::Get();
  in.MovePointer({540, 960});
  in.PressButton(PointerButton::Primary);
  Step();
  // The clock has to pass the fadeDuration of 0.1, or the tint would still be on its way between
  // two colours.
  Frames(10, 20);
  EXPECT_EQ(image->tint(), colors.pressedColor) << "faded to the pressed colour";
  in.ReleaseButton(PointerButton::Primary);
  Step();
  in.MovePointer({10, 10});
  Step();
  button->set_interactable(false);
  // Arrival and press in one frame still give two transitions. Releasing over the button goes back
  // to Highlighted and leaving it to Normal. No entry carries the instant mark, the switch to
  // Disabled included.
  EXPECT_EQ(button->states,
            (std::vector<std::string>{"Highlighted", "Pressed", "Highlighted", "Normal", "Disabled"}));
  int clicks = 0;
  button->onClick().AddListener([&] { ++clicks; });
  Tap({540, 960});
  EXPECT_EQ(clicks, 0) << "not interactable";
}

TEST_F(CanvasTest, PolygonAreasTestPoints) {
  SceneObject* o = SceneObject::Create("poly");
  o->transform()->set_position({10, 0, 0});
  auto* area = o->AddComponent<PolygonArea>();
  // The points are local to the object, which stands at x = 10. Less that offset, a point is
  // inside when x and y are not negative and their sum is at most 4.
  area->set_points({{0, 0}, {4, 0}, {0, 4}});
  struct Case {
    Vector2 p;
    bool inside;
  };
  for (const Case& c :
       {Case{{11, 1}, true}, Case{{13.5f, 3.5f}, false}, Case{{9, 1}, false}, Case{{10.5f, 3}, true}}) {
    EXPECT_EQ(area->OverlapPoint(c.p), c.inside) << c.p.x << "," << c.p.y;
  }
}

}  // namespace

namespace {

TEST(Utf, ConversionsReplaceMalformedInputWithTheReplacementCharacter) {
  struct Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  };
  // One replacement stands for a whole broken sequence, be it two, three or four bytes, and
  // decoding picks up again at the next good byte. The letters after the escapes are z and x on
  // purpose: a hex escape swallows following hex digits, so an "a" there would become part of it.
  const Case cases[] = {
      {"ascii", "abc", u"abc"},
      {"two, three and four bytes", "\xC3\xA9\xE4\xB8\x96\xF0\x9F\x98\x80", u"\u00E9\u4E16\U0001F600"},
      {"a stray continuation byte", "a\x80z", u"a\uFFFDz"},
      {"a truncated sequence at the end", "a\xE4\xB8", u"a\uFFFD"},
      {"a truncated sequence before ascii", "\xE4\xB8z", u"\uFFFDz"},
      {"an overlong form, one replacement for the sequence", "\xC0\xAF", u"\uFFFD"},
      {"an encoded surrogate", "\xED\xA0\x80", u"\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD"},
      {"a bad lead byte", "\xFFx", u"\uFFFDx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(engine::Utf8ToUtf16(c.utf8), c.utf16);
  }
  EXPECT_EQ(engine::Utf16ToUtf8(u"\u00E9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(engine::Utf16ToUtf8(std::u16string(1, u'\xD800') + u"x"), "\xEF\xBF\xBDx") << "a lone surrogate";
  // The other half on its own, this time at the very end of the text, where there is nothing after
  // it to look at.
  EXPECT_EQ(engine::Utf16ToUtf8(std::u16string(u"a") + u'\xDC00'), "a\xEF\xBF\xBD");
}

}  // namespace

namespace {

class CanvasTemplateTest : public PointerTest {};

TEST_F(CanvasTemplateTest, TemplatesPlaceCanvasComponentsAndCopiesClickTheirOwnTargets) {
  // The click call names otherButton before the object holding it appears, so references must be
  // resolved after the whole tree is known. The image colour has three numbers and its alpha is
  // expected to come out as 1.
  const char* json = R"({
    "name": "Panel",
    "components": [{"type": "UICanvas", "fields": {"sortingOrder": 3}}],
    "children": [
      {"name": "btn", "components": [
        {"type": "UIRect", "fields": {"sizeDelta": [200, 100], "anchoredPosition": [0, 0]}},
        {"type": "UIImage", "id": "img", "fields": {"color": [1, 0, 0], "fillAmount": 0.5, "type": 3}},
        {"type": "UIButton", "fields": {
          "targetGraphic": {"ref": "img"},
          "colors": {"pressedColor": [0.5, 0.5, 0.5, 1], "fadeDuration": 0},
          "onClick": [{"target": {"ref": "otherButton"}, "method": "Press"}]}}]},
      {"name": "other", "components": [{"type": "UIButton", "id": "otherButton"}]}
    ]})";
  auto tpl = Template::Parse(json, "Panel");
  ASSERT_TRUE(tpl);
  // Parsing could succeed and still complain about a field or reference, so the log is checked as
  // well.
  EXPECT_EQ(log.Count(LogType::Error), 0u);
  SceneObject* first = Instantiate(*tpl);
  // Both copies sit at the same place with the same order of 3, so the creation order decides
  // which one gets the tap.
  SceneObject* second = Instantiate(*tpl);
  int firstOther = 0, secondOther = 0;
  // Each listener counts presses of one copy's own "other" button. If the copies shared the
  // template's reference, the tap would raise the wrong count or none.
  first->transform()->Find("other")->sceneObject()->GetComponent<UIButton>()->onClick().AddListener(
      [&] { ++firstOther; });
  second->transform()->Find("other")->sceneObject()->GetComponent<UIButton>()->onClick().AddListener(
      [&] { ++secondOther; });
  auto* image = second->transform()->Find("btn")->sceneObject()->GetComponent<UIImage>();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->fillAmount(), 0.5f);
  EXPECT_EQ(image->type(), UIImage::Type::Filled);
  EXPECT_EQ(image->color(), (Color{1, 0, 0, 1}));
  auto* button = image->GetComponent<UIButton>();
  EXPECT_EQ(button->targetGraphic(), image) << "the reference points into the copy";
  EXPECT_EQ(button->colors().pressedColor, (Color{0.5f, 0.5f, 0.5f, 1}));
  EXPECT_EQ(second->GetComponent<UICanvas>()->sortingOrder(), 3);
  // The click reaches the second copy's btn, whose stored call presses that copy's other button,
  // and that in turn raises secondOther.
  Tap({540, 960});
  EXPECT_EQ(firstOther, 0);
  EXPECT_EQ(secondOther, 1) << "the later copy is on top and presses its own other button";
}

}  // namespace

namespace {

// Target is public because the case lambdas call it through a CanvasOrderTest reference. The test
// body is in a derived class, and C++ does not let that reach a protected member through a
// reference to the base. MakeCamera is called on the test itself and can stay protected.
class CanvasOrderTest : public PointerTest {
 public:
  // A canvas with one 200 x 200 target in the middle of the screen, named after the canvas.
  SceneObject* Target(const std::string& name, Camera* camera, int order, Trace& trace) {
    UICanvas* c = MakeCanvas(name);
    // A null camera leaves the canvas in its default mode, the screen overlay.
    if (camera) {
      c->set_renderMode(RenderMode::ScreenSpaceCamera);
      c->set_worldCamera(camera);
    }
    c->set_sortingOrder(order);
    SceneObject* o =
        MakeRect(name, c->transform(), {0.5f, 0.5f}, {0.5f, 0.5f}, {}, {200, 200})->sceneObject();
    o->AddComponent<UIImage>();
    o->AddComponent<Clicks>()->trace = &trace;
    // Returns the canvas's object and not the target's, so that destroying it removes both.
    return c->sceneObject();
  }

 protected:
  // The cameras share one position and differ in depth alone, so depth is what has to decide
  // between their canvases.
  Camera* MakeCamera(float depth) {
    SceneObject* o = SceneObject::Create("cam");
    o->transform()->set_position({0, 0, -10});
    Camera* cam = o->AddComponent<Camera>();
    cam->set_depth(depth);
    return cam;
  }
};

TEST_F(CanvasOrderTest, OverlaysComeFirstThenCamerasByDepth) {
  Camera* low = MakeCamera(0);
  Camera* high = MakeCamera(5);
  struct Case {
    const char* name;
    std::function<void(CanvasOrderTest&, Trace&, std::vector<SceneObject*>&)> setup;
    std::string clicked;
  };
  // Canvases are ranked by overlay first, then camera depth, then sorting order. In the last two
  // cases the winner is made first, so being created later cannot be what puts it on top.
  const Case cases[] = {
      {"an overlay over a camera canvas of a higher order",
       [&](CanvasOrderTest& t, Trace& tr, std::vector<SceneObject*>& made) {
         made.push_back(t.Target("camera", high, 100, tr));
         made.push_back(t.Target("overlay", nullptr, 0, tr));
       },
       "overlay"},
      {"a deeper camera over a higher order",
       [&](CanvasOrderTest& t, Trace& tr, std::vector<SceneObject*>& made) {
         made.push_back(t.Target("deep", high, 0, tr));
         made.push_back(t.Target("shallow", low, 100, tr));
       },
       "deep"},
      {"one camera: the higher order",
       [&](CanvasOrderTest& t, Trace& tr, std::vector<SceneObject*>& made) {
         made.push_back(t.Target("five", low, 5, tr));
         made.push_back(t.Target("one", low, 1, tr));
       },
       "five"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Trace trace;
    std::vector<SceneObject*> made;
    c.setup(*this, trace, made);
    Tap({540, 960});
    EXPECT_EQ(trace.Joined(), c.clicked);
    // The clickers point to this pass's trace, so their canvases go before it does; the two
    // cameras stay for the next case.
    for (SceneObject* o : made) DestroyImmediate(o);
    Step();
  }
}

}  // namespace
