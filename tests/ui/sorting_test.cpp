// Camera sorting groups re-sorting their canvases and renderers, and sorting layers moved to their
// top layers and back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/base/scene_object.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/renderer.h"
#include "engine/platform/camera.h"
#include "engine/scene/registry.h"
#include "engine/scene/template.h"
#include "support/engine_fixture.h"
#include "ui/sorting_layer.h"
#include "ui/ui_camera_sorting.h"

using namespace velqo::test;
using engine::Camera;
using engine::SceneObject;
using engine::SpriteRenderer;
using engine::UICanvas;
using Mode = UICameraSorting::SortingMode;
using Bind = UICameraSorting::GroupBindMode;

namespace {

// An element that counts its re-sorts and keeps the last order.
class CountingSorting : public UICameraSorting {
 public:
  int updates = 0;
  // No test expects a negative order, so -1 shows an element that was never sorted.
  int lastOrder = -1;
  // Does not call the base version, so no canvas or renderer is needed on the object. The order
  // passed in is already resolved: a relative element with order 3 under base 20 gets 23, an
  // absolute one with order 9 gets 9.
  void UpdateSorting(int32_t order) override {
    ++updates;
    lastOrder = order;
  }
};

// An item that counts the layer names it applies.
class CountingItem : public SortingLayerItem {
 public:
  std::vector<std::string> applied;
  void SetSortingLayerName(const std::string& name) override {
    applied.push_back(name);
    // The base call still has to run, because LayerOf reads the name back from the renderer and
    // not from this list.
    SortingLayerItem::SetSortingLayerName(name);
  }
};

// A constant at namespace scope, so it is constructed together with this file's test registrations
// and before any test body runs.
const engine::Registrar kRegister([] {
  engine::Register<CountingSorting>("TestCountingSorting").Base<UICameraSorting>();
});

// Adds T to an object, setting its mode, bind mode and order before its creation hook runs.
template <class T>
T* AddElement(SceneObject* o, Mode mode, Bind bind, int order) {
  // Deactivating the object holds back the creation hook. If the hook ran inside AddComponent, the
  // element would bind with its default mode, bind mode and order.
  const bool wasActive = o->activeSelf();
  o->SetActive(false);
  T* e = o->AddComponent<T>();
  e->set_sortingMode(mode);
  e->set_bindMode(bind);
  e->set_sortingOrder(order);
  // Reactivating lets the hook run with the fields in place. An object that was inactive on entry
  // stays inactive, and its element then waits for the caller to activate it.
  o->SetActive(wasActive);
  return e;
}

// The page carries the group, and elements made with Child sit below it, which is how they come to
// bind to this group without being handed it. The camera lives on an object of its own outside the
// page, so the group knows it only after UpdateGroup.
class CameraSorting : public EngineTest {
 protected:
  CameraSorting() {
    page = SceneObject::Create("page");
    group = page->AddComponent<UICameraSortingGroup>();
    camera = SceneObject::Create("uiCamera")->AddComponent<Camera>();
  }
  SceneObject* Child(const std::string& name, SceneObject* parent = nullptr) {
    return SceneObject::Create(name, (parent ? parent : page)->transform());
  }
  // Compares addresses and never reads through the argument, so it can be asked about an element
  // that has already been destroyed.
  bool InList(const UICameraSorting* e) const {
    for (const auto& r : group->sortingList())
      if (r.get() == e) return true;
    return false;
  }

  SceneObject* page;
  UICameraSortingGroup* group;
  Camera* camera;
};

// A relative element ends at base plus own order, an absolute one at its own order. With base 20
// the relative canvas gives 20 + 2 = 22 and the absolute renderer stays at 5. Early rows are bound
// before the group has its base and must be re-sorted by UpdateGroup; late rows must pick the base
// up while binding.
TEST_F(CameraSorting, ElementsTakeRelativeOrAbsoluteOrdersAndTheGroupsCamera) {
  struct Case {
    const char* name;
    bool canvas;  // else a renderer
    Mode mode;
    int own;
    bool afterUpdate;  // bound after the group got its base
    int expected;
  };
  const Case cases[] = {
      {"relative canvas", true, Mode::Relative, 2, false, 22},
      {"absolute renderer", false, Mode::Absolute, 5, false, 5},
      {"relative renderer", false, Mode::Relative, 3, false, 23},
      {"absolute canvas", true, Mode::Absolute, 7, false, 7},
      {"relative canvas bound later takes the current base", true, Mode::Relative, 4, true, 24},
      {"absolute renderer bound later", false, Mode::Absolute, 1, true, 1},
  };
  struct Made {
    const Case* c;
    UICanvas* canvas;
    SpriteRenderer* renderer;
  };
  std::vector<Made> made;
  auto make = [&](const Case& c) {
    SceneObject* o = Child(c.name);
    // AddElement finds the object inactive and leaves it so. The element is therefore created only
    // by the SetActive(true) below, when the canvas or renderer and the element are both complete.
    o->SetActive(false);
    // Points into cases, which is declared before made and outlives it.
    Made m{&c, nullptr, nullptr};
    if (c.canvas) {
      m.canvas = o->AddComponent<UICanvas>();
      AddElement<UICameraCanvas>(o, c.mode, Bind::Awake, c.own);
    } else {
      m.renderer = o->AddComponent<SpriteRenderer>();
      AddElement<UICameraRenderer>(o, c.mode, Bind::Awake, c.own);
    }
    o->SetActive(true);
    made.push_back(m);
  };
  for (const Case& c : cases)
    if (!c.afterUpdate) make(c);
  // Splits the rows: the four made so far are re-sorted by this call, while the two made after it
  // never see another update and depend on what binding gives them.
  group->UpdateGroup(20, camera);
  for (const Case& c : cases)
    if (c.afterUpdate) make(c);

  // Absolute elements are listed too, although the base does not change their order.
  EXPECT_EQ(group->sortingList().size(), std::size(cases));
  for (const Made& m : made) {
    SCOPED_TRACE(m.c->name);
    // The camera is checked on canvases alone; for renderers the order is what the group decides.
    if (m.canvas) {
      EXPECT_EQ(m.canvas->sortingOrder(), m.c->expected);
      EXPECT_EQ(m.canvas->worldCamera(), camera);
      EXPECT_EQ(m.canvas->sortingLayerName(), "Default") << "the element's layer name is not applied";
    } else {
      EXPECT_EQ(m.renderer->sortingOrder(), m.c->expected);
    }
  }
}

// The group compares the new base and camera with those it holds and skips its elements when both
// are equal. A null camera counts as a change like any other, and is stored.
TEST_F(CameraSorting, UpdateGroupTouchesTheElementsOnlyWhenBaseOrCameraChange) {
  Camera* other = SceneObject::Create("other")->AddComponent<Camera>();
  struct Case {
    const char* name;
    int base;
    Camera* camera;
    int updates;
    int order;
  };
  // The group starts each case at base 20 on `camera`; the element's own order is 3.
  const Case cases[] = {
      {"same base and camera", 20, camera, 0, 23},
      {"another base", 30, camera, 1, 33},
      {"another camera", 20, other, 1, 23},
      {"no camera", 20, nullptr, 1, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SceneObject* p = SceneObject::Create("page");
    auto* g = p->AddComponent<UICameraSortingGroup>();
    // Comes before the element exists, so that binding sorts it once at 20 + 3 = 23 and the later
    // call is compared with known values.
    g->UpdateGroup(20, camera);
    auto* e =
        AddElement<CountingSorting>(SceneObject::Create("e", p->transform()), Mode::Relative, Bind::Awake, 3);
    ASSERT_EQ(e->sortingGroup(), g);
    EXPECT_EQ(e->updates, 1) << "binding sorts once";
    // Drops the sort made by binding, leaving the counter to show the second UpdateGroup alone.
    e->updates = 0;
    g->UpdateGroup(c.base, c.camera);
    EXPECT_EQ(e->updates, c.updates);
    // Without an update lastOrder is still the 23 from binding and would prove nothing, so it is
    // compared only when a re-sort is due.
    if (c.updates) {
      EXPECT_EQ(e->lastOrder, c.order);
    }
    // The getters must report the values passed in even when no element was touched.
    EXPECT_EQ(g->baseSortingOrder(), c.base);
    EXPECT_EQ(g->uiCamera(), c.camera);
    engine::DestroyImmediate(p);
  }
}

// Follows one element of each bind mode through activation, deactivation and destruction. Awake
// binds at creation and stays until destroyed, Enable joins and leaves with its enabled state, and
// Manual waits for BindGroup. The steps build on each other, since the binding order checked near
// the end depends on all earlier joins and leaves.
TEST_F(CameraSorting, BindModesDecideWhenElementsJoinAndLeave) {
  group->UpdateGroup(20, camera);
  SceneObject* a = Child("awake");
  // Must precede AddElement, which restores the state it finds; otherwise the awake element would
  // be created and bound at once.
  a->SetActive(false);
  auto* awake = AddElement<CountingSorting>(a, Mode::Relative, Bind::Awake, 1);
  SceneObject* n = Child("enable");
  // The object is active, so AddElement's reactivation already enables the element and binds it at
  // 20 + 2 = 22.
  auto* enable = AddElement<CountingSorting>(n, Mode::Relative, Bind::Enable, 2);
  auto* manual = AddElement<CountingSorting>(Child("manual"), Mode::Relative, Bind::Manual, 3);

  EXPECT_EQ(awake->sortingGroup(), nullptr) << "not created yet: its object was never active";
  EXPECT_EQ(enable->sortingGroup(), group);
  EXPECT_EQ(enable->lastOrder, 22);
  EXPECT_EQ(manual->sortingGroup(), nullptr);

  a->SetActive(true);
  EXPECT_EQ(awake->sortingGroup(), group) << "bound when created";
  EXPECT_EQ(awake->lastOrder, 21);
  // Unlike the enable element below, deactivation does not take this one off the list.
  a->SetActive(false);
  EXPECT_TRUE(InList(awake)) << "an awake element stays bound while inactive";

  // Disabled, the enable element leaves; a re-sort meanwhile passes it by; enabled again it joins
  // again and takes the current base.
  n->SetActive(false);
  EXPECT_EQ(enable->sortingGroup(), nullptr);
  EXPECT_FALSE(InList(enable));
  enable->updates = 0;
  // Moves the base while the enable element is out, so that its later order shows whether it took
  // the old base or the new one: 22 or 42.
  group->UpdateGroup(40, camera);
  EXPECT_EQ(enable->updates, 0);
  // Separates the two conditions. With the component disabled, activating its object is not enough
  // to join; the element binds once both are on.
  enable->set_enabled(false);
  n->SetActive(true);
  EXPECT_EQ(enable->sortingGroup(), nullptr);
  enable->set_enabled(true);
  EXPECT_EQ(enable->sortingGroup(), group);
  EXPECT_EQ(enable->lastOrder, 42);

  // Called without a group, it finds the one on the page above and sorts at once: 40 + 3 = 43.
  manual->BindGroup();
  EXPECT_EQ(manual->sortingGroup(), group);
  EXPECT_EQ(manual->lastOrder, 43);

  std::vector<std::string> order;
  // The enable element bound first of all, but it left and came back after the awake one, so it is
  // now second. Rejoining appends to the list and does not restore the old place.
  for (const auto& r : group->sortingList()) order.push_back(r->sceneObject()->name());
  EXPECT_EQ(order, (std::vector<std::string>{"awake", "enable", "manual"})) << "binding order";

  // The object is inactive at this point; the awake element must still leave, and without waiting
  // for a re-sort.
  engine::DestroyImmediate(a);
  EXPECT_FALSE(InList(awake)) << "left when destroyed";
  EXPECT_EQ(group->sortingList().size(), 2u);
  // A manual element destroyed without leaving is dropped at the next re-sort.
  engine::DestroyImmediate(manual->sceneObject());
  // The base has to differ from 40, because an unchanged base and camera would skip the list and
  // leave the destroyed entry in it.
  group->UpdateGroup(50, camera);
  EXPECT_EQ(group->sortingList().size(), 1u);
  EXPECT_EQ(enable->lastOrder, 52);
}

// An element belongs to one group at a time, so binding to a second group has to remove it from
// the first list. The two bases, 20 and 60, make the order tell which group sorted an element.
TEST_F(CameraSorting, BindingToAnotherGroupLeavesTheFirstAndChildBindingSkipsInactiveObjects) {
  group->UpdateGroup(20, camera);
  SceneObject* popup = SceneObject::Create("popup");
  auto* second = popup->AddComponent<UICameraSortingGroup>();
  second->UpdateGroup(60, camera);

  auto* e = AddElement<CountingSorting>(Child("e"), Mode::Relative, Bind::Manual, 1);
  e->BindGroup(group);
  EXPECT_EQ(e->lastOrder, 21);
  e->updates = 0;
  e->BindGroup(group);
  EXPECT_EQ(e->updates, 0) << "the group it has already";
  // A null group is ignored and does not unbind; the element keeps the group it has.
  e->BindGroup(nullptr);
  EXPECT_EQ(e->sortingGroup(), group);
  // The element leaves the page's list, joins the popup's and is sorted by its base: 60 + 1 = 61.
  e->BindGroup(second);
  EXPECT_EQ(e->sortingGroup(), second);
  EXPECT_FALSE(InList(e));
  EXPECT_EQ(second->sortingList().size(), 1u);
  EXPECT_EQ(e->lastOrder, 61);

  // Under the popup: manual elements on the parent, an active child and an inactive grandchild.
  SceneObject* parent = SceneObject::Create("parent", popup->transform());
  auto* onParent = AddElement<CountingSorting>(parent, Mode::Relative, Bind::Manual, 2);
  SceneObject* child = SceneObject::Create("child", parent->transform());
  auto* onChild = AddElement<CountingSorting>(child, Mode::Absolute, Bind::Manual, 9);
  SceneObject* hidden = SceneObject::Create("hidden", child->transform());
  // Done before the element is added, and AddElement keeps the object inactive, so this element is
  // never created during the test.
  hidden->SetActive(false);
  auto* onHidden = AddElement<CountingSorting>(hidden, Mode::Relative, Bind::Manual, 3);

  // The binder sits on the page, so they all join the page's group.
  auto* binder = AddElement<CountingSorting>(Child("binder"), Mode::Relative, Bind::Manual, 0);
  // The group comes from the binder's own place in the hierarchy, not from the parent passed in.
  // The parent lies under the popup, so a group looked up from there would give 60 + 2 = 62 and
  // not the 22 expected below.
  binder->BindAllChildGroup(parent);
  EXPECT_EQ(onParent->sortingGroup(), group);
  EXPECT_EQ(onParent->lastOrder, 22);
  EXPECT_EQ(onChild->sortingGroup(), group);
  EXPECT_EQ(onChild->lastOrder, 9);
  EXPECT_EQ(onHidden->sortingGroup(), nullptr) << "inactive descendants are left alone";
  EXPECT_EQ(binder->sortingGroup(), nullptr) << "the binder itself is not below the parent";
  // Undoes the binding for the same subtree. The list is then empty, since the first element moved
  // to the popup's group and the binder never joined.
  binder->UnBindAllChildGroup(parent);
  EXPECT_EQ(onParent->sortingGroup(), nullptr);
  EXPECT_EQ(onChild->sortingGroup(), nullptr);
  EXPECT_EQ(group->sortingList().size(), 0u);
}

// The panel stores neither a mode nor a bind mode, so it also covers the defaults: it must bind
// when created and sort relative to the base. The other element stores an absolute mode and a
// layer name of its own.
TEST_F(CameraSorting, TemplatesPlaceGroupsAndElementsWithTheirStoredFields) {
  auto tpl = engine::Template::Parse(R"({
    "name": "Page",
    "components": [{"type": "UICameraSortingGroup", "fields": {"_sortingOrderMax": 30, "_uiCamera": {"ref": "cam"}}}],
    "children": [
      {"name": "cam", "id": "cam", "components": [{"type": "Camera"}]},
      {"name": "panel", "components": [
        {"type": "UICanvas", "id": "canvas"},
        {"type": "UICameraCanvas", "fields": {"_sortingOrder": 2, "_canvas": {"ref": "canvas"}}}]},
      {"name": "fx", "components": [
        {"type": "SpriteRenderer"},
        {"type": "UICameraRenderer", "fields": {"_sortingMode": 1, "_bindMode": 0, "_sortingOrder": 5,
                                                "_sortingLayerName": "Effects"}}]}
    ]})",
                                     "Page");
  ASSERT_NE(tpl, nullptr);
  EXPECT_EQ(log.Count(engine::LogType::Error), 0u);
  // Two copies of one template show that each group, camera and canvas reference is resolved
  // within its own copy and that the copies do not share a base.
  for (int copy = 0; copy < 2; ++copy) {
    SCOPED_TRACE(copy);
    SceneObject* p = engine::Instantiate(*tpl);
    auto* g = p->GetComponent<UICameraSortingGroup>();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->sortingOrderMax(), 30);
    Camera* cam = p->transform()->Find("cam")->sceneObject()->GetComponent<Camera>();
    EXPECT_EQ(g->uiCamera(), cam) << "the reference points into the copy";
    ASSERT_EQ(g->sortingList().size(), 2u) << "both elements bound when created";
    auto* panel = p->transform()->Find("panel")->sceneObject()->GetComponent<UICanvas>();
    // No base has been given yet and it counts as 0, so the relative order is 0 + 2.
    EXPECT_EQ(panel->sortingOrder(), 2);
    EXPECT_EQ(panel->worldCamera(), cam);
    // A different base for each copy: the panel goes to 22 in the first and 23 in the second,
    // while the absolute renderer stays at 5 in both.
    g->UpdateGroup(20 + copy, cam);
    EXPECT_EQ(panel->sortingOrder(), 22 + copy);
    auto* fx = p->transform()->Find("fx")->sceneObject();
    EXPECT_EQ(fx->GetComponent<SpriteRenderer>()->sortingOrder(), 5);
    // The stored name is read from the element, not from the renderer.
    EXPECT_EQ(fx->GetComponent<UICameraRenderer>()->sortingLayerName(), "Effects");
    EXPECT_EQ(fx->GetComponent<UICameraRenderer>()->sortingMode(), Mode::Absolute);
  }
}

// ---- sorting layers ----

class SortingLayerTest : public EngineTest {
 protected:
  // A layer's top layer is its name with "Top_" in front, so both layers used here get their
  // counterpart and moves raise no warning. The list is set through a static call; setting it in
  // the constructor gives each test the full list, even after a test that shortened it.
  SortingLayerTest() { engine::SortingLayers::Set({"Default", "UI", "Top_Default", "Top_UI"}); }

  // A renderer on layer "UI" with a counting item, under parent.
  CountingItem* RendererItem(const std::string& name, SceneObject* parent, const std::string& layer = "UI") {
    SceneObject* o = SceneObject::Create(name, parent->transform());
    // Layer and order must be on the renderer before the item is added, because the item takes
    // both over when it is created.
    o->AddComponent<SpriteRenderer>()->set_sortingLayerName(layer);
    o->GetComponent<SpriteRenderer>()->set_sortingOrder(4);
    // Under an inactive parent the item is added but not yet created, and its layer is read only
    // once the parent is activated.
    return o->AddComponent<CountingItem>();
  }
  // Asks the renderer, so it shows what was really applied and not what the item remembers. The
  // item's object must have a SpriteRenderer.
  static std::string LayerOf(SortingLayerItem* i) {
    return i->GetComponent<SpriteRenderer>()->sortingLayerName();
  }
  std::vector<std::string> Warnings() const {
    std::vector<std::string> out;
    for (const auto& e : log.OfType(engine::LogType::Warning)) out.push_back(e.message);
    return out;
  }
};

// An item copies layer and order from its renderer or canvas at creation and keeps the first layer
// as the one to restore. Moving turns "UI" into "Top_UI" on both the item and the renderer.
TEST_F(SortingLayerTest, ItemsMirrorTheirLayerAndMoveToItsTopLayerAndBack) {
  SceneObject* root = SceneObject::Create("root");
  CountingItem* item = RendererItem("r", root);
  EXPECT_TRUE(item->isAwake());
  EXPECT_EQ(item->sortingLayerName(), "UI");
  EXPECT_EQ(item->sortingOrder(), 4);
  EXPECT_EQ(item->originLayerName(), "UI");

  SceneObject* c = SceneObject::Create("c", root->transform());
  auto* canvas = c->AddComponent<UICanvas>();
  // Set before the item is added, so the 7 read from the item below is copied from the canvas.
  canvas->set_sortingOrder(7);
  auto* canvasItem = c->AddComponent<SortingLayerCanvasItem>();
  EXPECT_EQ(canvasItem->sortingLayerName(), "Default");
  EXPECT_EQ(canvasItem->sortingOrder(), 7);

  item->MoveToTopLayer();
  canvasItem->MoveToTopLayer();
  EXPECT_EQ(LayerOf(item), "Top_UI");
  EXPECT_EQ(item->sortingLayerName(), "Top_UI");
  EXPECT_EQ(canvas->sortingLayerName(), "Top_Default");
  item->RestoreLayer();
  canvasItem->RestoreLayer();
  EXPECT_EQ(LayerOf(item), "UI");
  EXPECT_EQ(canvas->sortingLayerName(), "Default");

  // The setter writes through to the renderer.
  item->set_sortingOrder(9);
  canvasItem->set_sortingOrder(11);
  EXPECT_EQ(item->GetComponent<SpriteRenderer>()->sortingOrder(), 9);
  EXPECT_EQ(canvas->sortingOrder(), 11);
  canvas->set_sortingOrder(12);
  // Goes the opposite way to the setter: it reads the canvas's 12 back into the item, which last
  // held 11.
  canvasItem->Refresh();
  EXPECT_EQ(canvasItem->sortingOrder(), 12);
  EXPECT_TRUE(Warnings().empty());
}

// Both group classes run through the same steps. A move reaches each created item on the group's
// object or below it, whether active or not, and a repeated move or restore changes nothing.
TEST_F(SortingLayerTest, GroupsMoveOnceAndRestoreEveryItemBelowThemInactiveOnesIncluded) {
  struct Kind {
    const char* name;
    // The two classes name their methods differently, so each row wraps them in functions and the
    // loop body needs only one form.
    std::function<void(SceneObject*)> add;
    std::function<void(SceneObject*)> move, restore;
    std::function<bool(SceneObject*)> isTop;
  };
  const Kind kinds[] = {
      {"SortingLayerGroup", [](SceneObject* o) { o->AddComponent<SortingLayerGroup>(); },
       [](SceneObject* o) { o->GetComponent<SortingLayerGroup>()->MoveToTopLayer(); },
       [](SceneObject* o) { o->GetComponent<SortingLayerGroup>()->RestoreLayer(); },
       [](SceneObject* o) { return o->GetComponent<SortingLayerGroup>()->isTopLayer(); }},
      {"USortingLayer", [](SceneObject* o) { o->AddComponent<USortingLayer>(); },
       [](SceneObject* o) { o->GetComponent<USortingLayer>()->MoveSortingLayerToTop(); },
       [](SceneObject* o) { o->GetComponent<USortingLayer>()->RestoreSortingLayer(); },
       [](SceneObject* o) { return o->GetComponent<USortingLayer>()->isTopLayer(); }},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    SceneObject* root = SceneObject::Create("root");
    // Added before any item exists, so a list gathered at this moment would be empty; the items
    // have to be found later.
    k.add(root);
    root->AddComponent<SpriteRenderer>()->set_sortingLayerName("UI");
    // An item on the group's own object, which must move along with those below it.
    CountingItem* own = root->AddComponent<CountingItem>();
    CountingItem* child = RendererItem("child", root);
    // Starts on another layer than its parent, so the top layer must be worked out for each item:
    // "Top_Default" here, "Top_UI" for the others.
    CountingItem* grandchild = RendererItem("grandchild", child->sceneObject(), "Default");
    CountingItem* laterHidden = RendererItem("laterHidden", root);
    SceneObject* never = SceneObject::Create("never", root->transform());
    // Inactive before the item is added, so that item is never created. laterHidden is the
    // contrast: created first and deactivated afterwards, it has a layer to move.
    never->SetActive(false);
    CountingItem* neverActive = RendererItem("neverActive", never);

    laterHidden->sceneObject()->SetActive(false);
    EXPECT_FALSE(k.isTop(root));
    k.move(root);
    EXPECT_TRUE(k.isTop(root));
    // The flag must stop this second move; without it each list below would hold two entries.
    k.move(root);
    for (CountingItem* i : {own, child, laterHidden})
      EXPECT_EQ(i->applied, (std::vector<std::string>{"Top_UI"}))
          << i->sceneObject()->name() << " moved once";
    EXPECT_EQ(grandchild->applied, (std::vector<std::string>{"Top_Default"}));
    EXPECT_TRUE(neverActive->applied.empty()) << "an item never created is not moved";
    EXPECT_EQ(LayerOf(neverActive), "UI");

    k.restore(root);
    EXPECT_FALSE(k.isTop(root));
    // Stopped by the cleared flag in the same way, leaving one move and one restore in each list.
    k.restore(root);
    for (CountingItem* i : {own, child, laterHidden}) {
      EXPECT_EQ(i->applied, (std::vector<std::string>{"Top_UI", "UI"})) << i->sceneObject()->name();
      EXPECT_EQ(LayerOf(i), "UI");
    }
    EXPECT_EQ(LayerOf(grandchild), "Default");
    EXPECT_TRUE(neverActive->applied.empty());

    // Activated later, the item is created with its layer then and moves from there on.
    never->SetActive(true);
    // The group looks for its items again on this move, so the newly created one is included.
    k.move(root);
    EXPECT_EQ(neverActive->applied, (std::vector<std::string>{"Top_UI"}));
    engine::DestroyImmediate(root);
  }
  EXPECT_TRUE(Warnings().empty());
}

// Moving or restoring sets the flag on every USortingLayer below as well as on the one called, but
// never on one above. The flags can therefore disagree between levels, and each step here checks
// one such state.
TEST_F(SortingLayerTest, NestedSortingLayersAreFlaggedWithTheOuterOne) {
  SceneObject* unit = SceneObject::Create("unit");
  auto* outer = unit->AddComponent<USortingLayer>();
  SceneObject* part = SceneObject::Create("part", unit->transform());
  auto* inner = part->AddComponent<USortingLayer>();
  SceneObject* deep = SceneObject::Create("deep", part->transform());
  deep->SetActive(false);
  auto* deepest = deep->AddComponent<USortingLayer>();
  // Lies below both the outer and the inner layer, so either of them can move it.
  CountingItem* item = RendererItem("r", part);

  outer->MoveSortingLayerToTop();
  EXPECT_TRUE(outer->isTopLayer());
  EXPECT_TRUE(inner->isTopLayer());
  EXPECT_TRUE(deepest->isTopLayer()) << "inactive ones too";
  inner->MoveSortingLayerToTop();
  EXPECT_EQ(item->applied.size(), 1u) << "the inner one is flagged, so it does nothing";

  // Restores the shared item although the outer layer is still flagged as top.
  inner->RestoreSortingLayer();
  EXPECT_FALSE(inner->isTopLayer());
  EXPECT_FALSE(deepest->isTopLayer());
  EXPECT_TRUE(outer->isTopLayer()) << "the outer one is not below the inner one";
  EXPECT_EQ(LayerOf(item), "UI");
  // The outer flag is still set, so the restore runs again and applies "UI" to an item already on
  // it. That is the second "UI" in the list below.
  outer->RestoreSortingLayer();
  EXPECT_FALSE(outer->isTopLayer());
  EXPECT_EQ(item->applied, (std::vector<std::string>{"Top_UI", "UI", "UI"}));

  inner->MoveSortingLayerToTop();
  EXPECT_TRUE(inner->isTopLayer());
  EXPECT_FALSE(outer->isTopLayer());
  EXPECT_EQ(LayerOf(item), "Top_UI");
}

// A layer name outside the project's list is still applied, with one warning for each distinct
// name however many items or moves ask for it.
TEST_F(SortingLayerTest, AMissingTopLayerIsAppliedByNameAndWarnedOncePerName) {
  // Replaces the fixture's list: "Top_UI" is now missing, as are "Effects" and "Top_Effects".
  engine::SortingLayers::Set({"Default", "UI", "Top_Default"});
  SceneObject* root = SceneObject::Create("root");
  auto* group = root->AddComponent<SortingLayerGroup>();
  CountingItem* a = RendererItem("a", root);
  CountingItem* b = RendererItem("b", root);
  CountingItem* d = RendererItem("d", root, "Default");
  CountingItem* e = RendererItem("e", root, "Effects");
  // Each round applies two names to each item, its top layer and its own again, which makes the
  // four expected below.
  for (int round = 0; round < 2; ++round) {
    group->MoveToTopLayer();
    group->RestoreLayer();
  }
  // Moves one item without the group, so its sibling stays on "UI".
  a->MoveToTopLayer();
  EXPECT_EQ(LayerOf(a), "Top_UI") << "applied by name as given";
  EXPECT_EQ(LayerOf(b), "UI");
  EXPECT_EQ(d->applied.size(), 4u);
  EXPECT_EQ(e->applied.size(), 4u);
  // "Top_UI" is asked for five times, twice by each of a and b in the rounds and once more by a
  // alone, yet is listed once. Going back to "Effects", which is not in the list either, adds no
  // warning.
  EXPECT_EQ(
      Warnings(),
      (std::vector<std::string>{
          "[VQDebug] Sorting layer \"Top_UI\" is not among the project's sorting layers; applied by name",
          "[VQDebug] Sorting layer \"Top_Effects\" is not among the project's sorting layers; applied by "
          "name"}));
}

}  // namespace
