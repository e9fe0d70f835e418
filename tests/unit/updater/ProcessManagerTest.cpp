/*
 * Checks a process manager, and two helpers for starting a program and finding its path, against a
 * fake process system. The fixture fills the fake's list of running processes; Open copies that
 * list into the manager, and index lookups and kills then work on the copy, which can fall behind
 * the fake. Saving writes the copy to a memory stream, and loading rebuilds records from the bytes
 * alone, without paths. The helper tests use a fake of their own and read back what was started or
 * thrown.
 */
#include "Common/ProcessManager.h"

#include <gtest/gtest.h>

#include "Common/ProcessUtils.h"
#include "WinCommandLine.h"
#include "fake/FakeProcesses.h"

namespace lumo {
namespace {

// For failure messages only: each unit outside ASCII becomes '?', so different Korean texts can
// print alike and the result must not be compared.
std::string Utf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

class ProcessManagerTest : public ::testing::Test {
 protected:
  // Declared before the manager, which is built on it. The manager starts unopened, so a test that
  // needs a snapshot calls Open itself.
  fake::FakeProcesses processes;
  TProcessManager manager{processes};

  void SetUp() override {
    // The order matters: tests address these by index, 0 to 4. Two entries share a name that
    // differs only in case, so a search by name has two hits, ids 200 and 400.
    processes.running = {
        {4, u"System", ""},
        {100, u"svchost.exe", "C:\\Windows\\System32\\svchost.exe"},
        {200, u"LUMOLauncher.exe", "C:\\LUMO\\LUMOLauncher.exe"},
        {300, u"explorer.exe", "C:\\Windows\\explorer.exe"},
        {400, u"lumolauncher.EXE", "D:\\LUMO\\LUMOLauncher.exe"},
    };
  }
};

TEST(ProcessRecordTest, DescriptionTableFirstMatchIgnoringCase) {
  struct Case {
    std::u16string name, comment;
  } cases[] = {
      {u"SVCHOST.EXE", u"표준프로세스"},           {u"services.exe", u"표준프로세스"},
      {u"System Idel Process", u"표준프로세스"},   {u"IEXPLORE.EXE", u"인터넷익스플로어"},
      {u"explorer.exe", u"윈도우탐색기"},          {u"msnmsgr.exe", u"MSN메신저"},
      {u"DbgAgt.exe", u"로그온네트웍스 에이전트"}, {u"nvsvc32.exe", u"NVIDIA 그래픽 에이전트"},
      {u"daemon.exe", u"가상CD프로그램"},          {u"notepad.exe", u""},
      {u"C:\\Windows\\svchost.exe", u""},
  };
  for (const Case& c : cases) {
    // A fresh record for each name, since a name without a table entry would keep the comment of
    // the one before. The whole name is compared, so a full path finds nothing.
    TProcessRecordClass r;
    r.SetszExeFile(c.name);
    EXPECT_EQ(r.Comment(), c.comment) << Utf8(c.name);
    EXPECT_EQ(r.szExeFile(), c.name);
  }
}

TEST(ProcessRecordTest, NameKeepsAtMost259UnitsAndAnUnknownNameKeepsTheComment) {
  TProcessRecordClass r;
  r.SetszExeFile(std::u16string(300, u'가'));
  EXPECT_EQ(r.szExeFile(), std::u16string(259, u'가'));
  r.SetszExeFile(u"explorer.exe");
  r.SetszExeFile(u"notepad.exe");
  EXPECT_EQ(r.Comment(), u"윈도우탐색기");
}

TEST_F(ProcessManagerTest, OpenTakesTheSnapshotInSystemOrder) {
  manager.Open();
  ASSERT_EQ(manager.Count(), 5);
  EXPECT_EQ(manager.GetProcess(1).szExeFile(), u"svchost.exe");
  EXPECT_EQ(manager.GetProcess(1).Comment(), u"표준프로세스");
  EXPECT_EQ(manager.GetProcess(2).th32ProcessID, 200u);
  EXPECT_EQ(manager.GetProcess(2).ExeFileName(), "C:\\LUMO\\LUMOLauncher.exe");
  EXPECT_EQ(manager.GetProcess(0).ExeFileName(), "");
  // Upper-cased, in snapshot order, with duplicates kept: one entry per process.
  EXPECT_EQ(manager.FileNameList(),
            (std::vector<std::u16string>{u"SYSTEM", u"SVCHOST.EXE", u"LUMOLAUNCHER.EXE",
                                         u"EXPLORER.EXE", u"LUMOLAUNCHER.EXE"}));
  // A failed snapshot empties the manager instead of leaving the five earlier records.
  processes.snapshotFails = true;
  manager.Open();
  EXPECT_EQ(manager.Count(), 0);
  EXPECT_TRUE(manager.FileNameList().empty());
}

TEST_F(ProcessManagerTest, FindCountAndKillByFileNameIgnoringCase) {
  // No Open comes first: the query has to look at the system by itself, unlike KillProcess, which
  // takes no snapshot.
  EXPECT_TRUE(manager.ExistProcess(u"LUMOLAUNCHER.EXE"));
  EXPECT_EQ(manager.CountProcess(u"LUMOLauncher.exe"), 2);
  EXPECT_EQ(manager.CountProcess(u"C:\\LUMO\\LUMOLauncher.exe"), 0);
  EXPECT_FALSE(manager.ExistProcess(u"LUMOLauncher"));

  // The first in enumeration order ends, with exit code 1; the snapshot is not refreshed.
  EXPECT_TRUE(manager.KillProcess(u"lumolauncher.exe"));
  ASSERT_EQ(processes.ended.size(), 1u);
  EXPECT_EQ(processes.ended[0].id, 200u);
  EXPECT_EQ(processes.ended[0].exitCode, 1u);
  EXPECT_EQ(manager.Count(), 5);
  // The stale record's process is gone: the system refuses.
  EXPECT_FALSE(manager.KillProcess(u"lumolauncher.exe"));
  // Of the two launchers only id 400 still runs. The snapshot of five held both, so this count
  // comes from a newer look at the system.
  EXPECT_EQ(manager.CountProcess(u"LUMOLauncher.exe"), 1);
}

TEST_F(ProcessManagerTest, KillOnAnUnopenedManagerOrBadIndexIsFalse) {
  EXPECT_FALSE(manager.KillProcess(u"LUMOLauncher.exe"));
  EXPECT_EQ(processes.snapshots, 0);
  manager.Open();
  EXPECT_FALSE(manager.KillProcess(-1));
  EXPECT_FALSE(manager.KillProcess(5));
  // Index 4 is the last valid one of five; -1 and 5 lie just outside.
  EXPECT_TRUE(manager.KillProcess(4));
  EXPECT_EQ(processes.ended.back().id, 400u);
  // Process 300 is still running, so the false comes from the refusal and not from a missing
  // process.
  processes.refuseTerminate = true;
  EXPECT_FALSE(manager.KillProcessByID(300));
}

TEST_F(ProcessManagerTest, GetProcessOutOfRangeRaises) {
  manager.Open();
  for (int index : {-1, 5}) {
    try {
      manager.GetProcess(index);
      ADD_FAILURE() << index;
    } catch (const ProcessIndexError& e) {
      EXPECT_STREQ(e.what(), "TProcessManger Index out of Range");
    }
  }
}

TEST_F(ProcessManagerTest, StreamFormatIsCountThen1044ByteLittleEndianRecords) {
  manager.Open();
  TMemoryStream stream;
  // Twelve bytes that saving must replace, not append to: the size below leaves no room for them.
  stream.bytes = "old contents";
  manager.SaveToStream(stream);
  ASSERT_EQ(stream.bytes.size(), 4u + 5 * 1044);
  EXPECT_EQ(stream.position, stream.bytes.size());
  EXPECT_EQ(stream.bytes.substr(0, 4), std::string("\x05\0\0\0", 4));
  // Record 2 (svchost.exe, id 100): id, name, description.
  const std::string rec = stream.bytes.substr(4 + 1044, 1044);
  // A record holds the id at byte 0, the name at 4 and the description at 524. Each text has 520
  // bytes, that is 259 UTF-16 units and a terminator. Here 100 is 0x64, low byte first.
  EXPECT_EQ(rec.substr(0, 4), std::string("\x64\0\0\0", 4));
  EXPECT_EQ(rec.substr(4, 6), std::string("s\0v\0c\0", 6));
  // "svchost.exe" is 11 units or 22 bytes, which leaves 520 - 22 = 498 bytes of zeros.
  EXPECT_EQ(rec.substr(4 + 22, 498), std::string(498, '\0'));         // terminator and zeros
  EXPECT_EQ(rec.substr(524, 4), std::string("\x5C\xD4\x00\xC9", 4));  // 표준 (U+D45C U+C900)

  fake::FakeProcesses none;
  TProcessManager loaded(none);
  // The stream still stands at its end after saving, so loading has to go back to the start by
  // itself.
  loaded.LoadFromStream(stream);
  ASSERT_EQ(loaded.Count(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(loaded.GetProcess(i).szExeFile(), manager.GetProcess(i).szExeFile());
    EXPECT_EQ(loaded.GetProcess(i).th32ProcessID, manager.GetProcess(i).th32ProcessID);
    EXPECT_EQ(loaded.GetProcess(i).Comment(), manager.GetProcess(i).Comment());
    EXPECT_EQ(loaded.GetProcess(i).ExeFileName(), "");
  }
  EXPECT_TRUE(loaded.FileNameList().empty());
}

TEST_F(ProcessManagerTest, LoadReadsRecordsToTheEndWhateverTheCount) {
  manager.Open();
  TMemoryStream stream;
  manager.SaveToStream(stream);
  TProcessManager loaded(processes);

  // Count 0 (or negative): empty, even with records behind it.
  for (const char* count : {"\0\0\0\0", "\xFF\xFF\xFF\xFF"}) {
    // The length 4 is given because the literals may hold zero bytes, which would otherwise end
    // the string at once.
    TMemoryStream s = stream;
    s.bytes.replace(0, 4, count, 4);
    loaded.LoadFromStream(s);
    EXPECT_EQ(loaded.Count(), 0);
  }
  // Count 1 with five records behind it: all five.
  TMemoryStream one = stream;
  one.bytes[0] = 1;
  loaded.LoadFromStream(one);
  EXPECT_EQ(loaded.Count(), 5);
  EXPECT_EQ(one.position, one.bytes.size());
  // A stored description is not used: it comes from the table again.
  TMemoryStream edited = stream;
  // 'X' and the zero after it form one UTF-16 unit at the start of the svchost.exe description.
  // The 'Y' goes into the launcher's, which has no table entry, so a stored text that was used
  // would show there.
  edited.bytes[4 + 1044 + 524] = 'X';
  edited.bytes[4 + 1044 + 525] = 0;
  edited.bytes[4 + 2 * 1044 + 524] = 'Y';
  edited.bytes[4 + 2 * 1044 + 525] = 0;
  loaded.LoadFromStream(edited);
  EXPECT_EQ(loaded.GetProcess(1).Comment(), u"표준프로세스");
  EXPECT_EQ(loaded.GetProcess(2).Comment(), u"");
  // A short last record is read as far as it goes.
  TMemoryStream cut = stream;
  // Leaves record 0 whole and 10 bytes of record 1: 4 for the id and 6 for three name units, hence
  // "svc".
  cut.bytes.resize(4 + 1044 + 10);
  loaded.LoadFromStream(cut);
  ASSERT_EQ(loaded.Count(), 2);
  EXPECT_EQ(loaded.GetProcess(1).szExeFile(), u"svc");
}

TEST(ProcessUtilsTest, RunProgramPassesThePathAsApplicationNameAndOneQuotedArgument) {
  for (std::string path :
       {"C:\\LUMO\\LUMOLauncher.exe", "C:\\Program Files\\LUMO Zone\\LUMOLauncher.exe",
        "C:\\a b\\c&d\\x -y\\LUMOLauncher.exe"}) {
    fake::FakeProcesses processes;
    RunProgram(processes, path);
    ASSERT_EQ(processes.started.size(), 1u);
    EXPECT_EQ(processes.started[0].applicationName, path);
    // Parsed back, the command line must give exactly one argument, so spaces and '&' in the path
    // may not split it.
    EXPECT_EQ(test::ParseCommandLine(processes.started[0].commandLine),
              std::vector<std::string>{path});
  }
}

TEST(ProcessUtilsTest, RunProgramRaisesTheSystemsMessage) {
  fake::FakeProcesses processes;
  processes.startError = "The system cannot find the file specified";
  try {
    RunProgram(processes, "C:\\LUMO\\LUMOLauncher.exe");
    ADD_FAILURE();
  } catch (const sys::ProcessError& e) {
    EXPECT_STREQ(e.what(), "The system cannot find the file specified");
  }
  // Cleared so that the next exception can only come from the quote in the path; the empty started
  // list shows that nothing was launched.
  processes.startError.clear();
  EXPECT_THROW(RunProgram(processes, "C:\\a\" b\\x.exe"), sys::ProcessError);
  EXPECT_TRUE(processes.started.empty());
}

TEST(ProcessUtilsTest, ExePathIsEmptyForIdZeroAndUnreadableProcesses) {
  fake::FakeProcesses processes;
  // Id 0 is given a path here, yet the lookup must still return an empty one. Id 8 is not in the
  // list at all.
  processes.running = {{0, u"[System Process]", "C:\\x.exe"}, {7, u"a.exe", "C:\\a.exe"}};
  EXPECT_EQ(GetProcessExePath(processes, 0), "");
  EXPECT_EQ(GetProcessExePath(processes, 7), "C:\\a.exe");
  EXPECT_EQ(GetProcessExePath(processes, 8), "");
}

}  // namespace
}  // namespace lumo
