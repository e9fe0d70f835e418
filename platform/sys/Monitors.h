// The primary monitor as the system reports it: its rectangle and its work
// area, the part that the taskbar and other docked application bars leave
// free for windows.
#pragma once

#include <optional>

namespace lumo::sys {

// Screen coordinates; right and bottom outside.
struct ScreenRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const ScreenRect&) const = default;
};

struct MonitorArea {
  ScreenRect bounds;
  ScreenRect workArea;
  bool operator==(const MonitorArea&) const = default;
};

class Monitors {
 public:
  virtual ~Monitors() = default;
  // The primary monitor as it stands now; nullopt when the system does not
  // tell. An auto-hidden taskbar leaves the work area as large as the monitor.
  virtual std::optional<MonitorArea> Primary() = 0;
};

}  // namespace lumo::sys
