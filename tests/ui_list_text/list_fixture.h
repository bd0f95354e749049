/*
 * Builds the scene that the list tests share and hands it over through plain pointers, which stay
 * null until Make has run. The order is Make first, then changes to the list's fields or
 * templates, then Init or InitListView, since Make only configures the list. The fixture is a
 * template over its base, so the same scene serves tests on the plain engine and tests with
 * scripts. The pointers do not keep the scene objects alive.
 */
#pragma once
// A recycling list on a small scroll view: a 400 x 500 viewport with its pivot at its top left
// under an overlay canvas, a content container anchored at the viewport's start edge, and two item
// templates inside the container ("ItemA" 100 long, "ItemB" 50 long along the list axis).
#include <string>
#include <vector>

#include "engine/base/scene_object.h"
#include "engine/canvas/canvas.h"
#include "engine/canvas/image.h"
#include "engine/canvas/rect.h"
#include "engine/canvas/scroll_view.h"
#include "engine/platform/app.h"
#include "support/engine_fixture.h"
#include "support/lua_fixture.h"
#include "ui_list_text/loop_list_view.h"

namespace velqo::test {

template <class Base>
class ListFixtureOn : public Base {
 public:
  using Arrange = LoopListArrangeType;

  // The drag test presses at 540, 960, the middle of this screen.
  void SetUp() override { engine::Application::Get().SetScreenSize(1080, 1920); }

  // Pivot and anchors of viewport and container by the arrangement's start edge.
  static engine::Vector2 StartCorner(Arrange a) {
    switch (a) {
      case Arrange::TopToBottom:
        return {0, 1};
      case Arrange::BottomToTop:
        return {0, 0};
      case Arrange::LeftToRight:
        return {0, 1};
      case Arrange::RightToLeft:
        return {1, 1};
    }
    // Reached only by a value outside the four cases.
    return {0, 1};
  }

  // The list's object (scroll view and list view) with the templates configured, not yet set up.
  UILoopListView* Make(Arrange arrange = Arrange::TopToBottom, bool withScrollView = true,
                       engine::Vector2 viewSize = {400, 500}) {
    canvas = engine::SceneObject::Create("Canvas");
    canvas->AddComponent<engine::UICanvas>();
    root = engine::SceneObject::Create("List", canvas->transform());
    auto* rootRect = root->AddComponent<engine::UIRect>();
    rootRect->set_sizeDelta(viewSize);
    const engine::Vector2 corner = StartCorner(arrange);
    engine::SceneObject* vp = engine::SceneObject::Create("Viewport", root->transform());
    viewport = vp->AddComponent<engine::UIRect>();
    // Anchors at the corners with a size delta of 0 make the viewport as large as the list's
    // object, so viewSize is set in one place.
    viewport->set_anchorMin({0, 0});
    viewport->set_anchorMax({1, 1});
    viewport->set_sizeDelta({0, 0});
    viewport->set_pivot(corner);
    vp->AddComponent<engine::UIImage>();
    engine::SceneObject* c = engine::SceneObject::Create("Content", vp->transform());
    content = c->AddComponent<engine::UIRect>();
    // Relies on the two vertical arrangements having the values 0 and 1.
    const bool vertical = static_cast<int>(arrange) < 2;
    // Across the list axis the container stretches with the viewport; along it both anchors sit on
    // the start edge, so for BottomToTop both have y 0.
    content->set_anchorMin(vertical ? engine::Vector2{0, corner.y} : engine::Vector2{corner.x, 0});
    content->set_anchorMax(vertical ? engine::Vector2{1, corner.y} : engine::Vector2{corner.x, 1});
    content->set_pivot(corner);
    content->set_sizeDelta({0, 0});
    if (withScrollView) {
      scroll = root->AddComponent<engine::UIScrollView>();
      scroll->set_viewport(viewport);
      scroll->set_content(content);
      // Without limits and inertia the scroll view leaves the content where a test or a drag has
      // put it.
      scroll->set_movementType(engine::UIScrollView::MovementType::Unrestricted);
      scroll->set_inertia(false);
    }
    list = root->AddComponent<UILoopListView>();
    list->mArrangeType = arrange;
    // ItemA has to stay first: tests reach it as templates[0] and as pool 0.
    list->mItemTemplateConfigList.push_back(Config(Template("ItemA", 100, vertical)));
    list->mItemTemplateConfigList.push_back(Config(Template("ItemB", 50, vertical)));
    return list;
  }

  engine::SceneObject* Template(const std::string& name, float length, bool vertical) {
    engine::SceneObject* t = engine::SceneObject::Create(name, content->transform());
    auto* r = t->AddComponent<engine::UIRect>();
    r->set_anchorMin({0, 1});
    r->set_anchorMax({0, 1});
    r->set_pivot({0, 1});
    r->set_sizeDelta(vertical ? engine::Vector2{400, length} : engine::Vector2{length, 500});
    templates.push_back(t);
    return t;
  }

  static LoopListItemConfig Config(engine::SceneObject* t, float padding = 0, int create = 0) {
    LoopListItemConfig c;
    c.mItemTemplate = t;
    c.mPadding = padding;
    c.mInitCreateCount = create;
    return c;
  }

  void Init(std::shared_ptr<LoopListViewInitParam> param = nullptr) {
    list->InitListView(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, std::move(param));
  }

  // Exceptions are logged under a type of their own and do not turn up here.
  std::vector<std::string> Errors() const {
    std::vector<std::string> out;
    for (const auto& e : this->log.OfType(engine::LogType::Error)) out.push_back(e.message);
    return out;
  }

  engine::SceneObject* canvas = nullptr;
  engine::SceneObject* root = nullptr;
  engine::UIRect* viewport = nullptr;
  engine::UIRect* content = nullptr;
  engine::UIScrollView* scroll = nullptr;
  UILoopListView* list = nullptr;
  // Make appends two more at each call.
  std::vector<engine::SceneObject*> templates;
};

using ListFixture = ListFixtureOn<EngineTest>;
using ListLuaFixture = ListFixtureOn<LuaTest>;

}  // namespace velqo::test
