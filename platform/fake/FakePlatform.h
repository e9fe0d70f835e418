// The platform for native tests: a file tree in a map, the one fake clock, an
// ANSI code page that is CP949 (through iconv), mutexes in a set, and the fake
// registry, process table, resources, version resources, taskbar, monitors, HTTP and
// window system. Every virtual can be overridden by a test subclass to inject
// one fault; the parts are public for tests to set up and inspect.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "fake/FakeClock.h"
#include "fake/FakeFileVersionApi.h"
#include "fake/FakeHttp.h"
#include "fake/FakeMonitors.h"
#include "fake/FakeProcesses.h"
#include "fake/FakeRegistry.h"
#include "fake/FakeResources.h"
#include "fake/FakeShell.h"
#include "fake/FakeTaskbar.h"
#include "fake/FakeWindowSystem.h"
#include "sys/Platform.h"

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

  // New files and folders are dated by `clock`; a write dates a file's last write.
  explicit FakeFileSystem(const FakeClock& clock) : clock_(clock) {}

  bool FileExists(const std::string& path) override;
  bool DirectoryExists(const std::string& path) override;
  bool CreateDirectories(const std::string& path) override;
  bool WriteFile(const std::string& path, std::string_view bytes) override;
  bool AppendToExisting(const std::string& path, std::string_view bytes) override;
  bool DeleteFile(const std::string& path) override;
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

  static std::string Key(const std::string& path);
  static std::string Parent(const std::string& path);

 private:
  class Writer;
  Node& NewNode(const std::string& path, bool folder);
  // Spends the fault and answers its reason when it strikes `op` on `path`.
  std::optional<std::string> Strike(Fault::Op op, const std::string& path);

  const FakeClock& clock_;
  std::map<std::string, Node> nodes_;         // key: Key(path)
  std::map<std::string, std::string> names_;  // key -> path as created
};

class Cp949 : public sys::AnsiCodePage {
 public:
  std::string FromUtf8(std::string_view utf8) override;
  std::string ToUtf8(std::string_view ansi) override;
};

class FakeMutexes : public sys::Mutexes {
 public:
  // A name in `held` already exists; otherwise the name is taken and held.
  sys::CreatedMutex Create(const std::string& name) override;
  std::set<std::string> held;
  bool failCreate = false;
  int creations = 0;  // every call of Create
};

class FakePlatform : public sys::Platform {
 public:
  FakePlatform();

  sys::FileSystem& Files() override { return files; }
  sys::Clock& Time() override { return clock; }
  sys::AnsiCodePage& Ansi() override { return ansi; }
  sys::Mutexes& Mutex() override { return mutexes; }
  std::string ExePath() override { return exePath; }
  std::vector<std::string> Arguments() override { return arguments; }
  sys::Registry& SystemRegistry() override { return registry; }
  sys::Processes& ProcessTable() override { return processes; }
  sys::Resources& ModuleResources() override { return resources; }
  sys::FileVersionApi& VersionResources() override { return versions; }
  sys::Taskbar& ShellTaskbar() override { return taskbar; }
  sys::Monitors& DisplayMonitors() override { return monitorInfo; }
  sys::Shell& SystemShell() override { return shell; }
  net::HttpClientFactory& Http() override { return http; }
  ui::WindowSystem& Windows() override { return windows; }

  // Time goes on by `ms`: timers fire and posted messages are delivered as
  // they fall due, and the wall clock and tick counter move with them.
  void Advance(uint32_t ms) { windows.Advance(ms); }

  FakeClock clock;
  FakeFileSystem files{clock};
  Cp949 ansi;
  FakeMutexes mutexes;
  FakeRegistry registry;
  FakeProcesses processes;
  FakeResources resources;
  FakeFileVersionApi versions;
  FakeTaskbar taskbar;
  FakeMonitors monitorInfo;  // the primary monitor and its work area
  FakeShell shell;
  FakeHttpClientFactory http{&clock};
  FakeWindowSystem windows{clock};
  std::string exePath = "C:\\LUMO\\LUMOLauncher.exe";
  std::vector<std::string> arguments;
};

}  // namespace lumo::fake
