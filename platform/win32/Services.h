// The Win32 services the platform object is made of, one factory per file.
// Only PlatformWin.cpp builds them; everything else reaches them through the
// Platform.
#pragma once

#include <memory>

#include "net/HttpClient.h"
#include "sys/Env.h"
#include "sys/FileVersionApi.h"
#include "sys/Machine.h"
#include "sys/Monitors.h"
#include "sys/Processes.h"
#include "sys/Registry.h"
#include "sys/Resources.h"
#include "sys/Shell.h"
#include "sys/Taskbar.h"
#include "ui/WindowSystem.h"

namespace lumo::win32 {

std::unique_ptr<sys::FileSystem> CreateFileSystem();          // EnvWin.cpp
std::unique_ptr<sys::Clock> CreateClock();                    // EnvWin.cpp
std::unique_ptr<sys::AnsiCodePage> CreateAnsiCodePage();      // EnvWin.cpp
std::unique_ptr<sys::Mutexes> CreateMutexes();                // EnvWin.cpp
std::unique_ptr<sys::Registry> CreateRegistry();              // RegistryWin.cpp
std::unique_ptr<sys::Processes> CreateProcesses();            // ProcessesWin.cpp
std::unique_ptr<sys::Resources> CreateModuleResources();      // ResourcesWin.cpp
std::unique_ptr<sys::FileVersionApi> CreateFileVersionApi();  // FileVersionApiWin.cpp
std::unique_ptr<sys::Taskbar> CreateTaskbar();                // TaskbarWin.cpp
std::unique_ptr<sys::Monitors> CreateMonitors();              // MonitorsWin.cpp
std::unique_ptr<sys::Shell> CreateShell();                    // ShellWin.cpp
std::unique_ptr<sys::Machine> CreateMachine();                // MachineWin.cpp
std::unique_ptr<net::HttpClientFactory> CreateHttpClientFactory(
    sys::Clock& clock);                                  // HttpClientWin.cpp
std::unique_ptr<ui::WindowSystem> CreateWindowSystem();  // WindowWin.cpp

}  // namespace lumo::win32
