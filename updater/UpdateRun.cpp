#include "updater/UpdateRun.h"

#include <lumo/Settings.h>

#include <algorithm>

#include "Common/PathUtils.h"
#include "Common/ProcessManager.h"
#include "Common/ProcessUtils.h"
#include "Common/VersionUtils.h"
#include "base/ScopeExit.h"
#include "base/Utf16.h"
#include "sys/Machine.h"
#include "updater/CacheSetting.h"
#include "updater/Handover.h"
#include "updater/Reports.h"
#include "updater/SingleInstance.h"
#include "updater/UninstallEntry.h"
#include "updater/package/Delta.h"
#include "updater/package/Failure.h"
#include "updater/package/PeVersion.h"
#include "updater/package/SerialStore.h"

namespace lumo {

namespace {
constexpr uint32_t kLauncherExitWaitMs = 10000;
}  // namespace

using package::Failure;
using package::FailureStep;

UpdateRun::UpdateRun(os::Platform& platform, RunLog log, std::function<void()> processMessages)
    : fetcher({[this]() -> net::HttpClient& { return Http(); }, platform.Files(), platform.Time(),
               std::string(updater::kUpdaterExe), std::move(processMessages)},
              log, ExeFolder(platform) + "tmp\\tmp.zip"),
      platform_(platform),
      log_(std::move(log)) {}

UpdateRun::Pass UpdateRun::Run(const std::function<bool()>& retry) {
  log_("---------------------------");
  log_("(정보)버전정보 확인 시작");
  LogFmt("(정보)파일경로=%s", {LauncherPath()});
  if (runStarted_ == 0) runStarted_ = platform_.Time().TickCount();
  // The run's edge: whatever no step caught ends the pass with one line.
  try {
    http = platform_.Http().Create(kVersionCheckUserAgent);
    if (UpdateIfNewer(retry) == Pass::kRetry) return Pass::kRetry;
    WriteLauncherReportFile();
    StartLauncher();
    log_("(정보)버전정보 확인 완료");
    HandOver();
  } catch (const std::exception& e) {
    log_(std::string("(오류) Exception:") + e.what());
  }
  // Only once the launcher runs: a report never delays it.
  SendReports();
  return Pass::kDone;
}

UpdateRun::Pass UpdateRun::UpdateIfNewer(const std::function<bool()>& retry) {
  const std::string local = GetLocalVersion();
  // No launcher is no install: the server's package puts it back.
  const bool launcherMissing = !platform_.Files().FileExists(LauncherPath());
  if (launcherMissing) {
    LogFmt("(정보)실행파일이 없습니다. 서버 버전을 설치합니다. file=%s", {LauncherPath()});
  }
  if (local.empty() && !launcherMissing) return Pass::kDone;
  const ServerVersionFile versionFile = GetServerVersion();
  const std::string& server = versionFile.version;
  if (server.empty()) {
    log_("(오류)서버버전정보를 확인할 수 없습니다.");
    if (retry()) return Pass::kRetry;
    // Out of retries: carry on as every other outcome does, with the
    // launcher that is on disk.
    log_("(오류)서버버전정보 확인 재시도 횟수 초과. 업데이트 없이 진행합니다.");
    return Pass::kDone;
  }
  const UpdatePlan plan = Plan(server, versionFile, launcherMissing ? std::string() : local);
  reportFrom_ = launcherMissing ? std::string() : local;
  reportTo_ = plan.target;
  if (plan.replacesWithdrawn) {
    LogFmt("(정보)회수된 버전을 교체합니다. Local=%s, Server=%s", {local, plan.target});
  }
  if (!launcherMissing && !plan.replacesWithdrawn && IsLatestVersion(local, plan.target)) {
    log_("(정보)최신버전입니다.");
  } else if (recoveryUnfinished_) {
    // The record that is still needed must not be overwritten.
    log_("(정보)중단된 설치를 마치지 못해 이번에는 설치하지 않습니다.");
  } else {
    DownloadAndUnpack(plan);
  }
  return Pass::kDone;
}

UpdatePlan UpdateRun::Plan(const std::string& server, const ServerVersionFile& versionFile,
                           const std::string& installed) {
  // The plan points into the lines: they are kept as long as the run.
  lines_ = ReadSignedLines(versionFile);
  DrawReports();
  const UpdatePlan plan = PlanUpdate(
      server, lines_, [this](const std::string& salt) { return Bucket(salt); }, installed);
  if (!plan.rolloutLine.empty()) log_(plan.rolloutLine);
  return plan;
}

void UpdateRun::StartLauncher() {
  const std::string launcherPath = LauncherPath();
  if (!platform_.Files().FileExists(launcherPath)) {
    LogFmt("(오류)실행파일이 없습니다. file=%s", {launcherPath});
  } else if (LauncherLeftRunning()) {
    log_("(정보)런처가 이미 실행중입니다. 실행하지 않습니다.");
  } else {
    LogFmt("(정보)프로그램 실행합니다. file=%s", {launcherPath});
    try {
      RunProgram(platform_.ProcessTable(), launcherPath);
      report::Report started = NewReport(report::Event::kStarted, "");
      started.from = GetFileVersion(platform_.VersionResources(), launcherPath);
      started.to.clear();
      started.bucket.reset();
      started.elapsedMs = platform_.Time().TickCount() - runStarted_;
      reports_.push_back(std::move(started));
    } catch (const sys::ProcessError& e) {
      LogFmt("오류)실행 오류. File=%s Exception=%s", {launcherPath, std::string(e.what())});
    }
  }
}

void UpdateRun::RecoverInterruptedInstall() {
  const package::RecoveryReport report =
      package::Recover(*package::OpenOutputFolder(platform_.Files(), InstallFolder()), MoveHooks(),
                       updater::kUpdaterExe);
  if (report.Mended()) log_("(정보)중단된 설치 복구: " + report.Describe());
  using Outcome = package::RecoveryReport::Outcome;
  if (report.outcome == Outcome::kCompleted || report.outcome == Outcome::kRolledBack) {
    report::Report recovered =
        NewReport(report::Event::kRecovered,
                  report.outcome == Outcome::kCompleted ? "finished" : "rolledback");
    recovered.from = GetFileVersion(platform_.VersionResources(), LauncherPath());
    recovered.to.clear();
    recovered.elapsedMs = 0;
    reports_.push_back(std::move(recovered));
  }
  recoveryUnfinished_ = !report.notMended.empty();
}

bool UpdateRun::HoldInstallFolder() {
  const bool handOver = updater::StartedByHandOver(platform_);
  folderLock_ = updater::HoldFolder(platform_.Mutex(), InstallFolder(),
                                    handOver ? updater::kHandOverWaitMs : 0);
  if (!folderLock_) {
    log_(handOver ? "(오류)이전 업데이트 프로그램이 끝나지 않아 교체하지 않습니다."
                  : "(정보)같은 폴더의 업데이트 프로그램이 이미 실행중입니다. 종료합니다.");
    return false;
  }
  if (handOver) {
    const std::string line =
        updater::FinishHandOver(platform_.Files(), InstallFolder(), MoveHooks());
    if (!line.empty()) log_(line);
  }
  return true;
}

void UpdateRun::HandOver() {
  // A start made by a hand-over that could not finish it leaves it to the
  // next logon, rather than starting itself again.
  if (updater::StartedByHandOver(platform_)) return;
  const std::string line =
      updater::StartHandOver(platform_.Files(), platform_.ProcessTable(), InstallFolder());
  if (!line.empty()) log_(line);
}

std::string UpdateRun::GetLocalVersion() {
  // GetFileVersion never raises: a launcher it cannot read has no version.
  const std::string result = GetFileVersion(platform_.VersionResources(), LauncherPath());
  LogFmt("(정보)로컬 버전:%s", {result});
  return result;
}

ServerVersionFile UpdateRun::GetServerVersion() {
  return lumo::GetServerVersion(Http(), platform_.Ansi(), ServerVersionUrl(), log_);
}

std::optional<package::SignedLines> UpdateRun::ReadSignedLines(
    const ServerVersionFile& versionFile) {
  try {
    std::optional<package::SignedLines> lines =
        package::ReadSignedLines(versionFile.bytes, versionFile.next, settings::kUpdatePublicKey,
                                 platform_.Time().UtcSeconds(), LauncherLinkTime());
    // A replayed earlier file is ignored as any other untrusted lines are.
    if (lines) {
      package::AcceptSerial(*package::OpenOutputFolder(platform_.Files(), InstallFolder()), *lines);
    }
    return lines;
  } catch (const Failure& e) {
    log_(std::string("(정보)버전파일의 추가 정보를 사용하지 않습니다. 사유=") + e.what());
    return std::nullopt;
  }
}

bool UpdateRun::IsLatestVersion(const std::string& local, const std::string& server) {
  return lumo::IsLatestVersion(local, server, log_);
}

void UpdateRun::DownloadAndUnpack(const UpdatePlan& plan) {
  const ScopeExit removeTmp([this] { RemoveTempFile(); });
  updateStarted_ = platform_.Time().TickCount();
  // Versioned files come through the café's cache when one is set.
  cache_ = plan.package ? ReadCacheAddress(platform_.Files(), InstallFolder(), log_) : std::nullopt;
  try {
    if (std::optional<std::vector<package::InstallFile>> files =
            plan.delta ? DeltaFiles(plan) : std::nullopt) {
      if (KillLauncher()) {
        Install([&](package::OutputFolder& folder, const package::UnpackOptions& options) {
          package::Unpack(*files, folder, options);
        });
        if (packageInstalled_) reports_.push_back(NewReport(report::Event::kInstalled, "delta"));
      }
      return;
    }
    // The whole check comes before the launcher is ended: a refused package
    // leaves a running launcher running.
    const package::VerifiedPackage checked = CheckedPackage(plan);
    if (!KillLauncher()) return;
    Install([&](package::OutputFolder& folder, const package::UnpackOptions& options) {
      package::Unpack(checked, folder, options);
    });
    if (packageInstalled_) reports_.push_back(NewReport(report::Event::kInstalled, "full"));
  } catch (const Failure& e) {
    LogFailure(e);
  }
}

void UpdateRun::LogFailure(const Failure& e) {
  switch (e.Step()) {
    case FailureStep::kSession:
      // Nothing came, so nothing is installed and the running launcher is
      // left alone.
      return;
    case FailureStep::kDownload:
      log_(std::string("(오류)서버 파일다운로드.") + e.what());
      return;
    default:
      log_(std::string("(오류)패키지 검증 실패:") + e.what());
      reports_.push_back(
          NewReport(report::Event::kRefused, std::string(updater::RefusedResult(e.Step()))));
  }
}

std::string UpdateRun::Fetch(const std::string& path,
                             const std::optional<package::PublishedFile>& expected) {
  const uint32_t started = platform_.Time().TickCount();
  fileSize = fetcher.ProbeSize(DistUrl(path));
  return fetcher.FetchFile(path, expected, cache_, started);
}

package::VerifiedPackage UpdateRun::CheckedPackage(const UpdatePlan& plan) {
  const bool versioned = plan.package != nullptr;
  std::string bytes = Fetch(versioned ? VersionedPackagePath(plan.target) : kFixedPackagePath,
                            versioned ? std::optional(plan.package->file) : std::nullopt);
  return package::VerifyPackage(std::move(bytes), settings::kUpdatePublicKey, plan.target);
}

std::optional<std::vector<package::InstallFile>> UpdateRun::DeltaFiles(const UpdatePlan& plan) {
  try {
    return CheckedDelta(
        plan, Fetch(VersionedDeltaPath(plan.delta->fromVersion, plan.target), plan.delta->file));
  } catch (const Failure& e) {
    if (e.Step() == FailureStep::kSession) throw;  // the full package cannot come either
    LogFmt("(정보)델타 업데이트를 쓸 수 없어 전체 패키지를 받습니다. 사유=%s",
           {std::string(e.what())});
    return std::nullopt;
  }
}

// Checked and applied in memory; the launcher it makes must carry the version
// announced, as a package's must.
std::vector<package::InstallFile> UpdateRun::CheckedDelta(const UpdatePlan& plan,
                                                          std::string bytes) {
  const std::string& from = plan.delta->fromVersion;
  const package::VerifiedDelta delta =
      package::VerifyDelta(std::move(bytes), settings::kUpdatePublicKey);
  if (delta.Index().from != from || delta.Index().to != plan.target) {
    throw package::Refused(FailureStep::kDelta, "the delta goes from " + delta.Index().from +
                                                    " to " + delta.Index().to + ", not from " +
                                                    from + " to " + plan.target);
  }
  std::vector<package::InstallFile> files = package::ApplyDelta(
      delta, [this](const std::string& path) { return ReadInstalledFile(path); });
  auto launcher = std::find_if(files.begin(), files.end(), [](const package::InstallFile& f) {
    return f.path == package::kLauncherExe;
  });
  if (launcher == files.end()) {
    throw package::Refused(FailureStep::kDelta,
                           "the delta does not change " + std::string(kLauncherExe));
  }
  package::CheckLauncherVersion(launcher->contents, plan.target);
  return files;
}

std::optional<std::string> UpdateRun::ReadInstalledFile(const std::string& path) {
  const std::string file = InstallFolder() + WithBackslashes(path);
  if (!platform_.Files().FileExists(file)) return std::nullopt;
  try {
    return package::ReadPackageFile(platform_.Files(), file, package::kMaxDeltaFileBytes);
  } catch (const Failure&) {
    return std::nullopt;  // unreadable or too large: the delta is refused for it
  }
}

void UpdateRun::Install(
    const std::function<void(package::OutputFolder&, const package::UnpackOptions&)>& unpack) {
  const std::string installFolder = InstallFolder();
  LogFmt("(정보) 다운받은 파일 압축해제 처리. 경로:%s", {installFolder});
  const uint32_t unpackStarted = platform_.Time().TickCount();
  try {
    package::UnpackOptions options;
    options.hooks = MoveHooks();
    options.ownProgram = updater::kUpdaterExe;
    unpack(*package::OpenOutputFolder(platform_.Files(), installFolder), options);
  } catch (const Failure& e) {
    LogFmt("(오류)압축해제. Exception=%s", {std::string(e.what())});
    // The install's failure does not carry the file error's kind.
    reports_.push_back(NewReport(report::Event::kRolledBack, "other"));
    return;
  } catch (const sys::FileError& e) {  // the folder could not be opened
    LogFmt("(오류)압축해제. Exception=%s", {std::string(e.what())});
    reports_.push_back(
        NewReport(report::Event::kRolledBack, std::string(report::RollbackResult(e.Kind()))));
    return;
  }
  packageInstalled_ = true;
  LogFmt("(정보)압축해제 소요시간:%s",
         {FormatElapsed(platform_.Time().TickCount() - unpackStarted)});
  // The installed programs list shows what is installed now.
  UpdateUninstallEntry(platform_.SystemRegistry(), platform_.Files(), platform_.VersionResources(),
                       installFolder, log_);
}

package::InstallHooks UpdateRun::MoveHooks() {
  package::InstallHooks hooks;
  hooks.wait = [this](uint32_t ms) { platform_.Time().Sleep(ms); };
  hooks.onRetry = [this](const std::string& path, const std::string& reason) {
    const std::string file = InstallFolder() + WithBackslashes(path);
    LogFmt("(정보)다른 프로그램이 파일을 사용중입니다. 기다렸다 다시 시도합니다. file=%s 사유=%s",
           {file, reason});
  };
  return hooks;
}

void UpdateRun::RemoveTempFile() noexcept {
  sys::FileSystem& files = platform_.Files();
  const std::string tmpFile = TempFile();
  if (!files.FileExists(tmpFile)) return;
  try {
    files.RemoveFile(tmpFile);
  } catch (const sys::FileError& e) {
    LogFmt("(오류)임시파일 삭제. Exception=%s", {std::string(e.what())});
  }
}

bool UpdateRun::KillLauncher() {
  const std::string name(kLauncherExe);
  const std::u16string process = Utf8ToUtf16(kLauncherExe);
  try {
    TProcessManager manager(platform_.ProcessTable());
    if (!manager.ExistProcess(process)) {
      LogFmt("(정보)실행중이지 않습니다. PROCESSS=%S", {name});
      return true;
    }
    LogFmt("(정보)실행프로세스 종료. PROCESSS=%S", {name});
    // The first launcher of the snapshot: the one ended, and waited for.
    const uint32_t id = *manager.FirstProcessID(process);
    manager.KillProcessByID(id);
    // A launcher still running keeps its files and its mutex: installing
    // beside it would leave the new launcher to end itself at its start.
    if (!platform_.ProcessTable().WaitForExit(id, kLauncherExitWaitMs)) {
      LogFmt("(오류)실행프로세스가 종료되지 않았습니다. 설치하지 않습니다. PROCESSS=%S", {name});
      reports_.push_back(NewReport(report::Event::kStuck, ""));
      return false;
    }
    launcherEnded_ = true;
    return true;
  } catch (const std::exception& e) {  // the process table's boundary: any refusal
    LogFmt("(오류) 프로세스 확인 Exception=%s", {std::string(e.what())});
    return false;
  }
}

bool UpdateRun::LauncherLeftRunning() {
  if (launcherEnded_ || packageInstalled_) return false;
  try {
    TProcessManager manager(platform_.ProcessTable());
    return manager.ExistProcess(Utf8ToUtf16(kLauncherExe));
  } catch (const std::exception&) {  // the process table's boundary: any refusal
    return false;                    // not known to run: start it, as without this check
  }
}

net::HttpClient& UpdateRun::Http() {
  if (!http) http = platform_.Http().Create(kVersionCheckUserAgent);
  return *http;
}

std::string UpdateRun::InstallFolder() { return ExeFolder(platform_); }
std::string UpdateRun::TempFile() { return fetcher.TempFile(); }
std::string UpdateRun::LauncherPath() { return InstallFolder() + std::string(kLauncherExe); }

int64_t UpdateRun::LauncherLinkTime() {
  constexpr size_t kHeaders = 4096;  // the COFF header lies well within
  try {
    const auto file = platform_.Files().OpenForReading(LauncherPath());
    if (!file) return 0;
    return package::PeLinkTime(file->ReadUpTo(kHeaders));
  } catch (const Failure&) {
    return 0;  // not one we can read: no earliest time
  } catch (const sys::FileError&) {
    return 0;
  }
}

int UpdateRun::Bucket(const std::string& salt) {
  sys::Machine& machine = platform_.ThisMachine();
  bucket_ = RolloutBucket(salt, RolloutMac(machine.Adapters()), machine.ComputerName());
  return *bucket_;
}

void UpdateRun::DrawReports() {
  if (drawMade_) return;  // once a run, whatever its passes
  drawMade_ = true;
  draw_ = updater::DrawReports(lines_ ? lines_->reportPercent : std::nullopt,
                               ReportsTurnedOff(platform_.Files(), InstallFolder()),
                               platform_.ThisMachine());
}

report::Report UpdateRun::NewReport(report::Event event, std::string result) const {
  report::Report r;
  r.event = event;
  r.from = reportFrom_;
  r.to = reportTo_;
  r.bucket = bucket_;
  r.result = std::move(result);
  r.elapsedMs = platform_.Time().TickCount() - updateStarted_;
  return r;
}

void UpdateRun::WriteLauncherReportFile() noexcept {
  // Only a drawn run writes it; an earlier run's file is removed, so that it
  // never pairs with this run's launcher.
  const std::string path = InstallFolder() + updater::kLauncherReportFile;
  try {
    if (draw_.drawn) {
      platform_.Files().WriteFile(path, updater::LauncherReportText(draw_));
    } else if (platform_.Files().FileExists(path)) {
      platform_.Files().RemoveFile(path);
    }
  } catch (const std::exception&) {
    // The launcher then sends nothing, or an earlier run's report once more.
  }
}

void UpdateRun::SendReports() noexcept {
  if (!draw_.drawn) return;
  try {
    // The recovery's report was made before the draw: the id is set here.
    for (report::Report& r : reports_) {
      r.runId = draw_.runId;
      updater::SendReport(Http(), r);
    }
  } catch (...) {
  }
  reports_.clear();
}

void UpdateRun::LogFmt(const std::string& format, const std::vector<FormatArg>& args) noexcept {
  lumo::LogFmt(log_, format, args);
}

}  // namespace lumo
