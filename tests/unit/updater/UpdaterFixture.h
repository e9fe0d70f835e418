// The updater form on fakes: an install folder C:\LUMO with the updater and a
// launcher of version 1.0.0.1, a server, a package and a process table.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/VersionUtils.h"
#include "FakeProgram.h"
#include "updater/RemoteFileSize.h"
#include "updater/UpgradeMain.h"

namespace lumo::test {

inline const std::string kFolder = "C:\\LUMO\\";
inline const std::string kLauncher = "C:\\LUMO\\LUMOLauncher.exe";
inline const std::string kLog = "C:\\LUMO\\LUMOLog\\20190911_upgrade.txt";
inline const std::string kTmpZip = "C:\\LUMO\\tmp\\tmp.zip";

// Records the packages it was asked to check and the folders it installed
// into; each step does what the test says (onCheck may refuse, onInstall fail).
class FakeInstaller : public PackageInstaller {
 public:
  explicit FakeInstaller(fake::FakePlatform& platform) : platform_(platform) {}
  std::unique_ptr<CheckedPackage> Check(const std::string& packagePath,
                                        const std::string& announcedVersion) override {
    calls.push_back({packagePath, announcedVersion, platform_.files.Contents(packagePath)});
    if (onCheck) onCheck();
    return std::make_unique<Checked>(*this);
  }
  struct Call {
    std::string path, announced, bytes;
  };
  std::vector<Call> calls;
  std::vector<std::string> installs;  // the folders installed into
  std::function<void()> onCheck, onInstall;

 private:
  class Checked : public CheckedPackage {
   public:
    explicit Checked(FakeInstaller& owner) : owner_(owner) {}
    void Install(const std::string& installFolder) override {
      owner_.installs.push_back(installFolder);
      if (owner_.onInstall) owner_.onInstall();
    }

   private:
    FakeInstaller& owner_;
  };
  fake::FakePlatform& platform_;
};

// One machine: a fresh one per table row (an application has one main form).
class UpdaterWorld : public testing::FakeProgram {
 public:
  UpdaterWorld() { Install(); }
  virtual ~UpdaterWorld() = default;

  FakeInstaller installer{platform};
  std::unique_ptr<TfmUpgradeMain> form;

  std::string packageBytes = std::string(3000, 'P') + "END";

  void Install() {
    platform.exePath = kFolder + "LUMOUPdate.exe";
    platform.files.CreateDirectories("C:\\LUMO");
    platform.files.AddFile(platform.exePath, "updater");
    platform.files.AddFile(kLauncher, "old launcher");
    platform.versions.AddFile(kLauncher, "1.0.0.1");
    platform.inet.messages[12007] = "The server name or address could not be resolved\r\n";
    platform.inet.messages[12029] = "A connection with the server could not be established\r\n";
    UrlParts package = SplitUrl(platform.inet, TfmUpgradeMain::PackageUrl());
    platform.inet.heads[package.host + package.path] = {packageBytes,
                                                        uint32_t(packageBytes.size())};
    platform.inet.urls[TfmUpgradeMain::PackageUrl()] = {packageBytes,
                                                        uint32_t(packageBytes.size())};
  }

  void ServerSays(const std::string& version) {
    platform.http.scripts.clear();
    platform.http.Reply(ServerVersionUrl(), "version=" + version + "\r\n");
  }

  TfmUpgradeMain& Create() {
    app.MainFormOnTaskBar = true;
    form = std::make_unique<TfmUpgradeMain>(app, platform, installer);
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
  std::vector<std::string> Lines() {
    std::string text = platform.ansi.ToUtf8(platform.files.Contents(kLog));
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find("\r\n", start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      lines.push_back(line.size() >= 20 ? line.substr(20) : line);
      start = end + 2;
    }
    return lines;
  }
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
