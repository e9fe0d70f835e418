#include "updater/package/PackageUnpacker.h"

#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "zip/EntryPath.h"

namespace lumo::package {
namespace {

// What an install puts into the folder, whatever it comes from: its items in
// order, each a file or a folder, and how a file's bytes are staged.
class Source {
 public:
  virtual ~Source() = default;
  virtual size_t Count() const = 0;
  virtual const std::string& Path(size_t item) const = 0;
  virtual bool IsFolder(size_t item) const = 0;
  // Writes the bytes of file `item` into its staging file.
  virtual void Write(size_t item, zip::OutputFile& out) = 0;
};

// A package's entries.
class PackageSource final : public Source {
 public:
  explicit PackageSource(const VerifiedPackage& package) : package_(package) {}
  size_t Count() const override { return package_.Entries().size(); }
  const std::string& Path(size_t item) const override { return package_.Paths()[item]; }
  bool IsFolder(size_t item) const override { return package_.Entries()[item].IsDirectory(); }
  // The bytes the check inflated already, or the entry inflated straight
  // into the file through the one output buffer, its size and CRC-32 checked
  // on the way (a mismatch throws zip::ZipError).
  void Write(size_t item, zip::OutputFile& out) override {
    if (const std::string* inflated = package_.InflatedContents(item)) {
      out.Write(*inflated);
    } else {
      package_.Reader().Extract(
          package_.Entries()[item], [&out](std::string_view bytes) { out.Write(bytes); }, scratch_);
    }
  }

 private:
  const VerifiedPackage& package_;
  zip::ExtractScratch scratch_;
};

// Files in memory.
class MemorySource final : public Source {
 public:
  explicit MemorySource(const std::vector<InstallFile>& files) : files_(files) {}
  size_t Count() const override { return files_.size(); }
  const std::string& Path(size_t item) const override { return files_[item].path; }
  bool IsFolder(size_t) const override { return false; }
  void Write(size_t item, zip::OutputFile& out) override { out.Write(files_[item].contents); }

 private:
  const std::vector<InstallFile>& files_;
};

// The install of `source` into `folder` as it stands now: the folders to
// make, and the files in the order they move in, with the item of each.
struct Plan {
  InstallRecord record;
  std::vector<size_t> items;  // source item of each record file
};

Plan MakePlan(const Source& source, zip::OutputFolder& folder, const std::string& movedLast) {
  Plan plan;
  std::set<std::string> planned;  // folded folder paths
  auto addFolders = [&](const std::string& dir) {
    for (size_t slash = 0; !dir.empty() && slash != std::string::npos;) {
      slash = dir.find('/', slash + 1);
      const std::string part = dir.substr(0, slash);
      if (planned.insert(zip::FoldCase(part)).second && !folder.FolderExists(part)) {
        plan.record.folders.push_back(part);
      }
    }
  };
  const std::string last = zip::FoldCase(movedLast);
  std::optional<size_t> lastItem;
  auto addFile = [&](size_t i) {
    const std::string& path = source.Path(i);
    plan.record.files.push_back({path, folder.FileExists(path)});
    plan.items.push_back(i);
  };
  for (size_t i = 0; i < source.Count(); ++i) {
    const std::string& path = source.Path(i);
    if (source.IsFolder(i)) {
      addFolders(path);
      continue;
    }
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) addFolders(path.substr(0, slash));
    if (!last.empty() && zip::FoldCase(path) == last) {
      lastItem = i;
    } else {
      addFile(i);
    }
  }
  if (lastItem) addFile(*lastItem);
  return plan;
}

size_t Install(Source& source, zip::OutputFolder& folder, const UnpackOptions& options) {
  const Plan plan = MakePlan(source, folder, options.movedLast);
  const InstallRecord& record = plan.record;
  Mover mover(folder, options.hooks);
  try {
    WriteInstallRecord(folder, record, mover);
    for (const std::string& dir : record.folders) folder.MakeFolder(dir);
    for (size_t i = 0; i < plan.items.size(); ++i) {
      std::unique_ptr<zip::OutputFile> out = folder.Create(TempName(record.files[i].path));
      source.Write(plan.items[i], *out);
      out->Close();
    }
    for (const InstallRecord::File& file : record.files) {
      if (file.replaces) mover.Move(file.path, BackupName(file.path));
      mover.Move(TempName(file.path), file.path);
    }
  } catch (const std::exception& e) {
    std::string message = e.what();
    for (const std::string& path : RollBack(folder, record, options.hooks)) {
      message +=
          "; the old " + path + " could not be put back (it is kept as " + BackupName(path) + ")";
    }
    folder.RemoveFile(TempName(std::string(kInstallRecordName)));
    throw UnpackError(message);
  }
  // Every file is in. Retiring the record commits the install; the old files
  // go only after it. A record held by another process keeps them, and the
  // next start finishes the install; the running updater's own old program
  // cannot go until it has ended, and the next start removes it.
  FinishInstall(folder, record, mover);
  return record.files.size();
}

}  // namespace

size_t Unpack(const VerifiedPackage& package, zip::OutputFolder& folder,
              const UnpackOptions& options) {
  PackageSource source(package);
  return Install(source, folder, options);
}

size_t Unpack(const std::vector<InstallFile>& files, zip::OutputFolder& folder,
              const UnpackOptions& options) {
  std::vector<std::string_view> paths;
  for (const InstallFile& file : files) paths.push_back(file.path);
  try {
    const std::vector<std::string> checked = CheckInstallPaths(paths);
    for (size_t i = 0; i < checked.size(); ++i) {
      if (checked[i].empty() || checked[i] != paths[i]) {
        throw PackageRefused("\"" + zip::Printable(paths[i]) +
                             "\" is not a file's relative path with '/' between folders");
      }
    }
  } catch (const PackageRefused& e) {
    throw UnpackError(std::string("nothing was installed: ") + e.what());
  }
  MemorySource source(files);
  return Install(source, folder, options);
}

}  // namespace lumo::package
