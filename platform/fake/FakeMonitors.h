// A primary monitor whose answer a test sets.
#pragma once

#include "sys/Monitors.h"

namespace lumo::fake {

class FakeMonitors : public sys::Monitors {
 public:
  std::optional<sys::MonitorArea> Primary() override { return primary; }
  // A 1920 x 1080 monitor less the default taskbar's 40 pixels at the bottom.
  std::optional<sys::MonitorArea> primary =
      sys::MonitorArea{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
};

}  // namespace lumo::fake
