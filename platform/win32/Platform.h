// The platform object of a Windows program, built once in its entry.
#pragma once

#include <memory>

#include "os/Platform.h"

namespace lumo::win32 {

// Every service of this system; the window system's icon is the program's
// resource "MAINICON".
std::unique_ptr<os::Platform> CreatePlatform();

}  // namespace lumo::win32
