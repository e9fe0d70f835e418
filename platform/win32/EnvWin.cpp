// Files, clock, the ANSI code page and named mutexes on Win32.
#include <windows.h>

#include <algorithm>

#include "sys/Env.h"
#include "win32/Handle.h"
#include "win32/Services.h"
#include "win32/Text.h"

namespace lumo::sys {

namespace {

using win32::Narrow;
using win32::Widen;

// The system's text for the error code, for a FileError.
std::string Reason(DWORD code) {
  // Falls back to the bare number, such as "error 5", so the message is not left without a reason.
  const std::string text = win32::ErrorText(code);
  return text.empty() ? "error " + std::to_string(code) : text;
}

// Groups system codes into the kinds a caller can react to; a code not listed becomes kOther, with
// its text still carried by the FileError.
FileErrorKind KindOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return FileErrorKind::kNotFound;
    case ERROR_ACCESS_DENIED:
      return FileErrorKind::kAccessDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return FileErrorKind::kInUse;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return FileErrorKind::kDiskFull;
    default:
      return FileErrorKind::kOther;
  }
}

// The error of the call that just failed, as a FileError for `action`.
FileError LastError(const std::string& action) {
  // Fetched before Reason runs, since further system calls may overwrite the thread's last error.
  const DWORD code = GetLastError();
  return FileError(action, Reason(code), KindOf(code));
}

// Largest piece handed to one ReadFile or WriteFile call.
constexpr size_t kMaxIo = size_t{1} << 30;

// Writes all of `bytes`; false (with the system's error code set) when a
// write fails.
bool WriteAll(HANDLE h, std::string_view bytes) {
  // WriteFile takes a 32-bit count, so large data goes out in pieces: 2.5 GiB is written as 1, 1
  // and 0.5 GiB. Empty input succeeds without a call.
  while (!bytes.empty()) {
    DWORD written = 0;
    // A successful call that wrote nothing also ends the loop, which would otherwise never
    // advance.
    if (!::WriteFile(h, bytes.data(), static_cast<DWORD>(std::min(bytes.size(), kMaxIo)), &written,
                     nullptr) ||
        written == 0) {
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

// Owns the open handle and reads forward from the handle's own file position. The path is kept for
// error messages.
class WinReadableFile : public ReadableFile {
 public:
  WinReadableFile(win32::Handle file, std::string path, uint64_t size)
      : file_(std::move(file)), path_(std::move(path)), size_(size) {}

  uint64_t Size() override { return size_; }

  // May return fewer bytes than asked for, at most 1 GiB per call, so callers go by the returned
  // count; 0 for a nonempty request means the end of the file.
  size_t Read(char* buffer, size_t size) override {
    DWORD got = 0;
    if (!::ReadFile(file_.get(), buffer, static_cast<DWORD>(std::min(size, kMaxIo)), &got,
                    nullptr)) {
      throw LastError("cannot read the file " + path_);
    }
    return got;
  }

 private:
  win32::Handle file_;
  std::string path_;
  // Taken when the file was opened and not asked for again.
  uint64_t size_;
};

class WinWritableFile : public WritableFile {
 public:
  WinWritableFile(win32::Handle file, std::string path)
      : file_(std::move(file)), path_(std::move(path)) {}

  void Write(std::string_view bytes) override {
    if (!WriteAll(file_.get(), bytes)) {
      throw LastError("cannot write the file " + path_);
    }
  }

  // Has the system write its buffered data for this file to the device; Write alone gives no such
  // promise.
  void Flush() override {
    if (!FlushFileBuffers(file_.get())) {
      throw LastError("cannot flush the file " + path_);
    }
  }

 private:
  win32::Handle file_;
  std::string path_;
};

class WinFileSystem : public FileSystem {
 public:
  bool FileExists(const std::string& path) override {
    DWORD a = GetFileAttributesW(Widen(path).c_str());
    // The invalid value has all bits set, the directory bit included, so it must be ruled out
    // before the bit is tested. A path that cannot be queried counts as absent here and in
    // DirectoryExists.
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
  }
  bool DirectoryExists(const std::string& path) override {
    DWORD a = GetFileAttributesW(Widen(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
  }
  // CREATE_ALWAYS empties an existing file before the first byte is written, so after a failure
  // the old content is gone and part of the new may be there.
  bool WriteFile(const std::string& path, std::string_view bytes) override {
    win32::Handle h(CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return false;
    return WriteAll(h.get(), bytes);
  }
  // OPEN_EXISTING makes a missing file a failure instead of creating one.
  bool AppendToExisting(const std::string& path, std::string_view bytes) override {
    win32::Handle h(CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return false;
    LARGE_INTEGER zero{};
    // A new handle starts at offset 0; without this move the bytes would overwrite the beginning
    // of the file.
    if (!SetFilePointerEx(h.get(), zero, nullptr, FILE_END)) return false;
    return WriteAll(h.get(), bytes);
  }
  // A missing file is an error here too and throws as kNotFound.
  void RemoveFile(const std::string& path) override {
    if (!DeleteFileW(Widen(path).c_str())) throw LastError("cannot delete the file " + path);
  }
  // The listing passes the system's attribute bits on as they are: a junction
  // or symbolic link comes with its reparse bit, which its walkers look at.
  static_assert(kAttrDirectory == FILE_ATTRIBUTE_DIRECTORY &&
                kAttrReparsePoint == FILE_ATTRIBUTE_REPARSE_POINT);
  // An empty list stands both for no match and for a search that could not start. The names "."
  // and ".." are not filtered out.
  std::vector<DirEntry> List(const std::string& pattern, bool foldersOnly) override {
    std::vector<DirEntry> out;
    WIN32_FIND_DATAW fd;
    // Limiting the search to directories is only a hint that a file system may ignore, so callers
    // still have to check the directory bit.
    win32::FindHandle search(FindFirstFileExW(
        Widen(pattern).c_str(), FindExInfoStandard, &fd,
        foldersOnly ? FindExSearchLimitToDirectories : FindExSearchNameMatch, nullptr, 0));
    if (!search) return out;
    do {
      // The folder-only listing leaves out hidden and system entries.
      if (foldersOnly && (fd.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
        continue;
      // The size comes in two 32-bit halves: high 1 and low 5 give 4294967301.
      out.push_back({Narrow(fd.cFileName), fd.dwFileAttributes,
                     static_cast<int64_t>((uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow)});
    } while (FindNextFileW(search.get(), &fd));
    return out;
  }
  bool GetFileTimes(const std::string& path, FileTimes& out) override {
    // Backup semantics are needed to open a folder, so this serves files and folders alike. Share
    // mode 0 makes the open fail, and the result false, while another handle has the file open for
    // reading or writing.
    win32::Handle h(CreateFileW(Widen(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h) return false;
    FILETIME c, a, w;
    if (!::GetFileTime(h.get(), &c, &a, &w)) return false;
    // Joins the halves into one count of 100-nanosecond units since 1601, in UTC.
    auto u = [](const FILETIME& f) { return (uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
    out = {u(c), u(a), u(w)};
    return true;
  }

  std::unique_ptr<ReadableFile> OpenForReading(const std::string& path) override {
    // Others may read the file while this handle is open, but not open it for writing or deletion.
    win32::Handle h(CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    // One throw covers both failures; a handle that did open is closed as the exception leaves.
    if (!h || !GetFileSizeEx(h.get(), &size)) {
      throw LastError("cannot open the file " + path);
    }
    return std::make_unique<WinReadableFile>(std::move(h), path,
                                             static_cast<uint64_t>(size.QuadPart));
  }
  std::unique_ptr<WritableFile> CreateForWriting(const std::string& path) override {
    win32::Handle h(CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) throw LastError("cannot create the file " + path);
    return std::make_unique<WinWritableFile>(std::move(h), path);
  }
  // Overwrites an existing target and returns once the move has reached the disk. Copying is not
  // enabled, so a file cannot be moved to another volume this way.
  void Replace(const std::string& from, const std::string& to) override {
    if (!MoveFileExW(Widen(from).c_str(), Widen(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      throw LastError("cannot move the file " + from + " to " + to);
    }
  }
  // True means created, false means the folder was already there. Everything else throws, such as
  // a missing parent or a file of the same name.
  bool CreateFolder(const std::string& path) override {
    if (CreateDirectoryW(Widen(path).c_str(), nullptr)) return true;
    // Saved at once, because DirectoryExists makes a system call that may replace it.
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS && DirectoryExists(path)) return false;
    throw FileError("cannot create the folder " + path, Reason(code), KindOf(code));
  }
  // The system removes only empty folders; one with content gives false.
  bool RemoveFolder(const std::string& path) override {
    return RemoveDirectoryW(Widen(path).c_str()) != 0;
  }
};

class WinClock : public Clock {
 public:
  LocalTime Now() override {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
  }
  int64_t UtcSeconds() override {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    const uint64_t units = uint64_t{ft.dwHighDateTime} << 32 | ft.dwLowDateTime;
    constexpr uint64_t kUnitsPerSecond = 10000000;
    constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
    // Whole seconds since 1970, fractions dropped: 116444736015000000 units give 11644473601
    // seconds, less the offset 1. The cast to signed comes before the subtraction, so dates before
    // 1970 come out negative.
    return static_cast<int64_t>(units / kUnitsPerSecond) - kSecondsFrom1601To1970;
  }
  // Milliseconds since the system started, wrapping to 0 after about 49.7 days. Unsigned
  // subtraction still gives the elapsed time across the wrap: 5 - 0xFFFFFFFB is 10.
  uint32_t TickCount() override { return GetTickCount(); }
  // The leading :: selects the system function; without it the method would call itself.
  void Sleep(uint32_t ms) override { ::Sleep(ms); }
};

class WinAnsi : public AnsiCodePage {
 public:
  // Goes through UTF-16, as the system converts only to and from it. A character that the code
  // page lacks comes out as a substitute, so the way back may not restore the text.
  std::string FromUtf8(std::string_view utf8) override {
    std::wstring w = Widen(utf8);
    // The conversion call treats a zero length as an error, so empty text returns early.
    if (w.empty()) return {};
    // The first call only measures. With an explicit length no terminator is counted, so `out`
    // gets exactly the text.
    int n = WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
  }
  std::string ToUtf8(std::string_view ansi) override {
    if (ansi.empty()) return {};
    int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::wstring w(n, L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), w.data(), n);
    return Narrow(w);
  }
};

class WinMutexes : public Mutexes {
 public:
  CreatedMutex Create(const std::string& name) override {
    // TRUE asks for ownership at creation; it has no effect when the mutex already exists, which
    // the last error tells even though the call succeeds.
    HANDLE h = CreateMutexW(nullptr, TRUE, Widen(name).c_str());
    if (!h) return {};
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      // Opened another process's mutex: not ours to hold, closed here.
      win32::Handle another(h);
      return {nullptr, true};
    }
    // The handle is deliberately never closed: the system releases the mutex
    // when the process ends, so it marks this process for its whole life.
    return {std::make_unique<NamedMutex>(), false};
  }
  std::unique_ptr<NamedMutex> Acquire(const std::string& name, uint32_t timeoutMs) override {
    HANDLE h = CreateMutexW(nullptr, FALSE, Widen(name).c_str());
    if (!h) return nullptr;  // another user's, not open to this one: held by another
    const DWORD got = WaitForSingleObject(h, timeoutMs);
    // Abandoned means that the last owner ended without releasing, and ownership passes to this
    // caller. Holders made here never release, so this is how the mutex normally changes hands.
    if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) {
      win32::Handle close(h);
      return nullptr;
    }
    // Owned now; the handle stays open for the process's life, as in Create.
    return std::make_unique<NamedMutex>();
  }
};

}  // namespace
}  // namespace lumo::sys

namespace lumo::win32 {

std::unique_ptr<sys::FileSystem> CreateFileSystem() {
  return std::make_unique<sys::WinFileSystem>();
}
std::unique_ptr<sys::Clock> CreateClock() { return std::make_unique<sys::WinClock>(); }
std::unique_ptr<sys::AnsiCodePage> CreateAnsiCodePage() { return std::make_unique<sys::WinAnsi>(); }
std::unique_ptr<sys::Mutexes> CreateMutexes() { return std::make_unique<sys::WinMutexes>(); }

}  // namespace lumo::win32
