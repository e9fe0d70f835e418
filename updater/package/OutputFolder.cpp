// The output folder on the platform's file system: each call is one call of
// the file seam on the folder's path of the entry.
#include "updater/package/OutputFolder.h"

#include "Common/PathUtils.h"

namespace lumo::package {
namespace {

class SeamOutputFile : public OutputFile {
 public:
  // Takes over the open file: file_ is its sole owner, and Write and Close go through it.
  explicit SeamOutputFile(std::unique_ptr<sys::WritableFile> file) : file_(std::move(file)) {}
  void Write(std::string_view bytes) override { file_->Write(bytes); }
  void Close() override {
    // The flush comes before the release so that its failure reaches the caller as an exception;
    // file_ is then still set and goes with the object. After a successful Close file_ is null, so
    // no Write or second Close may follow.
    file_->Flush();
    file_.reset();
  }

 private:
  std::unique_ptr<sys::WritableFile> file_;
};

class SeamOutputFolder : public OutputFolder {
 public:
  // The root is stored with its trailing backslash, so that Path can append to it directly.
  SeamOutputFolder(sys::FileSystem& files, const std::string& root)
      : files_(files), root_(IncludeTrailingBackslash(root)) {}

  bool MakeFolder(const std::string& relDir) override { return files_.CreateFolder(Path(relDir)); }
  void RemoveFolder(const std::string& relDir) noexcept override {
    // Path builds strings and can itself throw, so it stays inside the try: an exception leaving a
    // noexcept function would end the program.
    try {
      files_.RemoveFolder(Path(relDir));
    } catch (const std::exception&) {
      // Best effort: the folder stays.
    }
  }
  bool FolderExists(const std::string& relDir) override {
    return files_.DirectoryExists(Path(relDir));
  }
  bool FileExists(const std::string& relPath) override { return files_.FileExists(Path(relPath)); }
  std::unique_ptr<OutputFile> Create(const std::string& relPath) override {
    return std::make_unique<SeamOutputFile>(files_.CreateForWriting(Path(relPath)));
  }
  void Move(const std::string& relFrom, const std::string& relTo) override {
    files_.Replace(Path(relFrom), Path(relTo));
  }
  bool RemoveFile(const std::string& relPath) noexcept override {
    try {
      files_.RemoveFile(Path(relPath));
      return true;
    } catch (const sys::FileError& e) {
      // A file that was not there counts as gone, so callers can ask for names that may never have
      // existed.
      return e.Kind() == sys::FileErrorKind::kNotFound;
    } catch (const std::exception&) {
      return false;
    }
  }
  std::optional<std::string> Read(const std::string& relPath, size_t maxBytes) override {
    const std::string path = Path(relPath);
    std::unique_ptr<sys::ReadableFile> file;
    try {
      file = files_.OpenForReading(path);
    } catch (const sys::FileError& e) {
      // Just a missing file becomes nullopt; a held or denied one is thrown on, so that the caller
      // does not take it for absent.
      if (e.Kind() == sys::FileErrorKind::kNotFound) return std::nullopt;
      throw;
    }
    // The size is compared before anything is read, so an oversized file costs no buffer. A file
    // of exactly maxBytes passes.
    if (file->Size() > maxBytes) {
      throw sys::FileError("cannot read the file " + path,
                           "larger than " + std::to_string(maxBytes) + " bytes");
    }
    return file->ReadUpTo(static_cast<size_t>(file->Size()));
  }
  std::vector<Item> List(const std::string& relDir) override {
    std::vector<Item> out;
    // root_ already ends in a backslash, a subfolder's path does not: "a/b" becomes root_ plus
    // "a\b\", and the "*" added below then matches what is inside it.
    const std::string folder = relDir.empty() ? root_ : Path(relDir) + "\\";
    for (const sys::DirEntry& entry : files_.List(folder + "*", false)) {
      if (entry.name == "." || entry.name == "..") continue;
      // The two flags are independent: an entry with both attributes is reported as a folder and a
      // link.
      out.push_back({entry.name, (entry.attributes & sys::kAttrDirectory) != 0,
                     (entry.attributes & sys::kAttrReparsePoint) != 0});
    }
    return out;
  }

 private:
  // With the root "C:\App", "bin/x.dll" gives "C:\App\bin\x.dll", and "" gives the root itself.
  std::string Path(const std::string& rel) const { return root_ + WithBackslashes(rel); }

  sys::FileSystem& files_;
  std::string root_;
};

}  // namespace

std::unique_ptr<OutputFolder> OpenOutputFolder(sys::FileSystem& files, const std::string& root) {
  return std::make_unique<SeamOutputFolder>(files, root);
}

}  // namespace lumo::package
