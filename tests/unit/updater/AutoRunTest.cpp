#include "Common/RegisterAutoRun.h"

#include <gtest/gtest.h>

#include "WinCommandLine.h"
#include "fake/FakePlatform.h"
#include "fake/FakeRegistry.h"

namespace lumo {
namespace {

using sys::RegistryRoot;
constexpr const char* kRun = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

class AutoRunTest : public ::testing::Test {
 protected:
  fake::FakePlatform env;
  fake::FakeRegistry registry;
  TRegisterAutoRun autoRun{env, registry};

  void SetUp() override {
    env.exePath = "C:\\Program Files\\LUMO Zone\\LUMOUPdate.exe";
    autoRun.SetPRODUCTNAME("LUMOLauncher");
  }
  std::string Data() {
    auto* values = registry.Key(RegistryRoot::kCurrentUser, kRun);
    if (!values || !values->count("lumolauncher")) return "<missing>";
    return values->at("lumolauncher");
  }
};

TEST_F(AutoRunTest, DataIsTheQuotedPathWithDebugOnlyForAFirstArgumentDebug) {
  struct Case {
    std::vector<std::string> args;
    std::string data;
  } cases[] = {
      {{}, "\"C:\\Program Files\\LUMO Zone\\LUMOUPdate.exe\""},
      {{"debug"}, "\"C:\\Program Files\\LUMO Zone\\LUMOUPdate.exe\" debug"},
      {{"DEBUG"}, "\"C:\\Program Files\\LUMO Zone\\LUMOUPdate.exe\" debug"},
      {{"Debug", "x"}, "\"C:\\Program Files\\LUMO Zone\\LUMOUPdate.exe\" debug"},
      {{"x", "debug"}, "\"C:\\Program Files\\LUMO Zone\\LUMOUPdate.exe\""},
      {{"debugx"}, "\"C:\\Program Files\\LUMO Zone\\LUMOUPdate.exe\""},
      {{""}, "\"C:\\Program Files\\LUMO Zone\\LUMOUPdate.exe\""},
  };
  for (const Case& c : cases) {
    fake::FakeRegistry reg;
    env.arguments = c.args;
    TRegisterAutoRun a(env, reg);
    a.SetPRODUCTNAME("LUMOLauncher");
    a.Execute(true);
    EXPECT_EQ(reg.Key(RegistryRoot::kCurrentUser, kRun)->at("lumolauncher"), c.data)
        << testing::PrintToString(c.args);
  }
}

TEST_F(AutoRunTest, TheShellReadsTheDataAsThisProgramAndAtMostTheWordDebug) {
  // A path with blanks, and one whose blank-separated head names another program.
  for (std::string path : {"C:\\Program Files\\LUMO Zone\\LUMOUPdate.exe",
                           "C:\\Program Files (x86)\\a&b ^c\\LUMOUPdate.exe"}) {
    EXPECT_EQ(test::ParseCommandLine(TRegisterAutoRun::RunEntryData(path, {})),
              std::vector<std::string>{path});
    EXPECT_EQ(test::ParseCommandLine(TRegisterAutoRun::RunEntryData(path, {"DeBuG"})),
              (std::vector<std::string>{path, "debug"}));
  }
}

TEST_F(AutoRunTest, MissingKeyIsCreatedAndTheEntryWrittenOnce) {
  ASSERT_FALSE(registry.KeyExists(RegistryRoot::kCurrentUser, kRun));
  EXPECT_FALSE(autoRun.isAutoRun());
  EXPECT_TRUE(registry.KeyExists(RegistryRoot::kCurrentUser, kRun));
  autoRun.Execute(true);
  EXPECT_TRUE(autoRun.isAutoRun());
  EXPECT_EQ(registry.writes, 1);
}

TEST_F(AutoRunTest, AnyExistingValueCountsWhateverItsData) {
  registry.AddKey(RegistryRoot::kCurrentUser, kRun)["lumolauncher"] = "D:\\old\\LUMOUPdate.exe";
  EXPECT_TRUE(autoRun.isAutoRun());
  EXPECT_EQ(Data(), "D:\\old\\LUMOUPdate.exe");
  autoRun.SetPRODUCTNAME("Other");
  EXPECT_FALSE(autoRun.isAutoRun());
}

TEST_F(AutoRunTest, RemoveDeletesOnlyWhenPresentAndNeverThrows) {
  EXPECT_NO_THROW(autoRun.Execute(false));
  autoRun.Execute(true);
  autoRun.Execute(false);
  EXPECT_EQ(Data(), "<missing>");
  registry.refuseOpen.insert(fake::FakeRegistry::Id(RegistryRoot::kCurrentUser, kRun));
  EXPECT_NO_THROW(autoRun.Execute(false));
}

TEST_F(AutoRunTest, RefusedKeyOrWriteRaisesAndUnopenableKeyIsNotAutoRun) {
  auto id = fake::FakeRegistry::Id(RegistryRoot::kCurrentUser, kRun);
  registry.refuseWrite.insert(id);
  EXPECT_THROW(autoRun.Execute(true), sys::RegistryError);
  registry.refuseOpen.insert(id);
  EXPECT_FALSE(autoRun.isAutoRun());
  EXPECT_THROW(autoRun.Execute(true), sys::RegistryError);
  EXPECT_EQ(Data(), "<missing>");
}

}  // namespace
}  // namespace lumo
