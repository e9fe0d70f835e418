// Where the panel stands: the bottom-right corner of the primary monitor,
// clear of the taskbar. Pure arithmetic; the form reads the system and logs.
#pragma once

#include <optional>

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

// The panel's top-left corner on the primary monitor `monitor`. Its top-left
// is the origin of the screen, so only its size counts. A taskbar whose left
// edge is not 0 is taken to stand along the right edge (the panel moves left
// by its width), any other along the bottom (the panel moves up by its
// height); an unknown taskbar is all zeros.
ui::Point PanelCorner(const ui::Rect& monitor, ui::Size panel, const TaskbarBox& taskbar);

}  // namespace lumo
