// The Windows shell's "open": a program, a document or an address, handed to
// whatever the system has for it (an address opens in the default browser).
//
// The real implementation is platform/win32 (ShellExecuteW), part of the
// Platform; native tests use platform/fake/FakeShell. Text is UTF-8.
#pragma once

#include <string>

namespace lumo::sys {

class Shell {
 public:
  virtual ~Shell() = default;
  // Performs the verb "OPEN" on `file` with `parameters` as the whole
  // parameter string (passed on as is; empty for none), no working folder,
  // shown normally (SW_SHOW). Whether anything really opened is not known to
  // the caller: the shell's outcome is not reported.
  virtual void Open(const std::string& file, const std::string& parameters) = 0;
};

}  // namespace lumo::sys
