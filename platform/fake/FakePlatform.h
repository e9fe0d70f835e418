// The platform for native tests: the file tree of FakeFileSystem, the one fake clock, an
// ANSI code page that is CP949 (through iconv), mutexes in a set, and the fake
// registry, process table, resources, version resources, taskbar, monitors, HTTP and
// window system. Every virtual can be overridden by a test subclass to inject
// one fault; the parts are public for tests to set up and inspect.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "fake/FakeClock.h"
#include "fake/FakeFileSystem.h"
#include "fake/FakeFileVersionApi.h"
#include "fake/FakeHttp.h"
#include "fake/FakeMachine.h"
#include "fake/FakeMonitors.h"
#include "fake/FakeProcesses.h"
#include "fake/FakeRegistry.h"
#include "fake/FakeResources.h"
#include "fake/FakeShell.h"
#include "fake/FakeTaskbar.h"
#include "fake/FakeWindowSystem.h"
#include "os/Platform.h"

namespace lumo::fake {

class Cp949 : public sys::AnsiCodePage {
 public:
  std::string FromUtf8(std::string_view utf8) override;
  std::string ToUtf8(std::string_view ansi) override;
};

class FakeMutexes : public sys::Mutexes {
 public:
  // A name in `held` already exists; otherwise the name is taken and held.
  sys::CreatedMutex Create(const std::string& name) override;
  // A name in `held` is another process's: it ends, abandoning the mutex,
  // after holderEndsAfterMs[name] of the clock (never when not listed); the
  // wait takes its time on the clock.
  std::unique_ptr<sys::NamedMutex> Acquire(const std::string& name, uint32_t timeoutMs) override;
  std::map<std::string, uint32_t> holderEndsAfterMs;
  FakeClock* clock = nullptr;
  std::set<std::string> held;
  bool failCreate = false;
  int creations = 0;  // every call of Create
};

class FakePlatform : public os::Platform {
 public:
  FakePlatform();

  sys::FileSystem& Files() override { return files; }
  sys::Clock& Time() override { return clock; }
  sys::AnsiCodePage& Ansi() override { return ansi; }
  sys::Mutexes& Mutex() override { return mutexes; }
  std::string ExePath() override { return exePath; }
  std::vector<std::string> Arguments() override { return arguments; }
  sys::Registry& SystemRegistry() override { return registry; }
  sys::Processes& ProcessTable() override { return processes; }
  sys::Resources& ModuleResources() override { return resources; }
  sys::FileVersionApi& VersionResources() override { return versions; }
  sys::Taskbar& ShellTaskbar() override { return taskbar; }
  sys::Monitors& DisplayMonitors() override { return monitorInfo; }
  sys::Shell& SystemShell() override { return shell; }
  sys::Machine& ThisMachine() override { return machine; }
  net::HttpClientFactory& Http() override { return http; }
  ui::WindowSystem& Windows() override { return windows; }

  // Time goes on by `ms`: timers fire and posted messages are delivered as
  // they fall due, and the wall clock and tick counter move with them.
  void Advance(uint32_t ms) { windows.Advance(ms); }

  FakeClock clock;
  FakeFileSystem files{clock};
  Cp949 ansi;
  FakeMutexes mutexes;
  FakeRegistry registry;
  FakeProcesses processes;
  FakeResources resources;
  FakeFileVersionApi versions;
  FakeTaskbar taskbar;
  FakeMonitors monitorInfo;  // the primary monitor and its work area
  FakeShell shell;
  FakeMachine machine;
  FakeHttpClientFactory http{&clock};
  FakeWindowSystem windows{clock};
  std::string exePath = "C:\\LUMO\\LUMOLauncher.exe";
  std::vector<std::string> arguments;
};

}  // namespace lumo::fake
