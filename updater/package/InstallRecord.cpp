#include "updater/package/InstallRecord.h"

#include <algorithm>

#include "base/Decimal.h"
#include "base/Lines.h"
#include "base/TextUtils.h"
#include "updater/package/Sha256.h"
#include "zip/EntryPath.h"

namespace lumo::package {
namespace {

constexpr std::string_view kHeader = "LUMOINSTALL 1";
constexpr std::string_view kEol = "\r\n";
// A record names at most the package's entries; anything larger is not ours.
constexpr size_t kMaxRecordBytes = 4 << 20;
// The largest staged program read back for its digest.
constexpr size_t kMaxProgramBytes = 256 << 20;

bool EndsWith(std::string_view name, std::string_view suffix) {
  return name.size() > suffix.size() &&
         SameTextAscii(name.substr(name.size() - suffix.size()), suffix);
}

// A path the record may name: one the package check would let through as is.
bool SafePath(std::string_view path) {
  if (path.empty()) return false;
  try {
    return zip::CheckEntryPath(path) == path;
  } catch (const zip::ZipError&) {
    return false;
  }
}

// Whether every file of the record has moved in: the commit point was passed.
bool AllIn(OutputFolder& folder, const InstallRecord& record) {
  return std::all_of(record.files.begin(), record.files.end(), [&](const InstallRecord::File& f) {
    return !folder.FileExists(TempName(f.path)) && folder.FileExists(f.path) &&
           (!f.replaces || folder.FileExists(BackupName(f.path)));
  });
}

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

// The subfolders the install of `record` owns: the folders it makes and every
// folder above one of its files (its staged program's too), each once.
std::vector<std::string> OwnedFolders(const InstallRecord& record) {
  std::vector<std::string> out;
  auto addParents = [&](std::string_view path) {
    for (size_t slash = path.find('/'); slash != std::string_view::npos;
         slash = path.find('/', slash + 1)) {
      const std::string_view dir = path.substr(0, slash);
      if (std::none_of(out.begin(), out.end(),
                       [&](const std::string& known) { return SameTextAscii(known, dir); })) {
        out.emplace_back(dir);
      }
    }
  };
  for (const std::string& dir : record.folders) addParents(dir + "/");
  for (const InstallRecord::File& file : record.files) addParents(file.path);
  if (record.swap) addParents(record.swap->path);
  return out;
}

// Tidies the leftovers of installs in `dir` and in the subfolders of it that
// are `owned` (see the header), sparing `keep` (the staged program of a
// pending hand-over). A junction or symbolic link is never entered nor
// touched: no install of ours makes one, and what it shows is not ours.
void Tidy(OutputFolder& folder, Mover& mover, const std::string& dir,
          const std::vector<std::string>& owned, std::string_view ownProgram,
          const std::string& keep, RecoveryReport& report) {
  for (const OutputFolder::Item& item : folder.List(dir)) {
    const std::string path = dir.empty() ? item.name : dir + "/" + item.name;
    if (item.link) {
      continue;
    } else if (item.folder) {
      if (std::any_of(owned.begin(), owned.end(),
                      [&](const std::string& o) { return SameTextAscii(o, path); })) {
        Tidy(folder, mover, path, owned, ownProgram, keep, report);
      }
    } else if (SameTextAscii(path, keep)) {
      continue;
    } else if (EndsWith(item.name, kTempSuffix)) {
      if (folder.RemoveFile(path)) report.removed.push_back(path);
    } else if (EndsWith(item.name, kBackupSuffix)) {
      const std::string original = path.substr(0, path.size() - kBackupSuffix.size());
      if (!folder.FileExists(original)) {
        try {
          mover.Move(path, original);
          report.putBack.push_back(original);
        } catch (const sys::FileError&) {
          report.notMended.push_back(original);
        }
      } else if (folder.RemoveFile(path) && !SameTextAscii(original, ownProgram)) {
        report.removed.push_back(path);
      }
    }
  }
}

}  // namespace

std::string TempName(const std::string& path) { return path + std::string(kTempSuffix); }
std::string BackupName(const std::string& path) { return path + std::string(kBackupSuffix); }

std::string InstallRecord::Format() const {
  std::string out(kHeader);
  out += kEol;
  for (const std::string& dir : folders) out += "folder " + dir + std::string(kEol);
  for (const File& file : files) {
    out += (file.replaces ? "replace " : "add ") + file.path + std::string(kEol);
  }
  if (swap) out += "swap " + swap->sha256 + " " + swap->path + std::string(kEol);
  out +=
      "end " + std::to_string(folders.size() + files.size() + (swap ? 1 : 0)) + std::string(kEol);
  return out;
}

std::optional<InstallRecord> InstallRecord::Parse(std::string_view bytes) {
  std::vector<std::string_view> lines;
  LineReader reader(bytes, LineEnds::kCrLf);
  while (const auto line = reader.Next()) {
    if (!reader.Ended()) return std::nullopt;  // cut short
    lines.push_back(*line);
  }
  if (lines.size() < 2 || lines.front() != kHeader) return std::nullopt;
  const std::string_view end = lines.back();
  const std::string_view endPrefix = "end ";
  if (!end.starts_with(endPrefix) ||
      ParseDecimal(end.substr(endPrefix.size()), SIZE_MAX) != lines.size() - 2) {
    return std::nullopt;
  }
  InstallRecord record;
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    if (line.substr(0, space) != "swap" && !SafePath(line.substr(space + 1))) return std::nullopt;
    const std::string_view kind = line.substr(0, space);
    const std::string path(line.substr(space + 1));
    if (record.swap) return std::nullopt;  // the swap is the last line
    if (kind == "swap") {
      // "swap <digest> <path>": the digest first, as a path may hold spaces.
      const size_t gap = path.find(' ');
      if (gap != 64 || !ParseSha256Hex(path.substr(0, gap)) || !SafePath(path.substr(gap + 1))) {
        return std::nullopt;
      }
      record.swap = InstallRecord::Swap{path.substr(gap + 1), path.substr(0, gap)};
    } else if (kind == "folder" && record.files.empty()) {
      record.folders.push_back(path);
    } else if (kind == "replace" || kind == "add") {
      record.files.push_back({path, kind == "replace"});
    } else {
      return std::nullopt;
    }
  }
  return record;
}

void Mover::Move(const std::string& from, const std::string& to) {
  uint32_t wait = hooks_.firstWaitMs;
  bool told = false;
  for (;;) {
    try {
      folder_.Move(from, to);
      return;
    } catch (const sys::FileError& e) {
      const bool passing =
          e.Kind() == sys::FileErrorKind::kInUse || e.Kind() == sys::FileErrorKind::kAccessDenied;
      const uint64_t left = hooks_.totalWaitMs - std::min<uint64_t>(waitedMs_, hooks_.totalWaitMs);
      if (!passing || !hooks_.wait || left == 0) throw;
      if (!told && hooks_.onRetry) hooks_.onRetry(from, e.Reason());
      told = true;
      const uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(wait, left));
      hooks_.wait(step);
      waitedMs_ += step;
      wait = std::min(wait * 2, hooks_.longestWaitMs);
    }
  }
}

// Deletes the old files of a finished install, then its retired record
// unless a hand-over is still to come.
static void RemoveFinished(OutputFolder& folder, const InstallRecord& record) noexcept {
  for (const InstallRecord::File& file : record.files) {
    if (file.replaces) folder.RemoveFile(BackupName(file.path));
  }
  if (!record.swap || !folder.FileExists(TempName(record.swap->path))) {
    folder.RemoveFile(std::string(kFinishedRecordName));
  }
}

std::optional<std::string> ReadIfReadable(OutputFolder& folder, const std::string& path,
                                          size_t maxBytes) {
  try {
    return folder.Read(path, maxBytes);
  } catch (const sys::FileError&) {
    return std::nullopt;
  }
}

// The retired record, when it is there and whole.
static std::optional<InstallRecord> FinishedRecord(OutputFolder& folder) {
  const std::string finished(kFinishedRecordName);
  if (!folder.FileExists(finished)) return std::nullopt;
  const std::optional<std::string> bytes = ReadIfReadable(folder, finished, kMaxRecordBytes);
  return bytes ? InstallRecord::Parse(*bytes) : std::nullopt;
}

std::optional<InstallRecord::Swap> PendingSwap(OutputFolder& folder) {
  std::optional<InstallRecord> record = FinishedRecord(folder);
  if (!record || !record->swap || !folder.FileExists(TempName(record->swap->path))) {
    return std::nullopt;
  }
  return record->swap;
}

std::optional<bool> StagedIntact(OutputFolder& folder, const InstallRecord::Swap& swap) {
  const std::optional<std::string> bytes =
      ReadIfReadable(folder, TempName(swap.path), kMaxProgramBytes);
  if (!bytes) return std::nullopt;
  return Sha256Hex(Sha256(*bytes)) == swap.sha256;
}

void CompleteSwap(OutputFolder& folder, const InstallRecord::Swap& swap,
                  const InstallHooks& hooks) {
  Mover mover(folder, hooks);
  mover.Move(TempName(swap.path), swap.path);
  folder.RemoveFile(std::string(kFinishedRecordName));
}

void AbandonSwap(OutputFolder& folder, const InstallRecord::Swap& swap) noexcept {
  if (folder.RemoveFile(TempName(swap.path))) {
    folder.RemoveFile(std::string(kFinishedRecordName));
  }
}

bool FinishInstall(OutputFolder& folder, const InstallRecord& record, Mover& mover) noexcept {
  try {
    mover.Move(std::string(kInstallRecordName), std::string(kFinishedRecordName));
  } catch (const sys::FileError&) {
    return false;
  }
  RemoveFinished(folder, record);
  return true;
}

void WriteInstallRecord(OutputFolder& folder, const InstallRecord& record, Mover& mover) {
  const std::string name(kInstallRecordName);
  std::unique_ptr<OutputFile> out = folder.Create(TempName(name));
  out->Write(record.Format());
  out->Close();
  mover.Move(TempName(name), name);
}

std::vector<std::string> RollBack(OutputFolder& folder, const InstallRecord& record,
                                  const InstallHooks& hooks) noexcept {
  std::vector<std::string> unrestored;
  Mover mover(folder, hooks);
  for (auto it = record.files.rbegin(); it != record.files.rend(); ++it) {
    const InstallRecord::File& file = *it;
    try {
      if (file.replaces) {
        // The old file aside goes back over whatever is at its name; one that
        // is not aside was never moved.
        if (folder.FileExists(BackupName(file.path))) mover.Move(BackupName(file.path), file.path);
      } else if (folder.FileExists(file.path) && !folder.RemoveFile(file.path)) {
        unrestored.push_back(file.path);
      }
    } catch (const sys::FileError&) {
      unrestored.push_back(file.path);
    }
    folder.RemoveFile(TempName(file.path));
  }
  if (record.swap) folder.RemoveFile(TempName(record.swap->path));
  for (auto it = record.folders.rbegin(); it != record.folders.rend(); ++it) {
    folder.RemoveFolder(*it);
  }
  // What could not be undone now stays recorded, for the next start.
  if (unrestored.empty()) folder.RemoveFile(std::string(kInstallRecordName));
  return unrestored;
}

// The recovery's decision table in one place (a record, a retired record,
// neither; then the tidying), with the early returns that keep a held
// record's files side by side: longer than most, to be read against the
// crash argument in ARCHITECTURE.md.
RecoveryReport Recover(OutputFolder& folder, const InstallHooks& hooks,
                       std::string_view ownProgram) {
  RecoveryReport report;
  const std::string name(kInstallRecordName);
  const std::string finished(kFinishedRecordName);
  // The subfolders the record found (recovered or retired) names: the only
  // ones tidied besides the install folder's own files.
  std::vector<std::string> owned;
  try {
    Mover mover(folder, hooks);
    if (folder.FileExists(name)) {
      const std::optional<std::string> bytes = ReadIfReadable(folder, name, kMaxRecordBytes);
      if (!bytes) {
        // Held or unreadable for now: tidying without it could throw away an
        // old file the rollback needs. The next start tries again.
        report.notMended.push_back(name);
        return report;
      }
      if (std::optional<InstallRecord> record = InstallRecord::Parse(*bytes)) {
        report.recordFiles = record->files.size();
        owned = OwnedFolders(*record);
        if (AllIn(folder, *record)) {
          report.outcome = RecoveryReport::Outcome::kCompleted;
          if (!FinishInstall(folder, *record, mover)) {
            report.notMended.push_back(name);  // still held: the old files stay
            return report;
          }
        } else {
          report.outcome = RecoveryReport::Outcome::kRolledBack;
          report.notMended = RollBack(folder, *record, hooks);
          if (!report.notMended.empty()) return report;
        }
      } else {
        // Not one we wrote whole: no install moved anything on its strength.
        report.outcome = RecoveryReport::Outcome::kUnreadableRecord;
        folder.RemoveFile(name);
      }
    } else if (folder.FileExists(finished)) {
      // Retired, then cut before its old files were all gone, or with its
      // hand-over still to come.
      const std::optional<std::string> bytes = ReadIfReadable(folder, finished, kMaxRecordBytes);
      if (!bytes) {
        report.notMended.push_back(finished);  // held: it may name a staged program
        return report;
      }
      if (std::optional<InstallRecord> record = InstallRecord::Parse(*bytes)) {
        report.outcome = RecoveryReport::Outcome::kCompleted;
        report.recordFiles = record->files.size();
        owned = OwnedFolders(*record);
        RemoveFinished(folder, *record);
      } else {
        folder.RemoveFile(finished);  // renamed from a whole record: never seen
      }
    }
    // The retired record is read once: it decides the outcome and what the tidying spares.
    const std::optional<InstallRecord::Swap> swap = PendingSwap(folder);
    if (report.outcome == RecoveryReport::Outcome::kCompleted && swap) {
      report.outcome = RecoveryReport::Outcome::kHandOverPending;
    }
    const std::string keep = swap ? TempName(swap->path) : std::string();
    Tidy(folder, mover, "", owned, ownProgram, keep, report);
  } catch (const std::exception& e) {  // the recovery's edge: it feeds a decision, never raises
    report.notMended.push_back(e.what());
  }
  return report;
}

std::string RecoveryReport::Describe() const {
  std::vector<std::string> parts;
  const std::string files = std::to_string(recordFiles) + " file(s)";
  switch (outcome) {
    case Outcome::kNoRecord:
      break;
    case Outcome::kCompleted:
      parts.push_back("the install of " + files + " was completed");
      break;
    case Outcome::kRolledBack:
      parts.push_back("the install of " + files + " was rolled back");
      break;
    case Outcome::kHandOverPending:
      parts.push_back("the install of " + files +
                      " was completed; the updater's own program is still to be handed over");
      break;
    case Outcome::kUnreadableRecord:
      parts.push_back("an install record that was not whole was removed");
      break;
  }
  if (!putBack.empty()) parts.push_back("put back " + Join(putBack));
  if (!removed.empty()) parts.push_back("removed " + Join(removed));
  if (!notMended.empty()) parts.push_back("left for the next start: " + Join(notMended));
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : "; ") + part;
  return out;
}

}  // namespace lumo::package
