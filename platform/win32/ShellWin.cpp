// The shell's "open" on Win32 (ShellExecuteW).
#include <windows.h>
// shellapi.h needs what windows.h declares.
#include <shellapi.h>

#include "sys/Shell.h"
#include "win32/Services.h"
#include "win32/Text.h"

namespace lumo::sys {

namespace {

class WinShell : public Shell {
 public:
  void Open(const std::string& file, const std::string& parameters) override {
    const std::wstring wfile = win32::Widen(file);
    const std::wstring wparams = win32::Widen(parameters);
    ShellExecuteW(nullptr, L"OPEN", wfile.c_str(), wparams.empty() ? nullptr : wparams.c_str(),
                  nullptr, SW_SHOW);
  }
};

}  // namespace
}  // namespace lumo::sys

namespace lumo::win32 {

std::unique_ptr<sys::Shell> CreateShell() { return std::make_unique<sys::WinShell>(); }

}  // namespace lumo::win32
