#include <gtest/gtest.h>

#include <functional>

#include "UpdaterFixture.h"
#include "updater/package/Sha256.h"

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
  // Every read takes 200 ms of the clock (5 KiB/s, fast enough) and every
  // move of the install 13 s, so the elapsed times show.
  const std::string size = Size();
  const size_t reads = (packageBytes.size() + kDownloadBlock - 1) / kDownloadBlock + 1;
  platform.http.onRead = [this] { platform.clock.Advance(200); };
  platform.files.onReplace = [this](const std::string&) { platform.clock.Advance(13000); };
  const uint32_t downloadMs = static_cast<uint32_t>(reads) * 200;
  EXPECT_EQ(Run(), (LineList{"(정보)서버 파일크기:" + size,
                             "(정보)다운로드 소요시간:" + FormatElapsed(downloadMs),
                             "(정보)실행중이지 않습니다. PROCESSS=LUMOLauncher.exe",
                             "(정보) 다운받은 파일 압축해제 처리. 경로:C:\\LUMO\\",
                             // the install record in, one move in of each new file, one
                             // aside of the old launcher, the record retired
                             "(정보)압축해제 소요시간:01분 05 초"}));
  EXPECT_EQ(form->Run().fileSize, static_cast<int32_t>(packageBytes.size()));
  EXPECT_EQ(platform.files.Contents(test::kLauncher), test::kNewLauncher);
  EXPECT_EQ(platform.files.Contents("C:\\LUMO\\res\\skin.png"), "new skin");
  EXPECT_FALSE(platform.files.FileExists(test::kLauncher + ".lumoold"));
  EXPECT_FALSE(platform.files.FileExists("C:\\LUMO\\LUMOInstall.journal"));
  EXPECT_TRUE(platform.files.DirectoryExists("C:\\LUMO\\tmp"));
  EXPECT_FALSE(platform.files.FileExists(kTmpZip));
  EXPECT_EQ(platform.http.exchanges, 0);
}

TEST_F(PackageStepTest, DownloadReadsKiBBlocksAsTheExeAndRunsTheLoopAfterEach) {
  Create();
  std::vector<size_t> waiting;  // messages still queued at each read
  int delivered = 0;
  form->SetMessageHandler(0x0401, [&](ui::Message&) { ++delivered; });
  platform.http.onRead = [&] {
    waiting.push_back(platform.windows.queue.size());
    platform.windows.Post(form->Handle(), 0x0401, 0, 0);
  };
  Run();
  // Reads of whole blocks, the rest, and the empty one that ends the loop.
  const size_t reads = (packageBytes.size() + kDownloadBlock - 1) / kDownloadBlock + 1;
  EXPECT_EQ(waiting, std::vector<size_t>(reads, 0));
  EXPECT_EQ(delivered, static_cast<int>(reads));
  auto asked = PackageRequests();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].request.method, "HEAD");
  EXPECT_EQ(asked[1].request.method, "GET");
  EXPECT_EQ(asked[1].userAgent, "LUMOUPdate.exe");
  EXPECT_EQ(asked[1].port, 0);
}

// The launcher is ended and waited for until it has gone, 10 s at most; one
// that is still running by then is not installed over.
TEST_F(PackageStepTest, RunningLauncherIsEndedWithExitCode1AndWaitedFor) {
  platform.processes.running = {{10, u"explorer.exe", ""},
                                {20, u"lumolauncher.exe", "C:\\LUMO\\LUMOLauncher.exe"},
                                {30, u"LUMOLauncher.exe", "D:\\LUMO\\LUMOLauncher.exe"}};
  platform.processes.running[1].exitTakesMs = 700;
  Create();
  EXPECT_TRUE(form->Run().KillLauncher());
  EXPECT_EQ(Lines().back(), "(정보)실행프로세스 종료. PROCESSS=LUMOLauncher.exe");
  ASSERT_EQ(platform.processes.ended.size(), 1u);
  EXPECT_EQ(platform.processes.ended[0].id, 20u);
  EXPECT_EQ(platform.processes.ended[0].exitCode, 1u);
  EXPECT_EQ(platform.clock.slept, 700u);  // until it went, not a fixed time
  EXPECT_TRUE(form->Run().LauncherEnded());

  platform.processes.running = {{40, u"LUMOLauncher.exe", "C:\\LUMO\\LUMOLauncher.exe"}};
  platform.processes.running[0].exitTakesMs = 10001;
  EXPECT_FALSE(form->Run().KillLauncher());
  EXPECT_EQ(Lines().back(),
            "(오류)실행프로세스가 종료되지 않았습니다. 설치하지 않습니다. "
            "PROCESSS=LUMOLauncher.exe");
  EXPECT_EQ(platform.clock.slept, 700u + 10000u);

  platform.processes.running.clear();
  EXPECT_TRUE(form->Run().KillLauncher());
  EXPECT_EQ(Lines().back(), "(정보)실행중이지 않습니다. PROCESSS=LUMOLauncher.exe");
  EXPECT_EQ(platform.clock.slept, 700u + 10000u);

  platform.processes.snapshotThrows = "snapshot refused";
  EXPECT_FALSE(form->Run().KillLauncher());
  EXPECT_EQ(Lines().back(), "(오류) 프로세스 확인 Exception=snapshot refused");
}

// Each row breaks one thing; the lines after the size line, whether the new
// launcher is installed (or the old one kept whole, with nothing of the
// package beside it), whether the running launcher was ended, and whether a
// temporary file is left.
fake::FakeHttpClientFactory::Answer Failing(net::HttpStep step, uint32_t code, std::string text) {
  fake::FakeHttpClientFactory::Answer a;
  a.error = std::move(text);
  a.errorStep = step;
  a.errorCode = code;
  return a;
}

// The package as served, changed by `change`.
fake::FakeHttpClientFactory::Answer Served(
    const test::UpdaterWorld& w,
    const std::function<void(fake::FakeHttpClientFactory::Answer&)>& change) {
  auto answer = test::UpdaterWorld::PackageAnswer(w.packageBytes);
  change(answer);
  return answer;
}

TEST(PackageFailureTable, EachFailureLogsItsLineAndLeavesNoPartialFile) {
  using Fault = fake::FakeFileSystem::Fault;
  const std::string url = PackageUrl();
  const std::string download = "(오류)서버 파일다운로드.URL=" + url + " Exception=";
  const std::string size = "(정보)서버 파일크기:" + std::to_string(test::SignedPackage().size());
  const std::string notZip =
      "(오류)패키지 검증 실패:not a ZIP archive: no end of central directory record";
  // The lines up to the unpacking of a package of `sizeLine`, then `more`.
  const auto unpackAfter = [&](const std::string& sizeLine,
                               std::initializer_list<std::string> more) {
    LineList lines = {sizeLine, "(정보)다운로드 소요시간:00분 00 초",
                      "(정보)실행프로세스 종료. PROCESSS=LUMOLauncher.exe",
                      "(정보) 다운받은 파일 압축해제 처리. 경로:C:\\LUMO\\"};
    lines.insert(lines.end(), more);
    return lines;
  };
  const auto unpackThen = [&](std::initializer_list<std::string> more) {
    return unpackAfter(size, more);
  };
  struct Case {
    const char* name;
    std::function<void(test::UpdaterWorld&)> fault;
    LineList lines;
    bool installed, launcherEnded, tmpLeft;
  } cases[] = {
      {"size probe fails",
       [](test::UpdaterWorld& w) {
         const std::string url = PackageUrl();
         w.platform.http.scripts.erase(url);
         w.platform.http.Script(url, Failing(net::HttpStep::kSend, 12007,
                                             "The server name or address could not be resolved"));
         w.platform.http.Script(url, test::UpdaterWorld::PackageAnswer(w.packageBytes));
       },
       {"(오류)FileSize 확인:HttpOpenRequest Error 12007 Description The server name or address "
        "could not be resolved",
        "(정보)다운로드 소요시간:00분 00 초", "(정보)실행프로세스 종료. PROCESSS=LUMOLauncher.exe",
        "(정보) 다운받은 파일 압축해제 처리. 경로:C:\\LUMO\\",
        "(정보)압축해제 소요시간:00분 00 초"},
       true,
       true,
       false},
      {"WinInet cannot be opened",
       [](test::UpdaterWorld& w) {
         w.platform.http.scripts.erase(PackageUrl());
         w.platform.http.Script(PackageUrl(),
                                Failing(net::HttpStep::kOpen, 12029,
                                        "A connection with the server could not be established"));
       },
       // Nothing came: the running launcher is left alone.
       {"(오류)FileSize 확인:InternetOpen Error 12029 Description A connection with the server "
        "could not be established",
        "(정보)다운로드 소요시간:00분 00 초"},
       false,
       false,
       false},
      {"address cannot be opened",
       [](test::UpdaterWorld& w) {
         w.DownloadAnswers(Failing(net::HttpStep::kSend, 12007, "not resolved"));
       },
       {size, download + "hurl is null. cleanup."},
       false,
       false,
       false},
      {"file cannot be created",
       [](test::UpdaterWorld& w) { w.platform.files.readOnlyFolders.insert("C:\\LUMO\\tmp"); },
       {size, download + "cannot create the file C:\\LUMO\\tmp\\tmp.zip (The system cannot find "
                         "the path specified)"},
       false,
       false,
       false},
      {"package above the size cap",
       [](test::UpdaterWorld& w) { w.form->Run().fetcher.maxDownloadBytes = 1000; },
       {size, download + "Response too large: " + std::to_string(test::SignedPackage().size()) +
                  " bytes, the limit is 1000"},
       false,
       false,
       false},
      // A download that fails half-way raises with its reason, and what it
      // wrote is deleted.
      {"a read fails midway",
       [](test::UpdaterWorld& w) {
         w.DownloadAnswers(Served(w, [&](auto& a) { a.breakAfter = w.packageBytes.size() / 2; }));
       },
       {size, download + "The connection with the server was terminated abnormally (12030)"},
       false,
       false,
       false},
      {"fewer bytes than announced",
       [](test::UpdaterWorld& w) {
         w.DownloadAnswers(Served(w, [&](auto& a) {
           a.body.resize(a.body.size() / 2);
           a.chunk = 512;
         }));
       },
       {size, download + "Transfer broken: received " +
                  std::to_string(test::SignedPackage().size() / 2) + " of " +
                  std::to_string(test::SignedPackage().size()) + " bytes"},
       false,
       false,
       false},
      {"nothing comes for 30 s",
       [](test::UpdaterWorld& w) {
         w.DownloadAnswers(Served(w, [](auto& a) { a.msPerRead = 30001; }));
       },
       {size, download + "No data received for 30 s (12002)"},
       false,
       false,
       false},
      {"below 4 KiB/s after a minute",
       [](test::UpdaterWorld& w) {
         w.DownloadAnswers(Served(w, [](auto& a) {
           a.chunk = 10;
           a.msPerRead = 1000;
         }));
       },
       {size, download + "Transfer too slow: 600 bytes in 60 s, less than 4 KiB/s (12002)"},
       false,
       false,
       false},
      {"redirected to a file: address",
       [](test::UpdaterWorld& w) {
         fake::FakeHttpClientFactory::Answer redirect(302, "Found",
                                                      {{"Location", "file:///C:/Windows/win.ini"}});
         w.DownloadAnswers(redirect);
       },
       {size,
        download + "Redirect to a file: address refused: only http and https are followed (12156)"},
       false,
       false,
       false},
      {"disk full during the download",
       [](test::UpdaterWorld& w) {
         w.platform.files.fault =
             Fault{Fault::kWrite, kTmpZip, fake::FakeFileSystem::kDiskFull, 512};
       },
       {size, download + "cannot write the file C:\\LUMO\\tmp\\tmp.zip (There is not enough "
                         "space on the disk)"},
       false,
       false,
       false},
      {"launcher cannot be looked up",
       [](test::UpdaterWorld& w) { w.platform.processes.snapshotThrows = "no snapshot"; },
       {size, "(정보)다운로드 소요시간:00분 00 초", "(오류) 프로세스 확인 Exception=no snapshot"},
       false,
       false,
       false},
      {"package signed with another key: the running launcher keeps running",
       [](test::UpdaterWorld& w) {
         std::string bytes = w.packageBytes;
         bytes[bytes.size() - 1] = bytes.back() == '0' ? '1' : '0';  // the signature's last digit
         w.ServePackage(bytes);
       },
       {size, "(정보)다운로드 소요시간:00분 00 초",
        "(오류)패키지 검증 실패:the package signature does not match: the package was altered "
        "or signed with another key"},
       false,
       false,
       false},
      // An error page is not a package at all: refused before the launcher is ended.
      {"error page saved like a package",
       [](test::UpdaterWorld& w) {
         fake::FakeHttpClientFactory::Answer page(404, "Not Found", {},
                                                  "<html>404 Not Found</html>");
         w.DownloadAnswers(page);
       },
       {size, "(정보)다운로드 소요시간:00분 00 초", notZip},
       false,
       false,
       false},
      {"disk full half-way through the launcher",
       [](test::UpdaterWorld& w) {
         w.platform.files.fault = Fault{Fault::kWrite, test::kLauncher + ".lumotmp",
                                        fake::FakeFileSystem::kDiskFull, 1000};
       },
       unpackThen({"(오류)압축해제. Exception=cannot write the file "
                   "C:\\LUMO\\LUMOLauncher.exe.lumotmp (There is not enough space on the disk)"}),
       false, true, false},
      {"a package signed broken: found while staging, everything goes back",
       [](test::UpdaterWorld& w) { w.ServePackage(test::SignedBrokenPackage()); },
       unpackAfter("(정보)서버 파일크기:" + std::to_string(test::SignedBrokenPackage().size()),
                   {"(오류)압축해제. Exception=entry \"res/skin.png\": unpacks to more than "
                    "its declared 8 bytes"}),
       false, true, false},
      // Held for ever, it goes back: HeldFileTest.
      {"the last file is locked by another program for a moment: waited for",
       [](test::UpdaterWorld& w) {
         w.platform.files.fault = Fault{Fault::kReplace, "C:\\LUMO\\res\\skin.png",
                                        fake::FakeFileSystem::kSharingViolation};
       },
       unpackThen({"(정보)다른 프로그램이 파일을 사용중입니다. 기다렸다 다시 시도합니다. "
                   "file=C:\\LUMO\\res\\skin.png.lumotmp 사유=The process cannot access the "
                   "file because it is being used by another process",
                   "(정보)압축해제 소요시간:00분 00 초"}),
       true, true, false},
      {"temporary file cannot be deleted",
       [](test::UpdaterWorld& w) {
         w.platform.files.onReplace = [&w](const std::string&) {
           w.platform.files.Find(kTmpZip)->attributes |= sys::kAttrReadOnly;
         };
       },
       unpackThen({"(정보)압축해제 소요시간:00분 00 초",
                   "(오류)임시파일 삭제. Exception=cannot delete the file "
                   "C:\\LUMO\\tmp\\tmp.zip (Access is denied)"}),
       true, true, true},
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
    EXPECT_EQ(w.platform.files.Contents(test::kLauncher),
              c.installed ? test::kNewLauncher : "old launcher");
    EXPECT_EQ(w.platform.files.DirectoryExists("C:\\LUMO\\res"), c.installed);
    // The folder made for the package is gone when nothing was left in it.
    EXPECT_FALSE(w.platform.files.FileExists(test::kLauncher + ".lumotmp"));
    EXPECT_FALSE(w.platform.files.FileExists(test::kLauncher + ".lumoold"));
    EXPECT_EQ(!w.platform.processes.ended.empty(), c.launcherEnded);
    EXPECT_EQ(w.platform.files.FileExists(kTmpZip), c.tmpLeft);
    EXPECT_EQ(w.platform.http.exchanges, 0);
  }
}

// A package that holds the running updater's own program. The system lets a
// running program's file be renamed but not overwritten or deleted, and a
// program moved aside leaves its name empty: the package goes in without it,
// the new program staged beside it with its digest in the retired record, for
// a hand-over to put in place once this updater has ended. A program file that
// another program holds without sharing is not in the way: it is never moved.
class OwnProgramTest : public PackageStepTest {
 protected:
  OwnProgramTest() {
    ServePackage(package::test::SignedWithSandboxKey(ziptest::BuildZip(
        {{"LUMOLauncher.exe", test::kNewLauncher, 8}, {"LUMOUPdate.exe", "new updater", 8}})));
  }
  fake::FakeFileSystem::Node& Updater() { return *platform.files.Find(platform.exePath); }
};

TEST_F(OwnProgramTest, ItIsStagedForAHandOverWhetherRunningOrHeld) {
  for (bool held : {false, true}) {
    SCOPED_TRACE(held ? "held without sharing" : "running");
    (held ? Updater().readLocked : Updater().runningImage) = true;
    EXPECT_EQ(Run().back().rfind("(정보)압축해제 소요시간:", 0), 0u);
    EXPECT_EQ(platform.files.Contents(test::kLauncher), test::kNewLauncher);
    EXPECT_EQ(platform.files.Contents(platform.exePath), "updater");
    EXPECT_EQ(platform.files.Contents(platform.exePath + ".lumotmp"), "new updater");
    EXPECT_FALSE(platform.files.FileExists(platform.exePath + ".lumoold"));
    EXPECT_FALSE(platform.files.FileExists(test::kFolder + "LUMOInstall.journal"));
    EXPECT_NE(platform.files.Contents(test::kFolder + "LUMOInstall.finished")
                  .find("swap " + package::Sha256Hex(package::Sha256("new updater")) +
                        " LUMOUPdate.exe\r\n"),
              std::string::npos);
    // The next run installs it all again: the old launcher back, the record gone.
    platform.files.Release(platform.exePath);
    Updater().runningImage = false;
    platform.files.AddFile(test::kLauncher, "old launcher");
    platform.files.RemoveFile(test::kFolder + "LUMOInstall.finished");
  }
}

// The package's updater is the one running: nothing to hand over.
TEST_F(OwnProgramTest, TheSameProgramIsNotStaged) {
  ServePackage(package::test::SignedWithSandboxKey(ziptest::BuildZip(
      {{"LUMOLauncher.exe", test::kNewLauncher, 8}, {"LUMOUPdate.exe", "updater", 8}})));
  Updater().runningImage = true;
  Run();
  EXPECT_EQ(platform.files.Contents(test::kLauncher), test::kNewLauncher);
  EXPECT_FALSE(platform.files.FileExists(platform.exePath + ".lumotmp"));
  EXPECT_FALSE(platform.files.FileExists(test::kFolder + "LUMOInstall.finished"));
}

TEST_F(PackageStepTest, AnOldTempFileIsTruncatedByTheNextDownload) {
  platform.files.CreateDirectories("C:\\LUMO\\tmp");
  platform.files.AddFile(kTmpZip, std::string(10000, 'X'));
  Run();
  EXPECT_EQ(platform.files.Contents(test::kLauncher), test::kNewLauncher);
}

}  // namespace
}  // namespace lumo
