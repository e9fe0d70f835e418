#include "updater/UpgradeMain.h"

#include "Common/DateTime.h"
#include "Common/PathUtils.h"
#include "Common/RegisterAutoRun.h"
#include "updater/Handover.h"

namespace lumo {

namespace {
constexpr uint32_t kFirstTickMs = 100;
constexpr uint32_t kRetryMs = 2000;
}  // namespace

TfmUpgradeMain::TfmUpgradeMain(ui::Application& app, os::Platform& platform)
    : ui::Form(app, "TfmUpgradeMain", "fmUpgradeMain"),
      tmMain(app),
      platform_(platform),
      run_(
          platform, [this](const std::string& line) { WriteLog(line); },
          [this] { App().ProcessMessages(); }) {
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

void TfmUpgradeMain::FormCreate() {
  FTryCount = 0;
  FLog = std::make_unique<upgrade::TLogFile>(platform_);
  FLog->SetTimeStamp(true);
  FLog->SetFileName(LumoLogFolder(platform_) + FormatYmd(platform_.Time().Now()) + "_upgrade.txt");
  SetClientSize(5, 5);
  SetPosition(-200, 0);
  FLog->Msg("LUMOUpdate 실행되었습니다.");
  if (!run_.HoldInstallFolder()) {
    App().System().Post(Handle(), ui::WM_CLOSE_, 0, 0);
    return;
  }
  // An install cut off by a power cut or a kill is finished or undone before
  // anything else looks at the folder.
  run_.RecoverInterruptedInstall();
  // The first tick comes only once the message loop runs, after this method.
  tmMain.SetEnabled(true);
  CheckAutoRun();
}

void TfmUpgradeMain::CheckAutoRun() {
  FLog->Msg("자동 실행 여부 확인 시작되었습니다.");
  try {
    // The entry names the updater's own file, whatever file this run started from.
    updater::UpdaterEnv updaterEnv(platform_, ExeFolder(platform_));
    TRegisterAutoRun autoRun(updaterEnv, platform_.SystemRegistry());
    autoRun.SetPRODUCTNAME(kAutoRunName);
    if (autoRun.isAutoRun()) {
      FLog->Msg("자동실행 상태 정상입니다.");
    } else {
      autoRun.Execute(true);
      FLog->Msg("자동실행 등록 완료되었습니다.");
    }
  } catch (const sys::RegistryError& e) {
    FLog->Msg("자동실행 등록 실패하였습니다. 오류메세지:%s", {std::string(e.what())});
  }
}

void TfmUpgradeMain::tmMainTimer() {
  tmMain.SetEnabled(false);
  if (run_.Run([this] { return RetryServerVersion(); }) == UpdateRun::Pass::kRetry) return;
  App().System().Post(Handle(), ui::WM_CLOSE_, 0, 0);
}

bool TfmUpgradeMain::RetryServerVersion() {
  ++FTryCount;
  if (FTryCount > kMaxServerVersionRetries) return false;
  WriteLogFmt("2초 후 재시도 예정. 시도횟수:%d", {int64_t{FTryCount}});
  tmMain.SetInterval(kRetryMs);
  tmMain.SetEnabled(true);
  return true;
}

void TfmUpgradeMain::DownloadAndUnpack(const std::string& announcedVersion) {
  UpdatePlan plan;
  plan.target = announcedVersion;
  run_.DownloadAndUnpack(plan);
}

void TfmUpgradeMain::WriteLog(const std::string& text) noexcept {
  try {
    if (FLog) FLog->Msg(text);
  } catch (...) {  // the log writer's failure stops nothing
  }
}

void TfmUpgradeMain::WriteLogFmt(const std::string& format,
                                 const std::vector<FormatArg>& args) noexcept {
  LogFmt([this](const std::string& line) { WriteLog(line); }, format, args);
}

}  // namespace lumo
