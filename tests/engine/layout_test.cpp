// The layout system: groups, grids, fitters and their place in the rebuild step.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/base/runtime.h"
#include "engine/base/scene_object.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/image.h"
#include "engine/canvas/layout.h"
#include "engine/canvas/rect.h"
#include "engine/content/font.h"
#include "engine/platform/app.h"
#include "engine/scene/template.h"
#include "support/engine_fixture.h"

using namespace engine;

namespace {

// A child's box measured from its parent's left and top edges.
struct Box {
  float left, top, width, height;
};

// Rects have y upwards and are relative to the object's own position, so the top edge is the
// parent's upper edge minus the child's. With a parent rect of x -100, y -150, 200 x 300 and a 50
// x 20 child centred on (-65, 130), left is -65 - 25 + 100 = 10 and top is 150 - (130 - 10 + 20) =
// 10. Scale and rotation are not taken into account.
Box Place(const UIRect* r) {
  const Vector2 size{r->rect().width, r->rect().height};
  const Vector3 p = r->transform()->localPosition();
  const Rect parent = r->parentRect();
  const float left = p.x + r->rect().x - parent.x;
  const float top = (parent.y + parent.height) - (p.y + r->rect().y + size.y);
  return {left, top, size.x, size.y};
}

class LayoutTest : public velqo::test::EngineTest {
 protected:
  // The screen size is fixed before the canvas is made, so it starts from known dimensions. The
  // tests hang their objects under this canvas.
  LayoutTest() {
    Application::Get().SetScreenSize(1080, 1920);
    canvas = SceneObject::Create("Canvas")->AddComponent<UICanvas>();
  }
  // Within the fixture this name hides the engine's Rect type, which Place can still use because
  // it stands outside the class.
  UIRect* Rect(const std::string& name, Transform* parent, Vector2 size) {
    UIRect* r = SceneObject::Create(name, parent)->AddComponent<UIRect>();
    r->set_sizeDelta(size);
    return r;
  }
  // Sets the preferred size and nothing else, which may differ from the rect's own size; the tests
  // use that gap to tell which of the two a group went by.
  static UILayoutElement* Element(UIRect* r, float w, float h) {
    UILayoutElement* e = r->sceneObject()->AddComponent<UILayoutElement>();
    e->set_preferredWidth(w);
    e->set_preferredHeight(h);
    return e;
  }
  UICanvas* canvas;
};

// control and expand are applied to width and height alike. boxes holds the three counted children
// in order, without the ignored one.
struct GroupCase {
  const char* name;
  bool vertical, control, expand;
  std::vector<Box> boxes;
};

// With control and expand, a 300 high group has 300 - 20 - 10 - 90 = 180 to spare, so each child
// gets 60 more: 80, 90 and 100 high, with tops 10, 95 and 190. With expand alone the children keep
// their 15 and the spare 225 widens their slots by 75, so the tops are 10, 105 and 200.
TEST_F(LayoutTest, GroupsWithPaddingSpacingControlAndExpand) {
  // Padding 10 on every side, spacing 5; three counted children (preferred 20, 30 and 40 along the
  // group, 50 across, own size 30 x 15 or 15 x 30) and an ignore-layout child between them.
  const std::vector<GroupCase> cases = {
      {"vertical, control", true, true, false, {{10, 10, 50, 20}, {10, 35, 50, 30}, {10, 70, 50, 40}}},
      {"vertical, control and expand",
       true,
       true,
       true,
       {{10, 10, 180, 80}, {10, 95, 180, 90}, {10, 190, 180, 100}}},
      {"vertical, neither", true, false, false, {{10, 10, 30, 15}, {10, 30, 30, 15}, {10, 50, 30, 15}}},
      {"vertical, expand", true, false, true, {{10, 10, 30, 15}, {10, 105, 30, 15}, {10, 200, 30, 15}}},
      {"horizontal, control", false, true, false, {{10, 10, 20, 50}, {35, 10, 30, 50}, {70, 10, 40, 50}}},
      {"horizontal, control and expand",
       false,
       true,
       true,
       {{10, 10, 80, 180}, {95, 10, 90, 180}, {190, 10, 100, 180}}},
      {"horizontal, neither", false, false, false, {{10, 10, 15, 30}, {30, 10, 15, 30}, {50, 10, 15, 30}}},
      {"horizontal, expand", false, false, true, {{10, 10, 15, 30}, {105, 10, 15, 30}, {200, 10, 15, 30}}},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.name);
    UIRect* group = Rect("Group", canvas->transform(), c.vertical ? Vector2{200, 300} : Vector2{300, 200});
    // The two branches yield pointers to different classes, which have no common type; casting one
    // to the base lets the other convert to it.
    UIHorizontalOrVerticalLayoutGroup* g =
        c.vertical ? static_cast<UIHorizontalOrVerticalLayoutGroup*>(
                         group->sceneObject()->AddComponent<UIVerticalLayoutGroup>())
                   : group->sceneObject()->AddComponent<UIHorizontalLayoutGroup>();
    g->set_padding({10, 10, 10, 10});
    g->set_spacing(5);
    g->set_childControlWidth(c.control);
    g->set_childControlHeight(c.control);
    g->set_childForceExpandWidth(c.expand);
    g->set_childForceExpandHeight(c.expand);
    const float along[3] = {20, 30, 40};
    std::vector<UIRect*> kids;
    for (int i = 0; i < 3; ++i) {
      UIRect* k = Rect("Child" + std::to_string(i), group->transform(),
                       c.vertical ? Vector2{30, 15} : Vector2{15, 30});
      // The arguments swap with the direction, so that 20, 30 and 40 lie along the group and 50
      // across it.
      if (c.vertical)
        Element(k, 50, along[i]);
      else
        Element(k, along[i], 50);
      kids.push_back(k);
      // Placed between counted children, where taking it into account by mistake would push the
      // second and third along.
      if (i == 0) {
        UIRect* ignored = Rect("Ignored", group->transform(), {77, 66});
        ignored->sceneObject()->AddComponent<UILayoutElement>()->set_ignoreLayout(true);
        kids.push_back(ignored);
      }
    }
    Step();
    // Index 1 is the ignored child, added right after the first.
    UIRect* counted[3] = {kids[0], kids[2], kids[3]};
    for (int i = 0; i < 3; ++i) {
      const Box b = Place(counted[i]);
      const Box& want = c.boxes[static_cast<size_t>(i)];
      EXPECT_FLOAT_EQ(b.left, want.left) << i;
      EXPECT_FLOAT_EQ(b.top, want.top) << i;
      EXPECT_FLOAT_EQ(b.width, want.width) << i;
      EXPECT_FLOAT_EQ(b.height, want.height) << i;
    }
    // The ignored child keeps its own placement.
    EXPECT_EQ(kids[1]->anchorMin(), (Vector2{0.5f, 0.5f}));
    EXPECT_EQ(kids[1]->sizeDelta(), (Vector2{77, 66}));
    // The group's own sizes: padding, spacing and the children's preferred sizes.
    if (c.control) {
      const int axis = c.vertical ? 1 : 0;
      // 20 of padding, 20 + 30 + 40 for the children and two gaps of 5 make 120 along the group;
      // across it, 50 plus 20 of padding makes 70. These figures use the children's preferred
      // sizes, hence the condition on control.
      EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredSize(group, axis), 20 + 90 + 10);
      EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredSize(group, 1 - axis), 70);
    }
    // Removed at once so that the next case does not find this group still under the canvas.
    DestroyImmediate(group->sceneObject());
  }
}

TEST_F(LayoutTest, FitterGivesAGroupOfTextsItsPreferredHeightBeforeTheTextsRebuild) {
  FontTable t;
  t.size = 10;
  t.lineHeight = 12;
  t.ascent = 10;
  // With 6 per letter and 4 per space, a ten-letter word is 60 wide and two with a space are 124.
  // That exceeds the group's 100, so the long text breaks into two lines of 12, while "ab cd" at
  // 28 stays on one.
  for (char32_t c = 'a'; c <= 'z'; ++c) t.advances[c] = 6;
  t.advances[' '] = 4;
  Font* font = Font::FromTable(t, "Table");
  UIRect* group = Rect("Group", canvas->transform(), {100, 10});
  auto* g = group->sceneObject()->AddComponent<UIVerticalLayoutGroup>();
  // Without expansion the texts get just their preferred heights, and the fitter's height is their
  // sum.
  g->set_childForceExpandHeight(false);
  group->sceneObject()->AddComponent<UIContentSizeFitter>()->set_verticalFit(
      UIContentSizeFitter::FitMode::PreferredSize);
  const std::u16string texts[3] = {u"ab cd", u"abcdefghij abcdefghij", u"ab"};
  std::vector<UIText*> made;
  for (const auto& s : texts) {
    UIRect* r = Rect("Text", group->transform(), {10, 10});
    UIText* x = r->sceneObject()->AddComponent<UIText>();
    x->set_font(font);
    x->set_fontSize(10);
    x->set_text(s);
    made.push_back(x);
  }
  Step();
  EXPECT_FLOAT_EQ(group->rect().height, 12 + 24 + 12);
  EXPECT_FLOAT_EQ(Place(made[1]->rectTransform()).top, 12);
  // The text began 10 wide. Its height depends on its width, so the group has to settle the widths
  // before it asks for heights.
  EXPECT_FLOAT_EQ(made[1]->rectTransform()->rect().width, 100);
  // Laid out in the same step before the meshes: the long text has both its lines (a 10 x 10 rect
  // would have shown none).
  EXPECT_EQ(made[1]->mesh().size(), texts[1].size() * 6);

  // A longer text grows the group at the next step.
  made[2]->set_text(u"abcdefghij abcdefghij");
  Step();
  // The third text now also needs two lines, which takes the total from 48 to 60.
  EXPECT_FLOAT_EQ(group->rect().height, 12 + 24 + 24);
}

// Both rows want 30 + 4 + 30 = 64 by the taller leaf's 25. The rows and leaves start at 1 x 1, so
// the sizes checked below come from the layout.
TEST_F(LayoutTest, NestedGroupsAndAnImmediateRebuild) {
  UIRect* outer = Rect("Outer", canvas->transform(), {200, 200});
  auto* v = outer->sceneObject()->AddComponent<UIVerticalLayoutGroup>();
  v->set_childForceExpandWidth(false);
  v->set_childForceExpandHeight(false);
  std::vector<UIRect*> leaves;
  for (int row = 0; row < 2; ++row) {
    UIRect* inner = Rect("Row", outer->transform(), {1, 1});
    auto* h = inner->sceneObject()->AddComponent<UIHorizontalLayoutGroup>();
    h->set_childForceExpandWidth(false);
    h->set_childForceExpandHeight(false);
    h->set_spacing(4);
    for (int i = 0; i < 2; ++i) leaves.push_back(Rect("Leaf", inner->transform(), {1, 1}));
    // The two leaves just added are the last two entries, so leaves[2] and leaves[3] belong to the
    // second row.
    Element(leaves[leaves.size() - 2], 30, 20);
    Element(leaves.back(), 30, 25);
  }
  // Taken as a baseline, since passes() is compared by difference. The outer group and its two
  // rows together must count as a single pass.
  const int before = LayoutRebuilder::passes();
  LayoutRebuilder::ForceRebuildLayoutImmediate(outer);
  EXPECT_EQ(LayoutRebuilder::passes(), before + 1);
  UIRect* row1 = leaves[2]->parentUIRect();
  EXPECT_FLOAT_EQ(row1->rect().width, 64);
  EXPECT_FLOAT_EQ(row1->rect().height, 25);
  // The outer group has no spacing set, so the second row begins right under the first, and the
  // preferred height is 25 + 25.
  EXPECT_FLOAT_EQ(Place(row1).top, 25);
  EXPECT_FLOAT_EQ(Place(leaves[3]).left, 34);
  EXPECT_FLOAT_EQ(Place(leaves[3]).height, 25);
  EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredHeight(outer), 50);
  // A change inside marks the outermost group, rebuilt once at the next step.
  leaves[3]->sceneObject()->GetComponent<UILayoutElement>()->set_preferredWidth(50);
  Step();
  // 30 + 4 + 50: the change on a leaf reached its row through the ordinary step, without a forced
  // rebuild.
  EXPECT_FLOAT_EQ(row1->rect().width, 84);
}

// Cells advance by 50 + 10 across and 40 + 5 down. Three columns are 3 * 50 + 2 * 10 = 170 wide
// and two rows 2 * 40 + 5 = 85 high. Five cells in two fixed rows also need three columns, so the
// first two cases agree.
TEST_F(LayoutTest, GridCells) {
  struct Case {
    UIGridLayoutGroup::Constraint constraint;
    // 0 leaves the constraint count unset, as for Flexible, where the width decides: four cells
    // take 230 of the 250 and a fifth would need 290. The preferred width of 170 is still that of
    // three columns.
    int count;
    std::vector<Vector2> cells;  // left, top
    float preferredWidth, preferredHeight;
  } cases[] = {
      {UIGridLayoutGroup::Constraint::FixedColumnCount,
       3,
       {{0, 0}, {60, 0}, {120, 0}, {0, 45}, {60, 45}},
       170,
       85},
      {UIGridLayoutGroup::Constraint::FixedRowCount,
       2,
       {{0, 0}, {60, 0}, {120, 0}, {0, 45}, {60, 45}},
       170,
       85},
      // 250 wide: four cells of 50 + 10 fit a row.
      {UIGridLayoutGroup::Constraint::Flexible, 0, {{0, 0}, {60, 0}, {120, 0}, {180, 0}, {0, 45}}, 170, 85},
  };
  for (const Case& c : cases) {
    UIRect* grid = Rect("Grid", canvas->transform(), {250, 300});
    auto* g = grid->sceneObject()->AddComponent<UIGridLayoutGroup>();
    g->set_cellSize({50, 40});
    g->set_spacing({10, 5});
    g->set_constraint(c.constraint);
    if (c.count) g->set_constraintCount(c.count);
    std::vector<UIRect*> cells;
    // Made 1 x 1, so the 50 x 40 checked below must have been set by the grid.
    for (int i = 0; i < 5; ++i) cells.push_back(Rect("Cell", grid->transform(), {1, 1}));
    Step();
    for (size_t i = 0; i < cells.size(); ++i) {
      const Box b = Place(cells[i]);
      EXPECT_FLOAT_EQ(b.left, c.cells[i].x) << i;
      EXPECT_FLOAT_EQ(b.top, c.cells[i].y) << i;
      EXPECT_FLOAT_EQ(b.width, 50);
      EXPECT_FLOAT_EQ(b.height, 40);
    }
    EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredWidth(grid), c.preferredWidth);
    if (c.constraint != UIGridLayoutGroup::Constraint::Flexible) {
      EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredHeight(grid), c.preferredHeight);
    }
    // Each case builds its own grid, and the old one must be gone before the next step runs.
    DestroyImmediate(grid->sceneObject());
  }
}

TEST_F(LayoutTest, GroupsAndFittersFromTemplatesLayOutTheirCopies) {
  // The padding names just left and top, so the other two sides stay 0. Child b is left out of the
  // layout and must add neither height nor a gap.
  const char* json = R"({"name": "List", "components": [
      {"type": "UIRect", "fields": {"sizeDelta": [200, 10]}},
      {"type": "UIVerticalLayoutGroup", "fields": {"padding": {"left": 4, "top": 6}, "spacing": 3,
                                                   "childForceExpandHeight": false}},
      {"type": "UIContentSizeFitter", "fields": {"verticalFit": 2}}],
    "children": [
      {"name": "a", "components": [{"type": "UIRect"}, {"type": "UILayoutElement", "fields": {"preferredHeight": 30}}]},
      {"name": "b", "components": [{"type": "UIRect"}, {"type": "UILayoutElement", "fields": {"ignoreLayout": true}}]},
      {"name": "c", "components": [{"type": "UIRect"}, {"type": "UILayoutElement", "fields": {"preferredHeight": 12}}]}
    ]})";
  auto tpl = Template::Parse(json, "List");
  ASSERT_TRUE(tpl);
  // Checked before copying, so a template that parsed with complaints fails here and not later as
  // a puzzling size.
  EXPECT_EQ(log.Count(LogType::Error), 0u);
  SceneObject* copy = Instantiate(*tpl, canvas->transform(), false);
  Step();
  UIRect* list = copy->GetComponent<UIRect>();
  // Top padding 6, row a 30, one gap of 3 and row c 12 make 51. Row c therefore starts at 6 + 30 +
  // 3 = 39 and is 200 - 4 = 196 wide.
  EXPECT_FLOAT_EQ(list->rect().height, 6 + 30 + 3 + 12);
  const Box c = Place(copy->transform()->Find("c")->sceneObject()->GetComponent<UIRect>());
  EXPECT_FLOAT_EQ(c.left, 4);
  EXPECT_FLOAT_EQ(c.top, 39);
  EXPECT_FLOAT_EQ(c.width, 196);
}

// A disabled element leaves a row with no height but still in line, so b starts at 10 + 0 + 5 =
// 15. An ignored, inactive, destroyed or removed row gives up its gap too, and the next one takes
// its place.
TEST_F(LayoutTest, APassSeesEveryChangeOfTheTreeSinceTheLastOne) {
  // A vertical group (padding 10, spacing 5, sizes controlled) of rows a, b, c of preferred heights
  // 20, 30 and 40; each case changes the tree between two passes and gives the rows' tops after.
  struct Rows {
    UIRect *group, *a, *b, *c;
  };
  struct Case {
    const char* name;
    std::function<void(Rows&)> change;
    // The rows expected to be laid out after the change, looked up by name; rows that dropped out
    // are not listed.
    std::vector<std::pair<const char*, float>> tops;
  } cases[] = {
      {"nothing", [](Rows&) {}, {{"a", 10}, {"b", 35}, {"c", 70}}},
      {"a row deactivated", [](Rows& r) { r.b->sceneObject()->SetActive(false); }, {{"a", 10}, {"c", 35}}},
      {"a row's element disabled",
       [](Rows& r) { r.a->sceneObject()->GetComponent<UILayoutElement>()->set_enabled(false); },
       {{"a", 10}, {"b", 15}, {"c", 50}}},
      {"a row left out by its element",
       [](Rows& r) { r.a->sceneObject()->GetComponent<UILayoutElement>()->set_ignoreLayout(true); },
       {{"b", 10}, {"c", 45}}},
      {"an element added to a row",
       [](Rows& r) {
         UILayoutElement* e = r.b->sceneObject()->AddComponent<UILayoutElement>();
         // The row now has two elements. This one's 5 wins over the first one's 30 through its
         // priority although it is smaller, so c moves up to 35 + 5 + 5 = 45.
         e->set_layoutPriority(2);
         e->set_preferredHeight(5);
       },
       {{"a", 10}, {"b", 35}, {"c", 45}}},
      {"a row moved first",
       [](Rows& r) { r.c->transform()->SetAsFirstSibling(); },
       {{"c", 10}, {"a", 55}, {"b", 80}}},
      {"a row destroyed", [](Rows& r) { DestroyImmediate(r.a->sceneObject()); }, {{"b", 10}, {"c", 45}}},
      {"a row taken out", [](Rows& r) { r.b->transform()->SetParent(nullptr); }, {{"a", 10}, {"c", 35}}},
      {"a row added",
       [](Rows& r) {
         UIRect* d = SceneObject::Create("d", r.group->transform())->AddComponent<UIRect>();
         // New children go last, so d is moved between a and b. Being 7 high, it puts b at 35 + 7
         // + 5 = 47 and c at 82.
         d->transform()->SetSiblingIndex(1);
         Element(d, 50, 7);
       },
       {{"a", 10}, {"d", 35}, {"b", 47}, {"c", 82}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rows rows;
    rows.group = Rect("group", canvas->transform(), {200, 300});
    auto* g = rows.group->sceneObject()->AddComponent<UIVerticalLayoutGroup>();
    g->set_padding({10, 10, 10, 10});
    g->set_spacing(5);
    g->set_childForceExpandHeight(false);
    // Lets the loop fill the named members by index, so that a change can refer to its row by
    // name.
    UIRect** slots[] = {&rows.a, &rows.b, &rows.c};
    const char* names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
      *slots[i] = Rect(names[i], rows.group->transform(), {30, 15});
      Element(*slots[i], 50, 20.f + 10 * i);
    }
    // The first pass lays out the untouched tree, so anything remembered from it is out of date
    // once the change has been made.
    LayoutRebuilder::ForceRebuildLayoutImmediate(rows.group);
    c.change(rows);
    // Away from the last places, so only the second pass can put them back.
    for (UIRect* r : {rows.a, rows.b, rows.c})
      if (r->alive()) r->set_anchoredPosition({0, 500});
    // Forced straight after the change with no frame between, so the pass itself has to notice
    // what is different.
    LayoutRebuilder::ForceRebuildLayoutImmediate(rows.group);
    for (const auto& [name, top] : c.tops) {
      SCOPED_TRACE(name);
      Transform* t = rows.group->transform()->Find(name);
      // Stops the test if the row is missing, since the next line goes through the pointer.
      ASSERT_NE(t, nullptr);
      EXPECT_FLOAT_EQ(Place(t->sceneObject()->GetComponent<UIRect>()).top, top);
    }
    // The rows still inside go with their group. The one taken out by SetParent(nullptr) does not,
    // so the loop below destroys what is left, asking alive() first because a destroyed row must
    // not be destroyed again.
    DestroyImmediate(rows.group->sceneObject());
    for (UIRect* r : {rows.a, rows.b, rows.c})
      if (r && r->alive()) DestroyImmediate(r->sceneObject());
  }
}

}  // namespace
