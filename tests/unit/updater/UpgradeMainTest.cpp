/*
 * Drives the updater's main form through whole runs on a fake machine: it registers itself for
 * automatic start, compares the launcher's version with the server's, installs a package when
 * needed, starts the launcher and closes. Create stops after FormCreate, while Start also runs the
 * message loop and lets timer time pass, 100 ms unless told otherwise, which is enough for the
 * first pass of tmMain. Server answers and faults have to be set up before Start. Results are read
 * from the log lines, the HTTP requests, the started processes and the launcher's bytes on disk.
 * Tests with a table build a new UpdaterWorld for each row.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Common/RegisterAutoRun.h"
#include "UpdaterFixture.h"

namespace lumo {
namespace {

using test::kLauncher;
using test::kLog;
using LineList = std::vector<std::string>;

// The test framework builds a new object for each test, so no files, registry values or log lines
// pass from one test to the next.
class UpgradeMainTest : public test::UpdaterFixture {};

// The lines that open a pass when the launcher on disk has version 1.0.0.1. A retry logs them
// again, so they appear once per attempt in the expected logs. A run without a launcher logs an
// empty local version and cannot use this list.
const LineList kPassStart = {"---------------------------", "(정보)버전정보 확인 시작",
                             "(정보)파일경로=C:\\LUMO\\LUMOLauncher.exe",
                             "(정보)로컬 버전:1.0.0.1"};

LineList Concat(std::initializer_list<LineList> parts) {
  LineList out;
  for (const LineList& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Everything checked here happens before the message loop runs. The version check waits for the
// first tick of tmMain, so no request may have been sent yet.
TEST_F(UpgradeMainTest, FormCreateLogsRegistersAndWaitsForTheLoop) {
  auto& fm = Create();
  EXPECT_EQ(Lines(), (LineList{"LUMOUpdate 실행되었습니다.", "자동 실행 여부 확인 시작되었습니다.",
                               "자동실행 등록 완료되었습니다."}));
  // A new log starts with its first line; time stamps are on.
  EXPECT_EQ(platform.files.Contents(kLog).substr(0, 20), "2019-09-11 14:03:07 ");
  // The value is named after the launcher but holds the updater's path, so that signing in runs
  // the update check first. The quotes keep a folder name with a blank from splitting the command.
  EXPECT_EQ(
      platform.registry
          .Key(sys::RegistryRoot::kCurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run")
          ->at("lumolauncher"),
      "\"C:\\LUMO\\LUMOUPdate.exe\"");
  EXPECT_TRUE(fm.tmMain.Enabled());
  EXPECT_EQ(fm.tmMain.Interval(), 100u);
  EXPECT_EQ(fm.FTryCount, 0);
  EXPECT_TRUE(platform.http.sent.empty());  // nothing before the loop runs

  fake::FakeWindow* w = platform.windows.WindowByClass("TfmUpgradeMain");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->params.caption, "fmUpgradeMain");
  // An owned window without this style gets no taskbar button of its own.
  EXPECT_EQ(w->params.exStyle & 0x00040000u, 0u);  // WS_EX_APPWINDOW
  EXPECT_EQ(w->params.owner, app.Handle());
  // The window covers x from -200 to -195, left of the main screen's origin.
  EXPECT_EQ(w->bounds, ui::Rect::FromSize(-200, 0, 5, 5));
}

// The second world has the same program path as the first, so the copied Run value matches and is
// accepted as it stands.
TEST_F(UpgradeMainTest, SecondStartFindsTheEntryAndWritesNothing) {
  Create();
  test::UpdaterWorld next;
  next.platform.registry = platform.registry;
  next.platform.arguments = {"debug"};
  next.Create();
  EXPECT_EQ(next.Lines().back(), "자동실행 상태 정상입니다.");
  // The write counter is copied along with the registry: the 1 is the first start's write, and the
  // second start added none.
  EXPECT_EQ(next.platform.registry.writes, 1);
}

TEST_F(UpgradeMainTest, RefusedAutoRunEntryIsLoggedAndTheSequenceRuns) {
  platform.registry.refuseWrite.insert(
      fake::FakeRegistry::Id(sys::RegistryRoot::kCurrentUser, TRegisterAutoRun::kRunKey));
  // Equal versions keep the rest of the run short: no package is asked for, and the form closes
  // within the first pass.
  ServerSays("1.0.0.1");
  auto& fm = Start();
  LineList lines = Lines();
  ASSERT_GE(lines.size(), 3u);
  // Finding the text at position 0 makes this a prefix check, so the rest of the error message is
  // left open. The line is the third because two others come before it in FormCreate.
  EXPECT_EQ(lines[2].rfind("자동실행 등록 실패하였습니다. 오류메세지:Cannot write", 0), 0u)
      << lines[2];
  EXPECT_TRUE(fm.Closed());
}

TEST_F(UpgradeMainTest, EqualVersionsStartTheLauncherAndClose) {
  ServerSays("1.0.0.1");
  auto& fm = Start();
  EXPECT_EQ(LinesFrom("---------------------------"),
            Concat({kPassStart,
                    {"(정보)서버 버전:1.0.0.1", "(정보)최신버전입니다.",
                     "(정보)프로그램 실행합니다. file=C:\\LUMO\\LUMOLauncher.exe",
                     "(정보)버전정보 확인 완료"}}));
  // One request in total, the version query, so neither the size probe nor a download took place.
  ASSERT_EQ(platform.http.sent.size(), 1u);
  EXPECT_EQ(platform.http.sent[0].userAgent, kVersionCheckUserAgent);
  EXPECT_EQ(platform.http.sent[0].request.url, ServerVersionUrl());
  ASSERT_EQ(platform.processes.started.size(), 1u);
  EXPECT_EQ(platform.processes.started[0].applicationName, kLauncher);
  // The path is passed twice, plain as the application name and quoted in the command line, so
  // blanks in a folder name cannot change which program runs.
  EXPECT_EQ(platform.processes.started[0].commandLine, "\"" + kLauncher + "\"");
  // The timer has to be off by now, or another tick would begin a second pass.
  EXPECT_FALSE(fm.tmMain.Enabled());
  EXPECT_TRUE(fm.Closed());
  EXPECT_TRUE(app.Terminated());
  EXPECT_TRUE(PackageRequests().empty());  // no package step
}

// The scripted answers are used up in order, one per request: two failures, then a reply. The
// first pass runs inside Start, the later ones 2000 ms apart.
TEST_F(UpgradeMainTest, ServerVersionReadOnTheThirdAttempt) {
  platform.http.Fail(ServerVersionUrl(), "Socket Error # 10061");
  platform.http.Fail(ServerVersionUrl(), "Socket Error # 10061");
  platform.http.Reply(ServerVersionUrl(), "v=1.0.0.1");
  auto& fm = Start();
  EXPECT_FALSE(fm.Closed());
  EXPECT_TRUE(fm.tmMain.Enabled());
  // The same timer serves both purposes: its 100 ms start delay becomes the 2000 ms retry delay
  // after a failure.
  EXPECT_EQ(fm.tmMain.Interval(), 2000u);
  // Stepping to 1999 ms and then 1 ms more pins the delay exactly: still one request before the
  // tick, two after it.
  platform.windows.Advance(1999);
  EXPECT_EQ(platform.http.sent.size(), 1u);
  platform.windows.Advance(1);
  EXPECT_EQ(platform.http.sent.size(), 2u);
  platform.windows.Advance(2000);
  const LineList failed = {"(오류)서버 버전확인. Exception=Socket Error # 10061",
                           "(오류)서버버전정보를 확인할 수 없습니다."};
  EXPECT_EQ(LinesFrom("---------------------------"),
            Concat({kPassStart,
                    failed,
                    {"2초 후 재시도 예정. 시도횟수:1"},
                    kPassStart,
                    failed,
                    {"2초 후 재시도 예정. 시도횟수:2"},
                    kPassStart,
                    {"(정보)서버 버전:1.0.0.1", "(정보)최신버전입니다.",
                     "(정보)프로그램 실행합니다. file=C:\\LUMO\\LUMOLauncher.exe",
                     "(정보)버전정보 확인 완료"}}));
  EXPECT_TRUE(fm.Closed());
  // A client per pass, each with the same user agent.
  EXPECT_EQ(platform.http.created, 3);
}

// One scripted failure is enough for all four requests, since the last answer of a script is
// repeated.
TEST_F(UpgradeMainTest, AfterTheFourthFailureTheLauncherOnDiskStartsAndTheUpdaterCloses) {
  platform.http.Fail(ServerVersionUrl(), "Socket Error # 10061");
  // Passes fall at 100, 2100, 4100 and 6100 ms, so this time just reaches the fourth.
  auto& fm = Start(100 + 3 * 2000);
  EXPECT_EQ(platform.http.sent.size(), 4u);
  // Starting at the third retry notice leaves only the final pass to compare, where the notice of
  // a further retry is replaced by the line about going on without an update.
  LineList lines = LinesFrom("2초 후 재시도 예정. 시도횟수:3");
  EXPECT_EQ(lines, Concat({{"2초 후 재시도 예정. 시도횟수:3"},
                           kPassStart,
                           {"(오류)서버 버전확인. Exception=Socket Error # 10061",
                            "(오류)서버버전정보를 확인할 수 없습니다.",
                            "(오류)서버버전정보 확인 재시도 횟수 초과. 업데이트 없이 진행합니다.",
                            "(정보)프로그램 실행합니다. file=C:\\LUMO\\LUMOLauncher.exe",
                            "(정보)버전정보 확인 완료"}}));
  EXPECT_TRUE(Logged("2초 후 재시도 예정. 시도횟수:1"));
  EXPECT_TRUE(Logged("2초 후 재시도 예정. 시도횟수:2"));
  // The fourth failure is counted too, although no retry follows it.
  EXPECT_EQ(fm.FTryCount, 4);
  EXPECT_EQ(platform.processes.started.size(), 1u);
  EXPECT_TRUE(fm.Closed());
  EXPECT_TRUE(PackageRequests().empty());
}

// Each row ends with one started launcher and a closed form. What varies is whether a package is
// requested and whether it replaces the launcher.
TEST_F(UpgradeMainTest, VersionOutcomes) {
  const std::string refused =
      "(오류)패키지 검증 실패:LUMOLauncher.exe in the package is version \"1.0.0.9\", not the "
      "announced 1.0.0.10";
  struct Case {
    const char* name;
    std::string server;
    std::string packaged;  // the version of the launcher in the package
    bool update, installed;
    LineList lines;  // from the server line to the launcher start
  } cases[] = {
      {"newer",
       "1.0.0.10",
       "1.0.0.10",
       true,
       true,
       {"(정보)서버에 최신버전이 있습니다. Local=1.0.0.1, Server=1.0.0.10"}},
      // The package is checked against the version the server announced.
      {"newer, but the package holds another version",
       "1.0.0.10",
       "1.0.0.9",
       true,
       false,
       {"(정보)서버에 최신버전이 있습니다. Local=1.0.0.1, Server=1.0.0.10"}},
      {"older", "1.0.0.0", "1.0.0.10", false, false, {"(정보)최신버전입니다."}},
      {"invalid server",
       "1.0.0.1.",
       "1.0.0.10",
       false,
       false,
       {"(오류) 서버버전 정보가 유효하지 않습니다. Ver=1.0.0.1.", "(정보)최신버전입니다."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::UpdaterWorld w;
    w.ServerSays(c.server);
    const std::string launcher = package::test::ExeOfVersion(c.packaged);
    w.ServePackage(test::SignedPackage(launcher));
    auto& fm = w.Start();
    LineList lines = w.LinesFrom("(정보)서버 버전:" + c.server);
    // One more than the expected lines, for the server version line that LinesFrom starts with and
    // the comparison skips.
    ASSERT_GE(lines.size(), c.lines.size() + 1);
    EXPECT_EQ(LineList(lines.begin() + 1, lines.begin() + 1 + c.lines.size()), c.lines);
    EXPECT_EQ(!w.PackageRequests().empty(), c.update);
    // The refusal must appear exactly where a package was fetched but not installed, and nowhere
    // else.
    EXPECT_EQ(w.Logged(refused), c.update && !c.installed);
    // A refused package must leave the old launcher's bytes untouched.
    EXPECT_EQ(w.platform.files.Contents(kLauncher), c.installed ? launcher : "old launcher");
    EXPECT_EQ(w.platform.processes.started.size(), 1u);
    EXPECT_TRUE(fm.Closed());
  }
}

// A launcher this run left running is not started a second time; one it ended,
// or any launcher after a package went in, is.
TEST_F(UpgradeMainTest, ALauncherLeftRunningIsNotStartedAgain) {
  const std::string start = "(정보)프로그램 실행합니다. file=C:\\LUMO\\LUMOLauncher.exe";
  const std::string skip = "(정보)런처가 이미 실행중입니다. 실행하지 않습니다.";
  struct Case {
    const char* name;
    std::string server, packaged;  // the announced version and the package's launcher
    bool running;                  // a launcher runs when the updater starts
    // Breaks one thing on the prepared machine. It is empty for rows that need no fault.
    std::function<void(test::UpdaterWorld&)> fault;
    bool installed;
    std::string last;  // the line before "(정보)버전정보 확인 완료"
  } cases[] = {
      {"refused package, launcher running", "1.0.0.10", "1.0.0.9", true, {}, false, skip},
      {"refused package, none running", "1.0.0.10", "1.0.0.9", false, {}, false, start},
      {"up to date, launcher running", "1.0.0.1", "1.0.0.10", true, {}, false, skip},
      {"update over the running launcher", "1.0.0.10", "1.0.0.10", true, {}, true, start},
      // Installing beside a live launcher would leave the new one to end itself.
      {"the old launcher would not end: nothing goes in", "1.0.0.10", "1.0.0.10", true,
       [](test::UpdaterWorld& w) { w.platform.processes.refuseTerminate = true; }, false, skip},
      {"launcher would not end and the package could not go in", "1.0.0.10", "1.0.0.10", true,
       [](test::UpdaterWorld& w) {
         w.platform.processes.refuseTerminate = true;
         // Two faults at once: the launcher stays alive, and writing its .lumotmp file would meet
         // a full disk. The result is the same as in the row with the first fault alone.
         w.platform.files.fault = fake::FakeFileSystem::Fault{fake::FakeFileSystem::Fault::kWrite,
                                                              kLauncher + ".lumotmp",
                                                              fake::FakeFileSystem::kDiskFull, 10};
       },
       false, skip},
      {"a package signed broken goes back: the ended launcher is started again", "1.0.0.10",
       "1.0.0.10", true, [](test::UpdaterWorld& w) { w.ServePackage(test::SignedBrokenPackage()); },
       false, start},
      {"process table unreadable: started as before", "1.0.0.1", "1.0.0.10", true,
       [](test::UpdaterWorld& w) { w.platform.processes.snapshotThrows = "no snapshot"; }, false,
       start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::UpdaterWorld w;
    // Both the process name and the full path are the launcher's in this folder.
    if (c.running) w.platform.processes.running = {{20, u"LUMOLauncher.exe", kLauncher}};
    w.ServerSays(c.server);
    const std::string launcher = package::test::ExeOfVersion(c.packaged);
    w.ServePackage(test::SignedPackage(launcher));
    // Comes after ServePackage because the row with the broken package serves its own, which must
    // replace the one just set.
    if (c.fault) c.fault(w);
    auto& fm = w.Start();
    const LineList lines = w.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(LineList(lines.end() - 2, lines.end()),
              (LineList{c.last, "(정보)버전정보 확인 완료"}));
    // The count follows from the expected line: one process where the start is logged, none where
    // it is skipped. This catches a log that says one thing while the updater does another.
    EXPECT_EQ(w.platform.processes.started.size(), c.last == start ? 1u : 0u);
    EXPECT_EQ(w.platform.files.Contents(kLauncher), c.installed ? launcher : "old launcher");
    EXPECT_TRUE(fm.Closed());
  }
}

// No launcher is no install: the server's package puts it back, checked as
// every package is, with the announced version as the only version rule.
TEST_F(UpgradeMainTest, NoLauncherMeansTheServersPackageIsInstalledAndStarted) {
  platform.files.RemoveFile(kLauncher);
  // The version table is separate from the files, so it is cleared as well; otherwise the removed
  // launcher would still have a version.
  platform.versions.files.clear();
  ServerSays("1.0.0.10");
  auto& fm = Start();
  const LineList lines = LinesFrom("---------------------------");
  ASSERT_GE(lines.size(), 7u);
  // The missing launcher is reported before the server is asked. No local version is there to
  // compare, so the flow goes straight from the server's version to the package size.
  EXPECT_EQ(LineList(lines.begin(), lines.begin() + 7),
            (LineList{"---------------------------", "(정보)버전정보 확인 시작",
                      "(정보)파일경로=C:\\LUMO\\LUMOLauncher.exe", "(정보)로컬 버전:",
                      "(정보)실행파일이 없습니다. 서버 버전을 설치합니다. "
                      "file=C:\\LUMO\\LUMOLauncher.exe",
                      "(정보)서버 버전:1.0.0.10",
                      "(정보)서버 파일크기:" + std::to_string(packageBytes.size())}));
  EXPECT_EQ(LineList(lines.end() - 2, lines.end()),
            (LineList{"(정보)프로그램 실행합니다. file=C:\\LUMO\\LUMOLauncher.exe",
                      "(정보)버전정보 확인 완료"}));
  EXPECT_EQ(platform.files.Contents(kLauncher), test::kNewLauncher);
  EXPECT_EQ(platform.processes.started.size(), 1u);
  EXPECT_TRUE(fm.Closed());
}

// Without a launcher and without a package that carries the announced
// version, nothing can be started: the line says so, as before.
TEST_F(UpgradeMainTest, NoLauncherAndAPackageOfAnotherVersionStartsNothing) {
  platform.files.RemoveFile(kLauncher);
  platform.versions.files.clear();
  ServerSays("1.0.0.11");
  auto& fm = Start();
  EXPECT_TRUE(
      Logged("(오류)패키지 검증 실패:LUMOLauncher.exe in the package is version "
             "\"1.0.0.10\", not the announced 1.0.0.11"));
  // The next-to-last line, just before the closing line of the pass. It takes the place of the
  // line that reports the launcher's start.
  EXPECT_EQ(Lines().end()[-2], "(오류)실행파일이 없습니다. file=C:\\LUMO\\LUMOLauncher.exe");
  EXPECT_FALSE(platform.files.FileExists(kLauncher));
  EXPECT_TRUE(platform.processes.started.empty());
  EXPECT_TRUE(fm.Closed());
}

TEST_F(UpgradeMainTest, LauncherWithoutVersionIsStartedWithoutAskingTheServer) {
  platform.versions.files.clear();
  ServerSays("9.9.9.9");
  Start();
  EXPECT_TRUE(platform.http.sent.empty());
  EXPECT_EQ(platform.processes.started.size(), 1u);
}

// A failed start is not retried: the pass still writes its closing line and the form closes.
TEST_F(UpgradeMainTest, LauncherThatCannotStartIsLoggedAndTheUpdaterCloses) {
  ServerSays("1.0.0.1");
  platform.processes.startError = "The system cannot find the file specified";
  auto& fm = Start();
  LineList lines = Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2],
            "오류)실행 오류. File=C:\\LUMO\\LUMOLauncher.exe Exception=The system cannot find "
            "the file specified");
  EXPECT_EQ(lines.back(), "(정보)버전정보 확인 완료");
  EXPECT_TRUE(fm.Closed());
}

TEST_F(UpgradeMainTest, AnErrorEscapingThePassIsLoggedAndTheUpdaterCloses) {
  // The failure comes from creating the HTTP client, not from a request. A failed request is
  // retried after 2 seconds, while this error ends the run at once.
  platform.http.createError = "out of sessions";
  Start(100);
  EXPECT_EQ(Lines().back(), "(오류) Exception:out of sessions");
  EXPECT_TRUE(form->Closed());
}

TEST_F(UpgradeMainTest, ALogThatCannotBeWrittenStopsNothing) {
  platform.files.readOnlyFolders.insert("C:\\LUMO\\LUMOLog");
  platform.files.readOnlyFolders.insert("C:\\LUMO\\logs");
  ServerSays("1.0.0.1");
  auto& fm = Start();
  // Confirms that the log really could not be written; without this check the test would also pass
  // with a working log.
  EXPECT_FALSE(platform.files.FileExists(kLog));
  EXPECT_EQ(platform.processes.started.size(), 1u);
  EXPECT_TRUE(fm.Closed());
}

}  // namespace
}  // namespace lumo
