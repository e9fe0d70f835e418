/*
 * Writes messages through the launcher's and the updater's log classes and compares the whole
 * resulting file, byte for byte, in an in-memory file system. Moving the fake clock drives both
 * the time stamps and the change of file name from day to day. Failures must stay inside the
 * logger, so they show only as lines that are absent.
 */
#include "Common/LogWriter.h"

#include <gtest/gtest.h>

#include "fake/FakePlatform.h"

namespace lumo {
namespace {

const std::string kLumoLog = "C:\\LUMO\\LUMOLog\\20190911_lumo.txt";

class LogWriterTest : public ::testing::Test {
 protected:
  fake::FakePlatform env;
  std::string Ansi(const std::string& utf8) { return env.ansi.FromUtf8(utf8); }
};

// The blank-and-CRLF line is written once, when the file is created, and carries no time stamp
// even with stamping on.
TEST_F(LogWriterTest, FirstLineOfANewFileIsASingleSpaceThenTimeStampedAnsiLines) {
  TLogFile log(env);
  log.SetTimeStamp(true);
  log.SetFileName(kLumoLog);
  log.Msg("프로그램 시작", tLvInfo);
  EXPECT_EQ(env.files.Contents(kLumoLog),
            " \r\n2019-09-11 14:03:07 " + Ansi("프로그램 시작") + "\r\n");
  // CP949 bytes, not UTF-8.
  EXPECT_EQ(Ansi("프"), std::string("\xC7\xC1"));
}

TEST_F(LogWriterTest, DefaultNameIsTheDailyNameInLogsBesideTheExecutable) {
  // The clock is moved before the log is created, so the name must come from the clock and not
  // from a fixed date.
  env.clock.SetNow({2019, 9, 12, 8, 0, 0, 0});
  TLogFile log(env);
  EXPECT_EQ(log.FileName(), "C:\\LUMO\\logs\\LUMOLauncher_2019-09-12.txt");
  EXPECT_TRUE(env.files.DirectoryExists("C:\\LUMO\\logs"));
  // Without any setting, a debug message is written and has no time stamp.
  log.Msg("x", tLvDebug);
  EXPECT_EQ(env.files.Contents(log.FileName()), " \r\nx\r\n");
}

TEST_F(LogWriterTest, LevelFilter) {
  struct Case {
    TLogLevel current, message;
    bool written;
  } cases[] = {{tLvInfo, tLvDebug, false},
               {tLvInfo, tLvInfo, true},
               {tLvDebug, tLvDebug, true},
               {tLvDebug, tLvInfo, true}};
  for (const Case& c : cases) {
    // Each case gets its own platform; a file left by an earlier case would otherwise make
    // FileExists true for a filtered message.
    fake::FakePlatform e;
    TLogFile log(e);
    log.SetCurrentLogLevel(c.current);
    log.SetFileName(kLumoLog);
    log.Msg("m", c.message);
    EXPECT_EQ(e.files.FileExists(kLumoLog), c.written) << c.current << "/" << c.message;
    // A filtered message does not even work out the name.
    EXPECT_EQ(log.FileName(), kLumoLog);
  }
}

// A name set by the owner is good only for the day it was set on. One second past midnight the log
// falls back to the default daily name, and each new file starts with its own blank line.
TEST_F(LogWriterTest, TheOwnersNameHoldsForTheDayThenTheDefaultNameRolls) {
  TLogFile log(env);
  log.SetFileName(kLumoLog);
  log.Msg("before midnight", tLvInfo);
  env.clock.SetNow({2019, 9, 12, 0, 0, 1, 0});
  log.Msg("after midnight", tLvInfo);
  env.clock.SetNow({2019, 9, 13, 0, 0, 1, 0});
  log.Msg("next day", tLvInfo);
  EXPECT_EQ(env.files.Contents(kLumoLog), " \r\nbefore midnight\r\n");
  EXPECT_EQ(env.files.Contents("C:\\LUMO\\logs\\LUMOLauncher_2019-09-12.txt"),
            " \r\nafter midnight\r\n");
  EXPECT_EQ(env.files.Contents("C:\\LUMO\\logs\\LUMOLauncher_2019-09-13.txt"), " \r\nnext day\r\n");
}

TEST_F(LogWriterTest, FormattedMessages) {
  TLogFile log(env);
  log.SetFileName(kLumoLog);
  log.Msg("a=%d b=%s", {1, "x", 99}, tLvInfo);  // extra arguments are ignored
  // A message that cannot be formatted is dropped whole, so the file holds two lines after four
  // calls.
  log.Msg("a=%d b=%s", {1}, tLvInfo);           // too few: nothing
  log.Msg("a=%d", {"text"}, tLvInfo);           // wrong kind: nothing
  log.Msg("(%d,%d) %S", {1500, -3, "N"}, tLvInfo);
  EXPECT_EQ(env.files.Contents(kLumoLog), " \r\na=1 b=x\r\n(1500,-3) N\r\n");
}

TEST_F(LogWriterTest, MessagesKeepTheirOwnLineBreaks) {
  TLogFile log(env);
  log.SetFileName(kLumoLog);
  // The inner line feed is kept as it is; only the end of the message gets CRLF.
  log.Msg("one\ntwo", tLvInfo);
  EXPECT_EQ(env.files.Contents(kLumoLog), " \r\none\ntwo\r\n");
}

TEST_F(LogWriterTest, FailuresAreSwallowedAndTheLineIsLost) {
  TLogFile log(env);
  log.SetFileName(kLumoLog);
  log.Msg("first", tLvInfo);
  // The lost line is neither queued nor retried, and one failure does not stop later messages from
  // being written.
  env.files.Find(kLumoLog)->writeLocked = true;  // another writer holds it
  log.Msg("lost", tLvInfo);
  env.files.Find(kLumoLog)->writeLocked = false;
  log.Msg("third", tLvInfo);
  EXPECT_EQ(env.files.Contents(kLumoLog), " \r\nfirst\r\nthird\r\n");

  // Here the log's folder cannot be created at all, a different failure from the locked file
  // above.
  env.files.readOnlyFolders.insert("C:\\RO");
  TLogFile blocked(env);
  blocked.SetFileName("C:\\RO\\LUMOLog\\x.txt");
  blocked.Msg("nowhere", tLvInfo);  // returns normally
  EXPECT_FALSE(env.files.FileExists("C:\\RO\\LUMOLog\\x.txt"));
}

TEST_F(LogWriterTest, UpdaterVariantStartsNewFilesEmptyAndHasNoLevels) {
  // Set before the log is created, because the default file name is built from the executable's
  // name.
  env.exePath = "C:\\LUMO\\LUMOUPdate.exe";
  upgrade::TLogFile log(env);
  EXPECT_EQ(log.FileName(), "C:\\LUMO\\logs\\LUMOUPdate_2019-09-11.txt");
  const std::string name = "C:\\LUMO\\LUMOLog\\20190911_upgrade.txt";
  log.SetFileName(name);
  log.SetTimeStamp(true);
  log.Msg("LUMOUpdate 실행되었습니다.");
  log.Msg("(정보)파일경로=%s", {"C:\\LUMO\\LUMOLauncher.exe"});
  // The content starts directly with a stamped line, without the launcher log's opening blank
  // line.
  EXPECT_EQ(env.files.Contents(name), "2019-09-11 14:03:07 " + Ansi("LUMOUpdate 실행되었습니다.") +
                                          "\r\n" + "2019-09-11 14:03:07 " +
                                          Ansi("(정보)파일경로=C:\\LUMO\\LUMOLauncher.exe") +
                                          "\r\n");
}

}  // namespace
}  // namespace lumo
