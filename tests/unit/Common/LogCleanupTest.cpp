/*
 * Checks file-time conversion, the deletion of old logs by age, and the folder search, all against
 * an in-memory platform with a fixed clock. The deletion tests back-date files from that clock's
 * time, run the deleter once and look at which files are left. The search tests build a small tree
 * and compare the hits by name and by order, so a change in the order of traversal fails them too.
 */
#include <gtest/gtest.h>

#include "Common/LogFileDelete.h"
#include "Common/SearchFile.h"
#include "fake/FakePlatform.h"

namespace lumo {
namespace {

// File times count units of 100 ns, so one millisecond is 10000 ticks and a day is 1440 minutes of
// 600000000 ticks.
constexpr uint64_t kTicksPerMs = 10000;
constexpr uint64_t kTicksPerMinute = 60000 * kTicksPerMs;
constexpr uint64_t kTicksPerDay = 1440 * kTicksPerMinute;
// 2019-09-11 14:03:07 as a file time, the fake clock's local time read as UTC fields.
constexpr uint64_t kNowFields = 132126841870000000ull;

TEST(FileTimeToDateTime, SameCalendarFieldsWithoutZoneConversion) {
  // Compared as whole milliseconds because a date held as a floating-point day count may differ in
  // its last bits.
  EXPECT_EQ(DateTimeToMilliseconds(FileTimeToDateTime(kNowFields)),
            DateTimeToMilliseconds(EncodeDateTime(2019, 9, 11, 14, 3, 7, 0)));
  // The extra 9999 ticks are one short of a millisecond: the rest is cut off, not rounded, so 123
  // must not become 124.
  EXPECT_EQ(DateTimeToMilliseconds(FileTimeToDateTime(kNowFields + 123 * kTicksPerMs + 9999)),
            DateTimeToMilliseconds(EncodeDateTime(2019, 9, 11, 14, 3, 7, 123)));
  // Tick 0 is the start of the file-time scale, long before day 0 of the date values, so the
  // result is a negative day count.
  EXPECT_EQ(FileTimeToDateTime(0), EncodeDateTime(1601, 1, 1, 0, 0, 0, 0));
  // 1899-12-30 is day 0.
  EXPECT_EQ(FileTimeToDateTime(109205 * kTicksPerDay), 0.0);
}

TEST(FileTimeToDateTime, ZeroWhenTheSystemCannotConvert) {
  // With the top bit set, Windows does not convert the value to calendar fields. Failure comes
  // back as 0.0, which is also the value of 1899-12-30, so a caller cannot tell the two apart.
  EXPECT_EQ(FileTimeToDateTime(0x8000000000000000ull), 0.0);
  EXPECT_EQ(FileTimeToDateTime(0x7FFFFFFFFFFFFFFFull), 0.0);  // year 30828
}

class LogFileDeleteTest : public ::testing::Test {
 protected:
  const std::string kDir = "C:\\LUMO\\LUMOLog\\";

  // A file whose stored creation time lies `age` ticks before the local time now.
  fake::FakeFileSystem::Node& Aged(const std::string& name, uint64_t age) {
    // The node is returned by reference so that a test can go on to change its attributes, lock or
    // creation time in the same statement.
    auto& node = env.files.AddFile(kDir + name, "x");
    node.times.creation = kNowFields - age;
    return node;
  }
  bool Exists(const std::string& name) { return env.files.Find(kDir + name) != nullptr; }
  // Sets the mask as well as the path, because the default mask would not match the .txt files
  // these tests create.
  void Execute() {
    TLogFileDelete deleter(env);
    deleter.SetFileMask("*.txt");
    deleter.SetLogFilePath(kDir);
    deleter.Execute();
  }

  fake::FakePlatform env;
};

TEST_F(LogFileDeleteTest, DefaultsAfterCreation) {
  TLogFileDelete deleter(env);
  EXPECT_EQ(deleter.FileMask(), "*.csl");
  EXPECT_EQ(deleter.LogFilePath(), "");
  EXPECT_EQ(deleter.ElaspDayToDelete(), 7);
}

// Age is cut to whole days and compared with the default of 7: exactly seven days is enough, while
// one minute less counts as 6 and the file stays.
TEST_F(LogFileDeleteTest, WholeDaysFromSevenOnAreDeleted) {
  Aged("seven.txt", 7 * kTicksPerDay);
  Aged("almost.txt", 7 * kTicksPerDay - kTicksPerMinute);  // 6 days 23 h 59 min
  Aged("month.txt", 30 * kTicksPerDay);
  Aged("today.txt", 0);
  // The difference counts either way: a creation time a week ahead deletes too.
  Aged("ahead.txt", 0).times.creation = kNowFields + 7 * kTicksPerDay;
  Execute();
  EXPECT_FALSE(Exists("seven.txt"));
  EXPECT_TRUE(Exists("almost.txt"));
  EXPECT_FALSE(Exists("month.txt"));
  EXPECT_TRUE(Exists("today.txt"));
  EXPECT_FALSE(Exists("ahead.txt"));
}

TEST_F(LogFileDeleteTest, WhatDoesNotMatchOrCannotGoStays) {
  Aged("old.log", 30 * kTicksPerDay);
  Aged("sub\\old.txt", 30 * kTicksPerDay);  // subfolders are not searched
  // The folder is made as old as the file in it, so its age is not what keeps that file.
  env.files.Find(kDir + "sub")->times.creation = kNowFields - 30 * kTicksPerDay;
  // This folder fits the mask and is old enough, so only the failing delete keeps it.
  env.files.CreateDirectories(kDir + "folder.txt");  // listed, cannot be deleted
  env.files.Find(kDir + "folder.txt")->times.creation = kNowFields - 30 * kTicksPerDay;
  Aged("locked.txt", 30 * kTicksPerDay).readLocked = true;  // times unreadable
  Aged("readonly.txt", 30 * kTicksPerDay).attributes |= sys::kAttrReadOnly;
  Aged("after.txt", 30 * kTicksPerDay);  // the loop goes on past the failures
  // Creation time 0 makes this file as old as can be; it stays because it lies in another folder
  // than the one being cleaned.
  env.files.AddFile("C:\\LUMO\\logs\\LUMOLauncher_2019-08-01.txt").times.creation = 0;
  Execute();
  EXPECT_TRUE(Exists("old.log"));
  EXPECT_TRUE(Exists("sub\\old.txt"));
  EXPECT_TRUE(env.files.DirectoryExists(kDir + "folder.txt"));
  EXPECT_TRUE(Exists("locked.txt"));
  EXPECT_TRUE(Exists("readonly.txt"));
  EXPECT_FALSE(Exists("after.txt"));
  EXPECT_TRUE(env.files.FileExists("C:\\LUMO\\logs\\LUMOLauncher_2019-08-01.txt"));
}

TEST_F(LogFileDeleteTest, EmptyLogFilePathFailsAndDeletesNothing) {
  // Old enough and matching the mask, so the missing path is the one thing that saves this file.
  Aged("old.txt", 30 * kTicksPerDay);
  TLogFileDelete deleter(env);
  deleter.SetFileMask("*.txt");
  // Caught by hand instead of with EXPECT_THROW so that the message can be compared; FAIL reports
  // the case where nothing is thrown.
  try {
    deleter.Execute();
    FAIL() << "no error";
  } catch (const AssertionFailed& e) {
    EXPECT_STREQ(e.what(), "LogFilePath 를 지정하십시오.");
  }
  EXPECT_TRUE(Exists("old.txt"));
}

class SearchFileTest : public ::testing::Test {
 protected:
  // The folders are never added themselves: they come into being with the files below them. The
  // five bytes of content are what the FileSize check expects.
  void SetUp() override {
    for (const char* f : {"a.txt", "z.txt", "b\\c.txt", "b\\d\\e.txt", "f\\g.txt", "b\\note.log"})
      env.files.AddFile(kRoot + "\\" + f, "12345");
  }
  std::vector<std::string> Names(const TSearchFile& s) {
    std::vector<std::string> out;
    // Cuts off the root and the backslash after it: C:\R\b\c.txt becomes b\c.txt.
    for (int i = 0; i < s.Count(); ++i) out.push_back(s.Files(i).Filename.substr(kRoot.size() + 1));
    return out;
  }
  using Names_ = std::vector<std::string>;
  const std::string kRoot = "C:\\R";
  fake::FakePlatform env;
};

TEST_F(SearchFileTest, OwnHitsFirstThenEachSubfolderDepthFirst) {
  TSearchFile s(env.files);
  s.Execute(kRoot, "*.txt", true);
  // The subfolders b, b\d and f do not match the mask, yet they are entered.
  EXPECT_EQ(Names(s), (Names_{"a.txt", "z.txt", "b\\c.txt", "b\\d\\e.txt", "f\\g.txt"}));
  EXPECT_EQ(s.Files(0).Filename, "C:\\R\\a.txt");
  EXPECT_EQ(s.Files(0).FileSize, 5);
  EXPECT_FALSE(s.Files(0).isFolder);
  // Five hits have the indexes 0 to 4, so 5 is the first one out of range.
  EXPECT_THROW(s.Files(5), std::out_of_range);

  // A root with a trailing backslash must give the same names, without a doubled separator.
  s.Execute(kRoot + "\\", "*.txt", false);  // the list starts afresh
  EXPECT_EQ(Names(s), (Names_{"a.txt", "z.txt"}));
}

TEST_F(SearchFileTest, TypesPickFoldersFilesOrBoth) {
  TSearchFile s(env.files);
  EXPECT_EQ(s.SearchFileType(), fa_All);
  EXPECT_EQ(s.FileAttribute(), 0x1FF);
  s.Execute(kRoot, "*", false);
  EXPECT_EQ(Names(s), (Names_{"a.txt", "b", "f", "z.txt"}));
  EXPECT_TRUE(s.Files(1).isFolder);

  s.SetSearchFileType(fa_Directory);
  EXPECT_EQ(s.FileAttribute(), 0x10);
  s.Execute(kRoot, "*", false);
  EXPECT_EQ(Names(s), (Names_{"b", "f"}));

  s.SetSearchFileType(fa_File);
  // 0x1FF still contains the directory bit 0x10, so the attribute value alone does not keep
  // folders out of the hits below; the search type has to.
  EXPECT_EQ(s.FileAttribute(), 0x1FF);
  s.Execute(kRoot, "*", true);
  EXPECT_EQ(Names(s),
            (Names_{"a.txt", "z.txt", "b\\c.txt", "b\\note.log", "b\\d\\e.txt", "f\\g.txt"}));
}

// Hidden or system subfolders are skipped whole, so the .txt files below b and f are missing
// although they are not hidden themselves.
TEST_F(SearchFileTest, HiddenAndSystemSubfoldersAreNotEntered) {
  env.files.Find(kRoot + "\\b")->attributes |= sys::kAttrHidden;
  env.files.Find(kRoot + "\\f")->attributes |= sys::kAttrSystem;
  env.files.Find(kRoot + "\\z.txt")->attributes |= sys::kAttrHidden;
  TSearchFile s(env.files);
  s.Execute(kRoot, "*.txt", true);
  // A hidden file in a searched folder is still listed.
  EXPECT_EQ(Names(s), (Names_{"a.txt", "z.txt"}));
}

TEST_F(SearchFileTest, ExcludeAttributeDropsEntriesSharingABit) {
  env.files.Find(kRoot + "\\z.txt")->attributes |= sys::kAttrHidden;
  env.files.Find(kRoot + "\\b")->attributes |= sys::kAttrHidden;
  TSearchFile s(env.files);
  // As a bit mask -1 would share a bit with every attribute, yet it stands for excluding nothing.
  EXPECT_EQ(s.ExcludeAttribute(), -1);
  s.Execute(kRoot, "*", false);
  EXPECT_EQ(Names(s), (Names_{"a.txt", "b", "f", "z.txt"}));

  s.SetExcludeAttribute(sys::kAttrHidden);
  s.Execute(kRoot, "*", false);
  EXPECT_EQ(Names(s), (Names_{"a.txt", "f"}));

  // One shared bit is enough: the folders drop out without being read-only. The new mask replaces
  // the old one, so the hidden z.txt is back.
  s.SetExcludeAttribute(sys::kAttrDirectory | sys::kAttrReadOnly);
  s.Execute(kRoot, "*", false);
  EXPECT_EQ(Names(s), (Names_{"a.txt", "z.txt"}));
}

// Neither an exception nor an error value reports the missing folder; the list is simply empty.
TEST_F(SearchFileTest, AMissingFolderGivesNoHits) {
  TSearchFile s(env.files);
  s.Execute("C:\\nowhere", "*.txt", true);
  EXPECT_EQ(s.Count(), 0);
}

}  // namespace
}  // namespace lumo
