/*
 * Keeps a whole disk in two maps that share their keys: one holds the nodes, the other the path as
 * it was first spelled. Public calls turn their path into a key with Key, look the node up with
 * Find, test its holds and attributes, and only then change it. NewNode, Erase, Replace and Load
 * are where keys come and go, and each changes both maps together. Some calls report refusal by
 * returning false, others throw what Error builds. Listing and the empty-folder test rely on the
 * map's sort order, which puts everything below a folder in one run of keys.
 */
#include "fake/MemoryFileSystem.h"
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
  // Greedy match with one point of return: star is the last * seen and mark the place in the name
  // where its run ends. On a mismatch that run grows by one character and matching resumes after
  // the star. With "a*c" and "abcc" the star first takes "b", then "bc", and the last c matches.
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
  // Mask characters left over after the trailing stars mean the name was too short: "ab" does not
  // match "a", but "a*" does.
  return m == mask.size();
}

}  // namespace

sys::FileError MemoryFileSystem::Error(const std::string& action, const std::string& reason) {
  // The fake's reasons stand for the system's error codes, and have their kinds.
  using Kind = sys::FileErrorKind;
  // The reasons are compared by their text, not by pointer, so a caller must pass one of the
  // constants unchanged to get its kind. Other wording, and kAlreadyExists too, ends as kOther.
  const Kind kind = reason == kFileNotFound || reason == kPathNotFound        ? Kind::kNotFound
                    : reason == kAccessDenied                                 ? Kind::kAccessDenied
                    : reason == kSharingViolation || reason == kLockViolation ? Kind::kInUse
                    : reason == kDiskFull                                     ? Kind::kDiskFull
                                                                              : Kind::kOther;
  return sys::FileError(action, reason, kind);
}

// Two spellings of one path must give one key, or the maps would hold the file twice: "C:/Temp/"
// and "c:\temp" both become "c:\temp". Trailing separators go only while more than three
// characters are left, so that "c:\" keeps its own.
std::string MemoryFileSystem::Key(const std::string& path) {
  std::string k = AsciiLower(path);
  std::replace(k.begin(), k.end(), '/', '\\');
  while (k.size() > 3 && k.back() == '\\') k.pop_back();
  return k;
}

// Keeps the caller's spelling, so the result still has to pass through Key before a lookup. A path
// without a separator has an empty parent.
std::string MemoryFileSystem::Parent(const std::string& path) {
  std::string k = path;
  while (k.size() > 3 && (k.back() == '\\' || k.back() == '/')) k.pop_back();
  size_t slash = k.find_last_of("\\/");
  if (slash == std::string::npos) return {};
  // A parent that is a drive root keeps its separator: "C:\a" gives "C:\", not "C:". The root is
  // thus its own parent.
  if (slash == 2 && k.size() > 1 && k[1] == ':') return k.substr(0, 3);
  return k.substr(0, slash);
}

// Returns nodes with a pending delete as well, so callers test for that themselves. The pointer
// stays good while other nodes come and go, but not after this node is erased or the tree is
// loaded anew.
MemoryFileSystem::Node* MemoryFileSystem::Find(const std::string& path) {
  auto it = nodes_.find(Key(path));
  return it == nodes_.end() ? nullptr : &it->second;
}

namespace {

// Held by another process in any way: no one else may write it.
bool Held(const MemoryFileSystem::Node& n) { return n.Unmovable() || n.heldSharingDelete; }

}  // namespace

bool MemoryFileSystem::FileExists(const std::string& path) {
  // A file whose delete is pending refuses even to tell its attributes.
  Node* n = Find(path);
  return n && !n->folder && !n->deletePending;
}

// Drive roots exist without a node, so a tree needs no entry for them.
bool MemoryFileSystem::DirectoryExists(const std::string& path) {
  std::string k = Key(path);
  if (k.size() <= 3 && k.size() >= 2 && k[1] == ':') return true;  // a drive root
  Node* n = Find(path);
  return n && n->folder;
}

bool MemoryFileSystem::WriteFile(const std::string& path, std::string_view bytes) {
  if (!DirectoryExists(Parent(path))) return false;
  Node* n = Find(path);
  // These refusals come before any change, so a false result leaves the old contents and times as
  // they were.
  if (n && (n->folder || Held(*n) || n->deletePending || n->runningImage)) return false;
  if (!n) n = &NewNode(path, false);
  n->data.assign(bytes);
  // The new bytes do not count as being on the disk until a Writer flushes this file.
  n->flushed = false;
  n->times.lastWrite = clock_.FileTimeNow();
  return true;
}

// Unlike WriteFile, this never creates the file: a missing one gives false.
bool MemoryFileSystem::AppendToExisting(const std::string& path, std::string_view bytes) {
  Node* n = Find(path);
  if (!n || n->folder || Held(*n) || n->deletePending || n->runningImage) return false;
  n->data.append(bytes);
  n->flushed = false;
  n->times.lastWrite = clock_.FileTimeNow();
  return true;
}

void MemoryFileSystem::RemoveFile(const std::string& path) {
  Node* n = Find(path);
  // This lambda always throws, which is why n can be used without a further null test below.
  auto refuse = [&](const char* reason) { throw Error("cannot delete the file " + path, reason); };
  if (!n) refuse(kFileNotFound);
  if (n->folder || n->runningImage || n->deletePending || (n->attributes & sys::kAttrReadOnly)) {
    refuse(kAccessDenied);
  }
  // Tested before heldSharingDelete: when one holder shares deletion and another does not, the
  // stricter one decides.
  if (n->Unmovable()) refuse(kSharingViolation);
  if (n->heldSharingDelete) {
    n->deletePending = true;  // gone when its holder closes it
    return;
  }
  Erase(path);
}

std::vector<sys::DirEntry> MemoryFileSystem::List(const std::string& pattern, bool foldersOnly) {
  std::string folder = Key(Parent(pattern));
  std::string mask = pattern.substr(pattern.find_last_of("\\/") + 1);
  std::vector<sys::DirEntry> out;
  // A missing folder gives an empty list, whereas an empty folder still gives the two dot entries.
  if (!DirectoryExists(folder)) return out;
  out.push_back({".", sys::kAttrDirectory, 0});
  out.push_back({"..", sys::kAttrDirectory, 0});
  // The folder's entries are the keys that start with "<folder>\\"; the
  // subtree below each is skipped in one step, so that a listing costs the
  // folder's entries and not the whole disk (a shared folder may hold a
  // hundred thousand other files).
  const std::string prefix = folder.back() == '\\' ? folder : folder + "\\";
  for (auto it = nodes_.lower_bound(prefix); it != nodes_.end() && it->first.starts_with(prefix);) {
    const std::string& key = it->first;
    const Node& node = it->second;
    if (const size_t below = key.find('\\', prefix.size()); below != std::string::npos) {
      // The character after the backslash in ASCII sorts just behind the whole subtree. From
      // "c:\a\sub\x" the search goes on at "c:\a\sub]", past every key that starts with
      // "c:\a\sub\". The folder "c:\a\sub" itself sorts earlier and has already been listed.
      it = nodes_.lower_bound(key.substr(0, below) + char('\\' + 1));  // past its subtree
      continue;
    }
    ++it;
    // The key is in lower case, so the name shown comes from the path as created. This counts on
    // names_ having an entry for every node.
    std::string name = names_[key].substr(names_[key].find_last_of("\\/") + 1);
    if (!Matches(mask, name)) continue;
    if (foldersOnly && (node.attributes & (sys::kAttrHidden | sys::kAttrSystem))) continue;
    out.push_back({name, node.attributes | (node.folder ? sys::kAttrDirectory : 0u),
                   static_cast<int64_t>(node.data.size())});
  }
  return out;
}

// Serves folders as well as files; on false, out is left untouched.
bool MemoryFileSystem::GetFileTimes(const std::string& path, sys::FileTimes& out) {
  Node* n = Find(path);
  if (!n || Held(*n) || n->deletePending) return false;
  out = n->times;
  return true;
}

namespace {

class FakeReader : public sys::ReadableFile {
 public:
  explicit FakeReader(std::string data) : data_(std::move(data)) {}
  uint64_t Size() override { return data_.size(); }
  size_t Read(char* buffer, size_t size) override {
    // at_ never passes the size, so the subtraction cannot wrap. Ten bytes read four at a time
    // give 4, 4, 2 and then 0 at the end.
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

// Holds the path rather than a node pointer and looks the node up on every call, so a file removed
// in between gives an error instead of a dangling pointer. The file system must outlive the
// writer.
class MemoryFileSystem::Writer : public sys::WritableFile {
 public:
  Writer(MemoryFileSystem& files, std::string path) : files_(files), path_(std::move(path)) {}

  void Write(std::string_view bytes) override {
    Node& node = Open("cannot write the file ");
    node.flushed = false;
    node.times.lastWrite = files_.clock_.FileTimeNow();
    node.data.append(bytes);
  }

  void Flush() override { Open("cannot flush the file ").flushed = true; }

 private:
  // The file this handle writes; a file removed meanwhile fails the call.
  Node& Open(const std::string& action) {
    Node* node = files_.Find(path_);
    if (!node || node->folder) throw Error(action + path_, "The handle is invalid");
    return *node;
  }

  MemoryFileSystem& files_;
  std::string path_;
};

std::unique_ptr<sys::ReadableFile> MemoryFileSystem::OpenForReading(const std::string& path) {
  const std::string action = "cannot open the file " + path;
  Node* n = Find(path);
  if (!n) {
    // The reason depends on the parent: a missing file in an existing folder differs from a
    // missing folder.
    throw Error(action, DirectoryExists(Parent(path)) ? kFileNotFound : kPathNotFound);
  }
  if (n->folder || n->deletePending) throw Error(action, kAccessDenied);
  // Of the holds, only this one keeps readers out; the others still allow reading.
  if (n->readLocked) throw Error(action, kSharingViolation);
  return std::make_unique<FakeReader>(n->data);
}

std::unique_ptr<sys::WritableFile> MemoryFileSystem::CreateForWriting(const std::string& path) {
  const std::string action = "cannot create the file " + path;
  if (!DirectoryExists(Parent(path))) throw Error(action, kPathNotFound);
  Node* n = Find(path);
  if (n && (n->folder || n->deletePending || (n->attributes & sys::kAttrReadOnly))) {
    throw Error(action, kAccessDenied);
  }
  if (n && (Held(*n) || n->runningImage)) throw Error(action, kSharingViolation);
  if (!n) n = &NewNode(path, false);
  // An existing file is emptied here, before the first Write, and keeps its attributes and its
  // other times.
  n->data.clear();
  n->flushed = false;
  n->times.lastWrite = clock_.FileTimeNow();
  return std::make_unique<Writer>(*this, path);
}

// Every check precedes the first change, so a throw leaves both files in place.
void MemoryFileSystem::Replace(const std::string& from, const std::string& to) {
  const std::string action = "cannot move the file " + from + " to " + to;
  Node* source = Find(from);
  if (!source) {
    throw Error(action, DirectoryExists(Parent(from)) ? kFileNotFound : kPathNotFound);
  }
  if (!DirectoryExists(Parent(to))) throw Error(action, kPathNotFound);
  Node* target = Find(to);
  // A file open in another process cannot be replaced, even one that lets
  // others delete it; a running program's file can be moved, not replaced.
  if (source->folder || source->deletePending ||
      (target && (target->folder || target->runningImage || target->deletePending ||
                  target->heldSharingDelete || (target->attributes & sys::kAttrReadOnly)))) {
    throw Error(action, kAccessDenied);
  }
  if (source->Unmovable() || (target && target->Unmovable())) {
    throw Error(action, kSharingViolation);
  }
  if (Key(from) == Key(to)) return;
  // The node is moved out first because Erase destroys what source points to. Times, attributes,
  // the flushed mark and a hold that shares deletion travel with it.
  Node moved = std::move(*source);
  Erase(from);
  nodes_[Key(to)] = std::move(moved);
  names_[Key(to)] = to;
}

bool MemoryFileSystem::CreateFolder(const std::string& path) {
  const std::string action = "cannot create the folder " + path;
  if (DirectoryExists(path)) return false;
  // DirectoryExists has already said no, so whatever is found here is a file.
  if (Find(path)) throw Error(action, kAlreadyExists);
  if (!DirectoryExists(Parent(path))) throw Error(action, kPathNotFound);
  for (const auto& ro : readOnlyFolders) {
    const std::string r = Key(ro);
    // The added backslash keeps a read-only "c:\a" from also refusing "c:\ab".
    if (Key(path) == r || Key(path).rfind(r + "\\", 0) == 0) {
      throw Error(action, kAccessDenied);  // the folder or one below it
    }
  }
  NewNode(path, true);
  return true;
}

bool MemoryFileSystem::RemoveFolder(const std::string& path) {
  Node* n = Find(path);
  if (!n || !n->folder) return false;
  const std::string prefix = Key(path) + "\\";
  // The first key not below the prefix is a descendant if there is one, so one lookup settles it.
  // The node right after the folder would not do: "c:\a b" sorts between "c:\a" and "c:\a\x".
  auto below = nodes_.lower_bound(prefix);
  if (below != nodes_.end() && below->first.rfind(prefix, 0) == 0) return false;  // not empty
  Erase(path);
  return true;
}

// Resets whatever node the key had, holds included, so callers that must respect an existing file
// check for it first.
MemoryFileSystem::Node& MemoryFileSystem::NewNode(const std::string& path, bool folder) {
  Node& n = nodes_[Key(path)];
  names_[Key(path)] = path;
  n = Node{};
  n.folder = folder;
  n.attributes = folder ? uint32_t{sys::kAttrDirectory} : uint32_t{sys::kAttrArchive};
  const uint64_t now = clock_.FileTimeNow();
  n.times = {now, now, now};
  return n;
}

void MemoryFileSystem::Erase(const std::string& path) {
  nodes_.erase(Key(path));
  names_.erase(Key(path));
}

// Bypasses the checks for holds and attributes, and replaces a file already there. The returned
// node lets a test set holds on it.
MemoryFileSystem::Node& MemoryFileSystem::AddFile(const std::string& path, std::string data) {
  CreateDirectories(Parent(path));
  Node& n = NewNode(path, false);
  n.data = std::move(data);
  n.flushed = true;  // set up before the program runs: on the disk
  return n;
}

void MemoryFileSystem::Release(const std::string& path) {
  Node* n = Find(path);
  if (!n) return;
  if (n->deletePending) {
    Erase(path);
    return;
  }
  // runningImage stays set, since it is not a hold of another process.
  n->writeLocked = n->readLocked = n->heldForReading = n->heldSharingDelete = false;
}

void MemoryFileSystem::Load(Disk disk) {
  nodes_ = std::move(disk.nodes);
  names_ = std::move(disk.names);
  // Contents, times, attributes and flushed marks are kept as the disk had them; node pointers
  // taken earlier are no longer valid.
  for (auto& [key, node] : nodes_) {
    node.writeLocked = node.readLocked = node.heldForReading = node.heldSharingDelete = false;
    node.deletePending = node.runningImage = false;
  }
}

// A missing file and an empty one both give an empty string; holds do not matter here.
std::string MemoryFileSystem::Contents(const std::string& path) {
  Node* n = Find(path);
  return n ? n->data : std::string();
}

}  // namespace lumo::fake
