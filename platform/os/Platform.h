// The whole platform: every service of the operating system the programs use,
// in one object. Each program's entry builds it once (win32::CreatePlatform)
// and hands each area the parts that area uses; tests build
// fake::FakePlatform instead. The object owns its services: references it
// gives out stay valid for its life.
#pragma once

#include "sys/Env.h"

namespace lumo::net {
class HttpClientFactory;
}  // namespace lumo::net
namespace lumo::sys {
class FileVersionApi;
class Machine;
class Monitors;
class Processes;
class Registry;
class Resources;
class Shell;
class Taskbar;
}  // namespace lumo::sys
namespace lumo::ui {
class WindowSystem;
}  // namespace lumo::ui

// Above the system services, HTTP and the window system, so that none of
// those layers refers to the others through it.
namespace lumo::os {

class Platform : public sys::Env {
 public:
  virtual sys::Registry& SystemRegistry() = 0;
  virtual sys::Processes& ProcessTable() = 0;
  // The resources built into the running program.
  virtual sys::Resources& ModuleResources() = 0;
  // Version resources of executables on disk.
  virtual sys::FileVersionApi& VersionResources() = 0;
  virtual sys::Taskbar& ShellTaskbar() = 0;
  // The primary monitor and its work area.
  virtual sys::Monitors& DisplayMonitors() = 0;
  // The shell's "open" of programs, documents and addresses.
  virtual sys::Shell& SystemShell() = 0;
  // The computer name and the network adapters.
  virtual sys::Machine& ThisMachine() = 0;
  virtual net::HttpClientFactory& Http() = 0;
  // Windows, timers, the message loop, text drawing and the tray icon.
  virtual ui::WindowSystem& Windows() = 0;
};

}  // namespace lumo::os
