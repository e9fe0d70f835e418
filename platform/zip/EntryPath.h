// Entry names checked as paths below an extraction folder, on Windows' rules.
//
// An archive entry must never reach outside the folder it is unpacked into,
// nor clobber a file under another spelling of its name. These checks refuse
// every name that Windows would read as something other than a plain
// relative path: absolute paths, drives, ".." components, alternate
// data streams, device names, characters Windows does not allow, components
// that Windows would silently trim, short-name aliases, and names that would
// clash with another entry once case is ignored. '\' counts as a separator
// just like '/'. A "." component means the folder it stands in and is
// dropped, as some archivers write every name as "./name"; "./" alone is the
// extraction folder itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zip/ZipReader.h"

namespace lumo::zip {

// The longest entry name, in UTF-16 units, that Windows could write at all.
inline constexpr size_t kMaxEntryPathUnits = 259;

// Checks one entry name. Returns the relative path with '/' separators, no
// trailing '/' (a folder entry loses its final separator) and no "."
// components; "" for a folder entry naming the extraction folder. Throws ZipError
// naming the rule the name breaks. Names must be UTF-8.
std::string CheckEntryPath(std::string_view name);

// Checks every entry name and the names against each other: no two entries
// may name the same file or folder once case is ignored, and no file may
// also be a folder of another entry. Returns the relative paths, in the
// order of `entries`. Throws ZipError.
std::vector<std::string> CheckEntryPaths(const std::vector<Entry>& entries);
// The same for bare names, a name that ends in a separator naming a folder
// (Entry::IsDirectory).
std::vector<std::string> CheckEntryPaths(const std::vector<std::string_view>& names);

// The name folded the way Windows compares file names (ASCII and the common
// European alphabets), for detecting clashes.
std::string FoldCase(std::string_view utf8);

}  // namespace lumo::zip
