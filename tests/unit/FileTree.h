// The files and folders below a folder of the fake file system, as one value
// a test compares whole.
#pragma once

#include <map>
#include <string>

#include "fake/FakeFileSystem.h"

namespace lumo::testing {

// Path below the folder ('/' separators) -> contents; a folder's value is "<dir>".
using FileTree = std::map<std::string, std::string>;

inline void AddFileTree(fake::FakeFileSystem& files, const std::string& folder,
                        const std::string& rel, FileTree& out) {
  for (const sys::DirEntry& item : files.List(folder + "\\*", false)) {
    if (item.name == "." || item.name == "..") continue;
    const std::string path = folder + "\\" + item.name;
    const std::string itemRel = rel.empty() ? item.name : rel + "/" + item.name;
    if (item.attributes & sys::kAttrDirectory) {
      out[itemRel] = "<dir>";
      AddFileTree(files, path, itemRel, out);
    } else {
      out[itemRel] = files.Contents(path);
    }
  }
}

// Everything below `folder` (a path without its trailing backslash).
inline FileTree TreeOf(fake::FakeFileSystem& files, const std::string& folder) {
  FileTree out;
  AddFileTree(files, folder, "", out);
  return out;
}

}  // namespace lumo::testing
