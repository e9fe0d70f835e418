// OutputFolder on disk through std::filesystem, for Linux and MinGW alike.
// On MinGW, libstdc++'s filesystem::rename is MoveFileExW with
// MOVEFILE_REPLACE_EXISTING, so the replacement needs no code of our own.
#include <filesystem>
#include <fstream>
#include <system_error>

#include "zip/OutputFolder.h"

namespace lumo::zip {
namespace {

namespace fs = std::filesystem;

fs::path FromUtf8(std::string_view utf8) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

class DiskOutputFile : public OutputFile {
 public:
  DiskOutputFile(const fs::path& path, std::string name) : name_(std::move(name)) {
    out_.open(path, std::ios::binary | std::ios::trunc);
    if (!out_.is_open()) throw OutputError("cannot create the file " + name_);
  }

  void Write(std::string_view bytes) override {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out_) throw OutputError("cannot write the file " + name_);
  }

  void Close() override {
    out_.close();
    if (!out_) throw OutputError("cannot write the file " + name_);
  }

 private:
  std::string name_;
  std::ofstream out_;
};

class DiskOutputFolder : public OutputFolder {
 public:
  explicit DiskOutputFolder(const std::string& root) : root_(FromUtf8(root)) {}

  void CreateDirectories(const std::string& relDir) override {
    const fs::path dir = Path(relDir);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir)) {
      throw OutputError("cannot create the folder " + relDir + " (" + ec.message() + ")");
    }
  }

  std::unique_ptr<OutputFile> WriteTemp(const std::string& relPath) override {
    return std::make_unique<DiskOutputFile>(Path(relPath), relPath);
  }

  void ReplaceFile(const std::string& relFrom, const std::string& relTo) override {
    std::error_code ec;
    fs::rename(Path(relFrom), Path(relTo), ec);
    if (ec) throw OutputError("cannot replace the file " + relTo + " (" + ec.message() + ")");
  }

  void RemoveTemp(const std::string& relPath) noexcept override {
    std::error_code ec;
    fs::remove(Path(relPath), ec);
  }

 private:
  fs::path Path(const std::string& rel) const {
    return rel.empty() ? root_ : (root_ / FromUtf8(rel)).make_preferred();
  }

  fs::path root_;
};

}  // namespace

std::unique_ptr<OutputFolder> OpenOutputFolder(const std::string& utf8Root) {
  return std::make_unique<DiskOutputFolder>(utf8Root);
}

}  // namespace lumo::zip
