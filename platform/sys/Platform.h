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
namespace lumo::ui {
class WindowSystem;
}

namespace lumo::sys {

class FileVersionApi;
class Monitors;
class Processes;
class Registry;
class Resources;
class Shell;
class Taskbar;

class Platform : public Env {
 public:
  virtual Registry& SystemRegistry() = 0;
  virtual Processes& ProcessTable() = 0;
  // The resources built into the running program.
  virtual Resources& ModuleResources() = 0;
  // Version resources of executables on disk.
  virtual FileVersionApi& VersionResources() = 0;
  virtual Taskbar& ShellTaskbar() = 0;
  // The primary monitor and its work area.
  virtual Monitors& DisplayMonitors() = 0;
  // The shell's "open" of programs, documents and addresses.
  virtual Shell& SystemShell() = 0;
  virtual net::HttpClientFactory& Http() = 0;
  // Windows, timers, the message loop, text drawing and the tray icon.
  virtual ui::WindowSystem& Windows() = 0;
};

}  // namespace lumo::sys
