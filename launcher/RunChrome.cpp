/*
 * Checks an address, finds Chrome through the registry and hands both to the shell. OpenWithChrome
 * takes the whole path: it checks the address, looks Chrome up, then either opens through Execute
 * or lets the prompt's answer decide. Execute makes the address check itself as well, so a direct
 * call is held to the same rule. ChromeInstalled writes FChromFileFullName and Execute only reads
 * it, so a lookup has to succeed first for an address to open in Chrome.
 */
#include "launcher/RunChrome.h"

#include "base/TextUtils.h"
#include "launcher/MaskSecrets.h"
#include "lumo/Settings.h"

namespace lumo {

namespace {

// '%' is not in the set, so an address that is already encoded keeps its "%20" and is not encoded
// twice. Bytes from 0x80 up, such as UTF-8 text, pass unchanged.
bool NeedsEscape(unsigned char c) {
  return c <= 0x20 || c == 0x7F ||
         std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string EscapeUnsafe(std::string_view address) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(address.size());
  for (char ch : address) {
    // Plain char may be signed; without the cast a byte above 0x7F could turn negative and index
    // kHex out of range.
    const auto c = static_cast<unsigned char>(ch);
    if (NeedsEscape(c)) {
      out += '%';
      // High half first, then low: a quote, 0x22, becomes "%22" and '|', 0x7C, becomes "%7C".
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += ch;
    }
  }
  return out;
}

bool HasScheme(std::string_view address, std::string_view scheme) {
  return address.size() >= scheme.size() && SameTextAscii(address.substr(0, scheme.size()), scheme);
}

}  // namespace

std::optional<std::string> SafeBrowserAddress(std::string_view address, std::string& reason) {
  std::string_view rest;
  if (HasScheme(address, "http://"))
    rest = address.substr(7);
  else if (HasScheme(address, "https://"))
    rest = address.substr(8);
  else {
    reason = address.empty() ? "빈 주소" : "http:// 또는 https:// 주소가 아님";
    return std::nullopt;
  }
  // The host ends where the path, query or fragment begins.
  const size_t hostEnd = rest.find_first_of("/?#\\");
  if (hostEnd == 0 || rest.empty()) {
    reason = "호스트가 없는 주소";
    return std::nullopt;
  }
  return EscapeUnsafe(address);
}

// Masking works on the raw text and escaping comes after it, so a space that the mask inserts is
// logged as "%20".
std::string NotOpenedLine(std::string_view address, std::string_view reason) {
  // The address is logged escaped, so that nothing in it can break the log's lines,
  // and masked: a feed's link may carry a credential or the API key.
  return "주소를 열지 않았습니다(" + std::string(reason) +
         "):" + EscapeUnsafe(MaskSecrets(address));
}

TRunChrome::TRunChrome(sys::Registry& registry, sys::FileSystem& files, sys::Shell& shell)
    : registry_(registry), files_(files), shell_(shell) {}

void TRunChrome::DoTraceLog(const std::string& message) {
  // Calling an empty std::function would throw, so without a listener the message is dropped.
  if (onTraceLog) onTraceLog(*this, message);
}

void TRunChrome::DoTraceLog(std::string_view format, const std::vector<FormatArg>& args) {
  if (auto text = FormatChecked(format, args)) DoTraceLog(*text);
}

bool TRunChrome::ChromeInstalled() {
  std::string path;
  {
    auto key = registry_.OpenKey(sys::RegistryRoot::kLocalMachine, kChromeAppPathKey,
                                 sys::RegistryAccess::kRead64);
    if (!key) {
      DoTraceLog("<< 크롬 미설치상태 >> 레지스터리에 크롬 설치정보가 없음.");
      return false;
    }
    path = key->ReadString("path").value_or("");
  }  // the key is closed here, before the file is looked at
  while (!path.empty() && path.back() == '\\') path.pop_back();
  // Trailing backslashes are gone by now, so "C:\App" and "C:\App\" both give "C:\App\Chrome.exe".
  path += "\\Chrome.exe";
  if (!files_.FileExists(path)) {
    DoTraceLog("크롬설치 경로에 파일이 없습니다. 경로: %s", {path});
    return false;
  }
  DoTraceLog("크롬설치 경로:%s", {path});
  FChromFileFullName = path;
  return true;
}

void TRunChrome::Execute(const std::string& aURL, bool /*ForceDefaultBrowser*/) {
  std::string reason;
  const std::optional<std::string> address = SafeBrowserAddress(aURL, reason);
  if (!address) {
    DoTraceLog(NotOpenedLine(aURL, reason));
    return;
  }
  if (files_.FileExists(FChromFileFullName))
    shell_.Open(FChromFileFullName, *address);
  else
    shell_.Open(*address, "");
}

// The result is true whenever the call returns; a missing file is told only by the exception.
bool TRunChrome::InstallChrome(const std::string& setupFileName) {
  if (!files_.FileExists(setupFileName))
    throw std::runtime_error("Chrome 설치파일을 찾을 수 없습니다.");
  shell_.Open(setupFileName, "");
  return true;
}

std::string BrowserDownloadPage() {
  return std::string("https://") + settings::kBrowserDownloadHost + "/chrome";
}

void TRunChrome::OpenWithChrome(const std::string& address, const std::string& installerPath,
                                InstallPrompt& prompt) {
  std::string reason;
  // Checked before the lookup, so a refused address never brings up the install prompt. The
  // escaped result is not used here: Execute gets the raw address and escapes it itself.
  if (!SafeBrowserAddress(address, reason)) {
    DoTraceLog(NotOpenedLine(address, reason));
    return;
  }
  if (ChromeInstalled()) {
    Execute(address, false);
    return;
  }
  const InstallAnswer answer = prompt.AskInstall();
  if (answer == InstallAnswer::kNone) return;
  if (answer == InstallAnswer::kNo) {
    Execute(address, true);
    return;
  }
  // Only kYes gets this far.
  if (!files_.FileExists(installerPath)) {
    Execute(BrowserDownloadPage(), true);
    return;
  }
  try {
    InstallChrome(installerPath);
  } catch (const std::exception& e) {
    // Only when the installer went away between the look and the start.
    DoTraceLog(e.what());
  }
}

}  // namespace lumo
