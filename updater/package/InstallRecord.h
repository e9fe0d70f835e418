// The install record: how an install of a package survives being cut off.
//
// Before an install changes anything in the install folder, it writes the
// record of every change it will make ("LUMOInstall.journal" beside the
// programs): the folders it makes and, in the order they move in, the files it
// puts in, each marked as replacing an old file or new to the folder. The
// record is written under a temporary name, flushed and moved to its name in
// one step, so it is there whole or not at all. Then the files are staged
// (each "<name>.lumotmp", flushed), and each moves in as two renames: the old
// file aside to "<name>.lumoold", the new one to "<name>". Once every file of
// the record is in, the record is retired: renamed, write-through, to
// "LUMOInstall.finished". That rename is the commit point: a delete is none,
// since another process that holds the file sharing deletes keeps its name
// until it closes it, and a rename either happened or did not. Only then are
// the old files deleted, and the retired record last. A record that cannot be
// retired (another process holds it) keeps the old files, and the next start
// finishes the install.
//
// Every start of the updater reads the record before it does anything else
// (Recover). A record whose files are all in is finished (retired, then the
// old files go); a retired one has its old files and itself removed; any other
// is rolled back: every old file aside is moved back
// over whatever is at its name, every file new to the folder that is in is
// deleted, the staged files and the folders the install made go. Each of
// those steps looks at the folder first, so a rollback cut off in its turn is
// simply done again at the next start. Then leftovers are tidied: every
// "<name>.lumotmp" is deleted, and every "<name>.lumoold" is deleted or, when
// "<name>" is missing, moved back to it.
//
// The tidying looks only at what the install owns, since the folder may be a
// shared one (every game of a PC in one folder): the install folder's own
// files always, and the subfolders that the record found at this start
// (recovered or retired) names, its folders and those above its files; no
// other folder is listed, and nothing is kept beside the record to tell more.
// A leftover in a subfolder when no record is there is left alone: an install
// cut off there always leaves its record, and what a finished one could not
// delete is harmless (a staged copy, or an old one beside its file) and is
// removed by the next install that uses its name. A junction or symbolic
// link is never entered nor touched.
//
// A move the system refuses because another process holds the file (a virus
// scanner) or denies access for the moment is tried again, waiting from 50 ms
// and doubling up to 2 s between tries, until 20 s of waiting in all; then the
// install gives up and is rolled back, which gets the same patience again.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/package/OutputFolder.h"

namespace lumo::package {

// Unpacking writes each file as its name plus kTempSuffix first and keeps
// the old file as its name plus kBackupSuffix until every file is in, so no
// entry may end in either (case ignored).
inline constexpr std::string_view kTempSuffix = ".lumotmp";
inline constexpr std::string_view kBackupSuffix = ".lumoold";

// The record's name in the install folder; no package entry may take it.
inline constexpr std::string_view kInstallRecordName = "LUMOInstall.journal";
// The record of an install that is finished: its old files may go.
inline constexpr std::string_view kFinishedRecordName = "LUMOInstall.finished";

struct InstallRecord {
  struct File {
    std::string path;       // relative, '/' separators, as the package names it
    bool replaces = false;  // an old file was at `path` when the install began
  };
  std::vector<std::string> folders;  // made by the install, parents first
  std::vector<File> files;           // in the order they move in
  // The running updater's own program is never moved: the new one is staged
  // as "<path>.lumotmp" and, once the install is finished, a hand-over puts
  // it in place (updater/Handover.h). Its SHA-256 says the staged file whole.
  struct Swap {
    std::string path;
    std::string sha256;  // 64 lower-case hex digits
  };
  std::optional<Swap> swap;

  // The record's bytes: a header line, one line per folder and file, and an
  // end line with the count, so a record cut short is never taken for one.
  std::string Format() const;
  // The record in `bytes`; nullopt when they are not a whole record or name a
  // path outside the folder.
  static std::optional<InstallRecord> Parse(std::string_view bytes);
};

// How long moves are tried again, and what the caller hears of it.
struct InstallHooks {
  uint32_t firstWaitMs = 50;
  uint32_t longestWaitMs = 2000;
  uint32_t totalWaitMs = 20000;  // per install, and again for its rollback
  // Blocks for the given time; without it, no move is tried again.
  std::function<void(uint32_t ms)> wait;
  // A move is being tried again: once per move, with the file and the
  // system's reason.
  std::function<void(const std::string& path, const std::string& reason)> onRetry;
};

// What one start found and mended; nothing to say when Mended() is false.
struct RecoveryReport {
  enum class Outcome { kNoRecord, kCompleted, kRolledBack, kHandOverPending, kUnreadableRecord };
  Outcome outcome = Outcome::kNoRecord;
  size_t recordFiles = 0;              // files the record named
  std::vector<std::string> putBack;    // lone old files moved back to their names
  std::vector<std::string> removed;    // leftovers deleted
  std::vector<std::string> notMended;  // what could not be mended (kept for the next start)

  bool Mended() const {
    return outcome != Outcome::kNoRecord || !putBack.empty() || !removed.empty() ||
           !notMended.empty();
  }
  // One line's worth: what was done, for the updater's log.
  std::string Describe() const;
};

// Finishes or undoes a recorded install in `folder` and tidies the leftovers
// of any install in the folders the install owns (above). The old copy of
// `ownProgram` (the updater's, which every install that replaced it leaves,
// since a running program's file cannot be deleted) goes without being
// reported when the program is there. Never throws.
RecoveryReport Recover(OutputFolder& folder, const InstallHooks& hooks = {},
                       std::string_view ownProgram = {});

// Moves files in `folder`, trying again while another process holds one
// (InstallHooks). Each mover has its own budget of waiting.
class Mover {
 public:
  Mover(OutputFolder& folder, const InstallHooks& hooks) : folder_(folder), hooks_(hooks) {}
  // As OutputFolder::Move; throws its last error once the budget is spent.
  void Move(const std::string& from, const std::string& to);

 private:
  OutputFolder& folder_;
  const InstallHooks& hooks_;
  uint64_t waitedMs_ = 0;
};

// Undoes what the install of `record` did to `folder`, as far as it got.
// Returns the files whose old contents could not be put back (each kept as
// "<name>.lumoold"); the record is removed only when that list is empty.
std::vector<std::string> RollBack(OutputFolder& folder, const InstallRecord& record,
                                  const InstallHooks& hooks) noexcept;

// Writes `record` into `folder` under its name, whole and flushed.
void WriteInstallRecord(OutputFolder& folder, const InstallRecord& record, Mover& mover);

// Finishes the install of `record`, every file of which is in: retires the
// record (the commit point), then deletes the old files and the retired
// record, which stays while its swap is pending. False when the record could not be retired:
// nothing was deleted, and the next start finishes the install. An old file or a retired record
// that cannot be deleted now is left for the next start's tidying.
bool FinishInstall(OutputFolder& folder, const InstallRecord& record, Mover& mover) noexcept;

// The swap of a finished install whose staged program is there: the hand-over
// that is still to come.
std::optional<InstallRecord::Swap> PendingSwap(OutputFolder& folder);
// Whether the staged program's bytes are the ones recorded; nullopt when it
// cannot be read now (another process holds it).
std::optional<bool> StagedIntact(OutputFolder& folder, const InstallRecord::Swap& swap);
// The swap: one replacing rename of the staged program over the program (on
// the disk when it returns), tried again while another process holds either;
// then the retired record goes. Throws sys::FileError when the program could
// not be replaced; the swap is then still pending.
void CompleteSwap(OutputFolder& folder, const InstallRecord::Swap& swap, const InstallHooks& hooks);
// Gives the swap up: the staged program goes, then the retired record.
void AbandonSwap(OutputFolder& folder, const InstallRecord::Swap& swap) noexcept;

// The staging and backup names of a file of the install.
// The contents of `path` in `folder`; nullopt when it is missing or cannot be
// read now (another program holds it, or it is over `maxBytes`): the install
// and the recovery then act as for a file they may not use yet.
std::optional<std::string> ReadIfReadable(OutputFolder& folder, const std::string& path,
                                          size_t maxBytes);
std::string TempName(const std::string& path);
std::string BackupName(const std::string& path);

}  // namespace lumo::package
