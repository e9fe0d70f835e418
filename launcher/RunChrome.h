// The browser runner: finds Chrome through the registry, opens addresses in
// it (or in the default browser when it is not there) and starts a Chrome
// installer. What it finds is reported through onTraceLog.
//
// Only absolute http:// and https:// addresses are ever handed to Chrome or
// the shell (SafeBrowserAddress): a link from a feed must never name a
// program, a file or a script for the shell to run.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Common/Format.h"
#include "sys/Env.h"
#include "sys/Registry.h"
#include "sys/Shell.h"

namespace lumo {

// Where Chrome registers its folder (value "path"), under HKEY_LOCAL_MACHINE.
inline constexpr char kChromeAppPathKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\chrome.exe";

// The address as it may leave for the browser: nullopt, with `reason` set,
// unless it is an absolute http:// or https:// address (scheme in any case)
// with a host. What it returns has the bytes 0x00-0x20 and 0x7F and the
// characters " < > \ ^ ` { | } percent-encoded, so it reaches the browser as
// one argument and can never be read as a switch.
std::optional<std::string> SafeBrowserAddress(std::string_view address, std::string& reason);
// The log line for an address that was not opened.
std::string NotOpenedLine(std::string_view address, std::string_view reason);

// What the install prompt gave: Yes, No, or no answer at all (the prompt was
// not shown, or the session end closed it).
enum class InstallAnswer { kYes, kNo, kNone };

// Asks the user whether to install Chrome (the form's prompt).
class InstallPrompt {
 public:
  virtual ~InstallPrompt() = default;
  virtual InstallAnswer AskInstall() = 0;
};

class TRunChrome {
 public:
  using TLogEvent = std::function<void(TRunChrome& sender, const std::string& message)>;

  TRunChrome(sys::Registry& registry, sys::FileSystem& files, sys::Shell& shell);

  // Looks Chrome up: the "path" value of the App Paths key, with exactly one
  // backslash and "Chrome.exe" after it, must name an existing file. On
  // success the path is remembered; a failed lookup keeps the last one.
  bool ChromeInstalled();
  // Opens the address in the remembered Chrome when that file exists, else
  // in the default browser. `ForceDefaultBrowser` does not enter the choice.
  // An address SafeBrowserAddress refuses is not opened; the trace says why.
  void Execute(const std::string& aURL, bool ForceDefaultBrowser);
  // Starts the installer at that path; throws std::runtime_error
  // ("Chrome 설치파일을 찾을 수 없습니다.") when there is no such file.
  bool InstallChrome(const std::string& setupFileName);
  bool InstallChrome() { return InstallChrome(FChromeSetupFile); }

  const std::string& ChromeFileName() const { return FChromFileFullName; }
  const std::string& ChromeSetupFile() const { return FChromeSetupFile; }
  void SetChromeSetupFile(std::string path) { FChromeSetupFile = std::move(path); }
  TLogEvent onTraceLog;

  // The launcher's one way of opening an address: in Chrome when it is
  // installed; otherwise `prompt` asks whether to install it. Yes starts the
  // installer at `installerPath` ("ChromeSetup.exe" beside the launcher), or
  // opens the download page when there is none, and does not open the
  // address; No opens the address in the default browser; a prompt that got
  // no answer opens nothing, since no user asked for anything. An address
  // that may not be opened goes into the trace and nothing else happens.
  void OpenWithChrome(const std::string& address, const std::string& installerPath,
                      InstallPrompt& prompt);

 private:
  void DoTraceLog(const std::string& message);
  void DoTraceLog(std::string_view format, const std::vector<FormatArg>& args);

  sys::Registry& registry_;
  sys::FileSystem& files_;
  sys::Shell& shell_;
  std::string FChromFileFullName;
  std::string FChromeSetupFile;
};

// The browser download page (https, the download host, "/chrome").
std::string BrowserDownloadPage();

}  // namespace lumo
