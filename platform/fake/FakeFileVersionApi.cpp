/*
 * Answers version queries from the `files` map and logs each path and key asked for, so a test can
 * check the lookups as well as the results.
 */
#include "fake/FakeFileVersionApi.h"
#include "base/TextUtils.h"

#include <algorithm>
#include <cctype>

namespace lumo::fake {

namespace {

class FakeVersionBlock : public sys::VersionBlock {
 public:
  // The file entry is copied, so later edits to the map don't reach an open block. The query log
  // is a reference, so the factory must outlive the block.
  FakeVersionBlock(FakeFileVersionApi::File file, std::vector<std::string>& queries)
      : file_(std::move(file)), queries_(queries) {}
  std::vector<sys::VersionTranslation> Translations() const override { return file_.translations; }
  std::optional<std::string> QueryString(const std::string& key) const override {
    queries_.push_back(key);
    // Keys are case-insensitive, with or without the leading backslash.
    std::string wanted = AsciiLower(key.starts_with('\\') ? key.substr(1) : key);
    for (const auto& [k, v] : file_.strings)
      if (AsciiLower(k.starts_with('\\') ? k.substr(1) : k) == wanted) return v;
    return std::nullopt;
  }

 private:
  FakeFileVersionApi::File file_;
  std::vector<std::string>& queries_;
};

}  // namespace

std::unique_ptr<sys::VersionBlock> FakeFileVersionApi::Read(const std::string& path) {
  reads.push_back(path);
  // The map itself orders paths by exact case, hence the scan; if two spellings match, the first
  // in map order wins.
  for (const auto& [p, file] : files)
    if (AsciiLower(p) == AsciiLower(path)) return std::make_unique<FakeVersionBlock>(file, queries);
  return nullptr;
}

FakeFileVersionApi::File& FakeFileVersionApi::AddFile(const std::string& path,
                                                      const std::string& fileVersion) {
  // Adding the same path again keeps its other strings.
  File& f = files[path];
  f.translations = {{0x0412, 0x04B0}};
  f.strings["StringFileInfo\\041204B0\\FileVersion"] = fileVersion;
  return f;
}

}  // namespace lumo::fake
