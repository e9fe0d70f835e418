// The platform object of a Windows program: every Win32 service, owned here.
#include <windows.h>

#include <shellapi.h>

#include "win32/Handle.h"
#include "win32/Platform.h"
#include "win32/Services.h"
#include "win32/Text.h"

namespace lumo::win32 {

namespace {

// Builds all services along with itself and hands out references to them, so no reference may be
// used after the platform is gone.
class WinPlatform : public os::Platform {
 public:
  sys::FileSystem& Files() override { return *files_; }
  sys::Clock& Time() override { return *clock_; }
  sys::AnsiCodePage& Ansi() override { return *ansi_; }
  sys::Mutexes& Mutex() override { return *mutexes_; }
  sys::Registry& SystemRegistry() override { return *registry_; }
  sys::Processes& ProcessTable() override { return *processes_; }
  sys::Resources& ModuleResources() override { return *resources_; }
  sys::FileVersionApi& VersionResources() override { return *versions_; }
  sys::Taskbar& ShellTaskbar() override { return *taskbar_; }
  sys::Monitors& DisplayMonitors() override { return *monitors_; }
  sys::Shell& SystemShell() override { return *shell_; }
  sys::Machine& ThisMachine() override { return *machine_; }
  net::HttpClientFactory& Http() override { return *http_; }
  ui::WindowSystem& Windows() override { return *windows_; }

  std::string ExePath() override {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
      // A path that does not fit is cut and the buffer size returned, so only n below the size
      // proves it whole. The buffer grows from 260 to 520, 1040 and so on. A failed call returns
      // 0, which ends the loop with an empty path.
      DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
      if (n < buf.size()) return Narrow(std::wstring_view(buf.data(), n));
      buf.resize(buf.size() * 2);
    }
  }
  std::vector<std::string> Arguments() override {
    int argc = 0;
    // The array and its strings are one block, freed when argv goes out of scope, hence the copies
    // into out.
    const LocalMemory<LPWSTR*> argv(CommandLineToArgvW(GetCommandLineW(), &argc));
    std::vector<std::string> out;
    // Starts at 1 to leave out the program's own name: "app.exe -x file" gives "-x" and "file". A
    // failed split gives an empty list.
    for (int i = 1; argv && i < argc; ++i) out.push_back(Narrow(argv.get()[i]));
    return out;
  }

 private:
  std::unique_ptr<sys::FileSystem> files_ = CreateFileSystem();
  // Must stay declared before http_, whose initializer dereferences it. Members are built in this
  // order and destroyed in reverse, so the factory, which keeps a reference to the clock, goes
  // first.
  std::unique_ptr<sys::Clock> clock_ = CreateClock();
  std::unique_ptr<sys::AnsiCodePage> ansi_ = CreateAnsiCodePage();
  std::unique_ptr<sys::Mutexes> mutexes_ = CreateMutexes();
  std::unique_ptr<sys::Registry> registry_ = CreateRegistry();
  std::unique_ptr<sys::Processes> processes_ = CreateProcesses();
  std::unique_ptr<sys::Resources> resources_ = CreateModuleResources();
  std::unique_ptr<sys::FileVersionApi> versions_ = CreateFileVersionApi();
  std::unique_ptr<sys::Taskbar> taskbar_ = CreateTaskbar();
  std::unique_ptr<sys::Monitors> monitors_ = CreateMonitors();
  std::unique_ptr<sys::Shell> shell_ = CreateShell();
  std::unique_ptr<sys::Machine> machine_ = CreateMachine();
  std::unique_ptr<net::HttpClientFactory> http_ = CreateHttpClientFactory(*clock_);
  std::unique_ptr<ui::WindowSystem> windows_ = CreateWindowSystem();
};

}  // namespace

std::unique_ptr<os::Platform> CreatePlatform() { return std::make_unique<WinPlatform>(); }

}  // namespace lumo::win32
