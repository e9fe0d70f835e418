#include "updater/UninstallEntry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake/FakePlatform.h"

namespace lumo {
namespace {

using sys::RegistryRoot;
// Ends in a backslash while the entry from SetUp does not, so even the plain case needs the two
// spellings to match.
constexpr const char* kFolder = "C:\\LUMO Zone\\";

// The install of one test: the two programs in kFolder, the launcher with a version, and the
// entry the setup wrote, naming the folder as the setup does (no trailing backslash).
class UninstallEntryTest : public ::testing::Test {
 protected:
  fake::FakePlatform platform;
  std::vector<std::string> lines;

  void SetUp() override {
    platform.files.AddFile("C:\\LUMO Zone\\LUMOLauncher.exe", std::string(3000, 'L'));
    platform.files.AddFile("C:\\LUMO Zone\\LUMOUPdate.exe", std::string(2000, 'U'));
    platform.versions.AddFile("C:\\LUMO Zone\\LUMOLauncher.exe", "1.0.2.7");
    Entry("C:\\LUMO Zone");
  }
  fake::FakeRegistry::Values& Entry(const std::string& location) {
    auto& values = platform.registry.AddKey(RegistryRoot::kCurrentUser, kUninstallKey);
    values = {
        {"displayname", "LUMO Zone"}, {"displayversion", "1.0.0.1"}, {"installlocation", location}};
    *platform.registry.DwordValues(RegistryRoot::kCurrentUser,
                                   kUninstallKey) = {{"estimatedsize", 7}};
    return values;
  }
  void Update(const std::string& folder = kFolder) {
    UpdateUninstallEntry(platform.registry, platform.files, platform.versions, folder,
                         [this](const std::string& line) { lines.push_back(line); });
  }
  // Gives nullopt both for a missing key and for a key without the value.
  std::optional<std::string> Version() {
    auto* values = platform.registry.Key(RegistryRoot::kCurrentUser, kUninstallKey);
    if (!values || !values->count("displayversion")) return std::nullopt;
    return values->at("displayversion");
  }
  std::optional<uint32_t> Size() {
    return platform.registry.Dword(RegistryRoot::kCurrentUser, kUninstallKey, "EstimatedSize");
  }
};

// Entry runs again in each round; otherwise the second and third spelling would find the values
// the first round had already written and pass without an update.
TEST_F(UninstallEntryTest, TheEntryOfThisFolderGetsTheLaunchersVersionAndTheProgramsSize) {
  // The folder as the entry names it, in another letter case, with or without the backslash.
  for (std::string location : {"C:\\LUMO Zone", "c:\\lumo zone\\", "C:\\LUMO ZONE"}) {
    Entry(location);
    Update();
    EXPECT_EQ(Version(), "1.0.2.7") << location;
    EXPECT_EQ(Size(), 5u) << location;  // 3000 + 2000 bytes, in KB rounded up
    // The rest of the entry is the setup's and stays.
    auto* values = platform.registry.Key(RegistryRoot::kCurrentUser, kUninstallKey);
    EXPECT_EQ(values->at("displayname"), "LUMO Zone");
    // The folder names are matched without rewriting the location: "c:\lumo zone\" keeps its small
    // letters and its backslash.
    EXPECT_EQ(values->at("installlocation"), location);
  }
  EXPECT_TRUE(lines.empty());
}

// A match has to be the whole folder. The rows with a subfolder and with the parent "C:\" would
// pass a plain prefix comparison in one direction or the other.
TEST_F(UninstallEntryTest, NoEntryOrAnEntryOfAnotherFolderIsLeftAsItIs) {
  struct Case {
    const char* what;
    std::optional<std::string> location;  // nullopt: the entry has no InstallLocation
  } cases[] = {
      {"another folder", "D:\\LUMO Zone"},
      {"a folder inside this one", "C:\\LUMO Zone\\sub"},
      {"a folder this one is inside", "C:\\"},
      {"no location", std::nullopt},
  };
  for (const Case& c : cases) {
    auto& values = Entry(c.location.value_or(""));
    // Erasing the value makes it absent, which is a different input from a location that is
    // present but empty.
    if (!c.location) values.erase("installlocation");
    // A copy, not a reference: `values` refers to the registry's own map and would change along
    // with it.
    const auto before = values;
    Update();
    EXPECT_EQ(*platform.registry.Key(RegistryRoot::kCurrentUser, kUninstallKey), before) << c.what;
    // The size lives in the separate DWORD map, so comparing the string values above does not
    // cover it.
    EXPECT_EQ(Size(), 7u) << c.what;
  }

  // A registry without the key: the update must not create an entry for a program that has none.
  fake::FakeRegistry empty;
  UpdateUninstallEntry(empty, platform.files, platform.versions, kFolder,
                       [this](const std::string& line) { lines.push_back(line); });
  EXPECT_FALSE(empty.KeyExists(RegistryRoot::kCurrentUser, kUninstallKey));
  EXPECT_EQ(empty.writes, 0);
  EXPECT_TRUE(lines.empty());
}

// For example 1024 + 1 = 1025 bytes gives 2 KB, and 5 MiB + 3 MiB gives 8192. Two empty files give
// 0, a known size, unlike the nullopt for a missing file.
TEST_F(UninstallEntryTest, TheSizeIsBothProgramsInKilobytesRoundedUp) {
  struct Case {
    size_t launcher, updater;
    std::optional<uint32_t> kb;
  } cases[] = {
      {1024, 1024, 2}, {1024, 1, 2}, {1, 0, 1}, {0, 0, 0}, {5 << 20, 3 << 20, 8192},
  };
  for (const Case& c : cases) {
    platform.files.AddFile("C:\\LUMO Zone\\LUMOLauncher.exe", std::string(c.launcher, 'L'));
    platform.files.AddFile("C:\\LUMO Zone\\LUMOUPdate.exe", std::string(c.updater, 'U'));
    EXPECT_EQ(ProgramsSizeKb(platform.files, "C:\\LUMO Zone"), c.kb)
        << c.launcher << "+" << c.updater;
    EXPECT_EQ(ProgramsSizeKb(platform.files, kFolder), c.kb);
  }
}

// Both sources are taken away at once, yet neither value is cleared and nothing is logged: an
// unknown value is no error here.
TEST_F(UninstallEntryTest, AValueThatCannotBeKnownStaysAsTheSetupWroteIt) {
  // No updater: no size; a launcher without a version resource: no version.
  platform.files.RemoveFile("C:\\LUMO Zone\\LUMOUPdate.exe");
  platform.versions.files.clear();
  Update();
  EXPECT_EQ(Version(), "1.0.0.1");
  EXPECT_EQ(Size(), 7u);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(ProgramsSizeKb(platform.files, kFolder), std::nullopt);
}

TEST_F(UninstallEntryTest, ARefusedWriteIsLoggedAndTheCallerGoesOn) {
  // The refusal is set for the key as a whole, not for a single value.
  platform.registry.refuseWrite.insert(
      fake::FakeRegistry::Id(RegistryRoot::kCurrentUser, kUninstallKey));
  Update();
  EXPECT_EQ(Version(), "1.0.0.1");
  // There is one line for the whole update. It names DisplayVersion, and no second line follows
  // for the size.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "(오류)설치 정보 갱신 실패:Cannot write the registry value 'DisplayVersion': "
            "access denied");
}

}  // namespace
}  // namespace lumo
