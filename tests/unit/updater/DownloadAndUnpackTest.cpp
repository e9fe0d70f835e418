#include <gtest/gtest.h>

#include "UpdaterFixture.h"
#include "updater/package/PackageUnpacker.h"
#include "updater/package/PackageVerifier.h"

namespace lumo {
namespace {

using test::kTmpZip;
using LineList = std::vector<std::string>;

TEST(ElapsedFormatTest, MinutesAndSecondsHoursDropped) {
  struct Case {
    uint32_t ms;
    const char* text;
  } cases[] = {
      {0, "00분 00 초"},       {999, "00분 00 초"},     {59999, "00분 59 초"},
      {65000, "01분 05 초"},   {3599000, "59분 59 초"}, {3900000, "05분 00 초"},
      {3905999, "05분 05 초"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatElapsed(c.ms), c.text) << c.ms;
}

class PackageStepTest : public ::testing::Test, public test::UpdaterWorld {
 protected:
  // Runs the package step on a created form; the lines it wrote.
  LineList Run() {
    if (!form) Create();
    size_t before = Lines().size();
    form->DownloadAndUnpack();
    LineList all = Lines();
    return LineList(all.begin() + static_cast<long>(before), all.end());
  }
  std::string Size() { return std::to_string(packageBytes.size()); }
};

TEST_F(PackageStepTest, GoodPackageIsDownloadedWholeInstalledAndTheTempFileRemoved) {
  // Every read takes 20 s of the clock, so the elapsed times show.
  platform.inet.onRead = [this] { platform.clock.Advance(20000); };
  installer.onInstall = [this] { platform.clock.Advance(65000); };
  EXPECT_EQ(Run(), (LineList{"(정보)서버 파일크기:" + Size(), "(정보)다운로드 소요시간:01분 20 초",
                             "(정보)실행중이지 않습니다. PROCESSS=LUMOLauncher.exe",
                             "(정보) 다운받은 파일 압축해제 처리. 경로:C:\\LUMO\\",
                             "(정보)압축해제 소요시간:01분 05 초"}));
  EXPECT_EQ(form->FFileSize, static_cast<int32_t>(packageBytes.size()));
  ASSERT_EQ(installer.calls.size(), 1u);
  EXPECT_EQ(installer.calls[0].path, kTmpZip);
  EXPECT_EQ(installer.calls[0].bytes, packageBytes);
  EXPECT_EQ(installer.installs, LineList{"C:\\LUMO\\"});
  EXPECT_TRUE(platform.files.DirectoryExists("C:\\LUMO\\tmp"));
  EXPECT_FALSE(platform.files.FileExists(kTmpZip));
  EXPECT_TRUE(platform.inet.live.empty());
}

TEST_F(PackageStepTest, DownloadReadsKiBBlocksAsTheExeAndRunsTheLoopAfterEach) {
  Create();
  std::vector<size_t> waiting;  // messages still queued at each read
  int delivered = 0;
  form->SetMessageHandler(0x0401, [&](ui::Message&) { ++delivered; });
  platform.inet.onRead = [&] {
    waiting.push_back(platform.windows.queue.size());
    platform.windows.Post(form->Handle(), 0x0401, 0, 0);
  };
  Run();
  // 3003 bytes: three reads with data and the empty one that ends the loop.
  EXPECT_EQ(platform.inet.reads, 4);
  EXPECT_EQ(waiting, (std::vector<size_t>{0, 0, 0, 0}));
  EXPECT_EQ(delivered, 4);
  ASSERT_EQ(platform.inet.agents.size(), 2u);
  EXPECT_EQ(platform.inet.agents[1], "LUMOUPdate.exe");
  EXPECT_EQ(platform.inet.openedUrls, LineList{TfmUpgradeMain::PackageUrl()});
}

TEST_F(PackageStepTest, RunningLauncherIsEndedWithExitCode1ThenHalfASecond) {
  platform.processes.running = {{10, u"explorer.exe", ""},
                                {20, u"lumolauncher.exe", "C:\\LUMO\\LUMOLauncher.exe"},
                                {30, u"LUMOLauncher.exe", "D:\\LUMO\\LUMOLauncher.exe"}};
  Create();
  EXPECT_TRUE(form->KillLauncher());
  EXPECT_EQ(Lines().back(), "(정보)실행프로세스 종료. PROCESSS=LUMOLauncher.exe");
  ASSERT_EQ(platform.processes.ended.size(), 1u);
  EXPECT_EQ(platform.processes.ended[0].id, 20u);
  EXPECT_EQ(platform.processes.ended[0].exitCode, 1u);
  EXPECT_EQ(platform.clock.slept, 500u);

  platform.processes.running.clear();
  EXPECT_TRUE(form->KillLauncher());
  EXPECT_EQ(Lines().back(), "(정보)실행중이지 않습니다. PROCESSS=LUMOLauncher.exe");
  EXPECT_EQ(platform.clock.slept, 500u);

  platform.processes.snapshotThrows = "snapshot refused";
  EXPECT_FALSE(form->KillLauncher());
  EXPECT_EQ(Lines().back(), "(오류) 프로세스 확인 Exception=snapshot refused");
}

// Each row breaks one thing; the lines after the size line, whether the
// package was checked, whether it was installed, whether the launcher was
// ended, and whether a temporary file is left.
TEST(PackageFailureTable, EachFailureLogsItsLineAndLeavesNoPartialFile) {
  const std::string url = TfmUpgradeMain::PackageUrl();
  const std::string download = "(오류)서버 파일다운로드.URL=" + url + " Exception=";
  struct Case {
    const char* name;
    std::function<void(test::UpdaterWorld&)> fault;
    LineList lines;
    bool checked, installed, launcherEnded;
  } cases[] = {
      {"size probe fails",
       [](test::UpdaterWorld& w) {
         w.platform.inet.heads.clear();
         w.platform.inet.heads["other/x"] = {};
       },
       {"(오류)FileSize 확인:HttpOpenRequest Error 12007 Description The server name or address "
        "could not be resolved",
        "(정보)다운로드 소요시간:00분 00 초", "(정보)실행프로세스 종료. PROCESSS=LUMOLauncher.exe",
        "(정보) 다운받은 파일 압축해제 처리. 경로:C:\\LUMO\\",
        "(정보)압축해제 소요시간:00분 00 초"},
       true,
       true,
       true},
      {"WinInet cannot be opened",
       [](test::UpdaterWorld& w) { w.platform.inet.openError = 12029; },
       {"(오류)FileSize 확인:InternetOpen Error 12029 Description A connection with the server "
        "could not be established",
        "(정보)다운로드 소요시간:00분 00 초", "(정보)실행프로세스 종료. PROCESSS=LUMOLauncher.exe"},
       false,
       false,
       true},
      {"address cannot be opened",
       [](test::UpdaterWorld& w) { w.platform.inet.openUrlError = 12007; },
       {"(정보)서버 파일크기:3003", download + "hurl is null. cleanup."},
       false,
       false,
       false},
      {"file cannot be created",
       [](test::UpdaterWorld& w) { w.platform.files.readOnlyFolders.insert("C:\\LUMO\\tmp"); },
       {"(정보)서버 파일크기:3003", download + "Cannot create file C:\\LUMO\\tmp\\tmp.zip"},
       false,
       false,
       false},
      {"package above the size cap",
       [](test::UpdaterWorld& w) { w.form->maxDownloadBytes = 2048; },
       {"(정보)서버 파일크기:3003",
        download + "The package is larger than 2048 bytes; download stopped"},
       false,
       false,
       false},
      {"launcher cannot be looked up",
       [](test::UpdaterWorld& w) { w.platform.processes.snapshotThrows = "no snapshot"; },
       {"(정보)서버 파일크기:3003", "(정보)다운로드 소요시간:00분 00 초",
        "(오류) 프로세스 확인 Exception=no snapshot"},
       true,
       false,
       false},
      {"package refused: the running launcher keeps running",
       [](test::UpdaterWorld& w) {
         w.installer.onCheck = [] { throw package::PackageRefused("bad signature"); };
       },
       {"(정보)서버 파일크기:3003", "(정보)다운로드 소요시간:00분 00 초",
        "(오류)패키지 검증 실패:bad signature"},
       true,
       false,
       false},
      {"entry cannot be written",
       [](test::UpdaterWorld& w) {
         w.installer.onInstall = [] { throw package::UnpackError("LUMOUPdate.exe: in use"); };
       },
       {"(정보)서버 파일크기:3003", "(정보)다운로드 소요시간:00분 00 초",
        "(정보)실행프로세스 종료. PROCESSS=LUMOLauncher.exe",
        "(정보) 다운받은 파일 압축해제 처리. 경로:C:\\LUMO\\",
        "(오류)압축해제. Exception=LUMOUPdate.exe: in use"},
       true,
       true,
       true},
      {"temporary file cannot be deleted",
       [](test::UpdaterWorld& w) {
         w.installer.onInstall = [&w] {
           w.platform.files.Find(kTmpZip)->attributes |= sys::kAttrReadOnly;
         };
       },
       {"(정보)서버 파일크기:3003", "(정보)다운로드 소요시간:00분 00 초",
        "(정보)실행프로세스 종료. PROCESSS=LUMOLauncher.exe",
        "(정보) 다운받은 파일 압축해제 처리. 경로:C:\\LUMO\\", "(정보)압축해제 소요시간:00분 00 초",
        "(오류)임시파일 삭제. Exception=Cannot delete file C:\\LUMO\\tmp\\tmp.zip"},
       true,
       true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::UpdaterWorld w;
    w.platform.processes.running = {{20, u"LUMOLauncher.exe", "C:\\LUMO\\LUMOLauncher.exe"}};
    w.Create();
    c.fault(w);
    size_t before = w.Lines().size();
    w.form->DownloadAndUnpack();
    LineList all = w.Lines();
    EXPECT_EQ(LineList(all.begin() + static_cast<long>(before), all.end()), c.lines);
    EXPECT_EQ(!w.installer.calls.empty(), c.checked);
    EXPECT_EQ(!w.installer.installs.empty(), c.installed);
    EXPECT_EQ(!w.platform.processes.ended.empty(), c.launcherEnded);
    bool stuck = std::string(c.name) == "temporary file cannot be deleted";
    EXPECT_EQ(w.platform.files.FileExists(kTmpZip), stuck);
    EXPECT_TRUE(w.platform.inet.live.empty());
  }
}

TEST_F(PackageStepTest, BrokenTransferReachesTheInstallerShortAndIsDeleted) {
  platform.inet.urls[TfmUpgradeMain::PackageUrl()].breakAfter = 2048;
  installer.onCheck = [] { throw package::PackageRefused("truncated"); };
  LineList lines = Run();
  ASSERT_EQ(installer.calls.size(), 1u);
  EXPECT_EQ(installer.calls[0].bytes, packageBytes.substr(0, 2048));
  EXPECT_EQ(lines.back(), "(오류)패키지 검증 실패:truncated");
  EXPECT_FALSE(platform.files.FileExists(kTmpZip));
}

TEST_F(PackageStepTest, AnErrorPageIsSavedLikeAPackageAndLeftToVerification) {
  platform.inet.urls[TfmUpgradeMain::PackageUrl()] = {"<html>404 Not Found</html>", 26u};
  installer.onCheck = [] { throw package::PackageRefused("not a ZIP archive"); };
  Run();
  ASSERT_EQ(installer.calls.size(), 1u);
  EXPECT_EQ(installer.calls[0].bytes, "<html>404 Not Found</html>");
  EXPECT_FALSE(platform.files.FileExists(kTmpZip));
}

TEST_F(PackageStepTest, AnOldTempFileIsTruncatedByTheNextDownload) {
  platform.files.CreateDirectories("C:\\LUMO\\tmp");
  platform.files.AddFile(kTmpZip, std::string(10000, 'X'));
  Run();
  ASSERT_EQ(installer.calls.size(), 1u);
  EXPECT_EQ(installer.calls[0].bytes, packageBytes);
}

}  // namespace
}  // namespace lumo
