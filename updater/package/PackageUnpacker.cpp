#include "updater/package/PackageUnpacker.h"

#include <exception>
#include <memory>
#include <vector>

namespace lumo::package {
namespace {

// One file of the package on its way in.
struct StagedFile {
  std::string path, temp, backup;
  bool staged = false;    // the temporary file exists
  bool backedUp = false;  // the old file has been moved to `backup`
  bool moved = false;     // the new file is at `path`
};

// Everything done to the folder so far, and how to undo it. Rolls back in
// its destructor unless Commit() ran.
class Transaction {
 public:
  explicit Transaction(zip::OutputFolder& folder) : folder_(folder) {}
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() {
    if (!committed_) Rollback();
  }

  // Creates `dir` and its missing parents, remembering those it made.
  void MakeFolders(const std::string& dir) {
    for (size_t slash = 0; !dir.empty() && slash != std::string::npos;) {
      slash = dir.find('/', slash + 1);
      const std::string part = dir.substr(0, slash);
      if (folder_.MakeFolder(part)) made_.push_back(part);
    }
  }

  // Writes entry `index` into its staging file: the bytes the check inflated
  // already, or the entry inflated straight into the file through `scratch`,
  // its size and CRC-32 checked on the way (a mismatch throws zip::ZipError).
  void Stage(const VerifiedPackage& package, size_t index, zip::ExtractScratch& scratch) {
    const std::string& path = package.Paths()[index];
    const size_t slash = path.rfind('/');
    MakeFolders(slash == std::string::npos ? std::string() : path.substr(0, slash));
    files_.push_back({path, path + std::string(kTempSuffix), path + std::string(kBackupSuffix)});
    StagedFile& file = files_.back();
    file.staged = true;  // a failed Create may still leave a file behind
    std::unique_ptr<zip::OutputFile> out = folder_.Create(file.temp);
    if (const std::string* inflated = package.InflatedContents(index)) {
      out->Write(*inflated);
    } else {
      package.Reader().Extract(
          package.Entries()[index], [&out](std::string_view bytes) { out->Write(bytes); }, scratch);
    }
    out->Close();
  }

  // Moves every staged file over its target, the old one aside first.
  void MoveIn() {
    for (StagedFile& file : files_) {
      if (folder_.FileExists(file.path)) {
        folder_.Move(file.path, file.backup);
        file.backedUp = true;
      }
      folder_.Move(file.temp, file.path);
      file.moved = true;
      file.staged = false;
    }
  }

  // The new files stay; the old ones go.
  void Commit() {
    committed_ = true;
    for (const StagedFile& file : files_) {
      if (file.backedUp) folder_.RemoveFile(file.backup);
    }
  }

  size_t Files() const { return files_.size(); }
  // Files whose old contents could not be put back during the rollback.
  const std::vector<std::string>& Unrestored() const { return unrestored_; }

  void Rollback() noexcept {
    committed_ = true;
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) {
      StagedFile& file = *it;
      if (file.moved && !file.backedUp) folder_.RemoveFile(file.path);  // new to the folder
      if (file.backedUp) {
        try {
          folder_.Move(file.backup, file.path);
        } catch (const std::exception&) {
          unrestored_.push_back(file.path);
        }
      }
      if (file.staged) folder_.RemoveFile(file.temp);
    }
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) folder_.RemoveFolder(*it);
  }

 private:
  zip::OutputFolder& folder_;
  std::vector<std::string> made_;  // folders made for this package, in order
  std::vector<StagedFile> files_;
  std::vector<std::string> unrestored_;
  bool committed_ = false;
};

}  // namespace

size_t Unpack(const VerifiedPackage& package, zip::OutputFolder& folder) {
  Transaction transaction(folder);
  try {
    const auto& entries = package.Entries();
    zip::ExtractScratch scratch;  // one output buffer for every entry
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].IsDirectory()) {
        transaction.MakeFolders(package.Paths()[i]);
      } else {
        transaction.Stage(package, i, scratch);
      }
    }
    transaction.MoveIn();
    transaction.Commit();
    return transaction.Files();
  } catch (const std::exception& e) {
    transaction.Rollback();
    std::string message = e.what();
    for (const std::string& path : transaction.Unrestored()) {
      message += "; the old " + path + " could not be put back (it is kept as " + path +
                 std::string(kBackupSuffix) + ")";
    }
    throw UnpackError(message);
  }
}

}  // namespace lumo::package
