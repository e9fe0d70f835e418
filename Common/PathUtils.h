// Windows path helpers on UTF-8 text. A folder name "with its trailing
// backslash" is what ExtractFilePath gives: "C:\\LUMO\\".
#pragma once

#include <string>

#include "sys/Env.h"

namespace lumo {

std::string ExtractFilePath(const std::string& path);  // folder with trailing separator, or ""
std::string ExtractFileName(const std::string& path);  // name after the last separator
std::string ExtractFileExt(const std::string& path);   // ".exe", or "" when there is none
std::string ExtractFileDir(const std::string& path);   // folder without trailing separator
std::string IncludeTrailingBackslash(const std::string& path);
std::string ExcludeTrailingBackslash(const std::string& path);
// `path` with every "/" made the system's "\\": a relative path as ZIP entries
// and the install record write it ("tools/a.dll"), as Windows takes it.
std::string WithBackslashes(std::string path);

// Folder of the running executable, with its trailing backslash.
inline std::string ExeFolder(sys::Env& env) { return ExtractFilePath(env.ExePath()); }

}  // namespace lumo
