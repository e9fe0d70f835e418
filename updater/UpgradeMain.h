// The updater's one form: invisible, it runs the whole update from a timer.
//
// FormCreate opens the log and makes sure the auto-start entry exists; the
// first tick of tmMain (100 ms later, once the message loop runs) compares
// the launcher's version with the server's, retries a missing server version
// three times 2 s apart, installs the signed package when the server is
// newer, starts the launcher and closes the form, which ends the program.
// Every decision writes its line to LUMOLog\yyyymmdd_upgrade.txt.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/LogWriter.h"
#include "net/HttpClient.h"
#include "os/Platform.h"
#include "ui/Form.h"
#include "updater/Rollout.h"
#include "updater/package/InstallRecord.h"
#include "updater/package/Limits.h"
#include "updater/package/PackageUnpacker.h"
#include "updater/package/PackageVerifier.h"
#include "updater/package/VersionFile.h"

namespace lumo {

// Fixed names and limits.
// The launcher's file name, which is also its process name.
using package::kLauncherExe;
inline constexpr const char* kAutoRunName = "LUMOLauncher";
inline constexpr int32_t kFallbackFileSize = 24576;
inline constexpr uint64_t kMaxDownloadBytes = package::kMaxDownloadBytes;
inline constexpr uint32_t kDownloadBlock = 1024;
inline constexpr int32_t kMaxServerVersionRetries = 3;
// The package of the version on line 1, where updaters of every age look.
inline constexpr char kFixedPackagePath[] = "/pcbang/lz_launcher.zip";

// "nn분 ss 초": minutes and seconds of an elapsed time, hours dropped.
std::string FormatElapsed(uint32_t milliseconds);

// A download that failed; the message is for the log line.
class DownloadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws package::PackageRefused when `bytes` are not the size and SHA-256
// the version file announced for them.
void CheckPublishedFile(std::string_view bytes, const package::PublishedFile& expected);

class TfmUpgradeMain : public ui::Form {
 public:
  // The form on `app` (the application object on the platform's window
  // system).
  TfmUpgradeMain(ui::Application& app, os::Platform& platform);
  ~TfmUpgradeMain() override;

  // Start-up (the form's creation event).
  void FormCreate();
  // One pass of the main sequence (the event of tmMain).
  void tmMainTimer();

  std::string GetLocalVersion();
  // Line 1's version; `fileBytes`, when given, receives the whole file.
  std::string GetServerVersion(std::string* fileBytes = nullptr);
  // The version file's signed lines, checked against the build's key, the
  // clock and the installed launcher's link time; nullopt (and one log line
  // saying why, when there were lines) when they are not to be used.
  std::optional<package::SignedLines> ReadSignedLines(const std::string& versionFile);
  bool IsLatestVersion(const std::string& local, const std::string& server);
  // Writes one line; nothing the log writer does can stop the caller.
  void WriteLog(const std::string& text) noexcept;
  void WriteLogFmt(const std::string& format, const std::vector<FormatArg>& args) noexcept;

  // Probe, download, check the package against the build's publisher key
  // (for `announcedVersion`, the server's; empty when not known), end the
  // launcher, install all or nothing, delete the temporary file. Only a
  // package that passed every check ends the launcher, and only a launcher
  // that has ended is installed over. Files go through the platform's file
  // system. Logs every step; raises nothing.
  void DownloadAndUnpack(const std::string& announcedVersion = {});
  // The same for what `plan` names: the delta when there is one (the full
  // package when it fails, in the same run), the versioned full package when
  // its signed line is there, else the fixed address. A versioned file comes
  // through the café's cache when one is set, from the distribution host
  // when the cache fails, and is checked against its signed size and digest
  // before its signature.
  void DownloadAndUnpack(const UpdatePlan& plan);
  // Finishes or undoes an install that was cut off and tidies what it left
  // (package/InstallRecord.h); one log line when there was anything to mend.
  void RecoverInterruptedInstall();
  // Holds the install folder for this run (updater/SingleInstance.h) and,
  // in a start made by a hand-over, puts this program in the updater's place
  // (updater/Handover.h). False when another updater holds the folder: the
  // form then closes, having touched nothing.
  bool HoldInstallFolder();
  // Copies the resource at `address` into `file` (whatever the answer's
  // status), reading 1024-byte blocks and letting the message loop run after
  // each read. Returns without a file when no HTTP session can be opened.
  // Throws DownloadError when the address cannot be opened ("hurl is null.
  // cleanup.", or why a redirect was not followed), the file cannot be
  // created or written, a read fails, the transfer stalls or is too slow, or
  // the data passes `maxBytes`; no partial file is left then.
  void DownloadToFile(const std::string& address, const std::string& file, uint64_t maxBytes);
  // Ends a running launcher (exit code 1) and waits up to 10 s for it to go;
  // false when looking for it failed or it is still running.
  bool KillLauncher();
  // Whether a launcher is running that this run left alone: none was ended
  // and no package went in (a refused package, a failed download, an
  // up-to-date install). Starting one then would only make a second copy
  // that ends itself. False when the process table cannot be read.
  bool LauncherLeftRunning();

  // The HTTP client of the current pass (made on first use).
  net::HttpClient& Http();
  // The install folder (the updater's own, with its trailing backslash).
  std::string InstallFolder();
  // "http://" + the distribution host + "/pcbang/lz_launcher.zip".
  static std::string PackageUrl();
  // "http://" + the distribution host + `path`.
  static std::string DistUrl(const std::string& path);

  // Components and fields.
  ui::Timer tmMain;
  int32_t FTryCount = 0;
  int32_t FFileSize = 0;
  std::unique_ptr<net::HttpClient> FhttpObject;
  std::unique_ptr<upgrade::TLogFile> FLog;
  // This run ended a running launcher / installed a package.
  bool FLauncherEnded = false;
  bool FPackageInstalled = false;
  // This start's recovery left something for the next one: no install now.
  bool FRecoveryUnfinished = false;
  // The install folder's updater mutex, held for the whole run.
  std::unique_ptr<sys::NamedMutex> FFolderLock;
  // The largest package a download accepts when no size is announced.
  uint64_t maxDownloadBytes = kMaxDownloadBytes;

 protected:
  void CreateParams(ui::WindowParams& params) override;

 private:
  // Unpacks the checked package, or the files a delta made, over the install
  // folder, all or nothing; both through `unpack`, with the same log lines.
  void Install(const package::VerifiedPackage& checked);
  void Install(const std::vector<package::InstallFile>& files);
  void Install(
      const std::function<void(zip::OutputFolder&, const package::UnpackOptions&)>& unpack);
  // The delta of `plan`, fetched (through `cache` when set), checked and
  // applied in memory, then installed; false (and one log line why) when
  // anything short of the install itself fails, so the caller takes the
  // full package.
  bool InstallDelta(const UpdatePlan& plan, const std::optional<std::string>& cache);
  // An installed file by the delta's relative path; nullopt when it is
  // missing, unreadable or larger than a delta's limit.
  std::optional<std::string> ReadInstalledFile(const std::string& path);
  // Moves wait on the clock, and a move waited for is logged once.
  package::InstallHooks MoveHooks();
  void RemoveTempFile(const std::string& tmpFile) noexcept;
  // Where downloads go: tmp\tmp.zip in the install folder; the caller
  // removes it once its install is over.
  std::string TempFile();
  // The size probe, the download into TempFile() and the bytes read back
  // of `path` on the distribution host. With `expected` (a versioned file):
  // through the café's cache `cache` first, when one is set (one line when
  // it fails), and checked against the signed size and digest. nullopt when
  // no HTTP session can be opened. Throws DownloadError ("URL=...
  // Exception=...") or package::PackageRefused.
  std::optional<std::string> FetchFile(const std::string& path,
                                       const std::optional<package::PublishedFile>& expected,
                                       const std::optional<std::string>& cache);
  // The installed launcher's link time (seconds, UTC); 0 when unknown.
  int64_t LauncherLinkTime();
  // This PC's rollout bucket for `salt` (Rollout.h).
  int Bucket(const std::string& salt);

  os::Platform& platform_;
};

}  // namespace lumo
