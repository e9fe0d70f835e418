#include "updater/package/PeVersion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "Common/VersionUtils.h"
#include "PackageTestSupport.h"

namespace lumo::package {
namespace {

using lumo::testing::ReadFileBytes;
using lumo::testing::ReadFixture;
using lumo::testing::SourcePath;
using test::ExeOfVersion;
using ::testing::HasSubstr;

// The FileVersion as the system's API would give it; "" when there is none.
std::string VersionOf(std::string_view exe) {
  return FirstTranslationFileVersion(*ReadPeVersionBlock(exe)).value_or("");
}

TEST(PeVersion, ReadsTheFirstTranslationsFileVersionOfPe32AndPe32Plus) {
  for (const char* arch : {"i686", "x86_64"}) {
    SCOPED_TRACE(arch);
    const std::string exe = ReadFixture(std::string("pe/version-") + arch + ".exe");
    ASSERT_FALSE(exe.empty());
    const auto block = ReadPeVersionBlock(exe);
    EXPECT_EQ(block->Translations(), (std::vector<sys::VersionTranslation>{{0x0412, 0x04B0}}));
    EXPECT_EQ(VersionOf(exe), "1.2.3.45");
    // Keys are matched without regard to case, as the system does.
    EXPECT_EQ(block->QueryString("stringfileinfo\\041204b0\\productversion"), "9.9.9.9");
    EXPECT_EQ(block->QueryString("StringFileInfo\\041204B0\\Missing"), std::nullopt);
    EXPECT_EQ(VersionOf(ExeOfVersion("1.0.0.10", arch)), "1.0.0.10");
  }
  // A FileVersion only under the second translation is not the file's version.
  const std::string second = ReadFixture("pe/second-translation-i686.exe");
  const auto block = ReadPeVersionBlock(second);
  EXPECT_EQ(block->Translations(),
            (std::vector<sys::VersionTranslation>{{0x0409, 0x04B0}, {0x0412, 0x04B0}}));
  EXPECT_EQ(VersionOf(second), "");
}

// Our own programs, when a Windows build lies beside the native one.
TEST(PeVersion, ReadsOurOwnProgramsWhenBuilt) {
  int found = 0;
  for (const char* build : {"build/win32/bin", "build/win64/bin"}) {
    for (const char* exe : {"LUMOLauncher.exe", "LUMOUPdate.exe"}) {
      const auto path = SourcePath(build) / exe;
      if (!std::filesystem::exists(path)) continue;
      SCOPED_TRACE(path.string());
      ++found;
      const std::string bytes = ReadFileBytes(path);
      EXPECT_TRUE(LenientVersionNumbers(VersionOf(bytes)).has_value()) << VersionOf(bytes);
    }
  }
  if (found == 0) GTEST_SKIP() << "no Windows build in " << SourcePath("build");
}

TEST(PeVersion, RefusesWhatIsNoExecutableOrHasNoVersion) {
  const std::string exe = ReadFixture("pe/version-i686.exe");
  const uint32_t peAt = static_cast<uint8_t>(exe[0x3C]) | (static_cast<uint8_t>(exe[0x3D]) << 8);
  auto patched = [&](size_t at, std::string_view bytes) {
    std::string out = exe;
    out.replace(at, bytes.size(), bytes);
    return out;
  };
  struct Case {
    const char* label;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"empty", "", "no MZ header"},
      {"an HTML page", "<html>MZ</html>" + std::string(100, ' '), "no MZ header"},
      {"PE header offset past the end", patched(0x3C, "\xF0\xFF\xFF\x7F"), "outside the file"},
      {"no PE signature", patched(peAt, "NE\0\0"), "no PE signature"},
      {"unknown optional header", patched(peAt + 24, "\x07\x01"), "neither PE32 nor PE32+"},
      {"no sections", patched(peAt + 6, std::string("\0\0", 2)), "in no section"},
      {"too many sections", patched(peAt + 6, "\xFF\xFF"), "section table is too long"},
      {"optional header cut short", patched(peAt + 20, "\x40\x00"), "cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      ReadPeVersionBlock(c.bytes);
      ADD_FAILURE() << "accepted";
    } catch (const Failure& e) {
      EXPECT_EQ(e.Step(), FailureStep::kLauncherVersion);
      EXPECT_THAT(e.what(), HasSubstr(c.reason));
    }
  }
}

// Every prefix and every single-byte change of a real executable is either
// read or refused; nothing is read outside the bytes
// (AddressSanitizer watches).
TEST(PeVersion, SurvivesEveryTruncationAndEveryByteChanged) {
  const std::string exe = ReadFixture("pe/version-x86_64.exe");
  auto attempt = [](std::string_view bytes) {
    try {
      (void)VersionOf(bytes);
    } catch (const Failure& e) {
      EXPECT_EQ(e.Step(), FailureStep::kLauncherVersion);
    }
  };
  for (size_t n = 0; n < exe.size(); ++n) {
    // A copy of exactly the prefix, so that reading past it is caught.
    attempt(std::string(exe.substr(0, n)));
  }
  for (size_t i = 0; i < exe.size(); ++i) {
    std::string bytes = exe;
    for (uint8_t flip : {0x01, 0x80, 0xFF}) {
      bytes[i] = static_cast<char>(exe[i] ^ flip);
      attempt(bytes);
    }
  }
}

}  // namespace
}  // namespace lumo::package
