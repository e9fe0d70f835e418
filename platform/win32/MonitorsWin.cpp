// The primary monitor and its work area through the monitor API.
#include <windows.h>

#include "sys/Monitors.h"
#include "win32/Services.h"

namespace lumo::sys {

namespace {

ScreenRect FromRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

class WinMonitors : public Monitors {
 public:
  std::optional<MonitorArea> Primary() override {
    // The primary monitor is the one that holds the origin of the screen.
    HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
    return MonitorArea{FromRect(info.rcMonitor), FromRect(info.rcWork)};
  }
};

}  // namespace

}  // namespace lumo::sys

namespace lumo::win32 {

std::unique_ptr<sys::Monitors> CreateMonitors() { return std::make_unique<sys::WinMonitors>(); }

}  // namespace lumo::win32
