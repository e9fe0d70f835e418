// Starting a program, and the path of a running process's executable.
#pragma once

#include <cstdint>
#include <string>

#include "sys/Processes.h"

namespace lumo {

// Full path of the main module of process `id`; empty for 0 and on any failure.
std::string GetProcessExePath(sys::Processes& processes, uint32_t id);

// Starts the program at `path` (full path, UTF-8) without arguments and does
// not wait for it. The path is the application name, so no search takes
// place, and the command line is the path in double quotes. Throws
// sys::ProcessError with the system's message when it cannot be started.
void RunProgram(sys::Processes& processes, const std::string& path);

// The command line RunProgram passes: the path quoted as a program name.
// Throws sys::ProcessError for a path that holds a double quote (no Windows
// file name does, and it could not be quoted).
std::string ProgramCommandLine(const std::string& path);

}  // namespace lumo
