// Update packages: the signature check on any bytes; then, skipping the
// signature, everything the package check does after it (archive layout,
// entry names, the launcher inflated) and unpacking into a folder in memory,
// which inflates every other entry and takes everything back when one is
// damaged.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "FuzzTarget.h"
#include "updater/package/PackageTesting.h"
#include "updater/package/PackageUnpacker.h"
#include "zip/EntryPath.h"

namespace {

using namespace lumo;

// The sandbox publisher's key (tests/fixtures/keys): signed seeds pass the
// signature check and go on through the whole package check.
constexpr std::string_view kPublicKey =
    "8c275785fa9523134bdbc963ce2e0883baebf72b0ba79ff330fd4d1e1b716ebd";

// A folder in memory that models what matters on disk: names compared as
// Windows compares them, files and folders sharing one namespace. Whatever a
// checked package could not do to a real folder (write a file twice, put a
// file where a folder is or the other way round, write into a folder that
// does not exist, remove a folder that is not empty) fails a check.
class MemoryFolder : public package::OutputFolder {
 public:
  struct File {
    bool temp = true;
    std::string contents;
  };
  std::map<std::string, File, std::less<>> files;  // by folded path
  std::set<std::string, std::less<>> folders;      // folded, as made; the root "" is implied

  bool IsFolder(std::string_view folded) const { return folded.empty() || folders.count(folded); }

  bool MakeFolder(const std::string& relDir) override {
    const std::string folded = zip::FoldCase(relDir);
    fuzz::Require(IsFolder(Parent(folded)), "a folder outside any folder");
    fuzz::Require(!files.count(folded), "a folder over a file");
    return folders.insert(folded).second;
  }

  // Removes the folder only when nothing lies below it, as the system does.
  void RemoveFolder(const std::string& relDir) noexcept override {
    const std::string folded = zip::FoldCase(relDir);
    const std::string below = folded + '/';
    const auto file = files.lower_bound(below);
    const auto folder = folders.lower_bound(below);
    if ((file == files.end() || !file->first.starts_with(below)) &&
        (folder == folders.end() || !folder->starts_with(below))) {
      folders.erase(folded);
    }
  }

  bool FolderExists(const std::string& relDir) override { return IsFolder(zip::FoldCase(relDir)); }

  bool FileExists(const std::string& relPath) override {
    return files.count(zip::FoldCase(relPath)) != 0;
  }

  std::unique_ptr<package::OutputFile> Create(const std::string& relPath) override {
    const std::string folded = zip::FoldCase(relPath);
    fuzz::Require(IsFolder(Parent(folded)), "a file outside any folder");
    fuzz::Require(!IsFolder(folded), "a temporary file over a folder");
    const auto [file, added] = files.try_emplace(folded);
    fuzz::Require(added, "a temporary file over another file");
    return std::make_unique<Writer>(file->second);
  }

  // Moves a file in over the old one, or an old one aside; never over a folder.
  void Move(const std::string& relFrom, const std::string& relTo) override {
    auto from = files.find(zip::FoldCase(relFrom));
    fuzz::Require(from != files.end(), "moving no file");
    const std::string to = zip::FoldCase(relTo);
    fuzz::Require(!IsFolder(to), "a file over a folder");
    File moved{false, std::move(from->second.contents)};
    files.erase(from);
    files[to] = std::move(moved);
  }

  bool RemoveFile(const std::string& relPath) noexcept override {
    files.erase(zip::FoldCase(relPath));
    return true;
  }

  std::optional<std::string> Read(const std::string& relPath, size_t maxBytes) override {
    const auto file = files.find(zip::FoldCase(relPath));
    if (file == files.end() || file->second.contents.size() > maxBytes) return std::nullopt;
    return file->second.contents;
  }

  // Names come back folded: the unpacker compares them folded anyway.
  std::vector<Item> List(const std::string& relDir) override {
    const std::string folded = zip::FoldCase(relDir);
    const std::string prefix = folded.empty() ? "" : folded + '/';
    std::vector<Item> out;
    auto direct = [&](const std::string& path) {
      return path.size() > prefix.size() && path.starts_with(prefix) &&
             path.find('/', prefix.size()) == std::string::npos;
    };
    for (const auto& [path, file] : files)
      if (direct(path)) out.push_back({path.substr(prefix.size()), false});
    for (const std::string& path : folders)
      if (direct(path)) out.push_back({path.substr(prefix.size()), true});
    return out;
  }

 private:
  static std::string_view Parent(std::string_view folded) {
    const size_t slash = folded.rfind('/');
    return folded.substr(0, slash == std::string_view::npos ? 0 : slash);
  }

  class Writer : public package::OutputFile {
   public:
    explicit Writer(File& file) : file_(file) {}
    void Write(std::string_view bytes) override { file_.contents.append(bytes); }
    void Close() override {}

   private:
    File& file_;
  };
};

void UnpackInMemory(const package::VerifiedPackage& verified) {
  MemoryFolder folder;
  size_t files = 0;
  try {
    files = package::Unpack(verified, folder);
  } catch (const package::Failure& e) {
    if (e.Step() != package::FailureStep::kUnpack) throw;
    // Only damaged entry data fails here (this folder refuses nothing): the
    // empty folder it started as must be empty again.
    fuzz::Require(folder.files.empty() && folder.folders.empty(),
                  "a failed unpacking left something behind");
    return;
  }
  size_t expected = 0;
  uint64_t total = 0;
  for (size_t i = 0; i < verified.Entries().size(); ++i) {
    const zip::Entry& entry = verified.Entries()[i];
    const std::string& path = verified.Paths()[i];
    // "" is the install folder itself ("./"), which is not an entry name.
    fuzz::Require(path.empty() || zip::CheckEntryPath(path) == path,
                  "a checked path does not check again as itself");
    const std::string folded = zip::FoldCase(path);
    if (entry.IsDirectory()) {
      fuzz::Require(folder.IsFolder(folded), "a folder entry was not made a folder");
      continue;
    }
    const auto file = folder.files.find(folded);
    fuzz::Require(file != folder.files.end() && !file->second.temp,
                  "a file entry was not unpacked as a file");
    ++expected;
    fuzz::Require(file->second.contents.size() == entry.uncompressedSize,
                  "unpacked size differs from the declared one");
    total += entry.uncompressedSize;
  }
  fuzz::Require(files == expected, "file count differs from the archive's");
  fuzz::Require(total <= fuzz::kMaxUnpackedBytes, "unpacked more than the limit");
  fuzz::Require(folder.files.size() == files, "a temporary file was left behind");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  package::PackageLimits limits;
  limits.zip.maxEntries = 1000;
  limits.zip.maxTotalUncompressed = fuzz::kMaxUnpackedBytes;
  const std::string bytes(fuzz::AsText(data, size));
  try {
    UnpackInMemory(package::VerifyPackage(bytes, kPublicKey, {}, limits));
  } catch (const package::Failure& e) {
    if (e.Kind() != package::FailureKind::kRefused) throw;
  }
  try {
    UnpackInMemory(package::VerifyUnsignedArchiveForTesting(bytes, limits));
  } catch (const package::Failure& e) {
    if (e.Kind() != package::FailureKind::kRefused) throw;
  }
  return 0;
}
