// Processes on Win32: Tool Help snapshots, TerminateProcess, CreateProcessW.
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <vector>

#include "sys/Processes.h"
#include "win32/Handle.h"
#include "win32/Services.h"
#include "win32/Text.h"

namespace lumo::sys {

namespace {

using win32::Narrow;
using win32::Widen;

// Used as the whole message of a ProcessError, so it must not be empty: without a system text,
// code 5 gives "System error 5".
std::string SystemMessage(DWORD code) {
  std::string text = win32::ErrorText(code);
  return text.empty() ? "System error " + std::to_string(code) : text;
}

class WinProcesses : public Processes {
 public:
  // Nullopt means that no snapshot could be taken. The list is a picture of one moment: a process
  // in it may have ended by the time its id is used.
  std::optional<std::vector<ProcessEntry>> Snapshot() override {
    win32::Handle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) return std::nullopt;
    std::vector<ProcessEntry> out;
    PROCESSENTRY32W pe{};
    // The size must be set before the first call, which fails without it.
    pe.dwSize = sizeof pe;
    for (BOOL ok = Process32FirstW(snap.get(), &pe); ok; ok = Process32NextW(snap.get(), &pe)) {
      ProcessEntry e;
      e.id = pe.th32ProcessID;
      const wchar_t* name = pe.szExeFile;
      size_t len = 0;
      while (len < MAX_PATH && name[len]) ++len;
      // The name stays in UTF-16 units, not narrowed as the module path is; wchar_t and char16_t
      // are both 16 bits wide here.
      e.exeFile.assign(reinterpret_cast<const char16_t*>(name), len);
      out.push_back(std::move(e));
    }
    return out;
  }

  std::string MainModulePath(uint32_t id) override {
    win32::Handle snap(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, id));
    if (!snap) return {};
    MODULEENTRY32W me{};
    me.dwSize = sizeof me;
    // The first module of a process is its executable, so no walk through the list is needed.
    // Empty is returned when the process cannot be looked into.
    if (!Module32FirstW(snap.get(), &me)) return {};
    size_t len = 0;
    while (len < MAX_PATH && me.szExePath[len]) ++len;
    return Narrow(std::wstring_view(me.szExePath, len));
  }

  bool Terminate(uint32_t id, uint32_t exitCode) override {
    win32::Handle process(OpenProcess(PROCESS_TERMINATE, FALSE, id));
    if (!process) return false;
    // True means that termination was begun, not that the process is gone; WaitForExit tells that.
    return TerminateProcess(process.get(), exitCode) != 0;
  }

  bool WaitForExit(uint32_t id, uint32_t timeoutMs) override {
    win32::Handle process(OpenProcess(SYNCHRONIZE, FALSE, id));
    // No such process (any more): the identifier names nothing to wait for.
    if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;
    // A timeout gives false, and a limit of 0 only tests whether the process has already ended.
    return WaitForSingleObject(process.get(), timeoutMs) == WAIT_OBJECT_0;
  }

  void Start(const std::string& applicationName, const std::string& commandLine) override {
    std::wstring app = Widen(applicationName);
    // CreateProcessW may write into the command line buffer.
    std::wstring cmd = Widen(commandLine);
    // A writable copy with its own terminator, since the range from cmd leaves the terminator out.
    std::vector<wchar_t> cmdBuf(cmd.begin(), cmd.end());
    cmdBuf.push_back(L'\0');
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // The application is named apart from the command line, so the system does not search for it
    // by the line's first word. FALSE keeps this program's handles from being inherited.
    if (!CreateProcessW(app.c_str(), cmdBuf.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &si, &pi)) {
      // Saved first, before building the message makes other calls that could change it.
      DWORD code = GetLastError();
      throw ProcessError(SystemMessage(code));
    }
    // Nothing waits for the program: both of its handles are closed at once.
    win32::Handle thread(pi.hThread), process(pi.hProcess);
  }
};

}  // namespace

}  // namespace lumo::sys

namespace lumo::win32 {

std::unique_ptr<sys::Processes> CreateProcesses() { return std::make_unique<sys::WinProcesses>(); }

}  // namespace lumo::win32
