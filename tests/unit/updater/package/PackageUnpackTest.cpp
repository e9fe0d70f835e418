#include "updater/package/PackageUnpacker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

#include "FileTree.h"
#include "PackageTestSupport.h"
#include "fake/FakePlatform.h"
#include "platform/zip/ZipBuilder.h"

namespace lumo::package {
namespace {

using fake::FakeFileSystem;
using test::RefusedAt;
using test::SandboxPublicHex;
using test::SignedWithSandboxKey;
using ::testing::HasSubstr;
using ziptest::BuildZip;
using Fault = FakeFileSystem::Fault;

const std::string kRoot = "C:\\LUMO";

std::string Hex(uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

std::map<std::string, std::string> Snapshot(FakeFileSystem& files) {
  return lumo::testing::TreeOf(files, kRoot);
}

// An install folder that already holds an older version, and a package.
class UnpackTest : public ::testing::Test {
 protected:
  UnpackTest() { ResetInstallFolder(); }

  void ResetInstallFolder() {
    files = std::make_unique<FakeFileSystem>(clock);
    files->CreateDirectories(kRoot);
    files->AddFile(kRoot + "\\LUMOLauncher.exe", "old launcher");
    files->AddFile(kRoot + "\\keep.txt", "not in the package");
    files->AddFile(kRoot + "\\res\\skin.png", "old skin");
  }

  static std::string PackageZip() {
    return BuildZip({{"LUMOLauncher.exe", "new launcher new launcher", 8},
                     {"res/", "", 0},
                     {"res/skin.png", "new skin", 0, true},
                     {"res/new/deep.txt", "deep", 8},
                     {"empty.dat", "", 0},
                     {"docs/", "", 0}});
  }

  // The package's files as a delta makes them, in memory: no folder entries.
  static std::vector<InstallFile> MemoryFiles() {
    return {{"LUMOLauncher.exe", "new launcher new launcher"},
            {"res/skin.png", "new skin"},
            {"res/new/deep.txt", "deep"},
            {"empty.dat", ""}};
  }

  // What the folder holds after the whole package went in.
  static std::map<std::string, std::string> Installed() {
    return {{"LUMOLauncher.exe", "new launcher new launcher"},
            {"keep.txt", "not in the package"},
            {"res", "<dir>"},
            {"res/skin.png", "new skin"},
            {"res/new", "<dir>"},
            {"res/new/deep.txt", "deep"},
            {"empty.dat", ""},
            {"docs", "<dir>"}};
  }

  // Reads, verifies and unpacks the package file at `path`, as the updater does.
  size_t Install(const std::string& path) {
    const VerifiedPackage package =
        VerifyPackage(ReadPackageFile(*files, path), SandboxPublicHex());
    return Unpack(package, *OpenOutputFolder(*files, kRoot + "\\"));
  }

  // Unpacks and answers the message of the install's failure ("" when none).
  template <typename Source>
  std::string UnpackError(const Source& source) {
    try {
      Unpack(source, *OpenOutputFolder(*files, kRoot));
      return "";
    } catch (const package::Failure& e) {
      EXPECT_EQ(e.Step(), package::FailureStep::kUnpack);
      return e.what();
    }
  }

  fake::FakeClock clock;
  std::unique_ptr<FakeFileSystem> files;
};

TEST_F(UnpackTest, InstallsNewFilesAndReplacesOldOnesFlushedToTheDisk) {
  const std::string packagePath = "C:\\package.zip";
  files->AddFile(packagePath, SignedWithSandboxKey(PackageZip()));
  EXPECT_EQ(Install(packagePath), 4u);
  EXPECT_EQ(Snapshot(*files), Installed());  // also: no temporary file left
  for (const char* name : {"LUMOLauncher.exe", "res\\skin.png", "res\\new\\deep.txt"}) {
    EXPECT_TRUE(files->Find(kRoot + "\\" + name)->flushed) << name;
  }
  // Installing the same package again changes nothing.
  Install(packagePath);
  EXPECT_EQ(Snapshot(*files), Installed());
}

// Files made in memory (a delta's) go in through the same install: the
// same result, each staged and flushed, new folders made.
TEST_F(UnpackTest, InstallsFilesFromMemoryAsItInstallsAPackage) {
  EXPECT_EQ(Unpack(MemoryFiles(), *OpenOutputFolder(*files, kRoot)), 4u);
  auto installed = Installed();
  installed.erase("docs");  // a folder entry of the package only
  EXPECT_EQ(Snapshot(*files), installed);
  for (const char* name : {"LUMOLauncher.exe", "res\\skin.png", "res\\new\\deep.txt"}) {
    EXPECT_TRUE(files->Find(kRoot + "\\" + name)->flushed) << name;
  }
}

// Paths in memory are checked as package entry names are, as written,
// before anything is written.
TEST_F(UnpackTest, RefusesFilesInMemoryWhosePathsAPackageCouldNotHold) {
  const auto before = Snapshot(*files);
  const struct Case {
    std::vector<std::string> paths;
    const char* reason;
  } cases[] = {
      {{"../escape.txt"}, "'..' component"},
      {{"C:\\x.txt"}, "entry name"},
      {{""}, "an entry has an empty name"},
      {{"res\\skin.png"}, "\"res\\skin.png\" is not a file's relative path"},
      {{"res/"}, "\"res/\" is not a file's relative path"},
      {{"a.txt", "A.TXT"}, "name the same file on Windows"},
      {{"skin.png.lumoold"}, "ends in .lumoold"},
      {{"LUMOInstall.journal"}, "is the install record's"},
      {{"lumoinstall.FINISHED"}, "is the install record's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paths.front());
    std::vector<InstallFile> made;
    for (const std::string& path : c.paths) made.push_back({path, "x"});
    const std::string error = UnpackError(made);
    EXPECT_THAT(error, HasSubstr("nothing was installed: "));
    EXPECT_THAT(error, HasSubstr(c.reason));
    EXPECT_EQ(Snapshot(*files), before);
  }
}

TEST_F(UnpackTest, WritesNothingFromARefusedOrUnreadablePackage) {
  const auto before = Snapshot(*files);
  const std::string zip = PackageZip();
  const std::string signedZip = SignedWithSandboxKey(zip);
  const std::string lastEntryDamaged = SignedWithSandboxKey(
      BuildZip({{"LUMOLauncher.exe", "new launcher", 8}, {"../escape.txt", "x", 0}}));
  const std::string packages[] = {
      zip,                                        // unsigned
      signedZip.substr(0, signedZip.size() - 1),  // cut short
      lastEntryDamaged,                           // bad name in the last entry
  };
  for (const std::string& bytes : packages) {
    files->AddFile("C:\\refused.zip", bytes);
    EXPECT_EQ(RefusedAt([&] { Install("C:\\refused.zip"); }), FailureStep::kArchive);
    files->RemoveFile("C:\\refused.zip");
    EXPECT_EQ(Snapshot(*files), before);
  }
}

// The package file is read through the file system: what stops it is
// reported with the system's reason, and a file above the limit is not read.
TEST_F(UnpackTest, ReadingThePackageFileReportsTheSystemsReason) {
  files->AddFile("C:\\p.zip", "0123456789");
  EXPECT_EQ(ReadPackageFile(*files, "C:\\p.zip"), "0123456789");
  struct Case {
    const char* name;
    std::function<void()> setup;
    uint64_t limit;
    std::string refusal;
  } cases[] = {
      {"missing", [&] { files->RemoveFile("C:\\p.zip"); }, 100,
       "cannot open the file C:\\p.zip (The system cannot find the file specified)"},
      {"held by another program", [&] { files->Find("C:\\p.zip")->readLocked = true; }, 100,
       "cannot open the file C:\\p.zip (The process cannot access the file because it is being "
       "used by another process)"},
      {"above the limit", [] {}, 9, "the package is 10 bytes, more than the limit of 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files->AddFile("C:\\p.zip", "0123456789");
    c.setup();
    try {
      ReadPackageFile(*files, "C:\\p.zip", c.limit);
      ADD_FAILURE() << "read";
    } catch (const Failure& e) {
      EXPECT_EQ(e.Step(), FailureStep::kArchive);
      EXPECT_EQ(std::string(e.what()), c.refusal);
    }
  }
}

// A failure at any step, staging or moving in, leaves the folder exactly as
// it was: old files whole, no new file, no temporary, no copy of an old file,
// no folder made for the package; the message is the system's. Files from
// memory fail and go back the same way.
TEST_F(UnpackTest, AnyFailureLeavesTheFolderAsItWas) {
  struct Case {
    const char* label;
    Fault fault;
    std::string message;
  } cases[] = {
      {"new folder cannot be created",
       {Fault::kCreateFolder, kRoot + "\\res\\new", FakeFileSystem::kAccessDenied},
       "cannot create the folder C:\\LUMO\\res\\new (Access is denied)"},
      {"temporary file cannot be created",
       {Fault::kCreateForWriting, kRoot + "\\res\\skin.png.lumotmp", FakeFileSystem::kAccessDenied},
       "cannot create the file C:\\LUMO\\res\\skin.png.lumotmp (Access is denied)"},
      {"disk full half-way through the last file",
       {Fault::kWrite, kRoot + "\\res\\new\\deep.txt.lumotmp", FakeFileSystem::kDiskFull, 2},
       "cannot write the file C:\\LUMO\\res\\new\\deep.txt.lumotmp (There is not enough space on "
       "the disk)"},
      {"flush fails",
       {Fault::kFlush, kRoot + "\\empty.dat.lumotmp", FakeFileSystem::kDiskFull},
       "cannot flush the file C:\\LUMO\\empty.dat.lumotmp (There is not enough space on the "
       "disk)"},
      {"old file cannot be moved aside (in use)",
       {Fault::kReplace, kRoot + "\\res\\skin.png.lumoold", FakeFileSystem::kSharingViolation},
       "cannot move the file C:\\LUMO\\res\\skin.png to C:\\LUMO\\res\\skin.png.lumoold (The "
       "process cannot access the file because it is being used by another process)"},
      {"new file cannot be moved in (locked)",
       {Fault::kReplace, kRoot + "\\res\\skin.png", FakeFileSystem::kAccessDenied},
       "cannot move the file C:\\LUMO\\res\\skin.png.lumotmp to C:\\LUMO\\res\\skin.png (Access "
       "is denied)"},
      {"the last move fails after the others",
       {Fault::kReplace, kRoot + "\\empty.dat", FakeFileSystem::kDiskFull},
       "cannot move the file C:\\LUMO\\empty.dat.lumotmp to C:\\LUMO\\empty.dat (There is not "
       "enough space on the disk)"},
  };
  const VerifiedPackage package =
      VerifyPackage(SignedWithSandboxKey(PackageZip()), SandboxPublicHex());
  const std::vector<InstallFile> memory = MemoryFiles();
  for (const Case& c : cases) {
    for (bool fromMemory : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (fromMemory ? ", files in memory" : ", package"));
      ResetInstallFolder();
      const auto before = Snapshot(*files);
      files->fault = c.fault;
      EXPECT_EQ(fromMemory ? UnpackError(memory) : UnpackError(package), c.message);
      EXPECT_FALSE(files->fault) << "the fault did not strike";
      EXPECT_EQ(Snapshot(*files), before);
    }
  }
}

// Only the launcher is inflated by the check: damage in another entry (a
// package the publisher signed broken) shows while it is staged and takes the
// whole package back, the entries staged before it included.
TEST_F(UnpackTest, DamagedDataFoundWhileStagingUndoesTheWholePackage) {
  const auto withLast = [](ziptest::EntrySpec damaged) {
    return SignedWithSandboxKey(BuildZip({{"LUMOLauncher.exe", "new launcher", 8},
                                          {"res/skin.png", "new skin", 8},
                                          std::move(damaged)}));
  };
  const auto body = [](ziptest::EntrySpec e, std::string bytes) {
    e.body = std::move(bytes);
    return e;
  };
  const ziptest::EntrySpec deep{"res/new/deep.txt", "deep text", 8};
  const ziptest::EntrySpec stored{"res/new/deep.txt", "deep text", 0};
  struct Case {
    const char* label;
    std::string package;
    std::string message;
  } cases[] = {
      {"stored bytes changed", withLast(body(stored, "deep tex!")),
       "entry \"res/new/deep.txt\": CRC-32 mismatch (recorded " + Hex(ziptest::Crc("deep text")) +
           ", computed " + Hex(ziptest::Crc("deep tex!")) + ")"},
      {"inflates to more than recorded", withLast(body(deep, ziptest::RawDeflate("deep text!"))),
       "entry \"res/new/deep.txt\": unpacks to more than its declared 9 bytes"},
      {"inflates to less than recorded", withLast(body(deep, ziptest::RawDeflate("deep"))),
       "entry \"res/new/deep.txt\": unpacks to 4 bytes instead of the declared 9"},
      {"deflated data cut short",
       withLast(body(deep, ziptest::RawDeflate("deep text").substr(0, 4))),
       "entry \"res/new/deep.txt\": its compressed data is cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ResetInstallFolder();
    const auto before = Snapshot(*files);
    const VerifiedPackage package = VerifyPackage(c.package, SandboxPublicHex());
    EXPECT_EQ(UnpackError(package), c.message);
    EXPECT_EQ(Snapshot(*files), before);
  }
}

// A file another program holds open without sharing (as one that is running
// or being scanned) cannot be moved aside: everything moved before it goes
// back.
TEST_F(UnpackTest, AFileTheSystemWillNotReplaceUndoesTheWholePackage) {
  files->Find(kRoot + "\\res\\skin.png")->readLocked = true;
  const auto before = Snapshot(*files);
  EXPECT_THAT(UnpackError(VerifyPackage(SignedWithSandboxKey(PackageZip()), SandboxPublicHex())),
              HasSubstr("cannot move the file C:\\LUMO\\res\\skin.png to "
                        "C:\\LUMO\\res\\skin.png.lumoold (The process cannot access the file"));
  EXPECT_EQ(Snapshot(*files), before);
}

// The record reads back only as the writer wrote it, whole.
TEST(InstallRecordFormat, ReadsBackWholeRecordsOnly) {
  InstallRecord record;
  record.folders = {"res", "res/new dir"};
  record.files = {{"res/new dir/a b.txt", false}, {"LUMOLauncher.exe", true}};
  const std::string bytes = record.Format();
  EXPECT_EQ(bytes,
            "LUMOINSTALL 1\r\nfolder res\r\nfolder res/new dir\r\nadd res/new dir/a b.txt\r\n"
            "replace LUMOLauncher.exe\r\nend 4\r\n");
  const auto back = InstallRecord::Parse(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->folders, record.folders);
  ASSERT_EQ(back->files.size(), 2u);
  EXPECT_EQ(back->files[1].path, "LUMOLauncher.exe");
  EXPECT_TRUE(back->files[1].replaces);
  EXPECT_FALSE(back->files[0].replaces);

  struct Case {
    const char* label;
    std::string bytes;
  } refused[] = {
      {"empty", ""},
      {"cut short in a line", bytes.substr(0, bytes.size() - 3)},
      {"cut short before the end line", bytes.substr(0, bytes.find("end"))},
      {"count that disagrees", "LUMOINSTALL 1\r\nadd a\r\nend 2\r\n"},
      {"another header", "LUMOINSTALL 2\r\nadd a\r\nend 1\r\n"},
      {"a path outside the folder", "LUMOINSTALL 1\r\nreplace ../a\r\nend 1\r\n"},
      {"an absolute path", "LUMOINSTALL 1\r\nadd C:\\a\r\nend 1\r\n"},
      {"an unknown step", "LUMOINSTALL 1\r\ndelete a\r\nend 1\r\n"},
      {"a folder after the files", "LUMOINSTALL 1\r\nadd a\r\nfolder b\r\nend 2\r\n"},
      {"a count with a leading zero", "LUMOINSTALL 1\r\nadd a\r\nend 01\r\n"},
      {"no count", "LUMOINSTALL 1\r\nend \r\n"},
      {"a lone LF inside a line", "LUMOINSTALL 1\r\nadd a\nadd b\r\nend 1\r\n"},
  };
  for (const Case& c : refused) EXPECT_FALSE(InstallRecord::Parse(c.bytes)) << c.label;
}

// Without a record, a start tidies the install folder's own files: staged
// files go, an old file goes when its file is there and is put back when it
// is not; names that merely contain a suffix are not the unpacker's. No
// subfolder is looked at: without a record none is known to be the install's
// (a subfolder's leftovers are tidied when a record names it, below).
TEST_F(UnpackTest, LeftoversAreTidiedAndALoneOldFileIsPutBack) {
  files->Replace(kRoot + "\\LUMOLauncher.exe", kRoot + "\\LUMOLauncher.exe.lumoold");
  files->AddFile(kRoot + "\\res\\skin.png.LUMOOLD", "older skin");
  files->AddFile(kRoot + "\\res\\new\\deep.txt.lumotmp", "half");
  files->AddFile(kRoot + "\\LUMOInstall.journal.lumotmp", "LUMOINST");
  files->AddFile(kRoot + "\\notes.lumoold.txt", "mine");
  files->AddFile(kRoot + "\\empty.dat.LUMOTMP", "half");
  const RecoveryReport report = Recover(*OpenOutputFolder(*files, kRoot));
  EXPECT_EQ(report.Describe(),
            "put back LUMOLauncher.exe; removed empty.dat.LUMOTMP, LUMOInstall.journal.lumotmp");
  EXPECT_EQ(Snapshot(*files),
            (std::map<std::string, std::string>{{"LUMOLauncher.exe", "old launcher"},
                                                {"keep.txt", "not in the package"},
                                                {"notes.lumoold.txt", "mine"},
                                                {"res", "<dir>"},
                                                {"res/new", "<dir>"},
                                                {"res/new/deep.txt.lumotmp", "half"},
                                                {"res/skin.png", "old skin"},
                                                {"res/skin.png.LUMOOLD", "older skin"}}));
  // A second start finds nothing to mend.
  EXPECT_FALSE(Recover(*OpenOutputFolder(*files, kRoot)).Mended());
}

// Installed into a folder it shares (every game of a PC in one folder), the
// tidying looks only at the install folder's own files and the subfolders its
// record names, at any depth; another program's folder is never listed, and a
// junction or symbolic link is never entered nor touched, even where the
// record names it.
TEST_F(UnpackTest, TheTidyingLooksOnlyAtTheFoldersTheInstallOwns) {
  files->AddFile(kRoot + "\\LUMOInstall.finished",
                 "LUMOINSTALL 1\r\nfolder data\r\nadd res/new/deep.txt\r\nend 2\r\n");
  files->AddFile(kRoot + "\\res\\new\\deep.txt", "deep");
  files->AddFile(kRoot + "\\res\\new\\gone.txt.lumoold", "gone");
  files->CreateDirectories(kRoot + "\\data");
  files->CreateDirectories(kRoot + "\\res\\link");
  for (const char* link : {"\\data", "\\res\\link"}) {
    files->Find(kRoot + link)->attributes |= sys::kAttrReparsePoint;
  }
  files->AddFile(kRoot + "\\linked.exe.lumotmp", "a link to a file").attributes |=
      sys::kAttrReparsePoint;
  struct Leftover {
    const char* path;
    bool stays;
  } leftovers[] = {
      {"res/skin.png.LUMOOLD", false},        // above a file of the record
      {"res/new/deep.txt.lumotmp", false},    // beside one
      {"OtherGame/save.dat.lumotmp", true},   // another program's folder
      {"OtherGame/lone.txt.lumoold", true},   // not put back there either
      {"OtherGame/res/new/a.lumotmp", true},  // even where the path looks like ours
      {"res/link/x.lumotmp", true},           // behind a junction in an owned folder
      {"data/y.lumotmp", true},               // a junction the record names
      {"linked.exe.lumotmp", true},           // a link to a file
  };
  for (const Leftover& l : leftovers) {
    std::string path = kRoot + "\\" + l.path;
    std::replace(path.begin(), path.end(), '/', '\\');
    if (!files->FileExists(path)) files->AddFile(path, "left");
  }
  EXPECT_EQ(Recover(*OpenOutputFolder(*files, kRoot)).Describe(),
            "the install of 1 file(s) was completed; put back res/new/gone.txt; removed "
            "res/new/deep.txt.lumotmp, res/skin.png.LUMOOLD");
  for (const Leftover& l : leftovers) {
    std::string path = kRoot + "\\" + l.path;
    std::replace(path.begin(), path.end(), '/', '\\');
    EXPECT_EQ(files->FileExists(path), l.stays) << l.path;
  }
  EXPECT_TRUE(files->FileExists(kRoot + "\\res\\new\\gone.txt"));
  EXPECT_FALSE(files->FileExists(kRoot + "\\LUMOInstall.finished"));
}

// A record that cannot be read now (a scanner holds it) is left, and with it
// every old file the rollback may need; a record that is not whole goes, and
// names no subfolder to tidy.
TEST_F(UnpackTest, ARecordThatCannotBeReadWholeIsNeverActedOn) {
  files->AddFile(kRoot + "\\LUMOLauncher.exe.lumoold", "older launcher");
  files->AddFile(kRoot + "\\res\\skin.png.lumoold", "older skin");
  files->AddFile(kRoot + "\\LUMOInstall.journal",
                 "LUMOINSTALL 1\r\nreplace LUMOLauncher.exe\r\nreplace res/skin.png\r\n");
  files->Find(kRoot + "\\LUMOInstall.journal")->readLocked = true;
  const auto before = Snapshot(*files);
  EXPECT_EQ(Recover(*OpenOutputFolder(*files, kRoot)).Describe(),
            "left for the next start: LUMOInstall.journal");
  EXPECT_EQ(Snapshot(*files), before);

  files->Find(kRoot + "\\LUMOInstall.journal")->readLocked = false;
  EXPECT_EQ(Recover(*OpenOutputFolder(*files, kRoot)).Describe(),
            "an install record that was not whole was removed; removed LUMOLauncher.exe.lumoold");
  EXPECT_FALSE(files->FileExists(kRoot + "\\LUMOInstall.journal"));
  EXPECT_TRUE(files->FileExists(kRoot + "\\res\\skin.png.lumoold"));
}

}  // namespace
}  // namespace lumo::package
