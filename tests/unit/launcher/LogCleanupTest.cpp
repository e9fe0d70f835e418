// Start-up removal of week-old logs from LUMOLog.
#include <gmock/gmock.h>

#include "FormFixture.h"

namespace lumo {
namespace {

class DeleteOldLogsTest : public testing::FormFixture {
 protected:
  // Sets the creation time back by whole days; 7 days are 7 * 864000000000 = 6048000000000 ticks
  // before the fake clock's now.
  void Aged(const std::string& path, uint64_t days) {
    platform.files.AddFile(path, "x").times.creation = kNowFileTime - days * kTicksPerDay;
  }
};

// Files must exist before Start, since the cleanup runs inside it. The limit lies at seven days:
// age 7 goes, age 6 stays. At 41 days a .log file and a .txt in a subfolder still stay, so
// extension and folder count as well as age.
TEST_F(DeleteOldLogsTest, WeekOldTextFilesOfLumoLogAndLogsGoAtStart) {
  Aged("C:\\LUMO\\LUMOLog\\20190904_lumo.txt", 7);
  Aged("C:\\LUMO\\LUMOLog\\20190905_lumo.txt", 6);
  Aged("C:\\LUMO\\LUMOLog\\20190801_upgrade.txt", 41);
  Aged("C:\\LUMO\\LUMOLog\\old.log", 41);
  Aged("C:\\LUMO\\LUMOLog\\keep\\old.txt", 41);
  // The folder the log writer uses after midnight, by the same rule.
  Aged("C:\\LUMO\\logs\\LUMOLauncher_2019-08-01.txt", 41);
  Aged("C:\\LUMO\\logs\\LUMOLauncher_2019-09-04.txt", 7);
  Aged("C:\\LUMO\\logs\\LUMOLauncher_2019-09-05.txt", 6);
  Aged("C:\\LUMO\\logs\\old.log", 41);
  Aged("C:\\LUMO\\logs\\keep\\old.txt", 41);
  auto form = Start();
  EXPECT_FALSE(platform.files.FileExists("C:\\LUMO\\LUMOLog\\20190904_lumo.txt"));
  EXPECT_FALSE(platform.files.FileExists("C:\\LUMO\\LUMOLog\\20190801_upgrade.txt"));
  EXPECT_TRUE(platform.files.FileExists("C:\\LUMO\\LUMOLog\\20190905_lumo.txt"));
  EXPECT_TRUE(platform.files.FileExists("C:\\LUMO\\LUMOLog\\old.log"));
  EXPECT_TRUE(platform.files.FileExists("C:\\LUMO\\LUMOLog\\keep\\old.txt"));
  EXPECT_FALSE(platform.files.FileExists("C:\\LUMO\\logs\\LUMOLauncher_2019-08-01.txt"));
  EXPECT_FALSE(platform.files.FileExists("C:\\LUMO\\logs\\LUMOLauncher_2019-09-04.txt"));
  EXPECT_TRUE(platform.files.FileExists("C:\\LUMO\\logs\\LUMOLauncher_2019-09-05.txt"));
  EXPECT_TRUE(platform.files.FileExists("C:\\LUMO\\logs\\old.log"));
  EXPECT_TRUE(platform.files.FileExists("C:\\LUMO\\logs\\keep\\old.txt"));
  // Today's log, written before the cleanup, stays, and nothing is logged for it.
  auto log = Messages();
  // Stops the test here if the log is too short, as the indexing below would otherwise run past
  // its end. Entries 0 and 1 are the window position lines.
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[2], "프로그램 시작");
  EXPECT_TRUE(log[3].starts_with("1차 인증 대상 URL:"));  // the zone sign-in comes next
}

TEST_F(DeleteOldLogsTest, AnErrorInTheCleanupIsSwallowedSilently) {
  // A platform whose listing of LUMOLog raises: "logs" is still cleaned.
  struct Failing : fake::FakePlatform {
    // Hides the base platform's files member, and the Files() override hands this one to the form.
    // Listings outside LUMOLog work as usual.
    struct Files : fake::FakeFileSystem {
      using FakeFileSystem::FakeFileSystem;
      std::vector<sys::DirEntry> List(const std::string& pattern, bool foldersOnly) override {
        if (pattern.starts_with("C:\\LUMO\\LUMOLog\\")) throw std::runtime_error("listing failed");
        return FakeFileSystem::List(pattern, foldersOnly);
      }
    } files{clock};
    sys::FileSystem& Files() override { return files; }
  } failing;
  failing.files.CreateDirectories("C:\\LUMO");
  const std::string old = "C:\\LUMO\\logs\\LUMOLauncher_2019-08-01.txt";
  failing.files.AddFile(old, "x").times.creation = kNowFileTime - 41 * kTicksPerDay;
  // Start() would build the form on the fixture's own platform, so application and form are made
  // by hand on the failing one.
  ui::Application failingApp(failing.windows);
  TfmLUMOMain form(failingApp, failing);
  form.FormCreate();
  // Inside lumo, plain testing names the project's helpers; the GoogleMock matchers below need the
  // leading colons.
  const std::vector<std::string> log = testing::LogMessages(failing.files, kLog);
  EXPECT_THAT(log, ::testing::Contains("프로그램 시작"));
  EXPECT_THAT(log, ::testing::Not(::testing::Contains(::testing::HasSubstr("listing failed"))));
  // The old file is gone, so the error in one folder did not keep the other from being cleaned.
  EXPECT_FALSE(failing.files.FileExists(old));
}

}  // namespace
}  // namespace lumo
