// A taskbar whose answer a test sets.
#pragma once

#include "sys/Taskbar.h"

namespace lumo::fake {

class FakeTaskbar : public sys::Taskbar {
 public:
  sys::TaskbarPosition GetPosition() override {
    ++queries;
    return position;
  }
  bool AutoHides() override { return autoHide; }
  // A 40-pixel taskbar along the bottom of a 1920 x 1080 screen.
  sys::TaskbarPosition position{1, 0, 1040, 1920, 1080};
  bool autoHide = false;
  int queries = 0;
};

}  // namespace lumo::fake
