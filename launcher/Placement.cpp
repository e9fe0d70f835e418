/*
 * Works out the panel's corner from plain rectangles, without asking the system for anything. The
 * shell's taskbar answer becomes a box, the reported monitor becomes a work area, and PanelCorner
 * combines the two. Both rectangles must be relative to the primary monitor's top-left, since the
 * corner is computed with that point as 0, 0.
 */
#include "launcher/Placement.h"

#include <algorithm>

namespace lumo {

namespace {

// The taskbar spans the screen's width and reaches its bottom, below its top.
bool AlongBottom(const ui::Rect& screen, const TaskbarBox& t) {
  // The strict test on top keeps out a full-height bar at the left or right edge, whose top equals
  // the screen's.
  return t.left <= screen.left && t.left + t.width >= screen.right && t.top > screen.top &&
         t.top < screen.bottom && t.top + t.height >= screen.bottom;
}

// The taskbar spans the screen's height and reaches its right edge, right of its left.
bool AlongRight(const ui::Rect& screen, const TaskbarBox& t) {
  return t.top <= screen.top && t.top + t.height >= screen.bottom && t.left > screen.left &&
         t.left < screen.right && t.left + t.width >= screen.right;
}

}  // namespace

std::optional<TaskbarBox> ReadTaskbar(const sys::TaskbarPosition& position) {
  if (position.answer != 1) return std::nullopt;
  return TaskbarBox{position.left, position.top, position.right - position.left,
                    position.bottom - position.top};
}

ui::Rect WorkAreaFor(const ui::Rect& monitor, const std::optional<sys::MonitorArea>& reported) {
  const ui::Rect screen{0, 0, monitor.Width(), monitor.Height()};
  if (!reported) return screen;
  const sys::ScreenRect& bounds = reported->bounds;
  if (bounds.right - bounds.left != screen.right || bounds.bottom - bounds.top != screen.bottom)
    return screen;  // another monitor than the one the list calls primary
  const sys::ScreenRect& work = reported->workArea;
  // Subtracting the bounds moves the area to origin 0: a work area from 1920 to 3840 on a monitor
  // starting at 1920 becomes 0 to 1920.
  const ui::Rect area{std::max(work.left - bounds.left, 0), std::max(work.top - bounds.top, 0),
                      std::min(work.right - bounds.left, screen.right),
                      std::min(work.bottom - bounds.top, screen.bottom)};
  return area.Width() > 0 && area.Height() > 0 ? area : screen;
}

ui::Point PanelCorner(const ui::Rect& monitor, const ui::Rect& workArea, ui::Size panel,
                      const std::optional<TaskbarBox>& taskbar) {
  const ui::Rect screen{0, 0, monitor.Width(), monitor.Height()};
  ui::Point corner;
  // AlongBottom also accepts a left edge below 0; such a bar falls through to the work area. With
  // a 40 high bar on 1920 x 1080, a 420 x 306 panel stands at 1500, 734.
  if (taskbar && taskbar->left == 0 && AlongBottom(screen, *taskbar)) {
    corner = {screen.right - panel.width, screen.bottom - panel.height - taskbar->height};
  } else if (taskbar && AlongRight(screen, *taskbar)) {
    corner = {screen.right - panel.width - taskbar->width, screen.bottom - panel.height};
  } else {
    corner = {workArea.right - panel.width, workArea.bottom - panel.height};
  }
  return {std::max(corner.x, screen.left), std::max(corner.y, screen.top)};
}

}  // namespace lumo
