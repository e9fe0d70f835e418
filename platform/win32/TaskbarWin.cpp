// The taskbar position through the shell's application-bar interface.
#include <windows.h>

#include <shellapi.h>

#include "sys/Taskbar.h"

namespace lumo::sys {

namespace {

class WinTaskbar : public Taskbar {
 public:
  TaskbarPosition GetPosition() override {
    APPBARDATA data{};
    data.cbSize = sizeof data;
    TaskbarPosition out;
    out.answer = static_cast<uintptr_t>(SHAppBarMessage(ABM_GETTASKBARPOS, &data));
    out.left = data.rc.left;
    out.top = data.rc.top;
    out.right = data.rc.right;
    out.bottom = data.rc.bottom;
    return out;
  }
};

}  // namespace

Taskbar& DefaultTaskbar() {
  static WinTaskbar taskbar;
  return taskbar;
}

}  // namespace lumo::sys
