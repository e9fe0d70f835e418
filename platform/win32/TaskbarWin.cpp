// The taskbar's position and state through the shell's application-bar interface.
#include <windows.h>

#include <shellapi.h>

#include "sys/Taskbar.h"
#include "win32/Services.h"

namespace lumo::sys {

namespace {

class WinTaskbar : public Taskbar {
 public:
  TaskbarPosition GetPosition() override {
    APPBARDATA data{};
    // The shell reads cbSize to recognise the structure, so it has to be set before the message is
    // sent.
    data.cbSize = sizeof data;
    TaskbarPosition out;
    // The raw return value is handed on because zero means the query failed and the rectangle
    // below says nothing.
    out.answer = static_cast<uintptr_t>(SHAppBarMessage(ABM_GETTASKBARPOS, &data));
    out.left = data.rc.left;
    out.top = data.rc.top;
    out.right = data.rc.right;
    out.bottom = data.rc.bottom;
    return out;
  }

  bool AutoHides() override {
    APPBARDATA data{};
    data.cbSize = sizeof data;
    // The state is a set of bits that can also hold ABS_ALWAYSONTOP, so the auto-hide bit is
    // masked out.
    return (SHAppBarMessage(ABM_GETSTATE, &data) & ABS_AUTOHIDE) != 0;
  }
};

}  // namespace

}  // namespace lumo::sys

namespace lumo::win32 {

std::unique_ptr<sys::Taskbar> CreateTaskbar() { return std::make_unique<sys::WinTaskbar>(); }

}  // namespace lumo::win32
