#pragma once
// A UI assembly loaded into a page by a group loader; while shown it may take the page's Escape.
#include "ui/ui_assembly.h"

namespace VelqoUI {

class UIGroup : public UIAssembly {
 public:
  // Set while the group is in its page's escape list.
  bool isEscapeRegisted = false;
};

}  // namespace VelqoUI

using VelqoUI::UIGroup;
