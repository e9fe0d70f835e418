// The parts of the Win32 window system that live in files of their own: GDI
// text drawing (TextRendererWin.cpp), the tray icon (TrayWin.cpp) and message boxes
// (DialogWin.cpp). WindowWin.cpp puts them together with the windows, timers
// and the message loop.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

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

// A modal message box (MessageBoxW) with UTF-8 text and caption.
int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT flags);
// The first top-level window of the calling thread with the dialog class
// (#32770) and exactly this caption; null when there is none.
HWND FindThreadDialog(const std::string& caption);
ui::Rect WindowRectOf(HWND window);
// SetWindowPos with SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE ($15).
void MoveWindowTo(HWND window, ui::Point topLeft);
ui::Size PrimaryScreenSize();

}  // namespace lumo::win32
