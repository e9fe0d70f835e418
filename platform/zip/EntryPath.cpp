#include "zip/EntryPath.h"

#include <set>
#include <unordered_map>

#include "base/TextUtils.h"

namespace lumo::zip {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool DecodeUtf8(std::string_view s, std::u32string& out) {
  out.clear();
  for (size_t i = 0; i < s.size();) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    size_t extra;
    char32_t cp, min;
    if (b0 < 0x80) {
      extra = 0, cp = b0, min = 0;
    } else if ((b0 & 0xE0) == 0xC0) {
      extra = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      extra = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      extra = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (extra > s.size() - i - 1) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out.push_back(cp);
    i += extra + 1;
  }
  return true;
}

// Simple lower-casing of the alphabets whose letters come in case pairs.
char32_t FoldCodePoint(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;                    // Latin-1
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;  // Latin Ext-A
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;  // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;                // Cyrillic
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;  // full-width Latin
  return c;
}

// The reserved names Windows maps to devices in every folder, with or without
// an extension ("NUL.txt" is the null device too).
bool IsDeviceName(std::string_view component) {
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  const std::string upper = AsciiUpper(std::string(base));
  static const std::set<std::string> kNames = {"CON",    "PRN",     "AUX",   "NUL",
                                               "CONIN$", "CONOUT$", "CLOCK$"};
  if (kNames.count(upper)) return true;
  if (upper.size() < 4) return false;
  const std::string_view stem = std::string_view(upper).substr(0, 3);
  if (stem != "COM" && stem != "LPT") return false;
  const std::string_view tail = std::string_view(upper).substr(3);
  // A digit, or the superscript digits one to three, which Windows treats alike.
  return (tail.size() == 1 && tail[0] >= '0' && tail[0] <= '9') || tail == "\xC2\xB9" ||
         tail == "\xC2\xB2" || tail == "\xC2\xB3";
}

std::string Quoted(std::string_view name) { return "\"" + Printable(name) + "\""; }

}  // namespace

std::string FoldCase(std::string_view utf8) {
  std::u32string cps;
  if (!DecodeUtf8(utf8, cps)) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  for (char32_t c : cps) AppendUtf8(out, FoldCodePoint(c));
  return out;
}

std::string CheckEntryPath(std::string_view name) {
  if (name.empty()) throw ZipError("an entry has an empty name");
  const std::string which = "entry name " + Quoted(name);
  std::u32string decoded;
  if (!DecodeUtf8(name, decoded)) throw ZipError(which + " is not valid UTF-8");
  // Windows' file functions take paths below MAX_PATH (260 UTF-16 units with
  // the terminating NUL), the install folder included: a longer name could
  // never be written, and it would only make unpacking slow.
  size_t units = 0;
  for (char32_t c : decoded) units += c > 0xFFFF ? 2 : 1;
  if (units > kMaxEntryPathUnits) {
    throw ZipError(which + " is longer than the " + std::to_string(kMaxEntryPathUnits) +
                   " characters a Windows path can have");
  }
  if (IsSeparator(name[0])) throw ZipError(which + " is an absolute path");
  const bool letter = (name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z');
  if (name.size() >= 2 && letter && name[1] == ':') throw ZipError(which + " carries a drive");
  if (name.find(':') != std::string_view::npos) {
    throw ZipError(which + " contains ':' (a drive or an alternate data stream)");
  }

  std::string_view rest = name;
  if (IsSeparator(rest.back())) rest.remove_suffix(1);  // a folder entry
  std::string path;
  size_t start = 0;
  for (;;) {
    size_t stop = start;
    while (stop < rest.size() && !IsSeparator(rest[stop])) ++stop;
    const std::string_view c = rest.substr(start, stop - start);
    if (c.empty()) throw ZipError(which + " has an empty path component");
    if (c == "..") throw ZipError(which + " has a '..' component");
    if (c == ".") {  // "this folder": harmless, and some writers begin every name with "./"
      if (stop >= rest.size()) break;
      start = stop + 1;
      continue;
    }
    for (char ch : c) {
      const auto u = static_cast<unsigned char>(ch);
      if (u < 0x20 || ch == '<' || ch == '>' || ch == '"' || ch == '|' || ch == '?' || ch == '*') {
        throw ZipError(which + " contains a character Windows does not allow in file names");
      }
    }
    if (c.back() == '.' || c.back() == ' ') {
      throw ZipError(which + " has a component ending in a dot or a space, which Windows drops");
    }
    if (IsDeviceName(c)) throw ZipError(which + " names a Windows device");
    for (size_t i = 0; i + 1 < c.size(); ++i) {
      if (c[i] == '~' && c[i + 1] >= '0' && c[i + 1] <= '9') {
        throw ZipError(which + " looks like a short (8.3) alias of another file name");
      }
    }
    if (!path.empty()) path += '/';
    path += c;
    if (stop >= rest.size()) break;
    start = stop + 1;
  }
  if (path.empty() && !IsSeparator(name.back())) {
    throw ZipError(which + " names the folder it is unpacked into, as a file");
  }
  return path;
}

std::vector<std::string> CheckEntryPaths(const std::vector<std::string_view>& names) {
  std::vector<std::string> paths;
  paths.reserve(names.size());
  std::unordered_map<std::string, size_t> seen;  // folded path -> name index
  for (size_t i = 0; i < names.size(); ++i) {
    paths.push_back(CheckEntryPath(names[i]));
    const auto [it, fresh] = seen.emplace(FoldCase(paths.back()), i);
    if (!fresh) {
      throw ZipError("entries " + Quoted(names[it->second]) + " and " + Quoted(names[i]) +
                     " name the same file on Windows");
    }
  }
  // A file that is also a folder of another entry: in sorted order, the
  // paths below "f/" follow "f/" directly. Each path is kept once, whatever
  // its depth (every ancestor of a deep name would be as much again).
  std::set<std::string_view> sorted;
  for (const auto& entry : seen) sorted.insert(entry.first);
  for (size_t i = 0; i < names.size(); ++i) {
    if (!names[i].empty() && IsSeparator(names[i].back())) continue;  // a folder
    const std::string folder = FoldCase(paths[i]) + '/';
    const auto below = sorted.lower_bound(folder);
    if (below != sorted.end() && below->starts_with(folder)) {
      throw ZipError("entry " + Quoted(names[i]) +
                     " is a file, but other entries need a folder of that name");
    }
  }
  return paths;
}

std::vector<std::string> CheckEntryPaths(const std::vector<Entry>& entries) {
  std::vector<std::string_view> names;
  names.reserve(entries.size());
  for (const Entry& entry : entries) names.push_back(entry.name);
  return CheckEntryPaths(names);
}

}  // namespace lumo::zip
