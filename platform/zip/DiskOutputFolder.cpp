// OutputFolder on a POSIX disk, for the native build (tests and tools). The
// Windows one is in platform/win32.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "zip/OutputFolder.h"

namespace lumo::zip {
namespace {

// Reads errno, so it has to run before another system call can overwrite the value.
std::string Reason() { return std::strerror(errno); }

class DiskOutputFile : public OutputFile {
 public:
  // Opens by the full path but keeps the relative name for messages. When this throws, the
  // destructor does not run, and there is no descriptor to close.
  DiskOutputFile(const std::string& path, std::string name) : name_(std::move(name)) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) throw OutputError("cannot create the file " + name_ + " (" + Reason() + ")");
  }
  ~DiskOutputFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  void Write(std::string_view bytes) override {
    // write may take fewer bytes than offered: if 4 of 10 are accepted, the loop goes on with the
    // other 6. A result of 0 counts as a failure, since retrying it could loop forever.
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw OutputError("cannot write the file " + name_ + " (" + Reason() + ")");
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

  void Close() override {
    const bool synced = ::fsync(fd_) == 0;
    // Saved now because close may change errno. fd_ is then reset before anything is thrown, so
    // the destructor does not close the descriptor twice.
    const std::string reason = synced ? "" : Reason();
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!synced || !closed) {
      throw OutputError("cannot write the file " + name_ + " (" + (synced ? Reason() : reason) +
                        ")");
    }
  }

 private:
  std::string name_;
  int fd_ = -1;
};

class DiskOutputFolder : public OutputFolder {
 public:
  explicit DiskOutputFolder(std::string root) : root_(std::move(root)) {
    if (root_.empty() || root_.back() != '/') root_ += '/';
  }

  // Returns true when the folder was made and false when it already existed. Just the last level
  // is created, so the parent must exist.
  bool MakeFolder(const std::string& relDir) override {
    if (::mkdir(Path(relDir).c_str(), 0755) == 0) return true;
    const std::string reason = Reason();
    struct stat st {};
    if (errno == EEXIST && ::stat(Path(relDir).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      return false;
    }
    throw OutputError("cannot create the folder " + relDir + " (" + reason + ")");
  }

  // rmdir refuses a folder that still has contents, so those are left in place.
  void RemoveFolder(const std::string& relDir) noexcept override { ::rmdir(Path(relDir).c_str()); }

  bool FileExists(const std::string& relPath) override {
    struct stat st {};
    return ::stat(Path(relPath).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  std::unique_ptr<OutputFile> Create(const std::string& relPath) override {
    return std::make_unique<DiskOutputFile>(Path(relPath), relPath);
  }

  void Move(const std::string& relFrom, const std::string& relTo) override {
    if (std::rename(Path(relFrom).c_str(), Path(relTo).c_str()) != 0) {
      throw OutputError("cannot move the file " + relFrom + " to " + relTo + " (" + Reason() + ")");
    }
    // The rename is on the disk once its folder is.
    const std::string folder = Path(relTo.substr(0, relTo.rfind('/') + 1));
    // For "a/b.txt" the folder is "a/"; for "b.txt" rfind gives npos, npos + 1 wraps to 0, and the
    // root is synced. A failure here is ignored, as the rename itself has succeeded.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
  }

  void RemoveFile(const std::string& relPath) noexcept override { ::unlink(Path(relPath).c_str()); }

 private:
  std::string Path(const std::string& rel) const { return root_ + rel; }

  std::string root_;
};

}  // namespace

std::unique_ptr<OutputFolder> OpenOutputFolder(const std::string& utf8Root) {
  return std::make_unique<DiskOutputFolder>(utf8Root);
}

}  // namespace lumo::zip
