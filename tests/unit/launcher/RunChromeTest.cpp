// The browser runner: the registry lookup and its trace, what reaches the
// shell, the install prompt's answers and the addresses that never leave.
#include "launcher/RunChrome.h"

#include <gtest/gtest.h>

#include "fake/FakePlatform.h"
#include "fake/FakeRegistry.h"
#include "fake/FakeShell.h"
#include "lumo/Settings.h"

namespace lumo {
namespace {

using Lines = std::vector<std::string>;
using Opened = fake::FakeShell::Opened;

// One address and the form in which it may be handed to a browser.
struct AddressCase {
  const char* name;
  std::string address;
  std::optional<std::string> safe;  // nullopt: refused
};

class SafeAddressTable : public ::testing::TestWithParam<AddressCase> {};

// The reason is filled exactly when the address is refused, so a caller can log it without a
// second check.
TEST_P(SafeAddressTable, OnlyWebAddressesLeave) {
  std::string reason;
  EXPECT_EQ(SafeBrowserAddress(GetParam().address, reason), GetParam().safe);
  EXPECT_EQ(reason.empty(), GetParam().safe.has_value());
}

// An address passes only with http or https in any case, then "://" and a host. Blanks, quotes,
// angle brackets, backslashes, braces and control characters are percent-encoded. A percent sign
// stays as it is, so existing escapes are not encoded twice, and bytes above 0x7F are left alone.
// The length 14 in the control case is 9 characters of address plus 5 controls.
INSTANTIATE_TEST_SUITE_P(
    Addresses, SafeAddressTable,
    ::testing::Values(AddressCase{"Http", "http://a.example/x?y=1#z", "http://a.example/x?y=1#z"},
                      AddressCase{"HttpsWithPort", "https://127.0.0.1:18080/vod/index.html",
                                  "https://127.0.0.1:18080/vod/index.html"},
                      AddressCase{"SchemeInAnyCase", "HtTpS://A/b", "HtTpS://A/b"},
                      AddressCase{"EscapesKeptAsTheyAre", "https://a/?q=%EA%B0%80+b",
                                  "https://a/?q=%EA%B0%80+b"},
                      AddressCase{"UnsafeCharactersEncoded", "https://a/\"x\" <y>\\^`{|}",
                                  "https://a/%22x%22%20%3Cy%3E%5C%5E%60%7B%7C%7D"},
                      // A space and a quote could end the argument and start a switch.
                      AddressCase{"SwitchCannotBeSmuggled", "http://a/ --utility-cmd-prefix=calc\"",
                                  "http://a/%20--utility-cmd-prefix=calc%22"},
                      AddressCase{"ControlsAndDel", std::string("http://a/\t\r\n\x7F\x01", 14),
                                  "http://a/%09%0D%0A%7F%01"},
                      AddressCase{"NonAsciiLeftAlone", "http://a/가", "http://a/가"},
                      AddressCase{"Empty", "", std::nullopt},
                      AddressCase{"FilePath", "C:\\Windows\\System32\\calc.exe", std::nullopt},
                      AddressCase{"UncPath", "\\\\server\\share\\run.exe", std::nullopt},
                      AddressCase{"FileScheme", "file:///C:/Windows/calc.exe", std::nullopt},
                      AddressCase{"Javascript", "javascript:alert(1)", std::nullopt},
                      AddressCase{"NoScheme", "www.example.com", std::nullopt},
                      AddressCase{"OtherScheme", "ms-settings:", std::nullopt},
                      AddressCase{"HttpWithoutSlashes", "http:calc.exe", std::nullopt},
                      AddressCase{"BackslashesAfterScheme", "http:\\\\a\\b", std::nullopt},
                      AddressCase{"EmptyLinkWithSchemeOnly", "http://", std::nullopt},
                      AddressCase{"NoHost", "http:////a.example/x", std::nullopt},
                      AddressCase{"LeadingBlank", " http://a/", std::nullopt}),
    [](const auto& info) { return info.param.name; });

const std::string kChromeFolder = "C:\\Program Files\\Google\\Chrome\\Application";
// Spelled with the capital C the runner itself appends to the folder; the paths are compared as
// exact text.
const std::string kChrome = kChromeFolder + "\\Chrome.exe";
const std::string kInstaller = "C:\\LUMO\\ChromeSetup.exe";

// The fixture plays the install prompt as well: AskInstall gives back the answer chosen by the
// test and counts how often it was asked.
class RunChromeTest : public ::testing::Test, private InstallPrompt {
 protected:
  // Set in the constructor's body, when the trace list already exists, although it is declared
  // after the runner.
  RunChromeTest() {
    chrome.onTraceLog = [this](TRunChrome& sender, const std::string& message) {
      EXPECT_EQ(&sender, &chrome);
      trace.push_back(message);
    };
  }
  // The value name is folded before it is stored, so "Path" and "path" are one entry and a later
  // call replaces the earlier folder.
  void RegisterChrome(const std::string& valueName, const std::string& folder) {
    registry.AddKey(sys::RegistryRoot::kLocalMachine,
                    kChromeAppPathKey)[fake::FakeRegistry::Fold(valueName)] = folder;
  }
  // The installer's path is passed on every time; whether the file exists is up to the test.
  void Open(const std::string& address, InstallAnswer answer) {
    this->answer = answer;
    chrome.OpenWithChrome(address, kInstaller, *this);
  }
  InstallAnswer AskInstall() override {
    ++prompts;
    return answer;
  }

  fake::FakePlatform env;
  fake::FakeRegistry registry;
  fake::FakeShell shell;
  // Declared after the registry, file system and shell it works on, since members are built in
  // this order. Files and values added later in a test are seen by the next lookup.
  TRunChrome chrome{registry, env.files, shell};
  Lines trace;
  InstallAnswer answer = InstallAnswer::kNone;
  int prompts = 0;
};

// Five lookups, five trace lines: no key, a key whose file is missing, found, found without the
// trailing backslash, and an empty folder. The last looks for "\Chrome.exe", because the file name
// is appended to whatever the value holds.
TEST_F(RunChromeTest, LookupTracesEachWayOut) {
  EXPECT_FALSE(chrome.ChromeInstalled());
  RegisterChrome("Path", kChromeFolder + "\\");  // the value's name in any case
  EXPECT_FALSE(chrome.ChromeInstalled());
  env.files.AddFile(kChrome);
  EXPECT_TRUE(chrome.ChromeInstalled());
  EXPECT_EQ(chrome.ChromeFileName(), kChrome);
  RegisterChrome("path", kChromeFolder);  // without the trailing backslash: the same file
  EXPECT_TRUE(chrome.ChromeInstalled());
  RegisterChrome("path", "");
  EXPECT_FALSE(chrome.ChromeInstalled());
  EXPECT_EQ(chrome.ChromeFileName(), kChrome);  // a failed lookup keeps the last path

  // Read in the 64-bit view, where Chrome registers itself, also from the 32-bit build.
  EXPECT_EQ(registry.accesses, std::vector<sys::RegistryAccess>(5, sys::RegistryAccess::kRead64));
  EXPECT_EQ(trace, (Lines{"<< 크롬 미설치상태 >> 레지스터리에 크롬 설치정보가 없음.",
                          "크롬설치 경로에 파일이 없습니다. 경로: " + kChrome,
                          "크롬설치 경로:" + kChrome, "크롬설치 경로:" + kChrome,
                          "크롬설치 경로에 파일이 없습니다. 경로: \\Chrome.exe"}));
}

// The key exists but holds no path value. That reads as an empty folder, so the trace names a
// missing file and not a missing registration.
TEST_F(RunChromeTest, ValueThatIsNotTextCountsAsEmpty) {
  registry.AddKey(sys::RegistryRoot::kLocalMachine, kChromeAppPathKey);
  EXPECT_FALSE(chrome.ChromeInstalled());
  EXPECT_EQ(trace, (Lines{"크롬설치 경로에 파일이 없습니다. 경로: \\Chrome.exe"}));
}

// Execute doesn't look in the registry; it uses the path remembered from the last successful
// lookup, and only while that file still exists. With Chrome, the shell gets the program and the
// address as its argument; otherwise it gets the address itself and no argument.
TEST_F(RunChromeTest, ExecuteGoesWhereTheRememberedPathSays) {
  chrome.Execute("https://a/1", false);  // nothing remembered: the default browser
  RegisterChrome("path", kChromeFolder);
  env.files.AddFile(kChrome);
  ASSERT_TRUE(chrome.ChromeInstalled());
  chrome.Execute("https://a/2 x", true);  // the flag does not enter the choice
  env.files.RemoveFile(kChrome);
  // The path is still remembered, but its file is gone, so the address goes to the default
  // browser.
  chrome.Execute("https://a/3", false);
  // Refused before anything reaches the shell: four calls leave three entries and one trace line.
  chrome.Execute("file:///C:/x.exe", false);
  EXPECT_EQ(shell.opened,
            (std::vector<Opened>{
                {"https://a/1", ""}, {kChrome, "https://a/2%20x"}, {"https://a/3", ""}}));
  EXPECT_EQ(trace.back(),
            "주소를 열지 않았습니다(http:// 또는 https:// 주소가 아님):file:///C:/x.exe");
}

// A missing setup file is reported by an exception, not by a false result, so callers have to be
// ready to catch it.
TEST_F(RunChromeTest, InstallChromeNeedsTheFile) {
  try {
    chrome.InstallChrome();  // no setup file set
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Chrome 설치파일을 찾을 수 없습니다.");
  }
  env.files.AddFile(kInstaller);
  chrome.SetChromeSetupFile(kInstaller);
  EXPECT_TRUE(chrome.InstallChrome());
  EXPECT_EQ(shell.opened, (std::vector<Opened>{{kInstaller, ""}}));
}

// The prepared answer is never used, since the prompt doesn't come up while Chrome is found.
TEST_F(RunChromeTest, InstalledChromeOpensWithoutPrompt) {
  RegisterChrome("path", kChromeFolder);
  env.files.AddFile(kChrome);
  Open("https://member/lumozone/autocheck?uno=1", InstallAnswer::kNo);
  EXPECT_EQ(prompts, 0);
  EXPECT_EQ(shell.opened,
            (std::vector<Opened>{{kChrome, "https://member/lumozone/autocheck?uno=1"}}));
  // Every open looks again: uninstalled meanwhile, the prompt comes back.
  registry.Key(sys::RegistryRoot::kLocalMachine, kChromeAppPathKey)->clear();
  // Clearing removed the values but kept the key, so this lookup fails on the missing file and not
  // on a missing key. One failed lookup is enough to bring the prompt.
  Open("https://a/", InstallAnswer::kNo);
  EXPECT_EQ(prompts, 1);
}

// The order matters: the second call has to run before the installer file exists, the third after
// it. Yes never opens the requested page; it leads to the download page or to the installer.
TEST_F(RunChromeTest, PromptAnswers) {
  Open("https://a/page", InstallAnswer::kNo);   // the page in the default browser
  Open("https://a/page", InstallAnswer::kYes);  // no installer: the download page
  env.files.AddFile(kInstaller);
  Open("https://a/page", InstallAnswer::kYes);   // with the installer: only the installer
  Open("https://a/page", InstallAnswer::kNone);  // no answer: nothing
  EXPECT_EQ(prompts, 4);
  // Three entries for four calls: the prompt closed without an answer opens nothing.
  EXPECT_EQ(shell.opened,
            (std::vector<Opened>{
                {"https://a/page", ""},
                {"https://" + std::string(settings::kBrowserDownloadHost) + "/chrome", ""},
                {kInstaller, ""}}));
  // No Chrome at each look; nothing else is traced.
  EXPECT_EQ(trace, Lines(4, "<< 크롬 미설치상태 >> 레지스터리에 크롬 설치정보가 없음."));
}

// The address is checked before the registry is read. Yes is prepared on purpose: if a prompt did
// come up, that answer would open something and the empty shell list would show it.
TEST_F(RunChromeTest, RefusedAddressIsNeitherLookedUpNorPrompted) {
  Open("C:\\Windows\\notepad.exe", InstallAnswer::kYes);
  Open("", InstallAnswer::kYes);
  Open("ftp://h/x?credential=ABCDEFGHIJKLMNOP", InstallAnswer::kYes);
  EXPECT_EQ(prompts, 0);
  EXPECT_TRUE(registry.accesses.empty());  // Chrome was not looked up
  EXPECT_TRUE(shell.opened.empty());
  // Refused addresses are encoded for the log too, so backslashes appear as %5C. The credential
  // keeps its first ten characters; the blank the mask puts before the dots is encoded in turn and
  // shows as %20.
  EXPECT_EQ(
      trace,
      (Lines{"주소를 열지 않았습니다(http:// 또는 https:// 주소가 아님):C:%5CWindows%5Cnotepad.exe",
             "주소를 열지 않았습니다(빈 주소):",
             // A refused link is masked like every other logged address.
             "주소를 열지 않았습니다(http:// 또는 https:// 주소가 아님):"
             "ftp://h/x?credential=ABCDEFGHIJ%20..."}));
}

}  // namespace
}  // namespace lumo
