#include "Common/ProcessUtils.h"

namespace lumo {

std::string GetProcessExePath(sys::Processes& processes, uint32_t id) {
  if (id == 0) return {};
  try {
    return processes.MainModulePath(id);
  } catch (...) {
    return {};
  }
}

std::string ProgramCommandLine(const std::string& path) {
  // The system reads a program name up to the next double quote, with no
  // escapes, so a path that holds one cannot be passed safely.
  if (path.find('"') != std::string::npos)
    throw sys::ProcessError("The program path contains a double quote: " + path);
  return "\"" + path + "\"";
}

void RunProgram(sys::Processes& processes, const std::string& path) {
  processes.Start(path, ProgramCommandLine(path));
}

}  // namespace lumo
