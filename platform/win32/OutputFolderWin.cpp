// OutputFolder on a Windows disk: every file flushed with FlushFileBuffers
// before it is closed, every move made with MOVEFILE_WRITE_THROUGH so that it
// has reached the disk when MoveFileExW returns.
#include <windows.h>

#include "win32/Handle.h"
#include "win32/WinText.h"
#include "zip/OutputFolder.h"

namespace lumo::zip {
namespace {

// Falls back to the number when the system has no text, so that a message never ends in empty
// brackets: code 5 would read "error 5".
std::string Reason(DWORD code) {
  const std::string text = win32::ErrorText(code);
  return text.empty() ? "error " + std::to_string(code) : text;
}

// Close is the step that flushes and reports a failure to do so. Destroying the object without it
// still closes the handle, but silently and without the flush.
class WinOutputFile : public OutputFile {
 public:
  WinOutputFile(const std::wstring& path, std::string name) : name_(std::move(name)) {
    // Share mode 0 keeps others from opening the file while it is written; CREATE_ALWAYS empties a
    // file that already has this name.
    file_ = win32::Handle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_) {
      throw OutputError("cannot create the file " + name_ + " (" + Reason(GetLastError()) + ")");
    }
  }

  void Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      // WriteFile counts in a DWORD, which a size_t can exceed, so 2.5 GiB goes out as 1, 1 and
      // 0.5 GiB.
      const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
      DWORD written = 0;
      // A success that wrote nothing counts as a failure, since the loop would otherwise repeat
      // without progress.
      if (!WriteFile(file_.get(), bytes.data(), chunk, &written, nullptr) || written == 0) {
        throw OutputError("cannot write the file " + name_ + " (" + Reason(GetLastError()) + ")");
      }
      bytes.remove_prefix(written);
    }
  }

  void Close() override {
    const bool flushed = FlushFileBuffers(file_.get()) != 0;
    // Read before reset, because closing the handle may replace the last error.
    const DWORD code = flushed ? 0 : GetLastError();
    file_.reset();
    if (!flushed) throw OutputError("cannot write the file " + name_ + " (" + Reason(code) + ")");
  }

 private:
  std::string name_;
  win32::Handle file_;
};

class WinOutputFolder : public OutputFolder {
 public:
  explicit WinOutputFolder(const std::string& root) : root_(win32::Widen(root)) {
    // Relative paths are simply appended, so "C:\out" becomes "C:\out\". An empty root stays
    // empty, since a separator alone would mean the root of the drive.
    if (!root_.empty() && root_.back() != L'\\' && root_.back() != L'/') root_ += L'\\';
  }

  // True means this call made the folder, false that it was already there. Parents are not
  // created, so they must be made first.
  bool MakeFolder(const std::string& relDir) override {
    const std::wstring path = Path(relDir);
    if (CreateDirectoryW(path.c_str(), nullptr)) return true;
    // Saved before the attribute query, which may overwrite it. The query is needed because a
    // plain file of that name gives ERROR_ALREADY_EXISTS too.
    const DWORD code = GetLastError();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (code == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return false;
    }
    throw OutputError("cannot create the folder " + relDir + " (" + Reason(code) + ")");
  }

  void RemoveFolder(const std::string& relDir) noexcept override {
    // Succeeds only on an empty folder; the result is dropped, so a folder that stays is not
    // reported.
    RemoveDirectoryW(Path(relDir).c_str());
  }

  bool FileExists(const std::string& relPath) override {
    const DWORD attributes = GetFileAttributesW(Path(relPath).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  std::unique_ptr<OutputFile> Create(const std::string& relPath) override {
    return std::make_unique<WinOutputFile>(Path(relPath), relPath);
  }

  void Move(const std::string& relFrom, const std::string& relTo) override {
    if (!MoveFileExW(Path(relFrom).c_str(), Path(relTo).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      throw OutputError("cannot move the file " + relFrom + " to " + relTo + " (" +
                        Reason(GetLastError()) + ")");
    }
  }

  void RemoveFile(const std::string& relPath) noexcept override {
    DeleteFileW(Path(relPath).c_str());
  }

 private:
  // With root "C:\out\" the relative "a/b.txt" gives "C:\out\a\b.txt". Slashes in the root are
  // turned as well.
  std::wstring Path(const std::string& rel) const {
    std::wstring path = root_ + win32::Widen(rel);
    for (wchar_t& c : path) {
      if (c == L'/') c = L'\\';
    }
    return path;
  }

  std::wstring root_;
};

}  // namespace

std::unique_ptr<OutputFolder> OpenOutputFolder(const std::string& utf8Root) {
  return std::make_unique<WinOutputFolder>(utf8Root);
}

}  // namespace lumo::zip
