#include "updater/package/VersionFile.h"

#include <gtest/gtest.h>

#include "Common/VersionUtils.h"
#include "fake/FakePlatform.h"
#include "tools/pack/PackTool.h"
#include "updater/package/PackageTestSupport.h"

namespace lumo::package {
namespace {

using test::RefusedAt;
using test::SandboxPublicHex;
using test::SandboxSeed;

// Fixed, so no result depends on the real clock; it lies 30 days before the expiry set in Lines().
const int64_t kNow = *ParseUtcMinutes("2026-12-17T09:00Z");

SignedLines Lines() {
  SignedLines lines;
  lines.expires = *ParseUtcMinutes("2027-01-16T09:00Z");
  lines.packages.push_back({"1.0.0.5", {1302528, Sha256("five")}, {}});
  lines.packages.back().deltas.push_back({"1.0.0.4", {36100, Sha256("four to five")}});
  lines.packages.back().deltas.push_back({"1.0.0.3", {90000, Sha256("three to five")}});
  lines.packages.push_back({"1.0.0.6", {1302601, Sha256("six")}, {}});
  lines.candidate = Candidate{"1.0.0.6", 10, "wave-1"};
  return lines;
}

std::string File(const SignedLines& lines = Lines()) {
  return pack::SignedVersionFileText("1.0.0.5", lines, SandboxSeed());
}

// The lines after line 1, which the updater's line-1 reader finds the end of.
std::optional<SignedLines> Read(const std::string& file, int64_t now = kNow,
                                int64_t notBefore = 0) {
  fake::Cp949 ansi;
  const std::optional<FirstLine> first = ParseServerVersion(file, ansi);
  return ReadSignedLines(file, first ? first->next : file.size(), SandboxPublicHex(), now,
                         notBefore);
}

TEST(VersionFileTest, SignedLinesReadBackAsWritten) {
  const std::string file = File();
  EXPECT_TRUE(file.starts_with("version=1.0.0.5\r\nexpires=2027-01-16T09:00Z\r\npackage=1.0.0.5 "))
      << file;
  const std::optional<SignedLines> read = Read(file);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, Lines());
  EXPECT_EQ(read->PackageOf("1.0.0.5")->DeltaFrom("1.0.0.3")->file.size, 90000u);
  // Both misses give a null pointer: a known package without that delta here, an unlisted package
  // next.
  EXPECT_EQ(read->PackageOf("1.0.0.6")->DeltaFrom("1.0.0.5"), nullptr);
  EXPECT_EQ(read->PackageOf("1.0.0.7"), nullptr);

  // A name this updater does not know is a later updater's: skipped, still signed.
  const std::string withLater = pack::SignedVersionFileText("1.0.0.5", Lines(), SandboxSeed());
  // Cuts the old signature off, leaving just the text it covered. The extra line has to go in
  // before signing again, since text added after the signature is refused.
  std::string body = withLater.substr(0, withLater.rfind("sig="));
  body += "mirror=http://elsewhere/\r\n";
  const Signature sig = SignEd25519(SandboxSeed(), VersionFileSignedMessage(body));
  EXPECT_EQ(Read(body + "sig=" + EncodeHex(sig.data(), sig.size()) + "\r\n"), Lines());
}

TEST(VersionFileTest, SerialWithdrawnAndReportReadBackAsWritten) {
  SignedLines lines = Lines();
  lines.serial = 1797411600;
  lines.withdrawn = "1.0.0.4";
  // Zero is a value of its own: it must be written as report=0 and read back as 0, not as an
  // absent percentage.
  lines.reportPercent = 0;
  const std::string file = File(lines);
  // Pins the order as well as the text: serial stands between expires and the first package, and
  // withdrawn and report follow the candidate, just before the signature.
  EXPECT_NE(file.find("\r\nexpires=2027-01-16T09:00Z\r\nserial=1797411600\r\npackage="),
            std::string::npos)
      << file;
  EXPECT_NE(file.find("\r\ncandidate=1.0.0.6 10 wave-1\r\nwithdrawn=1.0.0.4\r\nreport=0\r\nsig="),
            std::string::npos)
      << file;
  EXPECT_EQ(Read(file), lines);
  lines.reportPercent = 100;
  EXPECT_EQ(Read(File(lines)), lines);
  EXPECT_EQ(Read(File())->serial, std::nullopt);  // files written before serials existed
  EXPECT_EQ(Read(File())->reportPercent, std::nullopt);
}

// Signs `before` (line 1 and the lines) as the publisher would.
std::string Signed(const std::string& before) {
  const Signature sig = SignEd25519(SandboxSeed(), VersionFileSignedMessage(before));
  return before + "sig=" + EncodeHex(sig.data(), sig.size()) + "\r\n";
}

// Line 1 ends as any first line may (CR, LF or CR LF); the lines after it
// begin there.
TEST(VersionFileTest, TheLinesBeginWhereLine1Ended) {
  for (const char* end : {"\r\n", "\n", "\r"}) {
    EXPECT_EQ(Read(Signed(std::string("version=1.0.0.5") + end + FormatSignedLines(Lines()))),
              Lines())
        << end;
  }
}

TEST(VersionFileTest, OneLineHasNothingToRead) {
  for (const char* file : {"version=1.0.0.5", "version=1.0.0.5\r\n", "version=1.0.0.5\n", ""}) {
    EXPECT_EQ(Read(file), std::nullopt) << file;
  }
}

TEST(VersionFileTest, LinesThatCannotBeTrustedAreIgnored) {
  const std::string good = File();
  // A good start for the hand-made cases, which add one bad line and sign the whole.
  const std::string head = "version=1.0.0.5\r\nexpires=2027-01-16T09:00Z\r\n";
  // 64 hex digits, the length of a SHA-256 digest, so the digest is not what gets a case refused.
  const std::string sha = std::string(64, 'a');
  std::string altered = good;
  altered[altered.find("package=1.0.0.6") + 8] = '2';
  std::string otherLine1 = good;
  otherLine1.replace(0, 15, "version=1.0.0.6");
  const pack::Seed otherSeed = pack::GenerateSeed();
  // The clock fields have defaults because only the last two cases change them.
  struct Case {
    const char* what;
    std::string file;
    int64_t now = kNow;
    int64_t notBefore = 0;
  };
  // Each case should have a single fault, or it could pass for the wrong reason. The expired case
  // sets the clock to exactly the expiry time: that minute is already too late.
  const Case cases[] = {
      {"no signature", head + "package=1.0.0.5 10 " + sha + "\r\n"},
      {"a line altered", altered},
      {"line 1 altered", otherLine1},
      {"signed with another key", pack::SignedVersionFileText("1.0.0.5", Lines(), otherSeed)},
      {"signed as a release file, not as a version file",
       head + "sig=" + pack::SignFile(head, SandboxSeed()).substr(10, 128) + "\r\n"},
      {"the signature is not the last line", good + "package=1.0.0.7 10 " + sha + "\r\n"},
      {"the last line has no CR LF", good.substr(0, good.size() - 2)},
      {"lines ended by LF only", Signed("version=1.0.0.5\nexpires=2027-01-16T09:00Z\n")},
      {"a lone CR inside a line", Signed(head + "mirror=a\rb\r\n")},
      {"no expires=", Signed("version=1.0.0.5\r\npackage=1.0.0.5 10 " + sha + "\r\n")},
      {"expires= unreadable", Signed("version=1.0.0.5\r\nexpires=2027-02-30T09:00Z\r\n")},
      {"a short digest", Signed(head + "package=1.0.0.5 10 " + sha.substr(1) + "\r\n")},
      {"a version of three numbers", Signed(head + "package=1.0.5 10 " + sha + "\r\n")},
      {"a size that is not a number", Signed(head + "package=1.0.0.5 -10 " + sha + "\r\n")},
      {"a size with a leading zero", Signed(head + "package=1.0.0.5 010 " + sha + "\r\n")},
      {"a delta before any package", Signed(head + "delta=1.0.0.4 10 " + sha + "\r\n")},
      {"a percent above 100", Signed(head + "candidate=1.0.0.6 101 s\r\n")},
      {"a candidate without salt", Signed(head + "candidate=1.0.0.6 10\r\n")},
      {"a line without =", Signed(head + "package\r\n")},
      {"a serial with a leading zero", Signed(head + "serial=0100\r\n")},
      {"a serial that is not a number", Signed(head + "serial=-1\r\n")},
      {"a serial of 19 digits", Signed(head + "serial=" + std::string(19, '9') + "\r\n")},
      {"a withdrawn= that is no version", Signed(head + "withdrawn=1.0.5\r\n")},
      {"a report percentage above 100", Signed(head + "report=101\r\n")},
      {"a report percentage that is not a number", Signed(head + "report=5%\r\n")},
      {"expired", good, *ParseUtcMinutes("2027-01-16T09:00Z")},
      {"the clock is before the launcher's build", good, kNow, kNow + 60},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RefusedAt([&] { Read(c.file, c.now, c.notBefore); }), FailureStep::kSignedLines)
        << c.what;
  }
  // The lower bound is inclusive: a clock equal to notBefore passes, while one 60 seconds behind
  // it is refused above.
  EXPECT_TRUE(Read(good, kNow, kNow));  // built this very minute
}

TEST(VersionFileTest, UtcMinutesAreExactlyTheirShape) {
  EXPECT_EQ(ParseUtcMinutes("1970-01-01T00:00Z"), 0);
  EXPECT_EQ(ParseUtcMinutes("2024-02-29T23:59Z"), 1709251140);
  // 59 seconds past the value above, yet the same text: formatting drops the seconds and does not
  // round up.
  EXPECT_EQ(FormatUtcMinutes(1709251199), "2024-02-29T23:59Z");
  for (const char* bad :
       {"2023-02-29T00:00Z", "2026-13-01T00:00Z", "2026-12-17T24:00Z", "2026-12-17T09:60Z",
        "2026-12-17 09:00Z", "2026-12-17T09:00", "2026-12-17T09:00:00Z", "+026-12-17T09:00Z"}) {
    EXPECT_EQ(ParseUtcMinutes(bad), std::nullopt) << bad;
  }
}

TEST(VersionFileTest, ThePublisherRefusesWhatTheUpdaterCouldNotRead) {
  SignedLines lines = Lines();
  // Spaces separate the candidate's fields, so a salt with a space would read as one field too
  // many.
  lines.candidate->salt = "two words";
  EXPECT_THROW(File(lines), pack::PackError);
  // Starts again from a good sample, so that each throw is owed to one change.
  lines = Lines();
  lines.candidate->percent = 101;
  EXPECT_THROW(File(lines), pack::PackError);
  lines = Lines();
  lines.packages[0].deltas[0].fromVersion = "1.0";
  EXPECT_THROW(File(lines), pack::PackError);
}

}  // namespace
}  // namespace lumo::package
