/*
 * Lets tests make chosen disk operations fail and freeze the disk at a chosen moment. An operation
 * that can be made to fail first asks Strike whether the single pending fault is meant for it,
 * then hands the work to MemoryFileSystem. Successful alterations end in Changed, which counts
 * them and copies the disk when the count reaches powerCutAfter. DiskAfterPowerCut later works on
 * that copy, so the running program's disk is left alone.
 */
#include "fake/FakeFileSystem.h"

namespace lumo::fake {

// Writes through the disk's own handle, striking a write or flush fault first.
class FakeFileSystem::Writer : public sys::WritableFile {
 public:
  Writer(FakeFileSystem& files, std::unique_ptr<sys::WritableFile> file, std::string path)
      : files_(files), file_(std::move(file)), path_(std::move(path)) {}

  void Write(std::string_view bytes) override {
    // The limit is checked before Strike, because Strike would spend the fault on a write that
    // still fits. Reaching afterBytes exactly succeeds. With afterBytes 10 and 8 bytes written, a
    // write of 5 stores 2 bytes and then throws.
    const Fault* f = files_.fault ? &*files_.fault : nullptr;
    if (f && f->op == Fault::kWrite && Key(f->path) == Key(path_) &&
        written_ + bytes.size() > f->afterBytes) {
      const size_t fits = f->afterBytes > written_ ? f->afterBytes - written_ : 0;
      file_->Write(bytes.substr(0, fits));
      written_ += fits;
      // Strike resets the fault, so f must not be read after this call. The partial write is not
      // counted as a change.
      const std::string reason = *files_.Strike(Fault::kWrite, path_);
      throw Error("cannot write the file " + path_, reason);
    }
    file_->Write(bytes);
    written_ += bytes.size();
    files_.Changed();
  }

  void Flush() override {
    if (auto reason = files_.Strike(Fault::kFlush, path_)) {
      throw Error("cannot flush the file " + path_, *reason);
    }
    file_->Flush();
    files_.Changed();
  }

 private:
  FakeFileSystem& files_;
  std::unique_ptr<sys::WritableFile> file_;
  std::string path_;
  uint64_t written_ = 0;
};

std::optional<std::string> FakeFileSystem::Strike(Fault::Op op, const std::string& path) {
  if (!fault || fault->op != op || Key(fault->path) != Key(path)) return std::nullopt;
  // Copied out first, since the reset destroys the string.
  std::string reason = fault->reason;
  fault.reset();
  return reason;
}

bool FakeFileSystem::WriteFile(const std::string& path, std::string_view bytes) {
  if (!MemoryFileSystem::WriteFile(path, bytes)) return false;
  Changed();
  return true;
}

bool FakeFileSystem::AppendToExisting(const std::string& path, std::string_view bytes) {
  if (!MemoryFileSystem::AppendToExisting(path, bytes)) return false;
  Changed();
  return true;
}

void FakeFileSystem::RemoveFile(const std::string& path) {
  MemoryFileSystem::RemoveFile(path);
  Changed();
}

std::unique_ptr<sys::ReadableFile> FakeFileSystem::OpenForReading(const std::string& path) {
  if (auto reason = Strike(Fault::kOpenForReading, path)) {
    throw Error("cannot open the file " + path, *reason);
  }
  return MemoryFileSystem::OpenForReading(path);
}

std::unique_ptr<sys::WritableFile> FakeFileSystem::CreateForWriting(const std::string& path) {
  if (auto reason = Strike(Fault::kCreateForWriting, path)) {
    throw Error("cannot create the file " + path, *reason);
  }
  auto file = std::make_unique<Writer>(*this, MemoryFileSystem::CreateForWriting(path), path);
  // Creation counts by itself, so a power cut can fall between it and the first write.
  Changed();
  return file;
}

void FakeFileSystem::Replace(const std::string& from, const std::string& to) {
  // Runs before the fault check, so the callback can set a fault that strikes this very move.
  if (onReplace) onReplace(to);
  if (auto reason = Strike(Fault::kReplace, to)) {
    throw Error("cannot move the file " + from + " to " + to, *reason);
  }
  MemoryFileSystem::Replace(from, to);
  // Moving a file onto itself is not counted.
  if (Key(from) != Key(to)) Changed();
}

bool FakeFileSystem::CreateFolder(const std::string& path) {
  if (auto reason = Strike(Fault::kCreateFolder, path)) {
    throw Error("cannot create the folder " + path, *reason);
  }
  if (!MemoryFileSystem::CreateFolder(path)) return false;
  Changed();
  return true;
}

bool FakeFileSystem::RemoveFolder(const std::string& path) {
  if (!MemoryFileSystem::RemoveFolder(path)) return false;
  Changed();
  return true;
}

void FakeFileSystem::Changed() {
  ++changes;
  // Callers alter the disk first, so the copy includes the change just counted. A powerCutAfter of
  // 0 never matches on a fresh disk, because the count is already 1 here.
  if (powerCutAfter && changes == *powerCutAfter) diskAtCut_ = Current();
}

std::optional<FakeFileSystem::Disk> FakeFileSystem::DiskAfterPowerCut(Unflushed unflushed) const {
  if (!diskAtCut_) return std::nullopt;
  Disk disk = *diskAtCut_;
  for (auto it = disk.nodes.begin(); it != disk.nodes.end();) {
    Node& node = it->second;
    node.deletePending = false;  // the delete never reached the disk
    if (!node.folder && !node.flushed) {
      if (unflushed == Unflushed::kMissing) {
        // The name goes first, while the node still holds the key.
        disk.names.erase(it->first);
        it = disk.nodes.erase(it);
        continue;
      }
      // Half is rounded down: 7 bytes become 3, and 1 byte becomes none.
      node.data.resize(unflushed == Unflushed::kEmpty ? 0 : node.data.size() / 2);
      node.flushed = true;
    }
    ++it;
  }
  return disk;
}

}  // namespace lumo::fake
