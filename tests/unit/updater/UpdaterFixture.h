// The updater form on fakes: an install folder C:\LUMO with the updater and a
// launcher of version 1.0.0.1, a server with a signed package, a process
// table; packages are checked and unpacked for real, on the in-memory files.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Common/VersionUtils.h"
#include "FakeProgram.h"
#include "LogFixture.h"
#include "platform/zip/ZipBuilder.h"
#include "updater/RemoteFileSize.h"
#include "updater/UpgradeMain.h"
#include "updater/package/PackageTestSupport.h"

namespace lumo::test {

inline const std::string kFolder = "C:\\LUMO\\";
inline const std::string kLauncher = "C:\\LUMO\\LUMOLauncher.exe";
inline const std::string kLog = "C:\\LUMO\\LUMOLog\\20190911_upgrade.txt";
inline const std::string kTmpZip = "C:\\LUMO\\tmp\\tmp.zip";

// The launcher the server's packages carry, of version 1.0.0.10.
inline const std::string kNewLauncher = package::test::ExeOfVersion("1.0.0.10");

// A package signed by the test publisher holding `launcher` as the launcher
// and a skin picture in a folder.
inline std::string SignedPackage(const std::string& launcher = kNewLauncher) {
  return package::test::SignedWithSandboxKey(ziptest::BuildZip(
      {{"LUMOLauncher.exe", launcher, 8}, {"res/", "", 0}, {"res/skin.png", "new skin", 8}}));
}

// A package like SignedPackage() whose skin picture inflates to more than its
// recorded 8 bytes: the publisher signed it broken, so only unpacking finds it.
inline std::string SignedBrokenPackage() {
  ziptest::EntrySpec skin{"res/skin.png", "new skin", 8};
  skin.body = ziptest::RawDeflate("new skin, longer");
  return package::test::SignedWithSandboxKey(
      ziptest::BuildZip({{"LUMOLauncher.exe", kNewLauncher, 8}, {"res/", "", 0}, skin}));
}

// One machine: a fresh one per table row (an application has one main form).
class UpdaterWorld : public testing::FakeProgram {
 public:
  UpdaterWorld() { Install(); }
  virtual ~UpdaterWorld() = default;

  std::unique_ptr<TfmUpgradeMain> form;

  std::string packageBytes = SignedPackage();

  void Install() {
    platform.exePath = kFolder + "LUMOUPdate.exe";
    platform.files.CreateDirectories("C:\\LUMO");
    platform.files.AddFile(platform.exePath, "updater");
    platform.files.AddFile(kLauncher, "old launcher");
    platform.versions.AddFile(kLauncher, "1.0.0.1");
    ServePackage(packageBytes);
  }

  // The package as the distribution host serves it, HEAD and GET alike.
  static fake::FakeHttpClientFactory::Answer PackageAnswer(const std::string& bytes) {
    fake::FakeHttpClientFactory::Answer answer;
    answer.headers = {{"Content-Length", std::to_string(bytes.size())}};
    answer.body = bytes;
    return answer;
  }

  // The package address serves `bytes` (and the probe reports their size).
  void ServePackage(const std::string& bytes) {
    packageBytes = bytes;
    platform.http.scripts.erase(PackageUrl());
    platform.http.Script(PackageUrl(), PackageAnswer(bytes));
  }
  // The package address answers the probe with the package, then `download`
  // answers the download.
  void DownloadAnswers(fake::FakeHttpClientFactory::Answer download) {
    ServePackage(packageBytes);
    platform.http.Script(PackageUrl(), std::move(download));
  }

  void ServerSays(const std::string& version) {
    platform.http.scripts.erase(ServerVersionUrl());
    platform.http.Reply(ServerVersionUrl(), "version=" + version + "\r\n");
  }

  // The requests for the package (the size probe's and the download's).
  std::vector<fake::FakeHttpClientFactory::Sent> PackageRequests() {
    std::vector<fake::FakeHttpClientFactory::Sent> out;
    for (const auto& s : platform.http.sent)
      if (s.request.url == PackageUrl()) out.push_back(s);
    return out;
  }

  TfmUpgradeMain& Create() {
    app.MainFormOnTaskBar = true;
    form = std::make_unique<TfmUpgradeMain>(app, platform);
    form->FormCreate();
    return *form;
  }
  // FormCreate, the message loop, then `ms` of timer time.
  TfmUpgradeMain& Start(uint32_t ms = 100) {
    Create();
    app.Run();
    platform.Advance(ms);
    return *form;
  }

  // The log's lines without their time stamps.
  std::vector<std::string> Lines() { return testing::LogMessages(platform.files, kLog); }
  // The lines from the first one equal to `first` on.
  std::vector<std::string> LinesFrom(const std::string& first) {
    std::vector<std::string> all = Lines();
    auto it = std::find(all.begin(), all.end(), first);
    return std::vector<std::string>(it, all.end());
  }
  bool Logged(const std::string& line) {
    auto all = Lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
};

class UpdaterFixture : public ::testing::Test, public UpdaterWorld {};

}  // namespace lumo::test
