#include "launcher/Placement.h"

namespace lumo {

std::optional<TaskbarBox> ReadTaskbar(const sys::TaskbarPosition& position) {
  if (position.answer != 1) return std::nullopt;
  return TaskbarBox{position.left, position.top, position.right - position.left,
                    position.bottom - position.top};
}

ui::Point PanelCorner(const ui::Rect& monitor, ui::Size panel, const TaskbarBox& taskbar) {
  ui::Point corner{monitor.Width() - panel.width, monitor.Height() - panel.height};
  if (taskbar.left != 0)
    corner.x -= taskbar.width;
  else
    corner.y -= taskbar.height;
  return corner;
}

}  // namespace lumo
