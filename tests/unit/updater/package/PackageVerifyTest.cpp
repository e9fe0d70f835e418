/*
 * Runs VerifyPackage on ZIP archives built in memory or read from fixtures, and checks which ones
 * it accepts and the reason text of each refusal. A signature sits in the archive comment: 137
 * bytes, a 9-byte prefix and then 128 hex digits, so the tests find its parts by counting back
 * from the end. The usual path is BuildZip, then SignedWithSandboxKey, then RefusalOf, which turns
 * a thrown Failure into text. Cases about entries and versions are signed after the bad content
 * goes in, so the signature matches and the checks behind it are reached.
 */
#include "updater/package/PackageVerifier.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "PackageTestSupport.h"
#include "lumo/Settings.h"
#include "platform/zip/ZipBuilder.h"

namespace lumo::package {
namespace {

using lumo::testing::ReadFixture;
using test::ExeOfVersion;
using test::SandboxPublicHex;
using test::SignedWithSandboxKey;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ziptest::BuildZip;
using ziptest::EntrySpec;

// Method 8 is deflate and 0 is stored, so "png bytes" can be found verbatim in the archive. The
// limits test counts on this content: three entries, the folder included, and 29 + 0 + 9 = 38
// bytes uncompressed.
std::string SmallPackageZip() {
  return BuildZip({{"LUMOLauncher.exe", "MZ launcher launcher launcher", 8},
                   {"res/", "", 0},
                   {"res/skin.png", "png bytes", 0}});
}

// Runs VerifyPackage and returns the refusal reason ("" when accepted).
std::string RefusalOf(std::string bytes, std::string_view key = SandboxPublicHex(),
                      const PackageLimits& limits = {}) {
  // The empty announced version leaves the launcher's version unchecked, which is why a launcher
  // of mere text can be accepted here. An exception other than Failure is not caught and fails the
  // test.
  try {
    VerifyPackage(std::move(bytes), key, {}, limits);
    return "";
  } catch (const Failure& e) {
    EXPECT_EQ(e.Kind(), FailureKind::kRefused);
    return e.what();
  }
}

TEST(PackageVerifier, AcceptsThePackageOpenSslSignedAndSignsItIdentically) {
  const std::string openssl = ReadFixture("zip/package-openssl.zip");
  const VerifiedPackage package = VerifyPackage(openssl, SandboxPublicHex());
  // ElementsAre compares the order too, and folders are expected without a trailing slash.
  EXPECT_THAT(package.Paths(), ElementsAre("hello.txt", "sub", "sub/numbers.txt", "sub/deeper",
                                           "sub/deeper/x.bin", "empty.txt"));
  // Ed25519 is deterministic: our signer must reproduce OpenSSL's bytes.
  EXPECT_EQ(SignedWithSandboxKey(ReadFixture("zip/plain.zip")), openssl);
  // The build setting is the sandbox key in test builds.
  EXPECT_EQ(std::string(lumo::settings::kUpdatePublicKey).size(), 64u);
}

TEST(PackageVerifier, ReadsHexOfEitherCase) {
  std::string signedZip = SignedWithSandboxKey(SmallPackageZip());
  // The last 128 bytes are the signature's digits. The prefix before them keeps its case, since
  // only the hex is meant to be read in either case.
  std::transform(signedZip.end() - 128, signedZip.end(), signedZip.end() - 128, ::toupper);
  std::string upperKey = SandboxPublicHex();
  std::transform(upperKey.begin(), upperKey.end(), upperKey.begin(), ::toupper);
  EXPECT_EQ(RefusalOf(signedZip, upperKey), "");
}

TEST(PackageVerifier, RefusesAPackageWithAnyByteChanged) {
  const std::string good = SignedWithSandboxKey(SmallPackageZip());
  // The unchanged package must pass first, or the refusals below would prove nothing about the
  // changed byte.
  ASSERT_EQ(RefusalOf(good), "");
  // Offsets count back from the end: the 137-byte comment is last, and the ZIP end record before
  // it has 22 fixed bytes.
  const size_t comment = good.size() - 137;
  const size_t end = comment - 22;
  // The reason tells which check stops the change. Byte 20 of the end record is the low byte of
  // the comment length: 137 is 0x89, XOR 0x20 makes it 0xA9 = 169, and the comment would run past
  // the end of the file. The entry count at byte 10 goes from 3 to 35, yet the refusal still comes
  // from the signature. Offset 50 lies beyond the first entry's 30-byte header and 16-character
  // name.
  struct Case {
    const char* label;
    size_t at;
    const char* reason;
  } cases[] = {
      {"first byte", 0, "does not match"},
      {"compressed data", 50, "does not match"},
      {"stored data", good.find("png bytes") + 2, "does not match"},
      {"central directory", end - 20, "does not match"},
      {"end record: entry count", end + 10, "does not match"},
      {"end record: comment length", end + 20, "past the end"},
      {"comment prefix", comment + 1, "not a signature"},
      {"a signature digit", comment + 50, "does not match"},
      {"last signature digit", good.size() - 1, "does not match"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string bad = good;
    // Change a byte; keep a hex digit a hex digit so the signature itself is examined.
    bad[c.at] =
        c.at > comment + 8 ? (bad[c.at] == '0' ? '1' : '0') : static_cast<char>(bad[c.at] ^ 0x20);
    EXPECT_THAT(RefusalOf(bad), HasSubstr(c.reason));
  }
}

TEST(PackageVerifier, TheSignatureCoversEveryByteOfALargePackage) {
  // The readme comes after 300 KiB of program, stored so both texts take the
  // same room.
  auto zipWithReadme = [](const char* readme) {
    return BuildZip(
        {{"LUMOLauncher.exe", test::ProgramBytes(300 * 1024), 8}, {"data/readme.txt", readme, 0}});
  };
  const std::string genuineZip = zipWithReadme("genuine text\r\n");
  const std::string good = SignedWithSandboxKey(genuineZip);
  // The program is deflated, so its size in the archive is not given by its length. This makes
  // sure the package is still over 300 KiB.
  ASSERT_GT(good.size(), 300u * 1024);
  EXPECT_EQ(RefusalOf(good), "");

  const std::string forgedZip = zipWithReadme("forged text!\r\n");
  // Both readmes are 14 bytes long. With equal sizes the grafted signature lands at the same
  // offset as in the genuine package.
  ASSERT_EQ(forgedZip.size(), genuineZip.size());
  // The last two bytes of the unsigned archive are its comment length. The graft therefore cuts
  // two bytes off the forged archive and takes the genuine one from two bytes before its old end,
  // which brings the length 137 and the comment along.
  struct Case {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"a byte of the last entry",
       [&] {
         std::string bad = good;
         // The readme is stored, so its text can be searched for in the archive; its 'g' becomes
         // 'G'.
         bad[good.rfind("genuine text")] ^= 0x20;
         return bad;
       }()},
      {"a byte of the central directory",
       [&] {
         std::string bad = good;
         // Steps back over the comment and the end record, then five bytes into the last record of
         // the central directory.
         bad[good.size() - 137 - 22 - 5] ^= 0x01;
         return bad;
       }()},
      // Another entry in its place, the genuine signature (and its comment
      // length) grafted on.
      {"genuine signature grafted",
       forgedZip.substr(0, forgedZip.size() - 2) + good.substr(genuineZip.size() - 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // With the length unchanged, no case can be refused merely for its size.
    ASSERT_EQ(c.bytes.size(), good.size());
    EXPECT_THAT(RefusalOf(c.bytes), HasSubstr("signature does not match"));
  }
}

TEST(PackageVerifier, RefusesMissingOrMalformedSignatures) {
  const std::string zip = SmallPackageZip();
  const std::string good = SignedWithSandboxKey(zip);
  pack::Seed otherSeed = test::SandboxSeed();
  // One changed bit of the seed gives a different key pair, so this signature is well formed but
  // belongs to another key.
  otherSeed[0] ^= 1;
  auto withComment = [&](const std::string& comment) {
    // Cuts the signed package just before its two-byte comment length, then writes the new length,
    // low byte first, and the new comment. "made by hand" has 12 bytes, so its length is written
    // as 0x0C 0x00. The length thus fits the comment, and the refusal must come from what the
    // comment says.
    return SignedWithSandboxKey(zip).substr(0, good.size() - 137 - 2) +
           std::string{static_cast<char>(comment.size() & 0xFF),
                       static_cast<char>(comment.size() >> 8)} +
           comment;
  };
  // Each case breaks one thing. The "g" case keeps the right prefix and 137 bytes, so only the
  // digit check can refuse it, and the key of 64 ones is valid hex, so it gets as far as the
  // signature. Half a package has lost the end record and is no longer taken for a ZIP.
  struct Case {
    const char* label;
    std::string bytes;
    std::string key;
    const char* reason;
  } cases[] = {
      {"no comment", zip, SandboxPublicHex(), "no archive comment"},
      {"another comment", withComment("made by hand"), SandboxPublicHex(), "not a signature"},
      {"signature one digit short", withComment(good.substr(good.size() - 137, 136)),
       SandboxPublicHex(), "136 bytes instead of 137"},
      {"signature one digit long", withComment(good.substr(good.size() - 137) + "0"),
       SandboxPublicHex(), "138 bytes instead of 137"},
      {"not hex", withComment(good.substr(good.size() - 137, 136) + "g"), SandboxPublicHex(),
       "not 128 hexadecimal digits"},
      {"signed with another key", pack::SignPackage(zip, otherSeed), SandboxPublicHex(),
       "does not match"},
      {"checked with another key", good, std::string(64, '1'), "does not match"},
      {"bytes after the signature", good + "\r\n", SandboxPublicHex(),
       "2 bytes follow the archive comment"},
      {"an HTML error page", "<html><body>500 Internal Server Error</body></html>",
       SandboxPublicHex(), "not a ZIP archive"},
      {"an empty file", "", SandboxPublicHex(), "not a ZIP archive"},
      {"a truncated download", good.substr(0, good.size() / 2), SandboxPublicHex(),
       "not a ZIP archive"},
      {"a key that is not 64 digits", good, SandboxPublicHex().substr(1), "public key"},
      {"a key that is not hex", good, "z" + SandboxPublicHex().substr(1), "public key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_THAT(RefusalOf(c.bytes, c.key), HasSubstr(c.reason));
  }
}

TEST(PackageVerifier, RefusesASignedPackageWithAnUnsafeOrDamagedEntry) {
  // The bad entry comes last: verification must walk every entry's name first.
  auto signedWith = [](EntrySpec bad) {
    return SignedWithSandboxKey(BuildZip({{"LUMOLauncher.exe", "MZ", 8}, std::move(bad)}));
  };
  // The launcher is inflated by the check; damage in it refuses the package
  // (damage in any other entry is the unpacker's to find).
  EntrySpec badLauncher{"LUMOLauncher.exe", "MZ launcher", 0};
  // The body differs from the content in its last letter only and has the same length, so the
  // checksum is what gives it away.
  badLauncher.body.emplace("MZ launchez");
  // These packages carry a matching signature, so the refusal comes from the entries. Both slashes
  // separate path components, and case is ignored: "lumolauncher.EXE" clashes with the launcher,
  // and "lumoinstall.JOURNAL" is still the reserved name. The flag 0x0001 is bit 0 of the ZIP
  // entry flags, which marks encryption.
  struct Case {
    std::string bytes;
    const char* reason;
  } cases[] = {
      {signedWith({"../x", "x"}), "'..' component"},
      {signedWith({"a/../../x", "x"}), "'..' component"},
      {signedWith({"a\\..\\x", "x"}), "'..' component"},
      {signedWith({"C:\\x", "x"}), "carries a drive"},
      {signedWith({"C:x", "x"}), "carries a drive"},
      {signedWith({"/x", "x"}), "absolute path"},
      {signedWith({"\\x", "x"}), "absolute path"},
      {signedWith({"CON", "x"}), "Windows device"},
      {signedWith({"x:stream", "x"}), "drive"},
      {signedWith({"lumolauncher.EXE", "x"}), "name the same file"},
      {signedWith({"LUMOLauncher.exe.LumoTmp", "x"}), "temporary files"},
      {signedWith({"res/skin.png.LUMOOLD", "x"}), "temporary files"},
      {signedWith({"lumoinstall.JOURNAL", "x"}), "the install record's"},
      {signedWith({"data.bin", "x", 8, false, true, 0x0001}), "encrypted"},
      {SignedWithSandboxKey(BuildZip({{"data.bin", "x", 0}, badLauncher})), "CRC-32 mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    EXPECT_THAT(RefusalOf(c.bytes), HasSubstr(c.reason));
  }
}

// With the announced version known, the launcher inside must carry exactly
// that version: an older one is a stale or replayed package, and a package
// without a launcher cannot be checked at all.
TEST(PackageVerifier, AcceptsOnlyALauncherOfTheAnnouncedVersion) {
  auto with = [](std::vector<EntrySpec> entries) {
    // An ordinary file follows the entries under test, so the launcher is not the last entry in
    // these packages.
    entries.push_back({"res/skin.png", "png bytes", 0});
    return SignedWithSandboxKey(BuildZip(entries));
  };
  const std::string second = ReadFixture("pe/second-translation-i686.exe");
  struct Case {
    const char* label;
    std::string package;
    const char* announced;
    const char* reason;  // "" when accepted
  } cases[] = {
      {"same version", with({{"LUMOLauncher.exe", ExeOfVersion("1.0.0.2"), 8}}), "1.0.0.2", ""},
      {"same numbers, other spelling", with({{"./lumolauncher.EXE", ExeOfVersion("1.00.0.2")}}),
       " 1.0.0.2\r\n", ""},
      {"64-bit launcher", with({{"LUMOLauncher.exe", ExeOfVersion("3.0.0.1", "x86_64"), 0}}),
       "3.0.0.1", ""},
      {"older launcher", with({{"LUMOLauncher.exe", ExeOfVersion("1.0.0.1")}}), "1.0.0.2",
       "LUMOLauncher.exe in the package is version \"1.0.0.1\", not the announced 1.0.0.2"},
      {"newer launcher", with({{"LUMOLauncher.exe", ExeOfVersion("1.0.0.10")}}), "1.0.0.9",
       "is version \"1.0.0.10\""},
      {"no launcher", with({{"readme.txt", "text"}}), "1.0.0.2",
       "the package holds no LUMOLauncher.exe"},
      {"launcher only in a subfolder", with({{"bin/LUMOLauncher.exe", ExeOfVersion("1.0.0.2")}}),
       "1.0.0.2", "holds no LUMOLauncher.exe"},
      {"launcher is no program", with({{"LUMOLauncher.exe", "MZ launcher"}}), "1.0.0.2",
       "has no readable version: not a Windows executable"},
      {"version under another translation", with({{"LUMOLauncher.exe", second}}), "1.2.3.45",
       "no FileVersion under the first translation"},
      {"announced version malformed", with({{"LUMOLauncher.exe", ExeOfVersion("1.0.0.2")}}),
       "1.0.0", "announced version \"1.0.0\" is not four numbers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      VerifyPackage(c.package, SandboxPublicHex(), c.announced);
      // Reached only when nothing was thrown, which is right just for the cases with an empty
      // reason.
      EXPECT_STREQ(c.reason, "");
    } catch (const Failure& e) {
      EXPECT_EQ(e.Kind(), FailureKind::kRefused);
      // An empty reason is a substring of any text, so without this line a refusal of a package
      // that should be accepted would pass the next check.
      EXPECT_NE(std::string(c.reason), "") << e.what();
      EXPECT_THAT(e.what(), HasSubstr(c.reason));
    }
  }
}

TEST(PackageVerifier, RefusesPackagesAboveTheLimits) {
  const std::string good = SignedWithSandboxKey(SmallPackageZip());
  PackageLimits small;
  // One byte below the real size, the closest limit that must refuse.
  small.maxPackageBytes = good.size() - 1;
  EXPECT_THAT(RefusalOf(good, SandboxPublicHex(), small), HasSubstr("more than the limit"));
  PackageLimits fewEntries;
  // The folder "res/" counts as an entry, which makes three.
  fewEntries.zip.maxEntries = 2;
  EXPECT_THAT(RefusalOf(good, SandboxPublicHex(), fewEntries), HasSubstr("3 entries"));
  PackageLimits fewBytes;
  // The launcher has 29 bytes and the skin 9. Neither exceeds 30 alone, so it is their sum of 38
  // that must be refused.
  fewBytes.zip.maxTotalUncompressed = 30;
  EXPECT_THAT(RefusalOf(good, SandboxPublicHex(), fewBytes), HasSubstr("more than 30 bytes"));
}

}  // namespace
}  // namespace lumo::package
