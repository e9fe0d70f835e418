/*
 * Splits and adjusts paths as plain text, without asking the file system. Byte searches are sound
 * on UTF-8 because the separators are ASCII and never occur inside a longer character.
 */
#include "Common/PathUtils.h"

#include <algorithm>

namespace lumo {

namespace {
size_t LastSeparator(const std::string& path) { return path.find_last_of("\\/:"); }
}  // namespace

std::string ExtractFilePath(const std::string& path) {
  size_t i = LastSeparator(path);
  return i == std::string::npos ? std::string() : path.substr(0, i + 1);
}

std::string ExtractFileName(const std::string& path) {
  size_t i = LastSeparator(path);
  return i == std::string::npos ? path : path.substr(i + 1);
}

std::string ExtractFileExt(const std::string& path) {
  // Searching for separators together with the dot keeps a folder's dot from counting:
  // "C:\v1.2\app" has no extension.
  size_t i = path.find_last_of(".\\/:");
  if (i == std::string::npos || path[i] != '.') return {};
  return path.substr(i);
}

std::string ExtractFileDir(const std::string& path) {
  return ExcludeTrailingBackslash(ExtractFilePath(path));
}

std::string IncludeTrailingBackslash(const std::string& path) {
  // An empty path has no separator to keep and becomes a single backslash.
  if (!path.empty() && (path.back() == '\\' || path.back() == '/')) return path;
  return path + "\\";
}

std::string ExcludeTrailingBackslash(const std::string& path) {
  // Every trailing separator goes, so "C:\" becomes "C:".
  std::string p = path;
  while (!p.empty() && (p.back() == '\\' || p.back() == '/')) p.pop_back();
  return p;
}

std::string WithBackslashes(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

}  // namespace lumo
