// Where the shell's taskbar stands, as the application-bar interface reports it.
#pragma once

#include <cstdint>

namespace lumo::sys {

struct TaskbarPosition {
  // The shell's answer to the query: 1 when it filled in the rectangle.
  uintptr_t answer = 0;
  // Screen coordinates; right and bottom outside.
  int left = 0, top = 0, right = 0, bottom = 0;
};

class Taskbar {
 public:
  virtual ~Taskbar() = default;
  // SHAppBarMessage(ABM_GETTASKBARPOS) with a zeroed request but for its size.
  virtual TaskbarPosition GetPosition() = 0;
  // Whether the taskbar hides itself until the pointer reaches its edge
  // (ABM_GETSTATE answers ABS_AUTOHIDE); such a taskbar keeps no room free.
  virtual bool AutoHides() = 0;
};

}  // namespace lumo::sys
