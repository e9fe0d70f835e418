// The Win32 + GDI window system.
#pragma once

#include <memory>

#include "ui/WindowSystem.h"

namespace lumo::win32 {

// The program's window system; the icon resource "MAINICON" is the tray icon.
std::unique_ptr<ui::WindowSystem> CreateWindowSystem();

}  // namespace lumo::win32
