// The file system of native tests: a tree of folders and files in a map,
// dated by the one fake clock. Tests set it up (AddFile, locks, read-only
// folders, faults struck on the next matching operation) and inspect it
// (Find, Contents).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "fake/FakeClock.h"
#include "sys/Env.h"

namespace lumo::fake {

class FakeFileSystem : public sys::FileSystem {
 public:
  struct Node {
    bool folder = false;
    std::string data;
    uint32_t attributes = 0;
    sys::FileTimes times;
    bool writeLocked = false;  // another process holds it open for writing
    bool readLocked = false;   // another process holds it open without sharing
    bool flushed = false;      // everything written is on the disk
    // A running program's file: it can be read and renamed, but not written,
    // replaced or deleted.
    bool runningImage = false;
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

  // One fault to inject into the operations that report the system's reason:
  // the first call of `op` on `path` (for a move, the path moved to) fails
  // with `reason`, and the fault is spent. A write fault lets the first
  // `afterBytes` bytes written since the file was created in, then fails
  // the write that goes past them, as a disk that fills up half-way.
  struct Fault {
    enum Op { kOpenForReading, kCreateForWriting, kWrite, kFlush, kReplace, kCreateFolder };
    Op op;
    std::string path;
    std::string reason;
    uint64_t afterBytes = 0;
  };
  std::optional<Fault> fault;
  // Runs as each move starts, with the path moved to: a test lets time pass
  // or another program take a file meanwhile.
  std::function<void(const std::string& to)> onReplace;

  // Power loss, for proving that what a program leaves on the disk can be
  // mended. A change is every call that changes the disk and succeeds (a file
  // created, written or flushed, a move, a delete, a folder made or removed,
  // the whole-file writes). Right after change number `powerCutAfter`, what
  // is on the disk is taken as it stands; the program goes on, but nothing it
  // does afterwards reaches the disk. A move and a delete are on the disk
  // when they return; a file's data only once it was flushed (files that a
  // test adds are on the disk).
  std::optional<uint64_t> powerCutAfter;
  uint64_t changes = 0;  // changes made so far
  // What becomes of a file whose data was not flushed when the power went.
  enum class Unflushed { kMissing, kEmpty, kCutShort };
  // A whole tree, as a machine finds it when it starts.
  struct Disk {
    std::map<std::string, Node> nodes;
    std::map<std::string, std::string> names;
  };
  // What a machine started after the cut finds: the tree as it was on the
  // disk, each file that was not flushed missing, empty or cut to half its
  // length. Nullopt when the cut has not come.
  std::optional<Disk> DiskAfterPowerCut(Unflushed unflushed) const;
  // The tree as it stands.
  Disk Current() const { return {nodes_, names_}; }
  // Replaces the whole tree by `disk`, with no file held by any process: a
  // machine starting on it.
  void Load(Disk disk);

  // New files and folders are dated by `clock`; a write dates a file's last write.
  explicit FakeFileSystem(const FakeClock& clock) : clock_(clock) {}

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
  // Folders that refuse to be created (and everything below them).
  std::set<std::string> readOnlyFolders;

  // The error the system gives for `reason`, with the kind that reason has.
  static sys::FileError Error(const std::string& action, const std::string& reason);

  static std::string Key(const std::string& path);
  static std::string Parent(const std::string& path);

 private:
  class Writer;
  Node& NewNode(const std::string& path, bool folder);
  // Spends the fault and answers its reason when it strikes `op` on `path`.
  std::optional<std::string> Strike(Fault::Op op, const std::string& path);

  // Counts a change made; takes the disk as it stands when the power goes.
  void Changed();

  const FakeClock& clock_;
  std::optional<Disk> diskAtCut_;
  std::map<std::string, Node> nodes_;         // key: Key(path)
  std::map<std::string, std::string> names_;  // key -> path as created
};

}  // namespace lumo::fake
