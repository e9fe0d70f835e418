// Installs that are cut off, and files another program holds: every start of
// the updater leaves the install folder wholly old or wholly new.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "FileTree.h"
#include "UpdaterFixture.h"
#include "tools/pack/DeltaMaker.h"
#include "updater/Handover.h"
#include "updater/package/Delta.h"

namespace lumo {
namespace {

using test::kFolder;
using test::kLauncher;
using Unflushed = fake::FakeFileSystem::Unflushed;
using LineList = std::vector<std::string>;
// The program files of the install folder; the log folders and the download
// folder are not the install's.
using Tree = testing::FileTree;

const std::string kUpdater = kFolder + "LUMOUPdate.exe";
const std::string kRecord = kFolder + "LUMOInstall.journal";
const std::string kStaged = kUpdater + ".lumotmp";

Tree OldTree() {
  return {{"LUMOLauncher.exe", "old launcher"},
          {"LUMOUPdate.exe", "updater"},
          {"skin.dat", "old skin"},
          {"res", "<dir>"},
          {"res/a.png", "old a"},
          {"res/b.png", "old b"}};
}

Tree NewTree() {
  return {{"LUMOLauncher.exe", test::kNewLauncher},
          {"LUMOUPdate.exe", "updater 2"},
          {"skin.dat", "new skin"},
          {"readme.txt", "read me"},
          {"res", "<dir>"},
          {"res/a.png", "new a"},
          {"res/b.png", "old b"},  // not in the package: left alone
          {"res/c.png", "new c"},
          {"data", "<dir>"},
          {"data/deep", "<dir>"},
          {"data/deep/x.bin", std::string(3000, 'x')}};
}

// Both programs (the updater first in the archive), changed and new files, a
// folder entry and new folders two deep.
std::string NewPackage() {
  return package::test::SignedWithSandboxKey(ziptest::BuildZip({
      {"LUMOUPdate.exe", "updater 2", 8},
      {"LUMOLauncher.exe", test::kNewLauncher, 8},
      {"skin.dat", "new skin", 0},
      {"res/", "", 0},
      {"res/a.png", "new a", 8},
      {"res/c.png", "new c", 8},
      {"data/deep/x.bin", std::string(3000, 'x'), 8},
      {"readme.txt", "read me", 8},
  }));
}

// The files of a tree, without its folders.
pack::FileTree FilesOf(const Tree& tree) {
  pack::FileTree files;
  for (const auto& [path, contents] : tree) {
    if (contents != "<dir>") files.emplace(path, contents);
  }
  return files;
}

// The delta from the old install to the new one: every file of the new tree,
// res/b.png unchanged.
std::string NewDelta() {
  static const std::string delta = package::test::SignedWithSandboxKey(
      pack::MakeDelta(FilesOf(OldTree()), FilesOf(NewTree()), "1.0.0.1", "1.0.0.10"));
  return delta;
}

Tree ProgramFiles(fake::FakeFileSystem& files) {
  Tree tree = testing::TreeOf(files, "C:\\LUMO");
  std::erase_if(tree, [](const auto& item) {
    for (const char* own : {"LUMOLog", "logs", "tmp"}) {
      const std::string folder(own);
      if (item.first == folder || item.first.starts_with(folder + "/")) return true;
    }
    return false;
  });
  return tree;
}

const char* Which(const Tree& tree) {
  return tree == OldTree() ? "old" : tree == NewTree() ? "new" : "mixed";
}

// Which install the files other than the updater's own program are, with a
// hand-over still to come (its staged program and retired record) left out;
// and the updater, which must be whole, old or new.
std::string WhichBesideTheUpdater(Tree tree) {
  const std::string updater = tree["LUMOUPdate.exe"];
  if (updater != "updater" && updater != "updater 2") return "no whole updater";
  if (tree.count("LUMOUPdate.exe.lumotmp")) {
    if (tree["LUMOUPdate.exe.lumotmp"] != "updater 2" || !tree.count("LUMOInstall.finished"))
      return "a broken hand-over";
    tree.erase("LUMOUPdate.exe.lumotmp");
    tree.erase("LUMOInstall.finished");
  }
  tree.erase("LUMOUPdate.exe");
  Tree oldTree = OldTree(), newTree = NewTree();
  oldTree.erase("LUMOUPdate.exe");
  newTree.erase("LUMOUPdate.exe");
  return tree == oldTree ? "old" : tree == newTree ? "new" : "mixed";
}

// A café PC with the old install, a server announcing the new one, and its
// updater running (its program file is in use as long as it runs).
struct Pc : test::UpdaterWorld {
  Pc() {
    for (const auto& [path, contents] : OldTree()) {
      std::string file = kFolder + path;
      std::replace(file.begin(), file.end(), '/', '\\');
      if (contents != "<dir>") platform.files.AddFile(file, contents);
    }
    ServerSays("1.0.0.10");
    ServePackage(NewPackage());
  }
  // The machine starts on `disk`, the server announcing the old version: the
  // launcher's version is what its bytes are, and the updater runs from its file.
  void Boot(fake::FakeFileSystem::Disk disk) {
    ServerSays("1.0.0.1");
    platform.files.Load(std::move(disk));
    platform.versions.files.clear();
    const std::string launcher = platform.files.Contents(kLauncher);
    if (launcher == test::kNewLauncher) platform.versions.AddFile(kLauncher, "1.0.0.10");
    if (launcher == "old launcher") platform.versions.AddFile(kLauncher, "1.0.0.1");
    Running();
  }
  void Running() {
    if (auto* updater = platform.files.Find(kUpdater)) updater->runningImage = true;
  }
  // What the running updater does with a delta: applies it to the installed
  // files, installs what it made, its own program staged, and hands over at
  // the end of its run.
  void InstallDelta() {
    const std::unique_ptr<package::OutputFolder> folder =
        package::OpenOutputFolder(platform.files, kFolder);
    const std::vector<package::InstallFile> made = package::ApplyDelta(
        package::VerifyDelta(NewDelta(), package::test::SandboxPublicHex()),
        [&](const std::string& path) { return folder->Read(path, package::kMaxDeltaFileBytes); });
    package::UnpackOptions options;
    options.ownProgram = "LUMOUPdate.exe";
    try {
      package::Unpack(made, *folder, options);
    } catch (const package::Failure&) {
      // The power went: nothing more reaches the disk, and the install fails.
    }
    updater::StartHandOver(platform.files, platform.processes, kFolder);
  }
  // This run started the staged updater to take over.
  bool HandedOver() {
    return std::any_of(platform.processes.started.begin(), platform.processes.started.end(),
                       [](const auto& s) { return s.applicationName == kStaged; });
  }
  size_t LauncherStarts() {
    return std::count_if(platform.processes.started.begin(), platform.processes.started.end(),
                         [](const auto& s) { return s.applicationName == kLauncher; });
  }
};

// How the first start installs the new version: the updater's own start,
// which downloads and unpacks the package, or a delta installed from memory.
enum class Install { kPackage, kDelta };

void InstallNewVersion(Pc& pc, Install install) {
  if (install == Install::kPackage) {
    pc.Start();
  } else {
    pc.InstallDelta();
  }
}

// Another program (a virus scanner) opens the install record as soon as it is
// there and keeps it for the rest of the first start: not at all, without
// letting it be deleted or renamed, or letting it be deleted (the name then
// stays until it is closed).
enum class RecordHeld { kNo, kWithoutDeleteSharing, kSharingDelete };

void HoldTheRecord(Pc& pc, RecordHeld held) {
  if (held == RecordHeld::kNo) return;
  fake::FakeFileSystem& files = pc.platform.files;
  files.onReplace = [&files, held](const std::string&) {
    for (const std::string& record : {kRecord, kFolder + "LUMOInstall.finished"}) {
      if (fake::FakeFileSystem::Node* node = files.Find(record)) {
        (held == RecordHeld::kSharingDelete ? node->heldSharingDelete : node->heldForReading) =
            true;
      }
    }
  };
}

const std::string kWaitLine = "(정보)다른 프로그램이 파일을 사용중입니다.";

bool LoggedWait(Pc& pc) {
  const LineList lines = pc.Lines();
  return std::any_of(lines.begin(), lines.end(),
                     [](const std::string& line) { return line.starts_with(kWaitLine); });
}

// When `pc` handed over (and the power did not go first), the start of the
// new updater once the old one has ended, on the same disk, counting its
// changes on; it is the machine that ran last. The launcher `pc` started runs.
std::unique_ptr<Pc> FollowHandOver(std::unique_ptr<Pc> pc, RecordHeld held) {
  fake::FakeFileSystem& files = pc->platform.files;
  if (!pc->HandedOver() || files.DiskAfterPowerCut(Unflushed::kMissing)) return pc;
  auto next = std::make_unique<Pc>();
  next->Boot(files.Current());
  next->platform.files.Find(kUpdater)->runningImage = false;  // the old updater has ended
  next->platform.exePath = kStaged;
  next->platform.arguments = {"/handover"};
  next->platform.files.Find(kStaged)->runningImage = true;
  if (pc->LauncherStarts() > 0) {
    next->platform.processes.running = {{20, u"LUMOLauncher.exe", kLauncher}};
  }
  next->platform.files.changes = files.changes;
  next->platform.files.powerCutAfter = files.powerCutAfter;
  HoldTheRecord(*next, held);
  next->Start();
  return next;
}

// The first start, on the old install, its record held as `held` says, and
// the start it hands over to; the power goes after change `cut`.
std::unique_ptr<Pc> RunFirstStart(Install install, RecordHeld held, std::optional<uint64_t> cut) {
  auto first = std::make_unique<Pc>();
  first->Running();
  HoldTheRecord(*first, held);
  first->platform.files.changes = 0;
  first->platform.files.powerCutAfter = cut;
  InstallNewVersion(*first, install);
  return FollowHandOver(std::move(first), held);
}

class InstallCrashTable : public ::testing::TestWithParam<std::tuple<Install, RecordHeld>> {
 protected:
  RecordHeld Held() const { return std::get<1>(GetParam()); }
  std::unique_ptr<Pc> RunFirst(std::optional<uint64_t> cut) {
    return RunFirstStart(std::get<0>(GetParam()), Held(), cut);
  }
};

// The power goes after every change the first start (and the start it hands
// over to) makes to the disk, and what was not flushed is lost in each of the
// ways a disk loses it. The updater's own program is there, whole, old or
// new, at every cut. The next start, with the server announcing nothing new,
// finds the other files wholly old or wholly new once it has mended them,
// before anything else, and starts the launcher, without waiting for any
// file; once its own hand-over (if one was still to come) is done, the folder
// is wholly old or wholly new, the updater's program with it, byte for byte;
// a start after it changes nothing. A delta's files, installed from memory,
// are as safe as a package's; a record that another program holds when the
// install retires it keeps the old files until the next start finishes it.
TEST_P(InstallCrashTable, EveryCutIsFinishedOrUndoneAtTheNextStart) {
  uint64_t changes = 0;
  {
    std::unique_ptr<Pc> whole = RunFirst(std::nullopt);
    if (Held() == RecordHeld::kNo) {
      EXPECT_EQ(ProgramFiles(whole->platform.files), NewTree());
    }
    // A record that could not be retired keeps every old file.
    EXPECT_EQ(whole->platform.files.FileExists(kFolder + "LUMOLauncher.exe.lumoold"),
              Held() == RecordHeld::kWithoutDeleteSharing);
    changes = whole->platform.files.changes;
  }
  ASSERT_GT(changes, 30u);
  int mixedAtCut = 0, handOverCuts = 0;
  for (uint64_t k = 1; k <= changes; ++k) {
    for (Unflushed lost : {Unflushed::kMissing, Unflushed::kEmpty, Unflushed::kCutShort}) {
      SCOPED_TRACE("power cut after change " + std::to_string(k) + ", unflushed data " +
                   std::to_string(static_cast<int>(lost)));
      std::unique_ptr<Pc> first = RunFirst(k);
      handOverCuts += first->platform.exePath == kStaged;
      std::optional<fake::FakeFileSystem::Disk> disk =
          first->platform.files.DiskAfterPowerCut(lost);
      ASSERT_TRUE(disk);

      auto second = std::make_unique<Pc>();
      second->Boot(std::move(*disk));
      const std::string atCut = WhichBesideTheUpdater(ProgramFiles(second->platform.files));
      ASSERT_NE(atCut, "no whole updater");
      mixedAtCut += atCut == "mixed";
      second->Create();  // the recovery, before the main sequence runs
      const std::string mended = WhichBesideTheUpdater(ProgramFiles(second->platform.files));
      EXPECT_TRUE(mended == "old" || mended == "new") << mended;
      EXPECT_FALSE(second->platform.files.FileExists(kRecord));
      second->app.Run();
      second->platform.Advance(100);
      EXPECT_EQ(WhichBesideTheUpdater(ProgramFiles(second->platform.files)), mended);
      EXPECT_EQ(second->LauncherStarts(), 1u);
      EXPECT_TRUE(second->form->Closed());
      EXPECT_TRUE(second->PackageRequests().empty());
      EXPECT_FALSE(LoggedWait(*second));
      second = FollowHandOver(std::move(second), RecordHeld::kNo);
      EXPECT_EQ(Which(ProgramFiles(second->platform.files)), mended);
      EXPECT_FALSE(second->platform.files.FileExists(kFolder + "LUMOInstall.finished"));

      Pc third;
      third.Boot(second->platform.files.Current());
      const Tree before = ProgramFiles(third.platform.files);
      third.Start();
      EXPECT_EQ(ProgramFiles(third.platform.files), before);
      EXPECT_EQ(third.platform.processes.started.size(), 1u);
      EXPECT_TRUE(third.PackageRequests().empty());
    }
  }
  EXPECT_GT(mixedAtCut, 0);  // the cuts did leave work for the recovery
  // The cuts reached the hand-over's start, where one was made.
  EXPECT_EQ(handOverCuts > 0, Held() != RecordHeld::kWithoutDeleteSharing);
}

using CrashCase = std::tuple<Install, RecordHeld>;

std::string CrashCaseName(const ::testing::TestParamInfo<CrashCase>& info) {
  static const char* const held[] = {"", "RecordHeld", "RecordHeldSharingDelete"};
  return std::string(std::get<0>(info.param) == Install::kPackage ? "Package" : "Delta") +
         held[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(, InstallCrashTable,
                         ::testing::Combine(::testing::Values(Install::kPackage, Install::kDelta),
                                            ::testing::Values(RecordHeld::kNo,
                                                              RecordHeld::kWithoutDeleteSharing,
                                                              RecordHeld::kSharingDelete)),
                         CrashCaseName);

// A file held by another program (a virus scanner) is waited for, once per
// move with one line, backing off from 50 ms to 2 s and for 20 s at most.
class HeldFileTest : public ::testing::Test, public test::UpdaterWorld {
 protected:
  HeldFileTest() {
    ServerSays("1.0.0.10");
    platform.processes.running = {{20, u"LUMOLauncher.exe", kLauncher}};
  }
  // The old launcher is held without delete sharing for `attempts` moves.
  void HoldLauncher(int attempts) {
    platform.files.Find(kLauncher)->readLocked = true;
    platform.files.onReplace = [this, attempts, tried = 0](const std::string& to) mutable {
      if (to == kLauncher + ".lumoold" && ++tried > attempts) {
        platform.files.Find(kLauncher)->readLocked = false;
      }
    };
  }
  const std::string waitLine =
      "(정보)다른 프로그램이 파일을 사용중입니다. 기다렸다 다시 시도합니다. "
      "file=C:\\LUMO\\LUMOLauncher.exe 사유=The process cannot access the file because it is "
      "being used by another process";
};

TEST_F(HeldFileTest, AFileFreedAfterAFewTriesIsWaitedForAndInstalled) {
  HoldLauncher(3);
  Start();
  EXPECT_EQ(platform.files.Contents(kLauncher), test::kNewLauncher);
  const LineList lines = Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), waitLine), 1);
  EXPECT_EQ(platform.clock.slept, 50u + 100u + 200u);
  EXPECT_EQ(platform.processes.started.size(), 1u);
}

TEST_F(HeldFileTest, AFileHeldForEverRollsTheInstallBackAfterTwentySeconds) {
  HoldLauncher(1000);
  Start();
  EXPECT_EQ(platform.files.Contents(kLauncher), "old launcher");
  EXPECT_FALSE(platform.files.DirectoryExists("C:\\LUMO\\res"));
  const LineList lines = LinesFrom(waitLine);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind("(오류)압축해제. Exception=cannot move the file "
                           "C:\\LUMO\\LUMOLauncher.exe to C:\\LUMO\\LUMOLauncher.exe.lumoold",
                           0),
            0u)
      << lines[1];
  EXPECT_EQ(platform.clock.slept, 20000u);
  for (const char* left : {"LUMOLauncher.exe.lumoold", "LUMOLauncher.exe.lumotmp",
                           "res\\skin.png.lumotmp", "LUMOInstall.journal"}) {
    EXPECT_FALSE(platform.files.FileExists(kFolder + left)) << left;
  }
  // The launcher this run ended is started again over its old files.
  EXPECT_EQ(platform.processes.started.size(), 1u);
}

// The start mends before anything else: a launcher moved aside by an
// install that a kill cut short is put back, with one line, and the pass then
// runs on a whole install.
TEST(InstallRecovery, ALoneOldLauncherIsPutBackAtTheStart) {
  test::UpdaterWorld w;
  w.platform.files.Replace(kLauncher, kLauncher + ".lumoold");
  w.platform.files.AddFile(kFolder + "skin.png.lumotmp", "half");
  w.ServerSays("1.0.0.1");
  w.Start();
  const LineList lines = w.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1],
            "(정보)중단된 설치 복구: put back LUMOLauncher.exe; removed skin.png.lumotmp");
  EXPECT_EQ(w.platform.files.Contents(kLauncher), "old launcher");
  EXPECT_TRUE(w.Logged("(정보)최신버전입니다."));
  EXPECT_EQ(w.platform.processes.started.size(), 1u);
}

// Every install that replaced the running updater leaves its old program
// behind; the next start removes it without calling that a mend.
TEST(InstallRecovery, TheUpdatersOwnOldProgramGoesWithoutALine) {
  test::UpdaterWorld w;
  w.platform.files.AddFile(kUpdater + ".lumoold", "the updater before");
  w.ServerSays("1.0.0.1");
  w.Start();
  EXPECT_FALSE(w.platform.files.FileExists(kUpdater + ".lumoold"));
  for (const std::string& line : w.Lines())
    EXPECT_EQ(line.find("중단된 설치 복구"), std::string::npos);
}

// The recovering start is cut too. For every third change of the first
// start (a spread that reaches every phase: the record, the staging, the
// moves, retiring the record, deleting the old files, the hand-over), the
// power goes after every change the next start makes while it recovers; the
// start after that still leaves the folder wholly old or wholly new, the
// updater's program with it once its hand-over is done, and starts the
// launcher.
TEST(InstallCrashTableRecoveryCut, EveryCutOfTheRecoveryIsMendedByTheStartAfterIt) {
  const uint64_t changes =
      RunFirstStart(Install::kPackage, RecordHeld::kNo, std::nullopt)->platform.files.changes;
  int recoveriesCut = 0;
  for (uint64_t k = 1; k <= changes; k += 3) {
    const fake::FakeFileSystem::Disk atCut =
        *RunFirstStart(Install::kPackage, RecordHeld::kNo, k)
             ->platform.files.DiskAfterPowerCut(Unflushed::kCutShort);
    uint64_t recovery = 0;  // the changes of the recovering start up to its main sequence
    {
      Pc second;
      second.Boot(atCut);
      second.platform.files.changes = 0;
      second.Create();
      recovery = second.platform.files.changes;
    }
    for (uint64_t j = 1; j <= recovery; ++j) {
      SCOPED_TRACE("first start cut after change " + std::to_string(k) + ", its recovery after " +
                   std::to_string(j));
      Pc second;
      second.Boot(atCut);
      second.platform.files.changes = 0;
      second.platform.files.powerCutAfter = j;
      second.Create();
      auto third = std::make_unique<Pc>();
      third->Boot(*second.platform.files.DiskAfterPowerCut(Unflushed::kCutShort));
      ASSERT_NE(WhichBesideTheUpdater(ProgramFiles(third->platform.files)), "no whole updater");
      third->Start();
      EXPECT_EQ(third->LauncherStarts(), 1u);
      third = FollowHandOver(std::move(third), RecordHeld::kNo);
      EXPECT_NE(Which(ProgramFiles(third->platform.files)), std::string("mixed"));
      ++recoveriesCut;
    }
  }
  EXPECT_GT(recoveriesCut, 0);
}

// What stands in the way of an install is not overwritten: an earlier
// install's old file that no one could delete (a rollback would take it for
// this install's and put it back), or a record the start could not mend (it is
// still needed). The install is not tried, with one line, and the launcher
// starts as it is.
TEST(InstallRecovery, WhatAnEarlierInstallLeftStopsThisOne) {
  struct Case {
    const char* name;
    std::string file;
    std::string line;
  } cases[] = {
      {"an old launcher aside", kLauncher + ".lumoold",
       "(오류)압축해제. Exception=nothing was installed: an earlier install's "
       "LUMOLauncher.exe.lumoold cannot be removed"},
      {"a record", kRecord, "(정보)중단된 설치를 마치지 못해 이번에는 설치하지 않습니다."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::UpdaterWorld w;
    w.ServerSays("1.0.0.10");
    w.platform.files.AddFile(c.file, "LUMOINSTALL 1\r\nreplace LUMOLauncher.exe\r\nend 1\r\n")
        .readLocked = true;
    w.Start();
    EXPECT_EQ(w.platform.files.Contents(kLauncher), "old launcher");
    EXPECT_TRUE(w.platform.files.FileExists(c.file));
    EXPECT_TRUE(w.Logged(c.line));
    EXPECT_EQ(w.platform.processes.started.size(), 1u);
  }
}

}  // namespace
}  // namespace lumo
