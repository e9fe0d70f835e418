// The disk of native tests: a tree of folders and files in a map, dated by
// the one fake clock, answering as the system does, reasons included. Files
// may be held by other processes (a virus scanner, a program that writes a
// file) in the ways Windows lets them be held, and the running program's own
// file is refused as Windows refuses it. Tests set the tree up (AddFile,
// holds, read-only folders) and inspect it (Find, Contents).
//
// Faults and power cuts are not here: FakeFileSystem layers them on top.
#pragma once

#include <map>
#include <set>
#include <string>

#include "fake/FakeClock.h"
#include "sys/Env.h"

namespace lumo::fake {

class MemoryFileSystem : public sys::FileSystem {
 public:
  struct Node {
    bool folder = false;
    std::string data;
    uint32_t attributes = 0;
    sys::FileTimes times;
    bool writeLocked = false;  // another process holds it open for writing
    bool readLocked = false;   // another process holds it open without sharing
    // Another process (a virus scanner) reads it and lets others read it, but
    // not delete it: it can be read, but not written, moved or deleted.
    bool heldForReading = false;
    // The same, letting others delete it too: it can be moved, and a delete
    // succeeds but only marks it (deletePending); the name stays, refusing
    // every open and every move onto it, until the holder closes it
    // (Release). A pending delete is not on the disk: after a power cut the
    // file is there.
    bool heldSharingDelete = false;
    bool deletePending = false;
    bool flushed = false;  // everything written is on the disk
    // A running program's file: it can be read and renamed, but not written,
    // replaced or deleted.
    bool runningImage = false;

    // Held by another process in a way that refuses a move or a delete.
    bool Unmovable() const { return writeLocked || readLocked || heldForReading; }
  };

  // Reasons as the system words them.
  static constexpr const char* kAccessDenied = "Access is denied";
  static constexpr const char* kFileNotFound = "The system cannot find the file specified";
  static constexpr const char* kPathNotFound = "The system cannot find the path specified";
  static constexpr const char* kAlreadyExists =
      "Cannot create a file when that file already exists";
  static constexpr const char* kSharingViolation =
      "The process cannot access the file because it is being used by another process";
  static constexpr const char* kDiskFull = "There is not enough space on the disk";
  static constexpr const char* kLockViolation =
      "The process cannot access the file because another process has locked a portion of the "
      "file";

  // A whole tree, as a machine finds it when it starts.
  struct Disk {
    std::map<std::string, Node> nodes;
    std::map<std::string, std::string> names;
  };
  // The tree as it stands.
  Disk Current() const { return {nodes_, names_}; }
  // Replaces the whole tree by `disk`, with no file held by any process: a
  // machine starting on it. A delete that was pending never happened.
  void Load(Disk disk);

  // New files and folders are dated by `clock`; a write dates a file's last write.
  explicit MemoryFileSystem(const FakeClock& clock) : clock_(clock) {}

  bool FileExists(const std::string& path) override;
  bool DirectoryExists(const std::string& path) override;
  bool WriteFile(const std::string& path, std::string_view bytes) override;
  bool AppendToExisting(const std::string& path, std::string_view bytes) override;
  std::vector<sys::DirEntry> List(const std::string& pattern, bool foldersOnly) override;
  bool GetFileTimes(const std::string& path, sys::FileTimes& out) override;
  std::unique_ptr<sys::ReadableFile> OpenForReading(const std::string& path) override;
  std::unique_ptr<sys::WritableFile> CreateForWriting(const std::string& path) override;
  void Replace(const std::string& from, const std::string& to) override;
  bool CreateFolder(const std::string& path) override;
  bool RemoveFolder(const std::string& path) override;
  void RemoveFile(const std::string& path) override;

  // Test access: nodes by normalised path (case-insensitive, backslashes).
  Node* Find(const std::string& path);
  Node& AddFile(const std::string& path, std::string data = {});
  std::string Contents(const std::string& path);
  // The other process closes the file: its holds end, and a delete pending
  // on it takes place.
  void Release(const std::string& path);
  // Folders that refuse to be created (and everything below them).
  std::set<std::string> readOnlyFolders;

  // The error the system gives for `reason`, with the kind that reason has.
  static sys::FileError Error(const std::string& action, const std::string& reason);

  static std::string Key(const std::string& path);
  static std::string Parent(const std::string& path);

 private:
  class Writer;
  Node& NewNode(const std::string& path, bool folder);
  void Erase(const std::string& path);

  const FakeClock& clock_;
  std::map<std::string, Node> nodes_;         // key: Key(path)
  std::map<std::string, std::string> names_;  // key -> path as created
};

}  // namespace lumo::fake
