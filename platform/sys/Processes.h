// Processes: the system's list of running processes, a process's main module,
// ending a process and starting a program.
//
// The real implementation is platform/win32 (Tool Help snapshots,
// TerminateProcess, CreateProcessW), part of the Platform; native tests use
// platform/fake/FakeProcesses. Executable names are UTF-16 as the system's
// process list gives them; paths and command lines are UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumo::sys {

// The system refused to start a program; the message is the system's text.
class ProcessError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ProcessEntry {
  uint32_t id = 0;
  std::u16string exeFile;  // file name only, at most 259 code units
};

class Processes {
 public:
  virtual ~Processes() = default;

  // Every running process, in the system's enumeration order; nullopt when no
  // snapshot can be taken.
  virtual std::optional<std::vector<ProcessEntry>> Snapshot() = 0;
  // Full path of the first module of the process (its executable); empty when
  // it cannot be read (process gone, access refused, other bitness).
  virtual std::string MainModulePath(uint32_t id) = 0;
  // Opens the process with only the right to terminate it and ends it with
  // `exitCode`; true when the system accepted the termination.
  virtual bool Terminate(uint32_t id, uint32_t exitCode) = 0;
  // Waits up to `timeoutMs` for the process to end; true once it has ended
  // or is not there any more, false when it still runs at the end of the wait
  // (or cannot be waited on).
  virtual bool WaitForExit(uint32_t id, uint32_t timeoutMs) = 0;
  // Creates a process: `applicationName` is the program to run, `commandLine`
  // what it receives as its command line. No handle inheritance, no creation
  // flags, the caller's environment and working folder, default start-up
  // information; the handles the system returns are closed at once. Throws
  // ProcessError with the system's text when the process cannot be created.
  virtual void Start(const std::string& applicationName, const std::string& commandLine) = 0;
};

}  // namespace lumo::sys
