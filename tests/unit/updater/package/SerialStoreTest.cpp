/*
 * Checks how the serial of signed lines is compared with the highest one accepted before, and how
 * that one is kept in a file. CheckSerial is tested alone on the rule; AcceptSerial and
 * ReadStoredSerial work through an output folder on a fake file system, where the tests can
 * inspect the file, damage it or make a write fail.
 */
#include "updater/package/SerialStore.h"

#include <gtest/gtest.h>

#include <memory>

#include "fake/FakePlatform.h"

namespace lumo::package {
namespace {

using fake::FakeFileSystem;

const std::string kRoot = "C:\\LUMO";
// Built from kRoot, so it must stay below it: constants of one file are initialized in the order
// they are written.
const std::string kStore = kRoot + "\\LUMOSerial.dat";

SignedLines WithSerial(std::optional<uint64_t> serial) {
  SignedLines lines;
  lines.serial = serial;
  return lines;
}

// The file system is constructed with the clock, so the clock must be declared first. Folder()
// opens the folder anew for each call, so a serial read back comes from the stored file and not
// from an earlier folder object.
class SerialStoreTest : public ::testing::Test {
 protected:
  SerialStoreTest() { files.CreateDirectories(kRoot); }
  std::unique_ptr<OutputFolder> Folder() { return OpenOutputFolder(files, kRoot); }

  fake::FakeClock clock;
  FakeFileSystem files{clock};
};

// With nothing stored any lines pass; after that the serial must be present and at least as high
// as the stored one.
TEST_F(SerialStoreTest, TheRuleAgainstTheStoredSerial) {
  struct Case {
    const char* what;
    std::optional<uint64_t> stored, lines;
    bool accepted;
  };
  const Case cases[] = {
      {"nothing stored, a serial", std::nullopt, 100, true},
      {"nothing stored, no serial (a file of before serials)", std::nullopt, std::nullopt, true},
      {"a higher serial", 100, 101, true},
      {"an equal serial (the same file again)", 100, 100, true},
      {"a lower serial: an earlier file replayed", 100, 99, false},
      {"no serial once one is stored", 100, std::nullopt, false},
  };
  for (const Case& c : cases) {
    if (c.accepted) {
      EXPECT_NO_THROW(CheckSerial(WithSerial(c.lines), c.stored)) << c.what;
    } else {
      EXPECT_THROW(CheckSerial(WithSerial(c.lines), c.stored), Failure) << c.what;
    }
  }
}

TEST_F(SerialStoreTest, KeepsTheHighestAcceptedAndRefusesBelowIt) {
  EXPECT_EQ(ReadStoredSerial(*Folder()), std::nullopt);
  AcceptSerial(*Folder(), WithSerial(std::nullopt));
  EXPECT_FALSE(files.FileExists(kStore));  // nothing to keep yet

  AcceptSerial(*Folder(), WithSerial(1797411600));
  // The store is the plain decimal number and a line end.
  EXPECT_EQ(files.Contents(kStore), "1797411600\r\n");
  EXPECT_FALSE(files.FileExists(kStore + ".lumotmp"));
  AcceptSerial(*Folder(), WithSerial(1797411600));  // the same file at the next logon
  try {
    // Refusing must also leave the store alone, which the read after the catch confirms.
    AcceptSerial(*Folder(), WithSerial(1797400000));
    ADD_FAILURE() << "a lower serial was accepted";
  } catch (const Failure& e) {
    EXPECT_STREQ(e.what(),
                 "the lines' serial 1797400000 is below 1797411600, already accepted: an earlier "
                 "file replayed");
  }
  EXPECT_EQ(ReadStoredSerial(*Folder()), 1797411600u);
  AcceptSerial(*Folder(), WithSerial(1797411700));
  EXPECT_EQ(ReadStoredSerial(*Folder()), 1797411700u);
}

TEST_F(SerialStoreTest, ADamagedOrUnwritableStoreIsAsNone) {
  // If the digits before the "x" were taken as 17974, serial 5 below would be refused as a replay.
  // The damaged text counts as no serial at all, and the next accepted one replaces it.
  files.AddFile(kStore, "17974x\r\n");
  EXPECT_EQ(ReadStoredSerial(*Folder()), std::nullopt);
  EXPECT_NO_THROW(AcceptSerial(*Folder(), WithSerial(5)));
  EXPECT_EQ(ReadStoredSerial(*Folder()), 5u);

  // The disk fills up while the new serial is written: the lines are still taken, the old
  // store is left whole and nothing half-written stays behind.
  files.fault = FakeFileSystem::Fault{FakeFileSystem::Fault::kWrite, kStore + ".lumotmp",
                                      FakeFileSystem::kDiskFull};
  EXPECT_NO_THROW(AcceptSerial(*Folder(), WithSerial(6)));
  EXPECT_EQ(files.Contents(kStore), "5\r\n");
  EXPECT_FALSE(files.FileExists(kStore + ".lumotmp"));
}

}  // namespace
}  // namespace lumo::package
