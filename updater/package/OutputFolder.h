// The install folder's file layer: a folder, with just the file operations
// that an all-or-nothing replacement of its files (and the recovery of one
// that was cut off) needs.
//
// Paths are UTF-8, relative to the folder, with '/' separators, and have been
// checked already (zip/EntryPath.h): implementations do not check them again.
//
// Failures: a call that fails throws sys::FileError, whose message names the
// path and ends with the system's reason, and whose Kind() tells a missing
// file, a held one, a denied one and a full disk apart. The questions
// (FolderExists, FileExists, List) answer, and Read answers nullopt when
// there is no file. The two removals are best effort, for tidying that goes on
// without them: they are noexcept and never throw.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/Env.h"

namespace lumo::package {

// A file open for writing. Destroying it without Close() closes it quietly.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  virtual void Write(std::string_view bytes) = 0;
  // Flushes the data to the disk (not just to the system's cache) and closes
  // the file; throws when the data could not be written.
  virtual void Close() = 0;
};

class OutputFolder {
 public:
  virtual ~OutputFolder() = default;

  // Creates one folder whose parent exists. True when it was made, false
  // when a folder of that name was there already; throws otherwise (a file
  // in the way, no parent, no right to create it).
  virtual bool MakeFolder(const std::string& relDir) = 0;

  // Best effort: removes the folder when it is empty and can be removed.
  virtual void RemoveFolder(const std::string& relDir) noexcept = 0;

  // True when a folder exists at the path ("" is the folder itself).
  virtual bool FolderExists(const std::string& relDir) = 0;

  // True when a file (not a folder) exists at the path.
  virtual bool FileExists(const std::string& relPath) = 0;

  // Creates the file, or truncates it when it exists, and opens it for writing.
  virtual std::unique_ptr<OutputFile> Create(const std::string& relPath) = 0;

  // Moves the file `relFrom` to `relTo` in one step, replacing a file there,
  // and returns only once the move is on the disk: afterwards `relTo` is
  // either the moved file or, when this throws, what it was before, whole.
  virtual void Move(const std::string& relFrom, const std::string& relTo) = 0;

  // Best effort: removes the file. True when it is gone (removed now, or not
  // there), false when it stays.
  virtual bool RemoveFile(const std::string& relPath) noexcept = 0;

  // The whole contents of a file; nullopt when there is no file at the path.
  // Throws sys::FileError when it cannot be read, and (kind kOther) when it is
  // larger than `maxBytes`.
  virtual std::optional<std::string> Read(const std::string& relPath, size_t maxBytes) = 0;

  // What a folder holds ("" is the folder itself), without "." and "..";
  // empty when it is missing (the system's listing does not tell that apart
  // from one it cannot list). `link` marks a junction or symbolic link (to a
  // folder or a file): what it shows is somewhere else, and not the folder's.
  struct Item {
    std::string name;
    bool folder = false;
    bool link = false;
  };
  virtual std::vector<Item> List(const std::string& relDir) = 0;
};

// The folder `root` (a Windows path, with or without its trailing backslash)
// of the file system `files`, which must outlive it.
std::unique_ptr<OutputFolder> OpenOutputFolder(sys::FileSystem& files, const std::string& root);

}  // namespace lumo::package
