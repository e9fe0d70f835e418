// The file system of native tests: the in-memory disk (MemoryFileSystem)
// with faults struck on the next matching operation and a power cut that
// takes the disk as it stands after a given change. Each call checks its
// fault, then lets the disk answer, then counts the change it made.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "fake/MemoryFileSystem.h"

namespace lumo::fake {

class FakeFileSystem : public MemoryFileSystem {
 public:
  using MemoryFileSystem::MemoryFileSystem;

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
  // test adds are on the disk); a delete still pending is not.
  std::optional<uint64_t> powerCutAfter;
  uint64_t changes = 0;  // changes made so far
  // What becomes of a file whose data was not flushed when the power went.
  enum class Unflushed { kMissing, kEmpty, kCutShort };
  // What a machine started after the cut finds: the tree as it was on the
  // disk, each file that was not flushed missing, empty or cut to half its
  // length. Nullopt when the cut has not come.
  std::optional<Disk> DiskAfterPowerCut(Unflushed unflushed) const;

  bool WriteFile(const std::string& path, std::string_view bytes) override;
  bool AppendToExisting(const std::string& path, std::string_view bytes) override;
  std::unique_ptr<sys::ReadableFile> OpenForReading(const std::string& path) override;
  std::unique_ptr<sys::WritableFile> CreateForWriting(const std::string& path) override;
  void Replace(const std::string& from, const std::string& to) override;
  bool CreateFolder(const std::string& path) override;
  bool RemoveFolder(const std::string& path) override;
  void RemoveFile(const std::string& path) override;

 private:
  class Writer;
  // Spends the fault and answers its reason when it strikes `op` on `path`.
  std::optional<std::string> Strike(Fault::Op op, const std::string& path);
  // Counts a change made; takes the disk as it stands when the power goes.
  void Changed();

  std::optional<Disk> diskAtCut_;
};

}  // namespace lumo::fake
