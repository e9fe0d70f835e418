// Window placement: the panel goes into the bottom-right corner of the
// primary monitor, clear of the taskbar.
#include "launcher/LUMOMain.h"

namespace lumo {

void TfmLUMOMain::DoAdjustWindowPosition() {
  int TL = 0, TT = 0, TW = 0, TH = 0;
  const sys::TaskbarPosition taskbar = taskbar_.GetPosition();
  if (taskbar.answer == 1) {
    TL = taskbar.left;
    TT = taskbar.top;
    TW = taskbar.right - taskbar.left;
    TH = taskbar.bottom - taskbar.top;
    // The height goes along as a fourth argument; the line shows the first three.
    FLog->Msg("DoAdjustWindowPosition Taskbar 정보 읽기 완료. Taskbar left=%d, Top=%d, Width=%d",
              {ToFormatArg(TL), ToFormatArg(TT), ToFormatArg(TW), ToFormatArg(TH)}, tLvInfo);
  } else {
    FLog->Msg("DoAdjustWindowPosition Taskbar 정보 읽기 오류", tLvInfo);
  }

  int X = 0, Y = 0;
  for (const ui::MonitorInfo& monitor : App().Monitors()) {
    if (!monitor.primary) continue;
    // The primary monitor's top-left corner is the origin of the screen.
    X = monitor.bounds.Width() - ClientWidth();
    Y = monitor.bounds.Height() - ClientHeight();
    if (TL != 0)
      X -= TW;  // a taskbar not at the left edge is taken to stand along the right
    else
      Y -= TH;  // otherwise along the bottom
    FLog->Msg("DoAdjustWindowPosition Primary Monitor 탐색완료. 화면위치 (%d,%d)",
              {ToFormatArg(X), ToFormatArg(Y)}, tLvInfo);
  }
  SetPosition(X, Y);
}

}  // namespace lumo
