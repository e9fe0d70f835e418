// The one seam between the programs and the operating system.
//
// Everything the core needs from Windows goes through one Platform object
// (os/Platform.h): built once in each program's entry by platform/win32, and
// once per test by platform/fake. An Env is the part of it most modules need
// (files, clock and ticks, the ANSI code page, named mutexes, the program's
// own path and arguments); a module that needs no more takes an Env, one that
// needs a single service (the registry, the process table) takes just that.
// Every call of the fakes can be overridden by a test subclass to inject one
// fault.
//
// Paths are Windows paths in UTF-8 with backslashes ("C:\\LUMO\\LUMOLog\\x.txt").
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumo::sys {

// Local calendar time, as the system clock gives it.
struct LocalTime {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// File attribute bits, as the system reports them.
enum FileAttribute : uint32_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  // A junction or symbolic link: its contents are another folder's (or file's),
  // possibly outside the tree being walked.
  kAttrReparsePoint = 0x400,
};

// One entry of a folder listing.
struct DirEntry {
  std::string name;  // name only, no folder
  uint32_t attributes = 0;
  int64_t size = 0;
};

// File times in 100 ns units since 1601-01-01 UTC (the system's FILETIME).
struct FileTimes {
  uint64_t creation = 0, lastAccess = 0, lastWrite = 0;
};

// What kind of refusal a FileError is, set once where the system's answer is
// read (the Win32 layer from the error code, the fake from its own reasons),
// so that callers branch on it and never on the message's text.
enum class FileErrorKind {
  kNotFound,      // no such file or path
  kAccessDenied,  // no right to it, read-only, or a running program's file
  kInUse,         // another process holds it open (sharing or lock violation)
  kDiskFull,
  kOther,
};

// A file operation the system refused. what() says what failed, on which
// path, and ends with the system's own reason in brackets; Reason() is that
// reason alone ("Access is denied", "There is not enough space on the disk").
class FileError : public std::runtime_error {
 public:
  FileError(const std::string& action, std::string reason,
            FileErrorKind kind = FileErrorKind::kOther)
      : std::runtime_error(action + " (" + reason + ")"), reason_(std::move(reason)), kind_(kind) {}
  const std::string& Reason() const noexcept { return reason_; }
  FileErrorKind Kind() const noexcept { return kind_; }

 private:
  std::string reason_;
  FileErrorKind kind_;
};

// A file open for reading, from FileSystem::OpenForReading; closed when
// destroyed.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // The file's size when it was opened.
  virtual uint64_t Size() = 0;
  // Reads up to `size` bytes from where the last read ended; 0 at the end
  // of the file. Throws FileError.
  virtual size_t Read(char* buffer, size_t size) = 0;
  // Reads until `size` bytes came or the file ended: fewer only at its end.
  // Throws FileError.
  std::string ReadUpTo(size_t size) {
    std::string bytes(size, '\0');
    size_t got = 0;
    while (got < bytes.size()) {
      const size_t n = Read(bytes.data() + got, bytes.size() - got);
      if (n == 0) break;
      got += n;
    }
    bytes.resize(got);
    return bytes;
  }
};

// A file open for writing, from FileSystem::CreateForWriting; closed when
// destroyed, and what was written but not flushed may then still be only in
// the system's cache.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Writes all of `bytes` after what was written before. Throws FileError;
  // part of `bytes` may have reached the file then (a disk that filled up).
  virtual void Write(std::string_view bytes) = 0;
  // Returns once everything written is on the disk, not only in the
  // system's cache. Throws FileError.
  virtual void Flush() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual bool FileExists(const std::string& path) = 0;       // a file, not a folder
  virtual bool DirectoryExists(const std::string& path) = 0;  // a folder
  // Creates a new file holding `bytes`, or truncates an existing one. False on failure.
  virtual bool WriteFile(const std::string& path, std::string_view bytes) = 0;
  // Opens an existing file for appending with read and write access, letting
  // other processes read but not write meanwhile; writes `bytes` and closes it.
  // False when the file is missing, locked or cannot be written.
  virtual bool AppendToExisting(const std::string& path, std::string_view bytes) = 0;
  // Lists `pattern` (folder + "\\" + mask with * and ?), every attribute allowed.
  // With `foldersOnly` the listing asks for folders and leaves out hidden and
  // system entries, as the system's folder-only listing does.
  virtual std::vector<DirEntry> List(const std::string& pattern, bool foldersOnly) = 0;
  // Opens the file or folder for reading (no sharing, backup semantics) and reads its times.
  virtual bool GetFileTimes(const std::string& path, FileTimes& out) = 0;

  // Operations that throw FileError with the system's reason, so that a
  // caller can report why it failed; one that may go on without it says so
  // with its own catch. Deleting files and creating folders are only here.
  //
  // Opens an existing file for reading, letting others read it meanwhile.
  virtual std::unique_ptr<ReadableFile> OpenForReading(const std::string& path) = 0;
  // Creates the file, or truncates an existing one, and opens it for
  // writing, letting others read it meanwhile.
  virtual std::unique_ptr<WritableFile> CreateForWriting(const std::string& path) = 0;
  // Moves the file `from` to `to` (on the same volume) in one step,
  // replacing a file at `to`, and returns once the move is on the disk:
  // afterwards `to` is the moved file or, when this throws, what it was
  // before, whole.
  virtual void Replace(const std::string& from, const std::string& to) = 0;
  // Deletes the file.
  virtual void RemoveFile(const std::string& path) = 0;
  // Creates one folder whose parent exists. True when it was made now, false
  // when a folder of that name was there already; throws otherwise.
  virtual bool CreateFolder(const std::string& path) = 0;
  // Creates the folder with every missing parent, one CreateFolder each;
  // a folder that is there already is no error. Throws FileError.
  void CreateDirectories(const std::string& path);
  // Removes an empty folder; false when it is not there, not empty or
  // cannot be removed.
  virtual bool RemoveFolder(const std::string& path) = 0;
};

inline void FileSystem::CreateDirectories(const std::string& path) {
  std::string folder = path;
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  if (folder.empty() || DirectoryExists(folder)) return;
  const size_t slash = folder.find_last_of("\\/");
  if (slash != std::string::npos && slash > 0) {
    const std::string parent = folder.substr(0, slash);
    if (!(parent.size() == 2 && parent[1] == ':')) CreateDirectories(parent);  // not a drive
  }
  CreateFolder(folder);
}

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime Now() = 0;
  // The wall clock in UTC: seconds since 1970-01-01 00:00 UTC.
  virtual int64_t UtcSeconds() = 0;
  virtual uint32_t TickCount() = 0;  // milliseconds since start, wraps
  virtual void Sleep(uint32_t milliseconds) = 0;
};

// Conversion between UTF-8 and the system's ANSI code page (CP949 on Korean Windows).
class AnsiCodePage {
 public:
  virtual ~AnsiCodePage() = default;
  virtual std::string FromUtf8(std::string_view utf8) = 0;
  virtual std::string ToUtf8(std::string_view ansi) = 0;
};

// A named mutex, held for the life of the object's owner.
class NamedMutex {
 public:
  virtual ~NamedMutex() = default;
};

// What creating a named mutex gave.
struct CreatedMutex {
  // The mutex this process created and holds; null when another process had
  // created it first, or when it could not be created.
  std::unique_ptr<NamedMutex> mutex;
  // The name was already taken: another process made the mutex first. One
  // creation answers this, so of two processes that create it in the same
  // moment exactly one finds it new.
  bool alreadyExisted = false;
};

class Mutexes {
 public:
  virtual ~Mutexes() = default;
  // Creates the mutex, owned by the calling thread, or learns that it already
  // existed (then nothing is held). A held mutex never closes its handle: the
  // system releases it when the process ends, so a launcher holds its mutex
  // for its whole life.
  virtual CreatedMutex Create(const std::string& name) = 0;
  // Owns the mutex, creating it when no one has, waiting up to `timeoutMs`
  // while another process holds it; null when it is still held at the end of
  // the wait or cannot be opened. A mutex whose holder ended without
  // releasing it (abandoned) is owned as a free one. Held as Create's is, for
  // the process's life.
  virtual std::unique_ptr<NamedMutex> Acquire(const std::string& name, uint32_t timeoutMs) = 0;
};

class Env {
 public:
  virtual ~Env() = default;

  virtual FileSystem& Files() = 0;
  virtual Clock& Time() = 0;
  virtual AnsiCodePage& Ansi() = 0;
  virtual Mutexes& Mutex() = 0;

  // Full path of the running executable, as it was started.
  virtual std::string ExePath() = 0;
  // Command-line arguments after the program name.
  virtual std::vector<std::string> Arguments() = 0;
};

}  // namespace lumo::sys
