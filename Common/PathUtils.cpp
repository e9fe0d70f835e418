#include "Common/PathUtils.h"

#include <cstdio>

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
  size_t i = path.find_last_of(".\\/:");
  if (i == std::string::npos || path[i] != '.') return {};
  return path.substr(i);
}

std::string ExtractFileDir(const std::string& path) {
  return ExcludeTrailingBackslash(ExtractFilePath(path));
}

std::string IncludeTrailingBackslash(const std::string& path) {
  if (!path.empty() && (path.back() == '\\' || path.back() == '/')) return path;
  return path + "\\";
}

std::string ExcludeTrailingBackslash(const std::string& path) {
  std::string p = path;
  while (!p.empty() && (p.back() == '\\' || p.back() == '/')) p.pop_back();
  return p;
}

std::string FormatYmd(const sys::LocalTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", t.year % 10000, t.month % 100, t.day % 100);
  return buf;
}

std::string FormatYmdDashed(const sys::LocalTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year % 10000, t.month % 100, t.day % 100);
  return buf;
}

std::string FormatDateTime(const sys::LocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
  return FormatYmdDashed(t) + " " + buf;
}

}  // namespace lumo
