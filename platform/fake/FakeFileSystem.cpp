#include "fake/FakeFileSystem.h"
#include "base/TextUtils.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace lumo::fake {

namespace {

// Wildcard match with * and ?, ignoring ASCII letter case. As on Windows,
// "*.*" matches every name, with or without a dot.
bool Matches(std::string_view mask, std::string_view name) {
  if (mask == "*.*") return true;
  size_t m = 0, n = 0, star = std::string_view::npos, mark = 0;
  auto eq = [](char a, char b) { return AsciiLower(a) == AsciiLower(b); };
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || eq(mask[m], name[n]))) {
      ++m;
      ++n;
    } else if (m < mask.size() && mask[m] == '*') {
      star = m++;
      mark = n;
    } else if (star != std::string_view::npos) {
      m = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

}  // namespace

sys::FileError FakeFileSystem::Error(const std::string& action, const std::string& reason) {
  // The fake's reasons stand for the system's error codes, and have their kinds.
  using Kind = sys::FileErrorKind;
  const Kind kind = reason == kFileNotFound || reason == kPathNotFound        ? Kind::kNotFound
                    : reason == kAccessDenied                                 ? Kind::kAccessDenied
                    : reason == kSharingViolation || reason == kLockViolation ? Kind::kInUse
                    : reason == kDiskFull                                     ? Kind::kDiskFull
                                                                              : Kind::kOther;
  return sys::FileError(action, reason, kind);
}

std::string FakeFileSystem::Key(const std::string& path) {
  std::string k = AsciiLower(path);
  std::replace(k.begin(), k.end(), '/', '\\');
  while (k.size() > 3 && k.back() == '\\') k.pop_back();
  return k;
}

std::string FakeFileSystem::Parent(const std::string& path) {
  std::string k = path;
  while (k.size() > 3 && (k.back() == '\\' || k.back() == '/')) k.pop_back();
  size_t slash = k.find_last_of("\\/");
  if (slash == std::string::npos) return {};
  if (slash == 2 && k.size() > 1 && k[1] == ':') return k.substr(0, 3);
  return k.substr(0, slash);
}

FakeFileSystem::Node* FakeFileSystem::Find(const std::string& path) {
  auto it = nodes_.find(Key(path));
  return it == nodes_.end() ? nullptr : &it->second;
}

bool FakeFileSystem::FileExists(const std::string& path) {
  Node* n = Find(path);
  return n && !n->folder;
}

bool FakeFileSystem::DirectoryExists(const std::string& path) {
  std::string k = Key(path);
  if (k.size() <= 3 && k.size() >= 2 && k[1] == ':') return true;  // a drive root
  Node* n = Find(path);
  return n && n->folder;
}

bool FakeFileSystem::WriteFile(const std::string& path, std::string_view bytes) {
  if (!DirectoryExists(Parent(path))) return false;
  Node* n = Find(path);
  if (n && (n->folder || n->writeLocked || n->readLocked || n->runningImage)) return false;
  if (!n) n = &NewNode(path, false);
  n->data.assign(bytes);
  n->flushed = false;
  n->times.lastWrite = clock_.FileTimeNow();
  Changed();
  return true;
}

bool FakeFileSystem::AppendToExisting(const std::string& path, std::string_view bytes) {
  Node* n = Find(path);
  if (!n || n->folder || n->writeLocked || n->readLocked || n->runningImage) return false;
  n->data.append(bytes);
  n->flushed = false;
  n->times.lastWrite = clock_.FileTimeNow();
  Changed();
  return true;
}

void FakeFileSystem::RemoveFile(const std::string& path) {
  Node* n = Find(path);
  auto refuse = [&](const char* reason) { throw Error("cannot delete the file " + path, reason); };
  if (!n) refuse(kFileNotFound);
  if (n->folder || n->runningImage || (n->attributes & sys::kAttrReadOnly)) refuse(kAccessDenied);
  if (n->writeLocked || n->readLocked) refuse(kSharingViolation);
  nodes_.erase(Key(path));
  names_.erase(Key(path));
  Changed();
}

std::vector<sys::DirEntry> FakeFileSystem::List(const std::string& pattern, bool foldersOnly) {
  std::string folder = Key(Parent(pattern));
  std::string mask = pattern.substr(pattern.find_last_of("\\/") + 1);
  std::vector<sys::DirEntry> out;
  if (!DirectoryExists(folder)) return out;
  out.push_back({".", sys::kAttrDirectory, 0});
  out.push_back({"..", sys::kAttrDirectory, 0});
  for (const auto& [key, node] : nodes_) {
    if (Parent(key) != folder || key == folder) continue;
    std::string name = names_[key].substr(names_[key].find_last_of("\\/") + 1);
    if (!Matches(mask, name)) continue;
    if (foldersOnly && (node.attributes & (sys::kAttrHidden | sys::kAttrSystem))) continue;
    out.push_back({name, node.attributes | (node.folder ? sys::kAttrDirectory : 0u),
                   static_cast<int64_t>(node.data.size())});
  }
  return out;
}

bool FakeFileSystem::GetFileTimes(const std::string& path, sys::FileTimes& out) {
  Node* n = Find(path);
  if (!n || n->readLocked || n->writeLocked) return false;
  out = n->times;
  return true;
}

namespace {

class FakeReader : public sys::ReadableFile {
 public:
  explicit FakeReader(std::string data) : data_(std::move(data)) {}
  uint64_t Size() override { return data_.size(); }
  size_t Read(char* buffer, size_t size) override {
    const size_t n = std::min(size, data_.size() - at_);
    std::copy_n(data_.data() + at_, n, buffer);
    at_ += n;
    return n;
  }

 private:
  std::string data_;  // as it was when opened
  size_t at_ = 0;
};

}  // namespace

class FakeFileSystem::Writer : public sys::WritableFile {
 public:
  Writer(FakeFileSystem& files, std::string path) : files_(files), path_(std::move(path)) {}

  void Write(std::string_view bytes) override {
    Node& node = Open("cannot write the file ");
    node.flushed = false;
    node.times.lastWrite = files_.clock_.FileTimeNow();
    const Fault* f = files_.fault ? &*files_.fault : nullptr;
    if (f && f->op == Fault::kWrite && Key(f->path) == Key(path_) &&
        written_ + bytes.size() > f->afterBytes) {
      const size_t fits = f->afterBytes > written_ ? f->afterBytes - written_ : 0;
      node.data.append(bytes.substr(0, fits));
      written_ += fits;
      const std::string reason = *files_.Strike(Fault::kWrite, path_);
      throw Error("cannot write the file " + path_, reason);
    }
    node.data.append(bytes);
    written_ += bytes.size();
    files_.Changed();
  }

  void Flush() override {
    Node& node = Open("cannot flush the file ");
    if (auto reason = files_.Strike(Fault::kFlush, path_)) {
      throw Error("cannot flush the file " + path_, *reason);
    }
    node.flushed = true;
    files_.Changed();
  }

 private:
  // The file this handle writes; a file removed meanwhile fails the call.
  Node& Open(const std::string& action) {
    Node* node = files_.Find(path_);
    if (!node || node->folder) throw Error(action + path_, "The handle is invalid");
    return *node;
  }

  FakeFileSystem& files_;
  std::string path_;
  uint64_t written_ = 0;
};

std::optional<std::string> FakeFileSystem::Strike(Fault::Op op, const std::string& path) {
  if (!fault || fault->op != op || Key(fault->path) != Key(path)) return std::nullopt;
  std::string reason = fault->reason;
  fault.reset();
  return reason;
}

std::unique_ptr<sys::ReadableFile> FakeFileSystem::OpenForReading(const std::string& path) {
  const std::string action = "cannot open the file " + path;
  if (auto reason = Strike(Fault::kOpenForReading, path)) throw Error(action, *reason);
  Node* n = Find(path);
  if (!n) {
    throw Error(action, DirectoryExists(Parent(path)) ? kFileNotFound : kPathNotFound);
  }
  if (n->folder) throw Error(action, kAccessDenied);
  if (n->readLocked) throw Error(action, kSharingViolation);
  return std::make_unique<FakeReader>(n->data);
}

std::unique_ptr<sys::WritableFile> FakeFileSystem::CreateForWriting(const std::string& path) {
  const std::string action = "cannot create the file " + path;
  if (auto reason = Strike(Fault::kCreateForWriting, path)) throw Error(action, *reason);
  if (!DirectoryExists(Parent(path))) throw Error(action, kPathNotFound);
  Node* n = Find(path);
  if (n && (n->folder || (n->attributes & sys::kAttrReadOnly))) {
    throw Error(action, kAccessDenied);
  }
  if (n && (n->writeLocked || n->readLocked || n->runningImage)) {
    throw Error(action, kSharingViolation);
  }
  if (!n) n = &NewNode(path, false);
  n->data.clear();
  n->flushed = false;
  n->times.lastWrite = clock_.FileTimeNow();
  Changed();
  return std::make_unique<Writer>(*this, path);
}

void FakeFileSystem::Replace(const std::string& from, const std::string& to) {
  const std::string action = "cannot move the file " + from + " to " + to;
  if (onReplace) onReplace(to);
  if (auto reason = Strike(Fault::kReplace, to)) throw Error(action, *reason);
  Node* source = Find(from);
  if (!source) {
    throw Error(action, DirectoryExists(Parent(from)) ? kFileNotFound : kPathNotFound);
  }
  if (!DirectoryExists(Parent(to))) throw Error(action, kPathNotFound);
  Node* target = Find(to);
  if (source->folder || (target && (target->folder || target->runningImage ||
                                    (target->attributes & sys::kAttrReadOnly)))) {
    throw Error(action, kAccessDenied);
  }
  if (source->writeLocked || source->readLocked ||
      (target && (target->writeLocked || target->readLocked))) {
    throw Error(action, kSharingViolation);
  }
  if (Key(from) == Key(to)) return;
  Node moved = std::move(*source);
  nodes_.erase(Key(from));
  names_.erase(Key(from));
  nodes_[Key(to)] = std::move(moved);
  names_[Key(to)] = to;
  Changed();
}

bool FakeFileSystem::CreateFolder(const std::string& path) {
  const std::string action = "cannot create the folder " + path;
  if (auto reason = Strike(Fault::kCreateFolder, path)) throw Error(action, *reason);
  if (DirectoryExists(path)) return false;
  if (Find(path)) throw Error(action, kAlreadyExists);
  if (!DirectoryExists(Parent(path))) throw Error(action, kPathNotFound);
  for (const auto& ro : readOnlyFolders) {
    const std::string r = Key(ro);
    if (Key(path) == r || Key(path).rfind(r + "\\", 0) == 0) {
      throw Error(action, kAccessDenied);  // the folder or one below it
    }
  }
  NewNode(path, true);
  Changed();
  return true;
}

bool FakeFileSystem::RemoveFolder(const std::string& path) {
  Node* n = Find(path);
  if (!n || !n->folder) return false;
  const std::string prefix = Key(path) + "\\";
  auto below = nodes_.lower_bound(prefix);
  if (below != nodes_.end() && below->first.rfind(prefix, 0) == 0) return false;  // not empty
  nodes_.erase(Key(path));
  names_.erase(Key(path));
  Changed();
  return true;
}

FakeFileSystem::Node& FakeFileSystem::NewNode(const std::string& path, bool folder) {
  Node& n = nodes_[Key(path)];
  names_[Key(path)] = path;
  n = Node{};
  n.folder = folder;
  n.attributes = folder ? uint32_t{sys::kAttrDirectory} : uint32_t{sys::kAttrArchive};
  const uint64_t now = clock_.FileTimeNow();
  n.times = {now, now, now};
  return n;
}

FakeFileSystem::Node& FakeFileSystem::AddFile(const std::string& path, std::string data) {
  CreateDirectories(Parent(path));
  Node& n = NewNode(path, false);
  n.data = std::move(data);
  n.flushed = true;  // set up before the program runs: on the disk
  return n;
}

void FakeFileSystem::Changed() {
  ++changes;
  if (powerCutAfter && changes == *powerCutAfter) diskAtCut_ = Disk{nodes_, names_};
}

std::optional<FakeFileSystem::Disk> FakeFileSystem::DiskAfterPowerCut(Unflushed unflushed) const {
  if (!diskAtCut_) return std::nullopt;
  Disk disk = *diskAtCut_;
  for (auto it = disk.nodes.begin(); it != disk.nodes.end();) {
    Node& node = it->second;
    if (!node.folder && !node.flushed) {
      if (unflushed == Unflushed::kMissing) {
        disk.names.erase(it->first);
        it = disk.nodes.erase(it);
        continue;
      }
      node.data.resize(unflushed == Unflushed::kEmpty ? 0 : node.data.size() / 2);
      node.flushed = true;
    }
    ++it;
  }
  return disk;
}

void FakeFileSystem::Load(Disk disk) {
  nodes_ = std::move(disk.nodes);
  names_ = std::move(disk.names);
  for (auto& [key, node] : nodes_) node.writeLocked = node.readLocked = node.runningImage = false;
}

std::string FakeFileSystem::Contents(const std::string& path) {
  Node* n = Find(path);
  return n ? n->data : std::string();
}

}  // namespace lumo::fake
