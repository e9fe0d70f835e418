// The updater's own program is replaced by a hand-over, and one updater at a
// time works on an install folder.
#include <gtest/gtest.h>

#include <algorithm>

#include "UpdaterFixture.h"
#include "updater/Handover.h"
#include "updater/SingleInstance.h"
#include "updater/package/Sha256.h"

namespace lumo {
namespace {

using test::kFolder;
using test::kLauncher;
using LineList = std::vector<std::string>;

const std::string kUpdater = kFolder + "LUMOUPdate.exe";
const std::string kStaged = kUpdater + ".lumotmp";
const std::string kFinished = kFolder + "LUMOInstall.finished";
const std::string kMutex = updater::FolderMutexName(kFolder);
const std::string kWaitLine =
    "(정보)다른 프로그램이 파일을 사용중입니다. 기다렸다 다시 시도합니다. ";

// An install finished up to its hand-over: the new updater staged beside the
// old one, its digest in the retired record.
struct HandoverWorld : test::UpdaterWorld {
  HandoverWorld() {
    ServerSays("1.0.0.1");
    platform.files.AddFile(kStaged, "updater 2");
    platform.files.AddFile(kFinished, "LUMOINSTALL 1\r\nreplace LUMOLauncher.exe\r\nswap " +
                                          package::Sha256Hex(package::Sha256("updater 2")) +
                                          " LUMOUPdate.exe\r\nend 2\r\n");
  }
  // This process is the staged program, started by the old updater's hand-over.
  void StartedByHandOver() {
    platform.exePath = kStaged;
    platform.arguments = {"/handover"};
    platform.files.Find(kStaged)->runningImage = true;
  }
  bool LoggedStart(const std::string& prefix) {
    const LineList lines = Lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.starts_with(prefix); });
  }
  size_t Starts(const std::string& program) {
    return std::count_if(platform.processes.started.begin(), platform.processes.started.end(),
                         [&](const auto& s) { return s.applicationName == program; });
  }
};

class HandoverTest : public ::testing::Test, public HandoverWorld {};

// The old updater hands over at the end of its run, the launcher started
// first; the staged program gets the switch. A staged program that is not the
// recorded one, or one that will not start, leaves the old updater in place,
// the launcher started, one line; a damaged one is given up, one that would
// not start is tried again at the next start.
TEST_F(HandoverTest, TheOldUpdaterStartsTheStagedOneAfterTheLauncher) {
  struct Case {
    const char* name;
    std::string staged;
    std::string startError;
    std::string line;
    bool pendingAfter;
  } cases[] = {
      {"whole", "updater 2", "",
       "(정보)새 업데이트 프로그램으로 교체합니다. file=C:\\LUMO\\LUMOUPdate.exe.lumotmp", true},
      {"damaged", "updater 2, cut", "",
       "(오류)새 업데이트 프로그램이 손상되어 교체하지 않습니다. "
       "file=C:\\LUMO\\LUMOUPdate.exe.lumotmp",
       false},
      {"held", "updater 2 held", "",
       "(정보)새 업데이트 프로그램을 읽을 수 없어 다음 실행 때 교체합니다. "
       "file=C:\\LUMO\\LUMOUPdate.exe.lumotmp",
       true},
      {"will not start", "updater 2", "The system cannot execute the specified program",
       "(오류)새 업데이트 프로그램을 실행할 수 없습니다. 다음 실행 때 다시 시도합니다. "
       "file=C:\\LUMO\\LUMOUPdate.exe.lumotmp Exception=The system cannot execute the specified "
       "program",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandoverWorld w;
    w.platform.files.Find(kUpdater)->runningImage = true;
    w.platform.files.AddFile(kStaged, c.staged).readLocked = c.staged.ends_with(" held");
    w.platform.processes.startError = c.startError;
    w.Start();
    EXPECT_EQ(w.platform.files.Contents(kUpdater), "updater");
    EXPECT_EQ(w.platform.files.FileExists(kStaged), c.pendingAfter);
    EXPECT_EQ(w.platform.files.FileExists(kFinished), c.pendingAfter);
    const LineList lines = w.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), c.line), 1);
    EXPECT_TRUE(w.form->Closed());
    w.platform.files.Release(kStaged);
    if (c.startError.empty()) {
      const bool handedOver = c.pendingAfter && c.staged == "updater 2";
      ASSERT_EQ(w.platform.processes.started.size(), handedOver ? 2u : 1u);
      EXPECT_EQ(w.platform.processes.started[0].applicationName, kLauncher);
      if (handedOver) {
        EXPECT_EQ(w.platform.processes.started[1].commandLine,
                  "\"C:\\LUMO\\LUMOUPdate.exe.lumotmp\" /handover");
      }
    }
  }
}

// The new updater waits for the old one to end (it holds the folder's mutex
// while it runs, and its program cannot be replaced meanwhile), then renames
// itself over the updater's file in one step and carries on as a start does:
// the auto-start entry names the updater's file, not the staged one.
TEST_F(HandoverTest, TheNewUpdaterWaitsForTheOldOneThenTakesItsPlace) {
  StartedByHandOver();
  platform.mutexes.held.insert(kMutex);
  platform.mutexes.holderEndsAfterMs[kMutex] = 3000;
  platform.processes.running = {{20, u"LUMOLauncher.exe", kLauncher}};
  Start();
  EXPECT_EQ(platform.clock.slept, 3000u);
  EXPECT_EQ(platform.files.Contents(kUpdater), "updater 2");
  EXPECT_FALSE(platform.files.FileExists(kStaged));
  EXPECT_FALSE(platform.files.FileExists(kFinished));
  EXPECT_TRUE(Logged("(정보)업데이트 프로그램 교체 완료. file=C:\\LUMO\\LUMOUPdate.exe"));
  EXPECT_FALSE(LoggedStart("(정보)중단된 설치 복구"));
  EXPECT_TRUE(Logged("(정보)런처가 이미 실행중입니다. 실행하지 않습니다."));
  EXPECT_TRUE(platform.processes.started.empty());
  EXPECT_EQ(
      platform.registry
          .Key(sys::RegistryRoot::kCurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run")
          ->at("lumolauncher"),
      "\"C:\\LUMO\\LUMOUPdate.exe\"");
}

// What keeps the new updater from its place leaves the old one there, whole,
// and the hand-over pending for the next start: an old updater that does not
// end (whose running program could not be replaced anyway), or a program file
// a scanner holds past the install's patience. It does not hand over again.
TEST_F(HandoverTest, WhatKeepsTheNewUpdaterOutLeavesTheOldOneForTheNextStart) {
  struct Case {
    const char* name;
    bool oldOneEnds;
    std::string line;
  } cases[] = {
      {"the old one runs on", false,
       "(오류)이전 업데이트 프로그램이 끝나지 않아 교체하지 않습니다."},
      {"the program is held", true,
       "(오류)업데이트 프로그램 교체 실패. 다음 실행 때 다시 시도합니다. Exception=cannot move the "
       "file C:\\LUMO\\LUMOUPdate.exe.lumotmp to C:\\LUMO\\LUMOUPdate.exe (The process cannot "
       "access the file because it is being used by another process)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandoverWorld w;
    w.StartedByHandOver();
    if (c.oldOneEnds) {
      w.platform.files.Find(kUpdater)->heldForReading = true;
    } else {
      w.platform.files.Find(kUpdater)->runningImage = true;
      w.platform.mutexes.held.insert(kMutex);
    }
    w.Start();
    EXPECT_EQ(w.platform.files.Contents(kUpdater), "updater");
    EXPECT_EQ(w.platform.files.Contents(kStaged), "updater 2");
    EXPECT_TRUE(w.platform.files.FileExists(kFinished));
    EXPECT_TRUE(w.Logged(c.line));
    EXPECT_EQ(w.platform.clock.slept, c.oldOneEnds ? 20000u : 60000u);
    EXPECT_EQ(w.Starts(kStaged), 0u);
  }
}

// A second updater on the same folder ends at once, with one line, touching
// nothing and starting nothing; an abandoned mutex is a free one.
TEST(SingleInstance, ASecondUpdaterOnTheFolderEndsUntouched) {
  test::UpdaterWorld w;
  w.ServerSays("1.0.0.10");
  w.platform.mutexes.held.insert(kMutex);
  w.platform.files.AddFile(kFolder + "res\\skin.png.lumotmp", "half");
  w.Start();
  EXPECT_EQ(w.Lines(),
            (LineList{"LUMOUpdate 실행되었습니다.",
                      "(정보)같은 폴더의 업데이트 프로그램이 이미 실행중입니다. 종료합니다."}));
  EXPECT_TRUE(w.platform.files.FileExists(kFolder + "res\\skin.png.lumotmp"));
  EXPECT_TRUE(w.platform.processes.started.empty());
  EXPECT_TRUE(w.platform.http.sent.empty());
  EXPECT_TRUE(w.form->Closed());

  // The name: the folder, case and trailing backslash aside, in the global namespace.
  EXPECT_EQ(updater::FolderMutexName("c:\\lumo"), kMutex);
  EXPECT_NE(updater::FolderMutexName("C:\\LUMO2\\"), kMutex);
  EXPECT_TRUE(kMutex.starts_with("Global\\LUMOUPdate-"));
  EXPECT_EQ(kMutex.find('\\', 7), std::string::npos);

  w.platform.mutexes.holderEndsAfterMs[kMutex] = 0;  // its holder ended without releasing it
  EXPECT_NE(updater::HoldFolder(w.platform.mutexes, kFolder, 0), nullptr);
}

}  // namespace
}  // namespace lumo
