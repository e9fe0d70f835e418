// One run of the update, top-down, from the seams it uses and a log sink:
// recover a cut-off install, read the version file, plan, fetch, verify, end
// the launcher, install, update the installed-programs entry, start the
// launcher. The form (UpgradeMain.h) holds one, and keeps the timer and the
// retry rule. Every decision writes its line through the log sink.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/VersionUtils.h"
#include "net/HttpClient.h"
#include "os/Platform.h"
#include "updater/Fetch.h"
#include "updater/Reports.h"
#include "updater/Rollout.h"
#include "updater/package/Failure.h"
#include "updater/package/InstallRecord.h"
#include "updater/package/OutputFolder.h"
#include "updater/package/PackageUnpacker.h"
#include "updater/package/PackageVerifier.h"
#include "updater/package/VersionFile.h"

namespace lumo {

// The launcher's file name, which is also its process name.
using package::kLauncherExe;

class UpdateRun {
 public:
  // `log` writes one line and never raises; `processMessages` lets the
  // window system's messages run (after each read of a download).
  UpdateRun(os::Platform& platform, RunLog log, std::function<void()> processMessages);

  // How a pass ended: done (the launcher started or left as it was), or
  // stopped early for a later pass to read the server's version again.
  enum class Pass { kDone, kRetry };
  // One pass of the sequence. When the server's version cannot be read,
  // `retry` says whether a later pass tries again (this one then stops there).
  // Raises nothing: a failure nothing else caught ends the pass with a line.
  Pass Run(const std::function<bool()>& retry);

  // Finishes or undoes an install that was cut off and tidies what it left
  // (package/InstallRecord.h); one log line when there was anything to mend.
  void RecoverInterruptedInstall();
  // Holds the install folder for this run (SingleInstance.h) and, in a start
  // made by a hand-over, puts this program in the updater's place
  // (Handover.h). False (and one line) when another updater holds the
  // folder: the run then touches nothing.
  bool HoldInstallFolder();
  std::string GetLocalVersion();
  // The version file: line 1's version, and the file with where line 1 ended.
  ServerVersionFile GetServerVersion();
  // The version file's signed lines, checked against the build's key, the
  // clock and the installed launcher's link time; nullopt (and one log line
  // saying why, when there were lines) when they are not to be used.
  std::optional<package::SignedLines> ReadSignedLines(const ServerVersionFile& versionFile);
  bool IsLatestVersion(const std::string& local, const std::string& server);
  // Probe, download, check the package against the build's publisher key
  // (for the target version; none when it is empty), end the launcher,
  // install all or nothing, delete the temporary file: for what `plan` names,
  // the delta when there is one (the full package when it fails, in the same
  // run), the versioned full package when its signed line is there, else the
  // fixed address. Only a package that passed every check ends the launcher,
  // and only a launcher that has ended is installed over. Logs every step;
  // raises nothing.
  void DownloadAndUnpack(const UpdatePlan& plan);
  // Ends a running launcher (exit code 1) and waits up to 10 s for it to go;
  // false when looking for it failed or it is still running.
  bool KillLauncher();
  // Whether a launcher is running that this run left alone: none was ended
  // and no package went in (a refused package, a failed download, an
  // up-to-date install). False when the process table cannot be read.
  bool LauncherLeftRunning();
  // This run ended a running launcher / installed a package.
  bool LauncherEnded() const { return launcherEnded_; }
  bool PackageInstalled() const { return packageInstalled_; }

  // The HTTP client of the current pass (made on first use).
  net::HttpClient& Http();
  // The install folder (the updater's own, with its trailing backslash).
  std::string InstallFolder();

  // The size the last probe answered (or the fallback).
  int32_t fileSize = 0;
  std::unique_ptr<net::HttpClient> http;
  // The downloads (its limit is set by tests).
  Fetcher fetcher;

 private:
  Pass UpdateIfNewer(const std::function<bool()>& retry);
  UpdatePlan Plan(const std::string& server, const ServerVersionFile& versionFile,
                  const std::string& installed);
  void StartLauncher();
  // Starts a finished install's staged updater to take this one's place
  // once it has ended (Handover.h); one line when one is pending.
  void HandOver();
  // The one line of a failed fetch or check of the full package (none when
  // no HTTP session could be opened).
  void LogFailure(const package::Failure& e);
  // The bytes of `path` through the fetcher, after the size probe (its size
  // kept in `fileSize`). Throws package::Failure (Fetcher::FetchFile).
  std::string Fetch(const std::string& path, const std::optional<package::PublishedFile>& expected);
  // The files the delta of `plan` makes, fetched, checked and applied in
  // memory; nullopt (and one line why) when it cannot be used, so the caller
  // takes the full package. Throws package::Failure only when no HTTP session
  // could be opened: the full package cannot come either.
  std::optional<std::vector<package::InstallFile>> DeltaFiles(const UpdatePlan& plan);
  std::vector<package::InstallFile> CheckedDelta(const UpdatePlan& plan, std::string bytes);
  // The full package of `plan`, fetched and checked in full. Throws
  // package::Failure.
  package::VerifiedPackage CheckedPackage(const UpdatePlan& plan);
  // Unpacks through `unpack` over the install folder, all or nothing, then
  // updates the installed-programs entry.
  void Install(
      const std::function<void(package::OutputFolder&, const package::UnpackOptions&)>& unpack);
  std::optional<std::string> ReadInstalledFile(const std::string& path);
  package::InstallHooks MoveHooks();
  void RemoveTempFile() noexcept;
  std::string TempFile();
  std::string LauncherPath();
  int64_t LauncherLinkTime();
  int Bucket(const std::string& salt);
  // The run's reports (Reports.h): drawn once the signed lines are read, the
  // launcher's file written before it starts, and every report of the run
  // sent after it started. None of it writes a log line.
  void DrawReports();
  void WriteLauncherReportFile() noexcept;
  void SendReports() noexcept;
  report::Report NewReport(report::Event event, std::string result) const;
  void LogFmt(const std::string& format, const std::vector<FormatArg>& args) noexcept;

  os::Platform& platform_;
  RunLog log_;
  // The version file's signed lines of this pass, which a plan points into.
  std::optional<package::SignedLines> lines_;
  // The café cache, read once a run for the delta and the package alike.
  std::optional<std::string> cache_;
  bool launcherEnded_ = false;
  bool packageInstalled_ = false;
  // This start's recovery left something for the next one: no install now.
  bool recoveryUnfinished_ = false;
  updater::ReportDraw draw_;
  bool drawMade_ = false;
  // The rollout bucket, when the lines named a candidate.
  std::optional<int> bucket_;
  // The launcher's version at the start and the version the plan aimed at.
  std::string reportFrom_, reportTo_;
  uint32_t runStarted_ = 0, updateStarted_ = 0;
  // The reports of this run, in the order they are sent.
  std::vector<report::Report> reports_;
  // The install folder's updater mutex, held for the whole run.
  std::unique_ptr<sys::NamedMutex> folderLock_;
};

}  // namespace lumo
