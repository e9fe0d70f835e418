/*
 * Checks the publisher's packing tool at two levels. The first tests call the library directly for
 * keys, package signatures, version texts and file signatures. The later ones start the built
 * program through a shell and judge its exit status and printed text, where 0 means done, 1
 * refused and 2 wrong usage. Each command-line test works in its own folder below the temporary
 * directory, and its steps use files that earlier steps left there, so their order matters. What
 * the program writes is read back with the library's verifiers or compared with the library's own
 * result.
 */
#include "tools/pack/PackTool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <tuple>
#include <vector>

#include "PackageTestSupport.h"
#include "base/TextUtils.h"
#include "platform/zip/ZipBuilder.h"
#include "tools/pack/DeltaMaker.h"
#include "updater/package/PackageVerifier.h"

namespace lumo::pack {
namespace {

namespace fs = std::filesystem;
using package::test::RefusedAt;
using package::test::SandboxPublicHex;
using package::test::SandboxSeed;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

TEST(PackTool, DerivesTheSandboxPublicKeyFromItsSeed) {
  const auto pub = PublicKeyOf(SandboxSeed());
  EXPECT_EQ(package::EncodeHex(pub.data(), pub.size()), SandboxPublicHex());
  // Blanks before the seed and a Windows line ending after it are ignored, so a key file touched
  // by an editor still reads as the same seed.
  EXPECT_EQ(ParseSeed("  " + FormatSeed(SandboxSeed()) + "\r\n"), SandboxSeed());
  // The public key has 64 hex digits; without the first two, 62 are left, one byte short of a key.
  EXPECT_THROW(ParseSeed(SandboxPublicHex().substr(2)), PackError);
  EXPECT_THROW(ParseSeed(""), PackError);
}

TEST(PackTool, SignReplacesAnyArchiveCommentAndIsRepeatable) {
  const std::string zip =
      ziptest::BuildZip({{"LUMOLauncher.exe", "MZ", 8}}, "an old comment, 28 bytes long");
  const std::string signedZip = SignPackage(zip, SandboxSeed());
  // The old comment text is 29 bytes long and goes away; the new one has 137, the 9 characters of
  // "LUMOSIG1:" and 128 hex digits for a 64-byte signature.
  EXPECT_EQ(signedZip.size(), zip.size() - 29 + 137);
  // A ZIP ends with a two-byte comment length and then the comment. Up to that length field the
  // archive must stay byte for byte the same, hence the further 2.
  EXPECT_EQ(signedZip.substr(0, zip.size() - 29 - 2), zip.substr(0, zip.size() - 29 - 2));
  // The length field is little-endian: 137 is 0x89, followed by a zero byte. The explicit size 2
  // keeps that zero, which would otherwise end the string.
  EXPECT_EQ(signedZip.substr(signedZip.size() - 139, 2), std::string("\x89\x00", 2));
  EXPECT_THAT(signedZip.substr(signedZip.size() - 137), StartsWith("LUMOSIG1:"));
  EXPECT_NO_THROW(package::VerifyPackage(signedZip, SandboxPublicHex()));
  // Signing again replaces the signature comment instead of covering it, and Ed25519 gives the
  // same signature for the same bytes, so nothing changes.
  EXPECT_EQ(SignPackage(signedZip, SandboxSeed()), signedZip);
  EXPECT_THROW(SignPackage("<html>not a zip</html>", SandboxSeed()), PackError);
}

TEST(PackTool, WritesTheVersionFile) {
  EXPECT_EQ(VersionFileText("4.0.3.16"), "version=4.0.3.16\r\n");
  // The last of these has ten digits in one part, more than the strict reading of a version takes;
  // the others have the wrong number of parts, an empty part or a foreign character.
  for (const char* bad : {"", "4.0.3", "4.0.3.16.1", "4..3.16", "4.0.3.", "v4.0.3.16", "4.0.3.x",
                          " 4.0.3.16", "4.0.3.9999999999"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(VersionFileText(bad), PackError);
  }
}

TEST(PackTool, FileSignatureCoversEveryByteUnderOneKey) {
  const std::string manifest = "# LUMO Zone release 4.0.3.16\nabc  LUMOSetup.exe\n";
  const std::string sig = SignFile(manifest, SandboxSeed());
  // The prefix "LUMOFILE1:" has 10 characters, the 64 signature bytes take 128 hex digits, and a
  // newline ends the line.
  ASSERT_EQ(sig.size(), 10 + 128 + 1);
  EXPECT_THAT(sig, StartsWith("LUMOFILE1:"));
  EXPECT_EQ(sig.back(), '\n');
  EXPECT_NO_THROW(VerifyFile(manifest, sig, SandboxPublicHex()));
  // The prefix is in capitals already, so the upper-casing changes just the hex digits a to f;
  // they are read in either case, and blanks around the line are ignored.
  EXPECT_NO_THROW(VerifyFile(manifest, "  " + AsciiUpper(sig) + "\r\n", SandboxPublicHex()));

  std::string altered = manifest;
  // The last character before the newline: 'e' (0x65) becomes 'd', a change of one bit near the
  // end of the file.
  altered[altered.size() - 2] ^= 1;
  std::string flipped = sig;
  // Index 20 is the eleventh hex digit after the prefix. Its replacement is a hex digit too and
  // differs from the old one, so the line still parses and the refusal must come from the
  // signature check.
  flipped[20] = flipped[20] == '0' ? '1' : '0';
  const std::string otherKey = package::EncodeHex(PublicKeyOf(Seed{}).data(), 32);
  // The first three rows are well formed and fail in the signature check; the others fail on their
  // form, each with its own reason. The first 100 characters of the signature line, for one, hold
  // just 90 of the 128 digits.
  const std::vector<std::tuple<std::string, std::string, std::string, std::string>> refused = {
      {altered, sig, SandboxPublicHex(), "the signature does not match"},
      {manifest, flipped, SandboxPublicHex(), "the signature does not match"},
      {manifest, sig, otherKey, "the signature does not match"},
      {manifest, "LUMOSIG1:" + sig.substr(10), SandboxPublicHex(), "does not begin with"},
      {manifest, sig.substr(0, 100), SandboxPublicHex(), "not 128 hexadecimal digits"},
      {manifest, sig, "xyz", "the public key is not 64 hexadecimal digits"},
  };
  for (const auto& [bytes, signature, key, reason] : refused) {
    SCOPED_TRACE(signature.substr(0, 12) + " " + key.substr(0, 8) + " " + reason);
    try {
      VerifyFile(bytes, signature, key);
      ADD_FAILURE() << "accepted";
    } catch (const PackError& e) {
      EXPECT_THAT(e.what(), HasSubstr(reason));
    }
  }
}

// The two kinds of signature share the publisher's key; neither may stand in
// for the other, whichever bytes a forger puts them on.
TEST(PackTool, AFileSignatureNeverPassesAsAPackageSignatureNorTheOtherWayRound) {
  const std::string package = SignPackage(
      ziptest::BuildZip({{"LUMOLauncher.exe", package::test::ExeOfVersion("4.0.3.16"), 8}}),
      SandboxSeed());
  // The signature comment is the last thing in the file, so cutting off its fixed length leaves
  // the bytes the signature covers, the comment length field among them.
  const size_t signedPart = package.size() - package::kSignatureCommentLength;
  const std::string covered = package.substr(0, signedPart);
  const std::string packageSigHex = package.substr(signedPart + package::kSignaturePrefix.size());
  ASSERT_NO_THROW(package::VerifyPackage(package, SandboxPublicHex()));

  // The package's signature, offered as the signature of the very bytes it covers.
  EXPECT_THROW(VerifyFile(covered, "LUMOFILE1:" + packageSigHex, SandboxPublicHex()), PackError);
  // A package signature covering "LUMOFILE1" + F would pass for F's; the
  // package signer never makes one.
  EXPECT_THROW(SignPackage("LUMOFILE1" + package, SandboxSeed()), PackError);

  // A file signature of the package's covered bytes, put in the package's comment.
  const std::string fileSigHex = SignFile(covered, SandboxSeed()).substr(10, 128);
  // The signature has the right form and the right key but was made over "LUMOFILE1" and these
  // bytes, not over the bytes alone. The step is compared as well, so a refusal at a later step
  // would not count.
  EXPECT_EQ(RefusedAt([&] {
              package::VerifyPackage(covered + std::string(package::kSignaturePrefix) + fileSigHex,
                                     SandboxPublicHex());
            }),
            package::FailureStep::kArchive);
  // A file signature of any bytes F covers exactly "LUMOFILE1" + F: as a
  // package, those bytes do not begin with a ZIP record and are refused.
  EXPECT_EQ(RefusedAt([&] {
              package::VerifyPackage(
                  "LUMOFILE1" + covered + std::string(package::kSignaturePrefix) + fileSigHex,
                  SandboxPublicHex());
            }),
            package::FailureStep::kArchive);
}

// The result of one run: the exit status, or -1 if there was no normal exit, and what was printed
// to standard output and standard error together.
struct ToolRun {
  int status;
  std::string out;
};

// The arguments are pasted into a shell command without quotes, so paths with blanks or shell
// characters would fall apart. Output is read to its end before pclose, since a program that fills
// the pipe waits for a reader.
ToolRun RunPack(const std::string& args) {
  const std::string command = std::string(LUMO_PACK_EXE) + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ToolRun run{-1, ""};
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = pclose(pipe);
  // pclose returns a wait status, not the exit code itself, and WEXITSTATUS has a meaning only
  // after a normal exit. The -1 matches none of the statuses the tests expect.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(PackTool, CommandLineKeygenSignVerifyIni) {
  const fs::path dir = fs::path(::testing::TempDir()) / "lumo-pack-cli";
  // A folder left by a broken run would still hold publisher.key, and keygen refuses to overwrite
  // a key.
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
  // keygen prints the public key, 64 hex digits and a newline, and nothing else; the later verify
  // runs take the key from here.
  const std::string pub = keygen.out.substr(0, 64);
  EXPECT_EQ(keygen.out, pub + "\n");
  // The key file holds the secret seed, so its owner alone may read and write it. The mask leaves
  // out bits beyond the nine for owner, group and others.
  EXPECT_EQ(fs::status(key).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(RunPack("keygen " + key).status, 1);  // never overwrites a key

  EXPECT_EQ(RunPack("sign " + key + " " + in + " " + out).status, 0);
  const ToolRun accepted = RunPack("verify " + pub + " " + out);
  EXPECT_EQ(accepted.status, 0) << accepted.out;
  EXPECT_THAT(accepted.out, HasSubstr("accepted: 1 entries"));
  // The key is well formed but is not the one that signed, so this must fail on the signature and
  // not on the form of the argument.
  const ToolRun otherKey = RunPack("verify " + SandboxPublicHex() + " " + out);
  EXPECT_EQ(otherKey.status, 1);
  EXPECT_THAT(otherKey.out, HasSubstr("refused: the package signature does not match"));
  EXPECT_EQ(RunPack("verify " + pub + " " + in).status, 1);

  // A package the updater would refuse is signed all the same (tests serve
  // such packages), with a warning naming the reason.
  std::ofstream(in, std::ios::binary) << ziptest::BuildZip({{"../LUMOLauncher.exe", "MZ", 8}});
  const std::string unsafe = (dir / "unsafe.zip").string();
  // Status 0 with a warning: signing goes by whether the job was done, while verify on the same
  // file gives status 1.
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
  // Set after the entry was made from "skin" and of the same length, so the sizes still agree and
  // the checksum is what gives the damage away.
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
  // A launcher of another version is worth a warning and still status 0; a --version that is no
  // four-part version stops the run with status 1.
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
  // At this point the input is a ZIP, not a program, so there is no version to read from it.
  const ToolRun notProgram = RunPack("version " + in);
  EXPECT_EQ(notProgram.status, 1);
  EXPECT_THAT(notProgram.out, HasSubstr("lumo-pack: "));

  EXPECT_EQ(RunPack("ini 4.0.3.17 " + (dir / "lz_launcher.ini").string()).status, 0);
  EXPECT_EQ(lumo::testing::ReadFileBytes(dir / "lz_launcher.ini"), "version=4.0.3.17\r\n");
  EXPECT_EQ(RunPack("ini 4.0.3 " + (dir / "bad.ini").string()).status, 1);
  // The public key again from the key file; a detached signature of a file.
  EXPECT_EQ(RunPack("public " + key).out, pub + "\n");
  const std::string manifest = (dir / "MANIFEST.txt").string();
  std::ofstream(manifest, std::ios::binary) << "# release\n";
  EXPECT_EQ(RunPack("sign-file " + key + " " + manifest).status, 0);
  EXPECT_THAT(lumo::testing::ReadFileBytes(manifest + ".sig"), StartsWith("LUMOFILE1:"));
  const ToolRun checked = RunPack("verify-file " + manifest + " " + pub);
  EXPECT_EQ(checked.status, 0) << checked.out;
  // The temporary stream closes at the end of this statement, so the added line is in the file
  // before the tool reads it. The signature beside it still covers the old bytes.
  std::ofstream(manifest, std::ios::binary | std::ios::app) << "# one line more\n";
  const ToolRun tampered = RunPack("verify-file " + manifest + " " + pub);
  EXPECT_EQ(tampered.status, 1);
  EXPECT_THAT(tampered.out,
              HasSubstr("refused: " + manifest + ".sig: the signature does not match"));
  // A program without the build stamp (cmake/LumoStamp.cmake) says so.
  const ToolRun unstamped = RunPack("stamp " + exe);
  // This launcher was made with a version resource, which the version command read above, so a
  // version alone does not count as a stamp.
  EXPECT_EQ(unstamped.status, 1);
  EXPECT_THAT(unstamped.out, HasSubstr("has no build stamp (no LumoBuild in its version)"));

  // Wrong usage has its own status 2, apart from the 1 of a job that was understood and refused.
  EXPECT_EQ(RunPack("").status, 2);
  EXPECT_EQ(RunPack("sign only-one-argument").status, 2);
  fs::remove_all(dir);
}

// The publisher makes a delta from two release folders and checks it again
// on the old one; the delta is the library's, signed.
TEST(PackTool, CommandLineDeltaAndVerifyDelta) {
  const fs::path dir = fs::path(::testing::TempDir()) / "lumo-pack-delta";
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The tool works on copies of the two fixture releases, so a run that wrote into its input
  // folders would not spoil the fixtures for other tests.
  for (const char* version : {"old", "new"}) {
    fs::copy(lumo::testing::FixturePath(std::string("delta/") + version), dir / version,
             fs::copy_options::recursive);
  }
  const std::string key = lumo::testing::FixturePath("keys/sandbox.key").string();
  const std::string oldDir = (dir / "old").string();
  const std::string newDir = (dir / "new").string();
  const std::string out = (dir / "delta.zip").string();

  const ToolRun made = RunPack("delta " + key + " " + oldDir + " " + newDir + " " + out);
  ASSERT_EQ(made.status, 0) << made.out;
  const std::string delta = lumo::testing::ReadFileBytes(out);
  EXPECT_EQ(delta, SignPackage(MakeDelta(ReadFileTree(oldDir), ReadFileTree(newDir), "4.0.3.16",
                                         "4.0.3.17"),
                               SandboxSeed()));
  // The counts and the 4318 bytes come from the fixture files and must be updated when those
  // change. The two unchanged files are not part of the 4318.
  EXPECT_EQ(made.out, "delta 4.0.3.16 -> 4.0.3.17: 2 changed, 2 new, 2 same; " +
                          std::to_string(delta.size()) +
                          " bytes for 4318 bytes of new and changed files\n");

  const ToolRun accepted = RunPack("verify-delta " + SandboxPublicHex() + " " + out + " " + oldDir);
  EXPECT_EQ(accepted.status, 0) << accepted.out;
  EXPECT_EQ(accepted.out,
            "accepted: delta 4.0.3.16 -> 4.0.3.17 (2 changed, 2 new, 2 same) "
            "applies to " +
                oldDir + "\n");
  const std::string otherKey = package::EncodeHex(PublicKeyOf(Seed{}).data(), 32);
  // The first row offers the new release as the installed one: the signature is good, but the
  // launcher there is not the delta's starting file. The second keeps the right folder and changes
  // the key.
  const std::vector<std::pair<std::string, std::string>> refusedChecks = {
      {SandboxPublicHex() + " " + out + " " + newDir,
       "refused: the installed \"LUMOLauncher.exe\" is not the file the delta starts from"},
      {otherKey + " " + out + " " + oldDir, "refused: the delta signature does not match"},
  };
  for (const auto& [args, reason] : refusedChecks) {
    const ToolRun refused = RunPack("verify-delta " + args);
    EXPECT_EQ(refused.status, 1) << args;
    EXPECT_THAT(refused.out, StartsWith(reason));
  }

  // What the tool refuses, writing nothing.
  fs::create_directories(dir / "bare");
  std::ofstream(dir / "bare" / "readme.txt") << "no launcher";
  fs::create_directories(dir / "unversioned");
  std::ofstream(dir / "unversioned" / "LUMOLauncher.exe") << "MZ but no version";
  const std::string refusedOut = (dir / "refused.zip").string();
  // In order: the folders swapped, the same folder twice (an equal version is not above), no
  // launcher, a launcher without a readable version, and a folder that does not exist.
  const std::vector<std::pair<std::string, std::string>> refusedMakes = {
      {newDir + " " + oldDir, "lumo-pack: the new version 4.0.3.16 (" + oldDir +
                                  ") is not above the old 4.0.3.17 (" + newDir + ")"},
      {oldDir + " " + oldDir, "is not above the old 4.0.3.16"},
      {oldDir + " " + (dir / "bare").string(),
       "lumo-pack: " + (dir / "bare").string() + " holds no LUMOLauncher.exe"},
      {(dir / "unversioned").string() + " " + newDir, "lumo-pack: "},
      {(dir / "missing").string() + " " + newDir, "is not a folder"},
  };
  for (const auto& [folders, reason] : refusedMakes) {
    SCOPED_TRACE(folders);
    const ToolRun refused = RunPack("delta " + key + " " + folders + " " + refusedOut);
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.out, HasSubstr(reason));
    // The rows share one output name, so this is checked after each run: a refused delta must not
    // leave a file behind that could be taken for a finished one.
    EXPECT_FALSE(fs::exists(refusedOut));
  }
  // One argument short: the output file is missing here, and the public key in the line below.
  // Both count as wrong usage.
  EXPECT_EQ(RunPack("delta " + key + " " + oldDir + " " + newDir).status, 2);
  EXPECT_EQ(RunPack("verify-delta " + out + " " + oldDir).status, 2);
  fs::remove_all(dir);
}

// The publisher's daily runs on a candidate: each writes a new folder, never a published file,
// and the held pause and withdrawal files beside the version file.
TEST(PackTool, CommandLineSteerRestatesTheLiveFile) {
  const fs::path dir = fs::path(::testing::TempDir()) / "lumo-pack-steer";
  fs::remove_all(dir);
  // Two release folders: the programs below each are what a delta is made from, and the newer one
  // also holds its signed package under v/4.0.3.17.
  const fs::path rel = dir / "rel-4.0.3.17", earlier = dir / "rel-4.0.3.16";
  fs::create_directories(rel / "v" / "4.0.3.17");
  fs::create_directories(earlier);
  fs::copy(lumo::testing::FixturePath("delta/new"), rel / "programs", fs::copy_options::recursive);
  fs::copy(lumo::testing::FixturePath("delta/old"), earlier / "programs",
           fs::copy_options::recursive);
  const std::string package =
      package::test::SignedWithSandboxKey(ziptest::BuildZip({{"LUMOLauncher.exe", "MZ", 8}}));
  std::ofstream(rel / "v" / "4.0.3.17" / "lz_launcher.zip", std::ios::binary) << package;
  const std::string key = lumo::testing::FixturePath("keys/sandbox.key").string();
  auto path = [&](const std::string& name) { return (dir / name).string(); };
  // Reads a version file back through the package library and checks it against the sandbox public
  // key, so the steps below judge what was signed and not the tool's printed text.
  auto lines = [&](const std::string& name) {
    const std::string file = lumo::testing::ReadFileBytes(dir / name);
    return *package::ReadSignedLines(file, package::LinesStart(file), SandboxPublicHex(), 0, 0);
  };

  // The release's version file: the candidate for 10 %, with its held files.
  const ToolRun released = RunPack("ini --key " + key + " --package 4.0.3.17 " +
                                   (rel / "v" / "4.0.3.17" / "lz_launcher.zip").string() +
                                   " --candidate 4.0.3.17 10 wave-1 --held " + path("rel") +
                                   " 4.0.3.16 " + path("live.ini"));
  ASSERT_EQ(released.status, 0) << released.out;
  // Serials are compared relative to this one, since the test does not know its value beforehand.
  // The held pause file takes the next number, so it can replace the live file when it is put in
  // place.
  const uint64_t first = *lines("live.ini").serial;
  EXPECT_EQ(lines("rel/pause/lz_launcher.ini").serial, first + 1);
  EXPECT_EQ(lines("rel/withdraw/lz_launcher.ini").withdrawn, "4.0.3.17");

  // One run of steer: the version file it starts from, the new folder it writes, the action with
  // its arguments, and a check of the signed lines that come out.
  struct Step {
    std::string live, out, action;
    std::function<void(const package::SignedLines&)> check;
  };
  // A chain in which each step reads the file the step before wrote, so the order is fixed: the
  // candidate goes from 10 to 50 percent, gets a delta, is paused at 0, is renewed while still
  // paused, and is finished, after which no candidate is left.
  const Step steps[] = {
      {"live.ini", "widen", "percent 50",
       [](const auto& l) { EXPECT_EQ(l.candidate->percent, 50); }},
      {"widen/lz_launcher.ini", "delta", "add-delta " + rel.string() + " " + earlier.string(),
       [](const auto& l) { EXPECT_TRUE(l.PackageOf("4.0.3.17")->DeltaFrom("4.0.3.16")); }},
      {"delta/lz_launcher.ini", "pause", "pause",
       [](const auto& l) { EXPECT_EQ(l.candidate->percent, 0); }},
      {"pause/lz_launcher.ini", "renew", "--expires-days 7 renew",
       [](const auto& l) { EXPECT_EQ(l.candidate->percent, 0); }},
      {"renew/lz_launcher.ini", "finish", "finish " + rel.string(),
       [](const auto& l) { EXPECT_FALSE(l.candidate); }},
  };
  uint64_t serial = first;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.action);
    const ToolRun run =
        RunPack("steer " + key + " " + path(step.live) + " " + path(step.out) + " " + step.action);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_THAT(run.out, HasSubstr("# what a PC does:\n#   buckets "));
    EXPECT_THAT(run.out, HasSubstr("days left"));
    const package::SignedLines now = lines(step.out + "/lz_launcher.ini");
    // With a live serial of 100 the held pause file has 101, and the next run must give 103 or
    // more. A lower number could collide with a held file that was published in the meantime.
    EXPECT_GT(*now.serial, serial + 2);  // above the live file's held files
    serial = *now.serial;
    step.check(now);
    // Each run leaves a signed record of what it wrote. It is checked like any other signed file,
    // with the same public key as the version file.
    const std::string record = lumo::testing::ReadFileBytes(dir / step.out / "STEERING.txt");
    EXPECT_NO_THROW(VerifyFile(record,
                               lumo::testing::ReadFileBytes(dir / step.out / "STEERING.txt.sig"),
                               SandboxPublicHex()));
    EXPECT_THAT(record, HasSubstr("  lz_launcher.ini\n"));
  }
  // The line break in front makes sure that expires starts a line of its own.
  EXPECT_THAT(lumo::testing::ReadFileBytes(dir / "renew" / "lz_launcher.ini"),
              HasSubstr("\r\nexpires="));
  // The file was renewed for 7 days a moment ago, so slightly less than that is left and the
  // warning is already due.
  EXPECT_THAT(RunPack("verify-ini " + path("renew/lz_launcher.ini") + " " + SandboxPublicHex()).out,
              HasSubstr("warning: fewer than 7 days left"));
  // add-delta does not just name the delta in the version file; it also puts the delta itself into
  // the new folder, under the version it leads to.
  EXPECT_TRUE(fs::exists(dir / "delta" / "v" / "4.0.3.17" / "from-4.0.3.16.zip"));
  // finish copies the release's package to the top of its folder, unchanged to the byte, and the
  // version file there now opens with the new version.
  EXPECT_EQ(lumo::testing::ReadFileBytes(dir / "finish" / "lz_launcher.zip"), package);
  EXPECT_THAT(lumo::testing::ReadFileBytes(dir / "finish" / "lz_launcher.ini"),
              StartsWith("version=4.0.3.17\r\n"));
  EXPECT_FALSE(fs::exists(dir / "finish" / "pause"));  // no candidate left to pause

  // Refused, writing nothing: a used folder, a withdrawn candidate widened again, a release
  // folder whose package is not the one the live file names.
  std::ofstream(rel / "v" / "4.0.3.17" / "lz_launcher.zip", std::ios::binary | std::ios::app)
      << "x";
  // The byte appended above makes the release's package differ from the one named in the live
  // file. It is added only now because the finish step needed the package intact. The last row
  // shows that percent does not take 0; a candidate gets to 0 through pause.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {path("live.ini") + " " + path("widen") + " pause", "is not empty"},
      {path("rel/withdraw/lz_launcher.ini") + " " + path("again") + " percent 20",
       "4.0.3.17 was withdrawn"},
      {path("live.ini") + " " + path("broken") + " finish " + rel.string(),
       "is not the file the live version file names"},
      {path("live.ini") + " " + path("nothing") + " percent 0", "1 to 100"},
  };
  for (const auto& [args, reason] : refused) {
    const ToolRun run = RunPack("steer " + key + " " + args);
    EXPECT_EQ(run.status, 1) << args;
    EXPECT_THAT(run.out, HasSubstr(reason)) << args;
  }
  // widen is not looked at here, as it exists from the steps above.
  EXPECT_FALSE(fs::exists(dir / "again") || fs::exists(dir / "broken"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace lumo::pack
