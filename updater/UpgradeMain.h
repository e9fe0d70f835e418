// The updater's one form: invisible, it runs the update from a timer.
//
// FormCreate opens the log, mends a cut-off install and makes sure the
// auto-start entry exists; the first tick of tmMain (100 ms later, once the
// message loop runs) runs one pass of the update (UpdateRun.h), retries a
// missing server version three times 2 s apart, then closes the form, which
// ends the program. Every decision writes its line to
// LUMOLog\yyyymmdd_upgrade.txt.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common/LogWriter.h"
#include "os/Platform.h"
#include "ui/Form.h"
#include "updater/UpdateRun.h"

namespace lumo {

inline constexpr const char* kAutoRunName = "LUMOLauncher";
inline constexpr int32_t kMaxServerVersionRetries = 3;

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

  // The run's steps, under the names the updater is known by.
  std::string GetLocalVersion() { return run_.GetLocalVersion(); }
  ServerVersionFile GetServerVersion() { return run_.GetServerVersion(); }
  bool IsLatestVersion(const std::string& local, const std::string& server) {
    return run_.IsLatestVersion(local, server);
  }
  // The package of `announcedVersion` (the server's; empty when not known)
  // from the fixed address; see UpdateRun::DownloadAndUnpack.
  void DownloadAndUnpack(const std::string& announcedVersion = {});
  bool KillLauncher() { return run_.KillLauncher(); }
  // Writes one line; nothing the log writer does can stop the caller.
  void WriteLog(const std::string& text) noexcept;
  void WriteLogFmt(const std::string& format, const std::vector<FormatArg>& args) noexcept;

  // The update run the timer drives.
  UpdateRun& Run() { return run_; }

  // Components and fields.
  ui::Timer tmMain;
  int32_t FTryCount = 0;
  std::unique_ptr<upgrade::TLogFile> FLog;

 protected:
  void CreateParams(ui::WindowParams& params) override;

 private:
  // The retry rule: whether a later tick reads the server's version again
  // (then the timer is set for it).
  bool RetryServerVersion();
  void CheckAutoRun();

  os::Platform& platform_;
  UpdateRun run_;

 public:
  // The run's state under the form's names.
  int32_t& FFileSize = run_.fileSize;
  std::unique_ptr<net::HttpClient>& FhttpObject = run_.http;
};

}  // namespace lumo
