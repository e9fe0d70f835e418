#include "tools/pack/PackTool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "PackageTestSupport.h"
#include "platform/zip/ZipBuilder.h"
#include "updater/package/PackageVerifier.h"

namespace lumo::pack {
namespace {

namespace fs = std::filesystem;
using package::test::SandboxPublicHex;
using package::test::SandboxSeed;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

TEST(PackTool, DerivesTheSandboxPublicKeyFromItsSeed) {
  const auto pub = PublicKeyOf(SandboxSeed());
  EXPECT_EQ(package::EncodeHex(pub.data(), pub.size()), SandboxPublicHex());
  EXPECT_EQ(ParseSeed("  " + FormatSeed(SandboxSeed()) + "\r\n"), SandboxSeed());
  EXPECT_THROW(ParseSeed(SandboxPublicHex().substr(2)), PackError);
  EXPECT_THROW(ParseSeed(""), PackError);
}

TEST(PackTool, SignReplacesAnyArchiveCommentAndIsRepeatable) {
  const std::string zip =
      ziptest::BuildZip({{"LUMOLauncher.exe", "MZ", 8}}, "an old comment, 28 bytes long");
  const std::string signedZip = SignPackage(zip, SandboxSeed());
  EXPECT_EQ(signedZip.size(), zip.size() - 29 + 137);
  EXPECT_EQ(signedZip.substr(0, zip.size() - 29 - 2), zip.substr(0, zip.size() - 29 - 2));
  EXPECT_EQ(signedZip.substr(signedZip.size() - 139, 2), std::string("\x89\x00", 2));
  EXPECT_THAT(signedZip.substr(signedZip.size() - 137), StartsWith("LUMOSIG1:"));
  EXPECT_NO_THROW(package::VerifyPackage(signedZip, SandboxPublicHex()));
  EXPECT_EQ(SignPackage(signedZip, SandboxSeed()), signedZip);
  EXPECT_THROW(SignPackage("<html>not a zip</html>", SandboxSeed()), PackError);
}

TEST(PackTool, WritesTheVersionFile) {
  EXPECT_EQ(VersionFileText("4.0.3.16"), "version=4.0.3.16\r\n");
  for (const char* bad : {"", "4.0.3", "4.0.3.16.1", "4..3.16", "4.0.3.", "v4.0.3.16", "4.0.3.x",
                          " 4.0.3.16", "4.0.3.9999999999"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(VersionFileText(bad), PackError);
  }
}

struct ToolRun {
  int status;
  std::string out;
};

ToolRun RunPack(const std::string& args) {
  const std::string command = std::string(LUMO_PACK_EXE) + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ToolRun run{-1, ""};
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(PackTool, CommandLineKeygenSignVerifyIni) {
  const fs::path dir = fs::path(::testing::TempDir()) / "lumo-pack-cli";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string key = (dir / "publisher.key").string();
  const std::string in = (dir / "in.zip").string();
  const std::string out = (dir / "out.zip").string();
  // Larger than 64 KiB, as every real package is.
  std::ofstream(in, std::ios::binary)
      << ziptest::BuildZip({{"LUMOLauncher.exe", package::test::ProgramBytes(100 * 1024), 8}});

  const ToolRun keygen = RunPack("keygen " + key);
  ASSERT_EQ(keygen.status, 0) << keygen.out;
  const std::string pub = keygen.out.substr(0, 64);
  EXPECT_EQ(keygen.out, pub + "\n");
  EXPECT_EQ(fs::status(key).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(RunPack("keygen " + key).status, 1);  // never overwrites a key

  EXPECT_EQ(RunPack("sign " + key + " " + in + " " + out).status, 0);
  const ToolRun accepted = RunPack("verify " + pub + " " + out);
  EXPECT_EQ(accepted.status, 0) << accepted.out;
  EXPECT_THAT(accepted.out, HasSubstr("accepted: 1 entries"));
  const ToolRun otherKey = RunPack("verify " + SandboxPublicHex() + " " + out);
  EXPECT_EQ(otherKey.status, 1);
  EXPECT_THAT(otherKey.out, HasSubstr("refused: the package signature does not match"));
  EXPECT_EQ(RunPack("verify " + pub + " " + in).status, 1);

  // A package the updater would refuse is signed all the same (tests serve
  // such packages), with a warning naming the reason.
  std::ofstream(in, std::ios::binary) << ziptest::BuildZip({{"../LUMOLauncher.exe", "MZ", 8}});
  const std::string unsafe = (dir / "unsafe.zip").string();
  const ToolRun warned = RunPack("sign " + key + " " + in + " " + unsafe);
  EXPECT_EQ(warned.status, 0);
  EXPECT_THAT(warned.out, HasSubstr("warning: the updater will refuse this package"));
  EXPECT_THAT(warned.out, HasSubstr("'..' component"));
  const ToolRun refused = RunPack("verify " + pub + " " + unsafe);
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.out, HasSubstr("refused: entry name \"../LUMOLauncher.exe\""));

  // The updater finds damaged entry data only while unpacking; the tool looks
  // at every entry before the package is published.
  ziptest::EntrySpec damaged{"res/skin.png", "skin", 0};
  damaged.body = "skiN";
  std::ofstream(in, std::ios::binary)
      << ziptest::BuildZip({{"LUMOLauncher.exe", "MZ", 8}, damaged});
  const std::string broken = (dir / "broken.zip").string();
  EXPECT_THAT(RunPack("sign " + key + " " + in + " " + broken).out,
              HasSubstr("warning: the updater will refuse this package: entry \"res/skin.png\": "
                        "CRC-32 mismatch"));
  EXPECT_THAT(RunPack("verify " + pub + " " + broken).out,
              HasSubstr("refused: entry \"res/skin.png\": CRC-32 mismatch"));

  // With the version it will be announced as, the launcher inside is checked too.
  std::ofstream(in, std::ios::binary)
      << ziptest::BuildZip({{"LUMOLauncher.exe", package::test::ExeOfVersion("4.0.3.16"), 8}});
  EXPECT_THAT(RunPack("sign --version 4.0.3.16 " + key + " " + in + " " + out).out,
              Not(HasSubstr("warning")));
  const ToolRun stale = RunPack("sign --version 4.0.3.17 " + key + " " + in + " " + out);
  EXPECT_EQ(stale.status, 0);
  EXPECT_THAT(stale.out, HasSubstr("warning: the updater will refuse this package: "
                                   "LUMOLauncher.exe in the package is version \"4.0.3.16\""));
  EXPECT_EQ(RunPack("sign --version 4.0.3 " + key + " " + in + " " + out).status, 1);

  // The release reads the version of the launcher it packs as the updater will.
  const std::string exe = (dir / "LUMOLauncher.exe").string();
  std::ofstream(exe, std::ios::binary) << package::test::ExeOfVersion("4.0.3.16");
  const ToolRun version = RunPack("version " + exe);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "4.0.3.16\n");
  const ToolRun notProgram = RunPack("version " + in);
  EXPECT_EQ(notProgram.status, 1);
  EXPECT_THAT(notProgram.out, HasSubstr("lumo-pack: "));

  EXPECT_EQ(RunPack("ini 4.0.3.17 " + (dir / "lz_launcher.ini").string()).status, 0);
  EXPECT_EQ(lumo::testing::ReadFileBytes(dir / "lz_launcher.ini"), "version=4.0.3.17\r\n");
  EXPECT_EQ(RunPack("ini 4.0.3 " + (dir / "bad.ini").string()).status, 1);
  EXPECT_EQ(RunPack("").status, 2);
  EXPECT_EQ(RunPack("sign only-one-argument").status, 2);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace lumo::pack
