// The parts of the Win32 window system that live in files of their own: GDI
// text drawing (TextWin.cpp) and the tray icon (TrayWin.cpp). WindowWin.cpp
// puts them together with the windows, timers and the message loop.
#pragma once

#include <windows.h>

#include <memory>

#include "ui/WindowSystem.h"

namespace lumo::win32 {

// The message the tray icon's clicks come back with to its owner window.
inline constexpr UINT WM_TRAY_CALLBACK = WM_APP + 1;

// The program's module, whose resources hold the icon "MAINICON".
inline HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

std::unique_ptr<ui::TextRenderer> CreateGdiText();
// The tray icon of `owner`, which receives WM_TRAY_CALLBACK.
std::unique_ptr<ui::TrayIconHost> CreateShellTray(HWND owner);
// The message the shell broadcasts to every top-level window when its taskbar
// is created (at start and whenever the shell restarts).
UINT TaskbarCreatedMessage();

}  // namespace lumo::win32
