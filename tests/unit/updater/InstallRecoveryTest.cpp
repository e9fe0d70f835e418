// Installs that are cut off, and files another program holds: every start of
// the updater leaves the install folder wholly old or wholly new.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "FileTree.h"
#include "UpdaterFixture.h"
#include "tools/pack/DeltaMaker.h"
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
  // files and installs what it made, its own program last.
  void InstallDelta() {
    const std::unique_ptr<zip::OutputFolder> folder =
        zip::OpenOutputFolder(platform.files, kFolder);
    const std::vector<package::InstallFile> made = package::ApplyDelta(
        package::VerifyDelta(NewDelta(), package::test::SandboxPublicHex()),
        [&](const std::string& path) { return folder->Read(path, package::kMaxDeltaFileBytes); });
    package::UnpackOptions options;
    options.movedLast = "LUMOUPdate.exe";
    try {
      package::Unpack(made, *folder, options);
    } catch (const package::UnpackError&) {
      // The power went: nothing more reaches the disk, and the install fails.
    }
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

// The tree without the record and the old files an install leaves.
Tree WithoutLeftovers(Tree tree) {
  std::erase_if(tree, [](const auto& item) {
    return item.first.starts_with("LUMOInstall.") || item.first.ends_with(".lumoold");
  });
  return tree;
}

const std::string kWaitLine = "(정보)다른 프로그램이 파일을 사용중입니다.";

bool LoggedWait(Pc& pc) {
  const LineList lines = pc.Lines();
  return std::any_of(lines.begin(), lines.end(),
                     [](const std::string& line) { return line.starts_with(kWaitLine); });
}

class InstallCrashTable : public ::testing::TestWithParam<std::tuple<Install, RecordHeld>> {
 protected:
  // The first start, on the old install, its record held as the case says.
  void RunFirst(Pc& first) {
    first.Running();
    HoldTheRecord(first, std::get<1>(GetParam()));
    first.platform.files.changes = 0;
    InstallNewVersion(first, std::get<0>(GetParam()));
  }
};

// The power goes after every change the first start makes to the disk, and
// what was not flushed is lost in each of the ways a disk loses it. The next
// start, with the server announcing nothing new, finds the folder wholly old
// or wholly new once it has mended it, before anything else, and starts the
// launcher, without waiting for any file; a start after it changes nothing.
// The one state no start can mend is the moment between the two renames of
// the updater's own program, when it has no file to start from: it comes
// once, after every other file is in. A delta's files, installed from memory,
// are as safe as a package's; a record that another program holds when the
// install retires it keeps the old files until the next start finishes it.
TEST_P(InstallCrashTable, EveryCutIsFinishedOrUndoneAtTheNextStart) {
  uint64_t changes = 0;
  {
    Pc whole;
    RunFirst(whole);
    const Tree installed = ProgramFiles(whole.platform.files);
    EXPECT_EQ(WithoutLeftovers(installed), NewTree());
    if (std::get<1>(GetParam()) == RecordHeld::kNo) {
      // The running updater's old program stays until it has ended.
      Tree left = NewTree();
      left["LUMOUPdate.exe.lumoold"] = "updater";
      EXPECT_EQ(installed, left);
    }
    // A record that could not be retired keeps every old file.
    EXPECT_EQ(whole.platform.files.FileExists(kFolder + "LUMOLauncher.exe.lumoold"),
              std::get<1>(GetParam()) == RecordHeld::kWithoutDeleteSharing);
    changes = whole.platform.files.changes;
  }
  ASSERT_GT(changes, 30u);
  int updaterMissing = 0, mixedAtCut = 0;
  for (uint64_t k = 1; k <= changes; ++k) {
    for (Unflushed lost : {Unflushed::kMissing, Unflushed::kEmpty, Unflushed::kCutShort}) {
      SCOPED_TRACE("power cut after change " + std::to_string(k) + ", unflushed data " +
                   std::to_string(static_cast<int>(lost)));
      Pc first;
      first.platform.files.powerCutAfter = k;
      RunFirst(first);
      std::optional<fake::FakeFileSystem::Disk> disk = first.platform.files.DiskAfterPowerCut(lost);
      ASSERT_TRUE(disk);

      Pc second;
      second.Boot(std::move(*disk));
      if (!second.platform.files.FileExists(kUpdater)) {
        ++updaterMissing;
        EXPECT_TRUE(second.platform.files.FileExists(kUpdater + ".lumoold"));
        EXPECT_EQ(second.platform.files.Contents(kLauncher), test::kNewLauncher);
        continue;
      }
      mixedAtCut += Which(ProgramFiles(second.platform.files)) == std::string("mixed");
      second.Create();  // the recovery, before the main sequence runs
      const std::string mended = Which(ProgramFiles(second.platform.files));
      EXPECT_NE(mended, std::string("mixed"));
      EXPECT_FALSE(second.platform.files.FileExists(kRecord));
      EXPECT_FALSE(second.platform.files.FileExists(kFolder + "LUMOInstall.finished"));
      second.app.Run();
      second.platform.Advance(100);
      EXPECT_EQ(Which(ProgramFiles(second.platform.files)), mended);
      EXPECT_EQ(second.platform.processes.started.size(), 1u);
      EXPECT_TRUE(second.form->Closed());
      EXPECT_TRUE(second.PackageRequests().empty());
      EXPECT_FALSE(LoggedWait(second));

      Pc third;
      third.Boot(second.platform.files.Current());
      const Tree before = ProgramFiles(third.platform.files);
      third.Start();
      EXPECT_EQ(ProgramFiles(third.platform.files), before);
      EXPECT_EQ(third.platform.processes.started.size(), 1u);
      EXPECT_TRUE(third.PackageRequests().empty());
    }
  }
  EXPECT_EQ(updaterMissing, 3);  // one change, three ways of losing data
  EXPECT_GT(mixedAtCut, 0);      // the cuts did leave work for the recovery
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
  w.platform.files.AddFile(kFolder + "res\\skin.png.lumotmp", "half");
  w.ServerSays("1.0.0.1");
  w.Start();
  const LineList lines = w.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1],
            "(정보)중단된 설치 복구: put back LUMOLauncher.exe; removed res/skin.png.lumotmp");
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

}  // namespace
}  // namespace lumo
