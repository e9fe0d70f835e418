// Update packages: the signature check on any bytes; then, skipping the
// signature, everything the package check does after it (archive layout,
// entry names, inflating every entry) and unpacking into a folder in memory.
#include <map>
#include <memory>
#include <string>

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
// does not exist) fails a check.
class MemoryFolder : public zip::OutputFolder {
 public:
  struct Node {
    bool folder = false;
    bool temp = false;
    std::string contents;
  };
  std::map<std::string, Node> nodes;  // by folded path; "" is the root

  MemoryFolder() { nodes[""].folder = true; }

  void CreateDirectories(const std::string& relDir) override {
    for (size_t end = 0; end != std::string::npos;) {
      end = relDir.find('/', end + 1);
      const auto it =
          nodes.try_emplace(zip::FoldCase(relDir.substr(0, end)), Node{true, false, {}}).first;
      fuzz::Require(it->second.folder, "a folder over a file");
    }
  }

  std::unique_ptr<zip::OutputFile> WriteTemp(const std::string& relPath) override {
    const size_t slash = relPath.rfind('/');
    const auto parent =
        nodes.find(zip::FoldCase(slash == std::string::npos ? "" : relPath.substr(0, slash)));
    fuzz::Require(parent != nodes.end() && parent->second.folder, "a file outside any folder");
    const auto [node, added] = nodes.try_emplace(zip::FoldCase(relPath), Node{false, true, {}});
    fuzz::Require(added, "a temporary file over another file or a folder");
    return std::make_unique<File>(node->second);
  }

  void ReplaceFile(const std::string& relFrom, const std::string& relTo) override {
    auto from = nodes.find(zip::FoldCase(relFrom));
    fuzz::Require(from != nodes.end() && from->second.temp, "replacing from no temporary file");
    const auto [to, added] = nodes.try_emplace(zip::FoldCase(relTo));
    fuzz::Require(added, "a file written twice, or over a folder");
    to->second = Node{false, false, std::move(from->second.contents)};
    nodes.erase(from);
  }

  void RemoveTemp(const std::string& relPath) noexcept override {
    nodes.erase(zip::FoldCase(relPath));
  }

 private:
  class File : public zip::OutputFile {
   public:
    explicit File(Node& node) : node_(node) {}
    void Write(std::string_view bytes) override { node_.contents.append(bytes); }
    void Close() override {}

   private:
    Node& node_;
  };
};

void UnpackInMemory(const package::VerifiedPackage& verified) {
  MemoryFolder folder;
  const size_t files = package::Unpack(verified, folder);
  size_t expected = 0;
  uint64_t total = 0;
  for (size_t i = 0; i < verified.Entries().size(); ++i) {
    const zip::Entry& entry = verified.Entries()[i];
    const std::string& path = verified.Paths()[i];
    // "" is the install folder itself ("./"), which is not an entry name.
    fuzz::Require(path.empty() || zip::CheckEntryPath(path) == path,
                  "a checked path does not check again as itself");
    const auto node = folder.nodes.find(zip::FoldCase(path));
    fuzz::Require(node != folder.nodes.end() && node->second.folder == entry.IsDirectory() &&
                      !node->second.temp,
                  "an entry was not unpacked as what it is");
    if (entry.IsDirectory()) continue;
    ++expected;
    fuzz::Require(node->second.contents.size() == entry.uncompressedSize,
                  "unpacked size differs from the declared one");
    total += entry.uncompressedSize;
  }
  fuzz::Require(files == expected, "file count differs from the archive's");
  fuzz::Require(total <= fuzz::kMaxUnpackedBytes, "unpacked more than the limit");
  for (const auto& [path, node] : folder.nodes) {
    fuzz::Require(!node.temp, "a temporary file was left behind");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  package::PackageLimits limits;
  limits.zip.maxEntries = 1000;
  limits.zip.maxTotalUncompressed = fuzz::kMaxUnpackedBytes;
  const std::string bytes(fuzz::AsText(data, size));
  try {
    UnpackInMemory(package::VerifyPackage(bytes, kPublicKey, {}, limits));
  } catch (const package::PackageRefused&) {
  }
  try {
    UnpackInMemory(package::VerifyUnsignedArchiveForTesting(bytes, limits));
  } catch (const package::PackageRefused&) {
  }
  return 0;
}
