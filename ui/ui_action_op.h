#pragma once
// The wait handle of a staged show: a routine that waits on it stays suspended while it is held.
#include "engine/base/routine.h"

namespace VelqoUI {

class UIActionOp : public engine::WaitObject {
 public:
  UIActionOp() = default;
  UIActionOp(const UIActionOp&) = delete;
  UIActionOp& operator=(const UIActionOp&) = delete;

  bool keepWaiting() override { return _waiting; }
  bool isCanceled() const { return _canceled; }
  void Wait() { _waiting = true; }
  void Pulse() { _waiting = false; }
  void Cancel() {
    _waiting = false;
    _canceled = true;
  }

 protected:
  bool _waiting = false;
  bool _canceled = false;
};

}  // namespace VelqoUI

using VelqoUI::UIActionOp;
