// Window placement: the panel goes into the bottom-right corner of the
// primary monitor, clear of the taskbar (launcher/Placement.h does the
// arithmetic); the taskbar and the monitor found are logged.
#include "launcher/LUMOMain.h"
#include "launcher/Placement.h"

namespace lumo {

void TfmLUMOMain::DoAdjustWindowPosition() {
  const std::optional<TaskbarBox> found = ReadTaskbar(taskbar_.GetPosition());
  if (found) {
    const TaskbarBox& taskbar = *found;
    // The height goes along as a fourth argument; the line shows the first three.
    FLog->Msg("DoAdjustWindowPosition Taskbar 정보 읽기 완료. Taskbar left=%d, Top=%d, Width=%d",
              {ToFormatArg(taskbar.left), ToFormatArg(taskbar.top), ToFormatArg(taskbar.width),
               ToFormatArg(taskbar.height)},
              tLvInfo);
  } else {
    FLog->Msg("DoAdjustWindowPosition Taskbar 정보 읽기 오류", tLvInfo);
  }

  // A taskbar that hides itself keeps no room free: the panel goes by the work area.
  const std::optional<TaskbarBox> docked =
      found && !taskbar_.AutoHides() ? found : std::optional<TaskbarBox>();
  ui::Point corner;
  for (const ui::MonitorInfo& monitor : App().Monitors()) {
    if (!monitor.primary) continue;
    corner = PanelCorner(monitor.bounds, WorkAreaFor(monitor.bounds, monitors_.Primary()),
                         {ClientWidth(), ClientHeight()}, docked);
    FLog->Msg("DoAdjustWindowPosition Primary Monitor 탐색완료. 화면위치 (%d,%d)",
              {ToFormatArg(corner.x), ToFormatArg(corner.y)}, tLvInfo);
  }
  SetPosition(corner.x, corner.y);
}

}  // namespace lumo
