#pragma once
// Widens, rescales or shifts a UI rectangle on screens wider than its design. A list view on the
// same object listens to the widening through SetAutoWidthListener.
#include <functional>
#include <string>
#include <vector>

#include "engine/base/component.h"

namespace VelqoUI {

class UIScreenAdpter : public engine::Component {
 public:
  using Callback = std::function<void()>;

  void SetAutoWidthListener(Callback callback) { onAutoWidth = std::move(callback); }

  // Stored fields.
  bool AutoWidth = false;
  bool WidthAutoScale = false;
  bool WHSameScale = false;
  float XAdapterOffset = 0;
  float Width = 1920;
  float Height = 1080;
  std::vector<std::string> SpecialMobileXAdapterOffset;

  // Called after a widening.
  Callback onAutoWidth;
};

}  // namespace VelqoUI

using VelqoUI::UIScreenAdpter;
