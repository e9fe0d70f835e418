/*
 * Runs one update from a form kept off screen. FormCreate opens the log, mends a cut-off install,
 * enables the timer and then checks the auto-start entry. The timer tick does the rest in order:
 * read the local version, read the server's, plan, install if needed, start the launcher, post the
 * close message. A tick that cannot read the server's version may instead re-arm the timer and
 * leave the form open for another pass. The retry counter, HTTP client, log and install flags are
 * form members, so they carry over between ticks and into the package step.
 */
#include "updater/UpgradeMain.h"

#include <lumo/Settings.h>

#include "Common/DateTime.h"
#include "Common/PathUtils.h"
#include "Common/ProcessManager.h"
#include "Common/ProcessUtils.h"
#include "Common/RegisterAutoRun.h"
#include "Common/VersionUtils.h"
#include "base/Utf16.h"
#include "sys/Machine.h"
#include "updater/Rollout.h"
#include "updater/package/PeVersion.h"
#include "updater/package/SerialStore.h"
#include "zip/OutputFolder.h"

namespace lumo {

namespace {
constexpr uint32_t kFirstTickMs = 100;
// The retry log line spells out two seconds in its text, so change both together.
constexpr uint32_t kRetryMs = 2000;
}  // namespace

TfmUpgradeMain::TfmUpgradeMain(ui::Application& app, os::Platform& platform)
    : ui::Form(app, "TfmUpgradeMain", "fmUpgradeMain"), tmMain(app), platform_(platform) {
  // The design of the form: the timer is off until FormCreate.
  tmMain.SetInterval(kFirstTickMs);
  tmMain.SetEnabled(false);
  tmMain.OnTimer = [this] { tmMainTimer(); };
  SetClientSize(88, 69);
}

TfmUpgradeMain::~TfmUpgradeMain() = default;

void TfmUpgradeMain::CreateParams(ui::WindowParams& params) {
  ui::Form::CreateParams(params);
  // No taskbar button: the application's hidden window owns the form.
  OwnByApplicationWindow(params);
}

// Paths are made by appending names straight to this result, so it has to end in a backslash.
std::string TfmUpgradeMain::InstallFolder() { return ExeFolder(platform_); }

void TfmUpgradeMain::FormCreate() {
  FTryCount = 0;
  // The log has to exist before recovery runs, because WriteLog silently drops lines while FLog is
  // null.
  FLog = std::make_unique<upgrade::TLogFile>(platform_);
  FLog->SetTimeStamp(true);
  FLog->SetFileName(LumoLogFolder(platform_) + FormatYmd(platform_.Time().Now()) + "_upgrade.txt");
  SetClientSize(5, 5);
  // Five pixels wide at x = -200, the form ends left of the primary screen's origin.
  SetPosition(-200, 0);
  FLog->Msg("LUMOUpdate 실행되었습니다.");
  // An install cut off by a power cut or a kill is finished or undone before
  // anything else looks at the folder.
  RecoverInterruptedInstall();
  // The first tick comes only once the message loop runs, after this method.
  tmMain.SetEnabled(true);
  FLog->Msg("자동 실행 여부 확인 시작되었습니다.");
  // A failed registration is only logged; the timer is already enabled, so the update goes ahead
  // without the auto-start entry.
  try {
    TRegisterAutoRun autoRun(platform_, platform_.SystemRegistry());
    autoRun.SetPRODUCTNAME(kAutoRunName);
    if (autoRun.isAutoRun()) {
      FLog->Msg("자동실행 상태 정상입니다.");
    } else {
      autoRun.Execute(true);
      FLog->Msg("자동실행 등록 완료되었습니다.");
    }
  } catch (const std::exception& e) {
    FLog->Msg("자동실행 등록 실패하였습니다. 오류메세지:%s", {std::string(e.what())});
  }
}

void TfmUpgradeMain::tmMainTimer() {
  WriteLog("---------------------------");
  WriteLog("(정보)버전정보 확인 시작");
  const std::string launcherPath = InstallFolder() + std::string(kLauncherExe);
  WriteLogFmt("(정보)파일경로=%s", {launcherPath});
  // Downloads let the message loop run after each read, so a timer left on could start a second
  // pass inside this one.
  tmMain.SetEnabled(false);
  try {
    FhttpObject = platform_.Http().Create(kVersionCheckUserAgent);
    const std::string local = GetLocalVersion();
    // No launcher is no install: the server's package puts it back.
    const bool launcherMissing = !platform_.Files().FileExists(launcherPath);
    if (launcherMissing) {
      WriteLogFmt("(정보)실행파일이 없습니다. 서버 버전을 설치합니다. file=%s", {launcherPath});
    }
    // A launcher that exists but whose version cannot be read skips the update and goes on to the
    // start step below.
    if (!local.empty() || launcherMissing) {
      std::string versionFile;
      const std::string server = GetServerVersion(&versionFile);
      if (server.empty()) {
        WriteLog("(오류)서버버전정보를 확인할 수 없습니다.");
        ++FTryCount;
        // With a limit of 3, failures 1 to 3 each schedule another pass and the fourth gives up,
        // so there are at most four passes. The return skips the close message, which keeps the
        // form alive for the next tick.
        if (FTryCount <= kMaxServerVersionRetries) {
          WriteLogFmt("2초 후 재시도 예정. 시도횟수:%d", {int64_t{FTryCount}});
          tmMain.SetInterval(kRetryMs);
          tmMain.SetEnabled(true);
          return;
        }
        // Out of retries: carry on as every other outcome does, with the
        // launcher that is on disk.
        WriteLog("(오류)서버버전정보 확인 재시도 횟수 초과. 업데이트 없이 진행합니다.");
      } else {
        const std::optional<package::SignedLines> lines = ReadSignedLines(versionFile);
        const UpdatePlan plan = PlanUpdate(
            server, lines, [this](const std::string& salt) { return Bucket(salt); },
            launcherMissing ? std::string() : local);
        if (!plan.rolloutLine.empty()) WriteLog(plan.rolloutLine);
        if (!launcherMissing && IsLatestVersion(local, plan.target)) {
          WriteLog("(정보)최신버전입니다.");
        } else {
          DownloadAndUnpack(plan);
        }
      }
    }
    // Looks at the disk again instead of using launcherMissing, since an install may have just put
    // the launcher there.
    if (!platform_.Files().FileExists(launcherPath)) {
      WriteLogFmt("(오류)실행파일이 없습니다. file=%s", {launcherPath});
    } else if (LauncherLeftRunning()) {
      WriteLog("(정보)런처가 이미 실행중입니다. 실행하지 않습니다.");
    } else {
      WriteLogFmt("(정보)프로그램 실행합니다. file=%s", {launcherPath});
      try {
        RunProgram(platform_.ProcessTable(), launcherPath);
      } catch (const std::exception& e) {
        WriteLogFmt("오류)실행 오류. File=%s Exception=%s", {launcherPath, std::string(e.what())});
      }
    }
    WriteLog("(정보)버전정보 확인 완료");
  } catch (const std::exception& e) {
    WriteLog(std::string("(오류) Exception:") + e.what());
  }
  // Reached by every outcome except a scheduled retry, caught failures included. Posting lets this
  // handler return before the close is processed.
  App().System().Post(Handle(), ui::WM_CLOSE_, 0, 0);
}

void TfmUpgradeMain::RecoverInterruptedInstall() {
  const package::RecoveryReport report =
      package::Recover(*zip::OpenOutputFolder(platform_.Files(), InstallFolder()), MoveHooks(),
                       ExtractFileName(platform_.ExePath()));
  if (report.Mended()) WriteLog("(정보)중단된 설치 복구: " + report.Describe());
}

bool TfmUpgradeMain::LauncherLeftRunning() {
  // After either event the launcher has to be started, so the process table is not consulted.
  if (FLauncherEnded || FPackageInstalled) return false;
  try {
    TProcessManager manager(platform_.ProcessTable());
    return manager.ExistProcess(Utf8ToUtf16(kLauncherExe));
  } catch (const std::exception&) {
    return false;  // not known to run: start it, as without this check
  }
}

// An empty result means the version is unknown; the failure is logged and does not reach the
// caller.
std::string TfmUpgradeMain::GetLocalVersion() {
  std::string result;
  try {
    result =
        GetFileVersion(platform_.VersionResources(), InstallFolder() + std::string(kLauncherExe));
    WriteLogFmt("(정보)로컬 버전:%s", {result});
  } catch (const std::exception& e) {
    WriteLogFmt("(오류)로컬 버전확인. Exception=%s", {std::string(e.what())});
    result.clear();
  }
  return result;
}

net::HttpClient& TfmUpgradeMain::Http() {
  if (!FhttpObject) FhttpObject = platform_.Http().Create(kVersionCheckUserAgent);
  return *FhttpObject;
}

std::string TfmUpgradeMain::GetServerVersion(std::string* fileBytes) {
  // The lumo:: prefix picks the free function; without it the name would resolve to this member.
  return lumo::GetServerVersion(
      Http(), platform_.Ansi(), ServerVersionUrl(),
      [this](const std::string& line) { WriteLog(line); }, fileBytes);
}

// Refused lines do not stop the update: the reason is logged and planning goes on with no signed
// lines.
std::optional<package::SignedLines> TfmUpgradeMain::ReadSignedLines(
    const std::string& versionFile) {
  try {
    std::optional<package::SignedLines> lines = package::ReadSignedLines(
        versionFile, settings::kUpdatePublicKey, platform_.Time().UtcSeconds(), LauncherLinkTime());
    // A replayed earlier file is ignored as any other untrusted lines are.
    if (lines)
      package::AcceptSerial(*zip::OpenOutputFolder(platform_.Files(), InstallFolder()), *lines);
    return lines;
  } catch (const std::exception& e) {
    WriteLog(std::string("(정보)버전파일의 추가 정보를 사용하지 않습니다. 사유=") + e.what());
    return std::nullopt;
  }
}

int64_t TfmUpgradeMain::LauncherLinkTime() {
  constexpr size_t kHeaders = 4096;  // the COFF header lies well within
  try {
    const auto file = platform_.Files().OpenForReading(InstallFolder() + std::string(kLauncherExe));
    if (!file) return 0;
    return package::PeLinkTime(file->ReadUpTo(kHeaders));
  } catch (const std::exception&) {
    return 0;  // no launcher, or not one we can read: no earliest time
  }
}

// Computed afresh from the salt, the network adapters and the computer name; nothing is stored
// here.
int TfmUpgradeMain::Bucket(const std::string& salt) {
  sys::Machine& machine = platform_.ThisMachine();
  return RolloutBucket(salt, RolloutMac(machine.Adapters()), machine.ComputerName());
}

bool TfmUpgradeMain::IsLatestVersion(const std::string& local, const std::string& server) {
  return lumo::IsLatestVersion(local, server, [this](const std::string& line) { WriteLog(line); });
}

// Called from catch handlers and from noexcept clean-up, where an escaping exception would end the
// program, so a line that cannot be written is dropped.
void TfmUpgradeMain::WriteLog(const std::string& text) noexcept {
  try {
    if (FLog) FLog->Msg(text);
  } catch (...) {
  }
}

void TfmUpgradeMain::WriteLogFmt(const std::string& format,
                                 const std::vector<FormatArg>& args) noexcept {
  try {
    // When FormatChecked yields no text, the line is left out without notice.
    if (auto line = FormatChecked(format, args)) WriteLog(*line);
  } catch (...) {
  }
}

}  // namespace lumo
