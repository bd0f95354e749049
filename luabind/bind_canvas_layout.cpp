// The layout classes scripts use: layout elements, horizontal, vertical and grid groups, content size
// fitters, preferred sizes and immediate rebuilds.
#include <string>

#include "engine/canvas/layout.h"
#include "engine/canvas/rect.h"
#include "luabind/error.h"
#include "luabind/registry.h"

namespace luabind {
namespace {

using namespace engine;

// Binds the layout classes, which hold settings, and two sets of free-standing functions that
// rebuild a rect's layout or read its sizes. The group classes form a chain: UILayoutGroup with
// the padding, then a shared base for rows and columns, then the concrete groups, so scripts reach
// the inherited settings through the concrete types. Writes go through engine setters, and
// padding, one four-part value in the engine, is split into four integers. The functions take a
// rect pointer instead of being called on an object.
Registrar reg([](Binder& b) {
  // The getters are lambdas while the setters are member pointers. A pointer to an inherited
  // member has the base class's type, so the lambda keeps UILayoutElement as the object type
  // wherever the getter is declared.
  b.Class<UILayoutElement, Component>("UILayoutElement")
      .Property("ignoreLayout", &UILayoutElement::ignoreLayout, &UILayoutElement::set_ignoreLayout)
      .Property(
          "minWidth", [](UILayoutElement& e) { return e.minWidth(); }, &UILayoutElement::set_minWidth)
      .Property(
          "minHeight", [](UILayoutElement& e) { return e.minHeight(); }, &UILayoutElement::set_minHeight)
      .Property(
          "preferredWidth", [](UILayoutElement& e) { return e.preferredWidth(); },
          &UILayoutElement::set_preferredWidth)
      .Property(
          "preferredHeight", [](UILayoutElement& e) { return e.preferredHeight(); },
          &UILayoutElement::set_preferredHeight)
      .Property(
          "flexibleWidth", [](UILayoutElement& e) { return e.flexibleWidth(); },
          &UILayoutElement::set_flexibleWidth)
      .Property(
          "flexibleHeight", [](UILayoutElement& e) { return e.flexibleHeight(); },
          &UILayoutElement::set_flexibleHeight)
      .Property(
          "layoutPriority", [](UILayoutElement& e) { return e.layoutPriority(); },
          &UILayoutElement::set_layoutPriority);

  b.Class<UILayoutGroup, Component>("UILayoutGroup")
      .Property(
          "paddingLeft", [](const UILayoutGroup& g) { return g.padding().left; },
          [](UILayoutGroup& g, int v) {
            // p is a copy, changed on one side and written back whole, so the other three sides
            // survive and the engine's setter sees the change. With left 4, right 8, top 2 and
            // bottom 2, paddingLeft = 10 stores 10, 8, 2, 2. Writing all four sides from a script
            // means four set_padding calls.
            RectOffset p = g.padding();
            p.left = v;
            g.set_padding(p);
          })
      .Property(
          "paddingRight", [](const UILayoutGroup& g) { return g.padding().right; },
          [](UILayoutGroup& g, int v) {
            RectOffset p = g.padding();
            p.right = v;
            g.set_padding(p);
          })
      .Property(
          "paddingTop", [](const UILayoutGroup& g) { return g.padding().top; },
          [](UILayoutGroup& g, int v) {
            RectOffset p = g.padding();
            p.top = v;
            g.set_padding(p);
          })
      .Property(
          "paddingBottom", [](const UILayoutGroup& g) { return g.padding().bottom; },
          [](UILayoutGroup& g, int v) {
            RectOffset p = g.padding();
            p.bottom = v;
            g.set_padding(p);
          });
  // Holds all the settings for rows and columns; the two classes below add no members and let
  // scripts name the concrete type.
  b.Class<UIHorizontalOrVerticalLayoutGroup, UILayoutGroup>("UIHorizontalOrVerticalLayoutGroup")
      .Property("spacing", &UIHorizontalOrVerticalLayoutGroup::spacing,
                &UIHorizontalOrVerticalLayoutGroup::set_spacing)
      .Property("childControlWidth", &UIHorizontalOrVerticalLayoutGroup::childControlWidth,
                &UIHorizontalOrVerticalLayoutGroup::set_childControlWidth)
      .Property("childControlHeight", &UIHorizontalOrVerticalLayoutGroup::childControlHeight,
                &UIHorizontalOrVerticalLayoutGroup::set_childControlHeight)
      .Property("childForceExpandWidth", &UIHorizontalOrVerticalLayoutGroup::childForceExpandWidth,
                &UIHorizontalOrVerticalLayoutGroup::set_childForceExpandWidth)
      .Property("childForceExpandHeight", &UIHorizontalOrVerticalLayoutGroup::childForceExpandHeight,
                &UIHorizontalOrVerticalLayoutGroup::set_childForceExpandHeight);
  b.Class<UIHorizontalLayoutGroup, UIHorizontalOrVerticalLayoutGroup>("UIHorizontalLayoutGroup");
  b.Class<UIVerticalLayoutGroup, UIHorizontalOrVerticalLayoutGroup>("UIVerticalLayoutGroup");

  b.Enum<UIGridLayoutGroup::Constraint>(
      "UIGridLayoutGroup.Constraint", {{"Flexible", UIGridLayoutGroup::Constraint::Flexible},
                                       {"FixedColumnCount", UIGridLayoutGroup::Constraint::FixedColumnCount},
                                       {"FixedRowCount", UIGridLayoutGroup::Constraint::FixedRowCount}});
  // spacing is bound again here because this class derives from UILayoutGroup and not from the row
  // and column base, so it brings its own getter and setter.
  b.Class<UIGridLayoutGroup, UILayoutGroup>("UIGridLayoutGroup")
      .Property("cellSize", &UIGridLayoutGroup::cellSize, &UIGridLayoutGroup::set_cellSize)
      .Property("spacing", &UIGridLayoutGroup::spacing, &UIGridLayoutGroup::set_spacing)
      .Property("constraint", &UIGridLayoutGroup::constraint, &UIGridLayoutGroup::set_constraint)
      .Property("constraintCount", &UIGridLayoutGroup::constraintCount,
                &UIGridLayoutGroup::set_constraintCount);

  b.Enum<UIContentSizeFitter::FitMode>("UIContentSizeFitter.FitMode",
                                       {{"Unconstrained", UIContentSizeFitter::FitMode::Unconstrained},
                                        {"MinSize", UIContentSizeFitter::FitMode::MinSize},
                                        {"PreferredSize", UIContentSizeFitter::FitMode::PreferredSize}});
  // Each axis has its own mode, so one can stay Unconstrained while the other is set to
  // PreferredSize.
  b.Class<UIContentSizeFitter, Component>("UIContentSizeFitter")
      .Property("horizontalFit", &UIContentSizeFitter::horizontalFit, &UIContentSizeFitter::set_horizontalFit)
      .Property("verticalFit", &UIContentSizeFitter::verticalFit, &UIContentSizeFitter::set_verticalFit);

  b.Static("LayoutRebuilder")
      .StaticMethod("ForceRebuildLayoutImmediate",
                    [](UIRect* r) {
                      // Stops nil with a script error that names the call, before the engine gets
                      // the pointer.
                      if (!r) throw Error("ForceRebuildLayoutImmediate: the rect is nil");
                      LayoutRebuilder::ForceRebuildLayoutImmediate(r);
                    })
      .StaticMethod("MarkLayoutForRebuild", [](UIRect* r) { LayoutRebuilder::MarkLayoutForRebuild(r); });
  // Preferred and minimum sizes can be read for a rect, one axis per call; flexible sizes are not
  // bound here.
  b.Static("LayoutUtility")
      .StaticMethod("GetPreferredWidth", [](UIRect* r) { return LayoutUtility::GetPreferredWidth(r); })
      .StaticMethod("GetPreferredHeight", [](UIRect* r) { return LayoutUtility::GetPreferredHeight(r); })
      .StaticMethod("GetMinWidth", [](UIRect* r) { return LayoutUtility::GetMinWidth(r); })
      .StaticMethod("GetMinHeight", [](UIRect* r) { return LayoutUtility::GetMinHeight(r); });
});

}  // namespace
}  // namespace luabind
