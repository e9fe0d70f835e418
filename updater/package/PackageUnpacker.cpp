#include "updater/package/PackageUnpacker.h"

#include <exception>
#include <memory>
#include <set>
#include <vector>

#include "zip/EntryPath.h"

namespace lumo::package {
namespace {

// The install of `package` into `folder` as it stands now: the folders to
// make, and the files in the order they move in, with the entry of each.
struct Plan {
  InstallRecord record;
  std::vector<size_t> entries;  // entry index of each record file
};

Plan MakePlan(const VerifiedPackage& package, zip::OutputFolder& folder,
              const std::string& movedLast) {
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
  std::optional<size_t> lastIndex;
  auto addFile = [&](size_t i) {
    const std::string& path = package.Paths()[i];
    plan.record.files.push_back({path, folder.FileExists(path)});
    plan.entries.push_back(i);
  };
  for (size_t i = 0; i < package.Entries().size(); ++i) {
    const std::string& path = package.Paths()[i];
    if (package.Entries()[i].IsDirectory()) {
      addFolders(path);
      continue;
    }
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) addFolders(path.substr(0, slash));
    if (!last.empty() && zip::FoldCase(path) == last) {
      lastIndex = i;
    } else {
      addFile(i);
    }
  }
  if (lastIndex) addFile(*lastIndex);
  return plan;
}

// Writes entry `index` into its staging file: the bytes the check inflated
// already, or the entry inflated straight into the file through `scratch`,
// its size and CRC-32 checked on the way (a mismatch throws zip::ZipError).
void Stage(const VerifiedPackage& package, size_t index, zip::OutputFolder& folder,
           zip::ExtractScratch& scratch) {
  std::unique_ptr<zip::OutputFile> out = folder.Create(TempName(package.Paths()[index]));
  if (const std::string* inflated = package.InflatedContents(index)) {
    out->Write(*inflated);
  } else {
    package.Reader().Extract(
        package.Entries()[index], [&out](std::string_view bytes) { out->Write(bytes); }, scratch);
  }
  out->Close();
}

}  // namespace

size_t Unpack(const VerifiedPackage& package, zip::OutputFolder& folder,
              const UnpackOptions& options) {
  const Plan plan = MakePlan(package, folder, options.movedLast);
  const InstallRecord& record = plan.record;
  Mover mover(folder, options.hooks);
  try {
    WriteInstallRecord(folder, record, mover);
    for (const std::string& dir : record.folders) folder.MakeFolder(dir);
    zip::ExtractScratch scratch;  // one output buffer for every entry
    for (size_t index : plan.entries) Stage(package, index, folder, scratch);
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
  // Every file is in: the install is done. What follows only tidies up; the
  // running updater's own old program cannot go until it has ended, and the
  // next start removes what is left.
  folder.RemoveFile(std::string(kInstallRecordName));
  for (const InstallRecord::File& file : record.files) {
    if (file.replaces) folder.RemoveFile(BackupName(file.path));
  }
  return record.files.size();
}

}  // namespace lumo::package
