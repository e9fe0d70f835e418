#include "fake/FakePlatform.h"
#include "base/TextUtils.h"

#include <iconv.h>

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

std::string Convert(const char* to, const char* from, std::string_view in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
  std::string out(in.size() * 4 + 4, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  while (srcLeft > 0) {
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) {
      // Unmappable: write '?' as the system's conversion does, skip one byte.
      if (dstLeft == 0) break;
      *dst++ = '?';
      --dstLeft;
      ++src;
      --srcLeft;
    }
  }
  iconv_close(cd);
  out.resize(out.size() - dstLeft);
  return out;
}

}  // namespace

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

bool FakeFileSystem::CreateDirectories(const std::string& path) {
  std::string k = Key(path);
  if (k.empty()) return false;
  if (DirectoryExists(path)) return true;
  if (Find(path)) return false;  // a file is in the way
  for (const auto& ro : readOnlyFolders) {
    std::string r = Key(ro);
    if (k == r || k.rfind(r + "\\", 0) == 0) return false;
  }
  std::string parent = Parent(path);
  if (!parent.empty() && !CreateDirectories(parent)) return false;
  NewNode(path, true);
  return true;
}

bool FakeFileSystem::WriteFile(const std::string& path, std::string_view bytes) {
  if (!DirectoryExists(Parent(path))) return false;
  Node* n = Find(path);
  if (n && (n->folder || n->writeLocked || n->readLocked)) return false;
  if (!n) n = &NewNode(path, false);
  n->data.assign(bytes);
  n->times.lastWrite = clock_.FileTimeNow();
  return true;
}

bool FakeFileSystem::AppendToExisting(const std::string& path, std::string_view bytes) {
  Node* n = Find(path);
  if (!n || n->folder || n->writeLocked || n->readLocked) return false;
  n->data.append(bytes);
  n->times.lastWrite = clock_.FileTimeNow();
  return true;
}

std::optional<std::string> FakeFileSystem::ReadFile(const std::string& path) {
  Node* n = Find(path);
  if (!n || n->folder || n->readLocked) return std::nullopt;
  return n->data;
}

bool FakeFileSystem::DeleteFile(const std::string& path) {
  Node* n = Find(path);
  if (!n || n->folder || n->writeLocked || n->readLocked || (n->attributes & sys::kAttrReadOnly))
    return false;
  nodes_.erase(Key(path));
  names_.erase(Key(path));
  return true;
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
  return n;
}

std::string FakeFileSystem::Contents(const std::string& path) {
  Node* n = Find(path);
  return n ? n->data : std::string();
}

std::string Cp949::FromUtf8(std::string_view utf8) { return Convert("CP949", "UTF-8", utf8); }
std::string Cp949::ToUtf8(std::string_view ansi) { return Convert("UTF-8", "CP949", ansi); }

std::unique_ptr<sys::NamedMutex> FakeMutexes::Create(const std::string& name) {
  if (failCreate) return nullptr;
  held.insert(name);
  return std::make_unique<sys::NamedMutex>();
}

FakePlatform::FakePlatform() { files.CreateDirectories("C:\\LUMO"); }

}  // namespace lumo::fake
