// An in-memory Env for native tests: a file tree in a map, a settable clock,
// an ANSI code page that is CP949 (through iconv), and mutexes in a set.
// Every virtual can be overridden by a test subclass to inject one fault.
#pragma once

#include <map>
#include <set>
#include <string>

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
  };

  bool FileExists(const std::string& path) override;
  bool DirectoryExists(const std::string& path) override;
  bool CreateDirectories(const std::string& path) override;
  bool WriteFile(const std::string& path, std::string_view bytes) override;
  bool AppendToExisting(const std::string& path, std::string_view bytes) override;
  std::optional<std::string> ReadFile(const std::string& path) override;
  bool DeleteFile(const std::string& path) override;
  std::vector<sys::DirEntry> List(const std::string& pattern, bool foldersOnly) override;
  bool GetFileTimes(const std::string& path, sys::FileTimes& out) override;

  // Test access: nodes by normalised path (case-insensitive, backslashes).
  Node* Find(const std::string& path);
  Node& AddFile(const std::string& path, std::string data = {});
  std::string Contents(const std::string& path);
  // Folders that refuse to be created (and everything below them).
  std::set<std::string> readOnlyFolders;
  // Creation time given to new nodes.
  uint64_t nextCreationTime = 0;

  static std::string Key(const std::string& path);
  static std::string Parent(const std::string& path);

 private:
  std::map<std::string, Node> nodes_;         // key: Key(path)
  std::map<std::string, std::string> names_;  // key -> path as created
};

class FakeClock : public sys::Clock {
 public:
  sys::LocalTime Now() override { return now; }
  uint32_t TickCount() override { return tick; }
  void Sleep(uint32_t ms) override {
    tick += ms;
    slept += ms;
  }
  sys::LocalTime now{2019, 9, 11, 14, 3, 7, 0};
  uint32_t tick = 1000;
  uint64_t slept = 0;
};

class Cp949 : public sys::AnsiCodePage {
 public:
  std::string FromUtf8(std::string_view utf8) override;
  std::string ToUtf8(std::string_view ansi) override;
};

class FakeMutexes : public sys::Mutexes {
 public:
  bool Exists(const std::string& name) override { return held.count(name) > 0; }
  std::unique_ptr<sys::NamedMutex> Create(const std::string& name) override;
  std::set<std::string> held;
  bool failCreate = false;
};

// A local time read as a file time (100 ns units since 1601-01-01).
uint64_t FakeFileTime(const sys::LocalTime& t);

class FakeEnv : public sys::Env {
 public:
  FakeEnv();
  sys::FileSystem& Files() override { return files; }
  sys::Clock& Time() override { return clock; }
  sys::AnsiCodePage& Ansi() override { return ansi; }
  sys::Mutexes& Mutex() override { return mutexes; }
  std::string ExePath() override { return exePath; }
  std::vector<std::string> Arguments() override { return arguments; }

  FakeFileSystem files;
  FakeClock clock;
  Cp949 ansi;
  FakeMutexes mutexes;
  std::string exePath = "C:\\LUMO\\LUMOLauncher.exe";
  std::vector<std::string> arguments;
};

}  // namespace lumo::fake
