#include "updater/package/PackageUnpacker.h"

#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "updater/package/Sha256.h"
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
  virtual void Write(size_t item, OutputFile& out) = 0;
  // The bytes of file `item`, whole.
  std::string Bytes(size_t item) {
    struct Collect : OutputFile {
      std::string bytes;
      void Write(std::string_view b) override { bytes.append(b); }
      void Close() override {}
    } collect;
    Write(item, collect);
    return std::move(collect.bytes);
  }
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
  void Write(size_t item, OutputFile& out) override {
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
  void Write(size_t item, OutputFile& out) override { out.Write(files_[item].contents); }

 private:
  const std::vector<InstallFile>& files_;
};

// The install of `source` into `folder` as it stands now: the folders to
// make, and the files in the order they move in, with the item of each; and
// the new updater's program, staged for a hand-over.
struct Plan {
  InstallRecord record;
  std::vector<size_t> items;  // source item of each record file
  std::string ownBytes;       // the staged program's, with record.swap
};

Plan MakePlan(Source& source, OutputFolder& folder, const std::string& ownProgram) {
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
  const std::string own = zip::FoldCase(ownProgram);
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
    if (own.empty() || zip::FoldCase(path) != own || !folder.FileExists(path)) {
      addFile(i);
      continue;
    }
    // The running updater's program: never moved, handed over once the
    // install is finished; not at all when the package's is the same.
    std::string bytes = source.Bytes(i);
    const std::optional<std::string> current = ReadIfReadable(folder, path, bytes.size());
    if (current && *current == bytes) continue;
    plan.record.swap = InstallRecord::Swap{path, Sha256Hex(Sha256(bytes))};
    plan.ownBytes = std::move(bytes);
  }
  return plan;
}

// Removes what an earlier install left under the names this one uses (one a
// tidying could not delete): a rollback would take an old "<name>.lumoold"
// for this install's own and put it back. Throws Failure (unpack step), before anything
// is written, for one that stays.
void RemoveLeftovers(const InstallRecord& record, OutputFolder& folder) {
  std::vector<std::string> names = {TempName(std::string(kInstallRecordName))};
  for (const InstallRecord::File& file : record.files) {
    names.push_back(TempName(file.path));
    names.push_back(BackupName(file.path));
  }
  if (record.swap) names.push_back(TempName(record.swap->path));
  for (const std::string& name : names) {
    if (!folder.RemoveFile(name)) {
      throw Failure(FailureKind::kFile, FailureStep::kUnpack,
                    "nothing was installed: an earlier install's " + name + " cannot be removed");
    }
  }
}

// The install's steps in the order the crash argument in ARCHITECTURE.md
// gives them (leftovers, record, folders, staging, moves, commit), kept in one
// function so that the order can be read against it.
size_t Install(Source& source, OutputFolder& folder, const UnpackOptions& options) {
  const Plan plan = MakePlan(source, folder, options.ownProgram);
  RemoveLeftovers(plan.record, folder);
  const InstallRecord& record = plan.record;
  Mover mover(folder, options.hooks);
  try {
    WriteInstallRecord(folder, record, mover);
    for (const std::string& dir : record.folders) folder.MakeFolder(dir);
    if (record.swap) {
      std::unique_ptr<OutputFile> out = folder.Create(TempName(record.swap->path));
      out->Write(plan.ownBytes);
      out->Close();
    }
    for (size_t i = 0; i < plan.items.size(); ++i) {
      std::unique_ptr<OutputFile> out = folder.Create(TempName(record.files[i].path));
      source.Write(plan.items[i], *out);
      out->Close();
    }
    for (const InstallRecord::File& file : record.files) {
      if (file.replaces) mover.Move(file.path, BackupName(file.path));
      mover.Move(TempName(file.path), file.path);
    }
  } catch (const std::exception& e) {
    // Any failure, whatever its type, is undone before it is raised again as
    // the install's: the folder is left as it was.
    const FailureKind kind =
        dynamic_cast<const sys::FileError*>(&e) ? FailureKind::kFile : FailureKind::kRefused;
    std::string message = e.what();
    for (const std::string& path : RollBack(folder, record, options.hooks)) {
      message +=
          "; the old " + path + " could not be put back (it is kept as " + BackupName(path) + ")";
    }
    folder.RemoveFile(TempName(std::string(kInstallRecordName)));
    throw Failure(kind, FailureStep::kUnpack, message);
  }
  // Every file is in. Retiring the record commits the install; the old files
  // go only after it. A record held by another process keeps them, and the
  // next start finishes the install; the running updater's own old program
  // cannot go until it has ended, and the next start removes it.
  FinishInstall(folder, record, mover);
  return record.files.size();
}

}  // namespace

size_t Unpack(const VerifiedPackage& package, OutputFolder& folder, const UnpackOptions& options) {
  PackageSource source(package);
  return Install(source, folder, options);
}

size_t Unpack(const std::vector<InstallFile>& files, OutputFolder& folder,
              const UnpackOptions& options) {
  std::vector<std::string_view> paths;
  for (const InstallFile& file : files) paths.push_back(file.path);
  try {
    const std::vector<std::string> checked = CheckInstallPaths(paths);
    for (size_t i = 0; i < checked.size(); ++i) {
      if (checked[i].empty() || checked[i] != paths[i]) {
        throw Refused(FailureStep::kUnpack,
                      "\"" + zip::Printable(paths[i]) +
                          "\" is not a file's relative path with '/' between folders");
      }
    }
  } catch (const Failure& e) {
    throw Refused(FailureStep::kUnpack, std::string("nothing was installed: ") + e.what());
  }
  MemorySource source(files);
  return Install(source, folder, options);
}

}  // namespace lumo::package
