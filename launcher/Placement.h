// Where the panel stands: the bottom-right corner of the primary monitor,
// clear of the taskbar. Pure arithmetic; the form reads the system and logs.
#pragma once

#include <optional>

#include "sys/Monitors.h"
#include "sys/Taskbar.h"
#include "ui/Geometry.h"

namespace lumo {

// The taskbar's rectangle as the placement reads it.
struct TaskbarBox {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const TaskbarBox&) const = default;
};

// The taskbar the shell reported; nullopt unless it answered 1.
std::optional<TaskbarBox> ReadTaskbar(const sys::TaskbarPosition& position);

// The work area of the primary monitor `monitor` (from the monitor list) in
// the screen the placement works in, whose origin is that monitor's top-left
// corner: the reported one when it describes a monitor of that size, cut to
// the monitor; the whole monitor when nothing usable was reported.
ui::Rect WorkAreaFor(const ui::Rect& monitor, const std::optional<sys::MonitorArea>& reported);

// The panel's top-left corner on the primary monitor `monitor`. Its top-left
// is the origin of the screen, so only its size counts. `taskbar` is the
// taskbar that keeps room free: nullopt when the shell did not report it or
// it hides itself.
//
// A taskbar along the bottom edge whose left edge is 0 moves the panel up by
// its height, one along the right edge moves it left by its width. Any other
// taskbar (on the left or top edge, on another monitor, or none) puts the
// panel into the bottom-right corner of `workArea`. The panel never starts
// left of or above the monitor: on a monitor smaller than the panel it
// stands at the origin.
ui::Point PanelCorner(const ui::Rect& monitor, const ui::Rect& workArea, ui::Size panel,
                      const std::optional<TaskbarBox>& taskbar);

}  // namespace lumo
