/*
 * Tests the tool side of a staged rollout, from the live version file to its successor. Steer
 * turns the live lines and a request into new lines, SignVersionFiles gives them a serial and
 * signs them, and the result is read back with the updater's own ReadSignedLines. Along with the
 * version file come two held files, a pause and a withdrawal, signed in advance. DescribeBuckets
 * and DescribeExpiry put the state into words, and ReadLiveFile reads a signed file back. Live()
 * supplies the starting state, and times are counted from the fixed kNow.
 */
#include "tools/pack/Steering.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PackageTestSupport.h"

namespace lumo::pack {
namespace {

using package::Candidate;
using package::SignedLines;
using package::test::SandboxPublicHex;
using package::test::SandboxSeed;
using ::testing::HasSubstr;

// A fixed time, so that serials and the printed dates can be compared exactly.
const int64_t kNow = *package::ParseUtcMinutes("2026-12-17T09:00Z");
using Action = SteerRequest::Action;

SteerRequest Request(Action action, int percent = 0, package::DeltaOffer delta = {}) {
  return {action, percent, std::move(delta)};
}

// The live file of a rollout: stable 1.0.0.5 with its package and a delta, the candidate
// 1.0.0.6 for 10 % with its package.
LiveFile Live(std::optional<uint64_t> serial = 1000, std::optional<std::string> withdrawn = {}) {
  SignedLines lines;
  // Five days, unlike the 30 that the steering test asks for, so an expiry that was not renewed
  // shows up.
  lines.expires = kNow + 5 * 86400;
  lines.serial = serial;
  lines.withdrawn = withdrawn;
  lines.packages.push_back({"1.0.0.5", {500, package::Sha256("five")}, {}});
  lines.packages.back().deltas.push_back({"1.0.0.4", {40, package::Sha256("four to five")}});
  // The stable package comes first and the candidate's second; the tests rely on this order for
  // packages[1], erase(begin()) and pop_back().
  lines.packages.push_back({"1.0.0.6", {600, package::Sha256("six")}, {}});
  lines.candidate = Candidate{"1.0.0.6", 10, "wave-1"};
  return {"1.0.0.5", lines};
}

// The next serial is the signing time or the live serial plus 3, whichever is higher. A signing
// uses three serials: N for the version file, N + 1 for the pause and N + 2 for the withdrawal.
// Adding 3 therefore passes the held files of the live version as well, even when the clock is
// behind or the second is the same.
TEST(SteeringTest, SerialsRiseAboveTheLiveFileAndItsHeldFiles) {
  struct Case {
    const char* what;
    std::optional<uint64_t> live;
    int64_t now;
    uint64_t next;
  };
  const Case cases[] = {
      {"no serial yet: the signing time", std::nullopt, kNow, static_cast<uint64_t>(kNow)},
      {"the clock is ahead of the live file", 1000, kNow, static_cast<uint64_t>(kNow)},
      {"the clock is behind: above the held files", static_cast<uint64_t>(kNow) + 50, kNow,
       static_cast<uint64_t>(kNow) + 53},
      {"signed within the same second as the live file", static_cast<uint64_t>(kNow), kNow,
       static_cast<uint64_t>(kNow) + 3},
  };
  for (const Case& c : cases) {
    const LiveFile live = Live(c.live);
    EXPECT_EQ(NextSerial(&live, c.now), c.next) << c.what;
  }
  EXPECT_EQ(NextSerial(nullptr, kNow), static_cast<uint64_t>(kNow));

  const LiveFile live = Live();
  const VersionFiles files = SignVersionFiles("1.0.0.5", *live.lines, &live, kNow, SandboxSeed());
  auto read = [](const std::optional<std::string>& file) {
    // Reading with the public key also proves that each file carries a valid signature.
    return *package::ReadSignedLines(*file, package::LinesStart(*file), SandboxPublicHex(), kNow,
                                     0);
  };
  const SignedLines now = read(files.versionFile), pause = read(files.pauseFile),
                    withdrawal = read(files.withdrawalFile);
  EXPECT_EQ(now.serial, static_cast<uint64_t>(kNow));
  EXPECT_EQ(now.candidate->percent, 10);
  EXPECT_EQ(pause.serial, static_cast<uint64_t>(kNow) + 1);
  // The pause sets the percent to 0 but keeps the candidate's version and its "wave-1".
  EXPECT_EQ(pause.candidate, (Candidate{"1.0.0.6", 0, "wave-1"}));
  EXPECT_EQ(pause.withdrawn, std::nullopt);
  EXPECT_EQ(withdrawal.serial, static_cast<uint64_t>(kNow) + 2);
  EXPECT_EQ(withdrawal.candidate, (Candidate{"1.0.0.6", 0, "wave-1"}));
  // The withdrawal is a pause that also names the candidate as withdrawn.
  EXPECT_EQ(withdrawal.withdrawn, "1.0.0.6");
  EXPECT_EQ(pause.packages, now.packages);

  SignedLines finished = *live.lines;
  // Without a candidate there is nothing to hold back, so neither held file is made.
  finished.candidate.reset();
  const VersionFiles plain = SignVersionFiles("1.0.0.5", finished, &live, kNow, SandboxSeed());
  EXPECT_EQ(plain.pauseFile, std::nullopt);  // nothing to pause
  EXPECT_EQ(plain.withdrawalFile, std::nullopt);
}

TEST(SteeringTest, AWithdrawnVersionIsCarriedAndNeverPublishedAgain) {
  struct Case {
    const char* what;
    std::string line1;
    std::optional<Candidate> candidate;
    bool refused;
    std::optional<std::string> carried;
  };
  const Case cases[] = {
      {"paused candidate renewed", "1.0.0.5", Candidate{"1.0.0.6", 0, "w"}, false, "1.0.0.6"},
      {"the candidate widened again", "1.0.0.5", Candidate{"1.0.0.6", 1, "w"}, true, {}},
      {"the withdrawn version as line 1", "1.0.0.6", std::nullopt, true, {}},
      {"a new candidate above it", "1.0.0.5", Candidate{"1.0.0.7", 10, "w"}, false, "1.0.0.6"},
      {"line 1 above it: no longer carried", "1.0.0.7", std::nullopt, false, std::nullopt},
  };
  for (const Case& c : cases) {
    const LiveFile live = Live(1000, "1.0.0.6");
    SignedLines lines = *live.lines;
    // Cleared so that a withdrawn version in the result can only have come from the live file.
    lines.withdrawn.reset();
    lines.candidate = c.candidate;
    lines.packages.push_back({"1.0.0.7", {700, package::Sha256("seven")}, {}});
    if (c.refused) {
      EXPECT_THROW(SignVersionFiles(c.line1, lines, &live, kNow, SandboxSeed()), PackError)
          << c.what;
      continue;
    }
    const VersionFiles files = SignVersionFiles(c.line1, lines, &live, kNow, SandboxSeed());
    EXPECT_EQ(package::ReadSignedLines(files.versionFile, package::LinesStart(files.versionFile),
                                       SandboxPublicHex(), kNow, 0)
                  ->withdrawn,
              c.carried)
        << c.what;
  }
}

TEST(SteeringTest, EachOperationRestatesTheLiveLines) {
  const int64_t expires = kNow + 30 * 86400;
  const package::DeltaOffer delta{"1.0.0.5", {60, package::Sha256("five to six")}};
  struct Case {
    const char* what;
    SteerRequest request;
    std::string line1;
    // Applied after the new expiry and the cleared serial, so it holds just what the operation
    // itself alters. Whole lines are compared, and any other difference fails the case.
    std::function<void(SignedLines&)> change;  // from the live lines
  };
  const Case cases[] = {
      {"renew", Request(Action::kRenew), "1.0.0.5", [](SignedLines&) {}},
      {"widen", Request(Action::kPercent, 50), "1.0.0.5",
       [](SignedLines& l) { l.candidate->percent = 50; }},
      {"narrow to 1 %", Request(Action::kPercent, 1), "1.0.0.5",
       [](SignedLines& l) { l.candidate->percent = 1; }},
      {"pause", Request(Action::kPause), "1.0.0.5",
       [](SignedLines& l) { l.candidate->percent = 0; }},
      {"finish: line 1 is the candidate, its package alone", Request(Action::kFinish), "1.0.0.6",
       [](SignedLines& l) {
         l.packages.erase(l.packages.begin());
         l.candidate.reset();
       }},
      {"add a delta to the candidate", Request(Action::kAddDelta, 0, delta), "1.0.0.5",
       [&](SignedLines& l) { l.packages[1].deltas.push_back(delta); }},
  };
  for (const Case& c : cases) {
    const LiveFile live = Live();
    SignedLines expected = *live.lines;
    expected.expires = expires;
    // Steer leaves the serial empty; it is set when the files are signed.
    expected.serial.reset();
    c.change(expected);
    const auto [line1, lines] = Steer(live, c.request, expires);
    EXPECT_EQ(line1, c.line1) << c.what;
    EXPECT_EQ(lines, expected) << c.what;
  }

  struct Refused {
    const char* what;
    LiveFile live;
    SteerRequest request;
    const char* reason;
  };
  LiveFile finished = Live();
  finished.lines->candidate.reset();
  const Refused refused[] = {
      {"line 1 only", {"1.0.0.5", std::nullopt}, Request(Action::kRenew), "line 1 only"},
      {"widen without a candidate", finished, Request(Action::kPercent, 20), "names no candidate"},
      {"finish without a candidate", finished, Request(Action::kFinish), "names no candidate"},
      {"a percent of 0 (a pause)", Live(), Request(Action::kPercent, 0), "1 to 100"},
      {"a percent above 100", Live(), Request(Action::kPercent, 101), "1 to 100"},
      {"a delta from above", Live(), Request(Action::kAddDelta, 0, {"1.0.0.7", {}}),
       "lower version"},
  };
  for (const Refused& r : refused) {
    try {
      Steer(r.live, r.request, expires);
      ADD_FAILURE() << r.what;
    } catch (const PackError& e) {
      EXPECT_THAT(e.what(), HasSubstr(r.reason)) << r.what;
    }
  }
  // A delta already offered is never replaced, even by other bytes.
  LiveFile withDelta = Live();
  withDelta.lines->packages[1].deltas.push_back(delta);
  EXPECT_THROW(Steer(withDelta, Request(Action::kAddDelta, 0, {"1.0.0.5", {61, {}}}), expires),
               PackError);
}

// At p percent the buckets 0 to p - 1 get the candidate and the rest the stable version: 10 %
// gives 0-9 and 10-99. At 0 or 100 % one range is empty and its line is left out. The steps change
// the same live file one after another, so their order matters.
TEST(SteeringTest, SaysWhatAPCInEachRangeOfBucketsDoes) {
  LiveFile live = Live();
  EXPECT_EQ(DescribeBuckets(live.line1, &*live.lines),
            "buckets 0-9 (10 %): install the candidate 1.0.0.6 (its versioned package)\n"
            "buckets 10-99 (90 %): stay on or install the stable 1.0.0.5 (its versioned package, "
            "or a delta from 1.0.0.4); a PC already on 1.0.0.6 keeps it\n");
  live.lines->candidate->percent = 0;
  live.lines->withdrawn = "1.0.0.6";
  EXPECT_EQ(DescribeBuckets(live.line1, &*live.lines),
            "buckets 0-99 (100 %): stay on or install the stable 1.0.0.5 (its versioned package, "
            "or a delta from 1.0.0.4); a PC already on 1.0.0.6 keeps it (the rollout is paused)\n"
            "withdrawn 1.0.0.6: never published again\n");
  live.lines->candidate->percent = 100;
  live.lines->withdrawn.reset();
  EXPECT_EQ(DescribeBuckets(live.line1, &*live.lines),
            "buckets 0-99 (100 %): install the candidate 1.0.0.6 (its versioned package)\n");
  // The percent is still 100 here, yet a candidate without a package line is ignored.
  live.lines->packages.pop_back();  // the candidate's package line is missing
  EXPECT_THAT(DescribeBuckets(live.line1, &*live.lines), HasSubstr("1.0.0.6 is ignored"));
  EXPECT_EQ(DescribeBuckets("1.0.0.5", nullptr),
            "buckets 0-99 (100 %): stay on or install the stable 1.0.0.5 (the fixed address's "
            "package)\n");
}

// Days are rounded down: 29 days and an hour print as 29, and 7 days less a minute as 6, which
// brings the warning. Exactly 7 days give none, and a file counts as expired from the very second
// of its expiry.
TEST(SteeringTest, SaysHowManyDaysAreLeftAndWarnsUnderSeven) {
  EXPECT_EQ(DescribeExpiry(kNow + 29 * 86400 + 3600, kNow),
            "expires 2027-01-15T10:00Z, 29 days left");
  EXPECT_EQ(DescribeExpiry(kNow + 7 * 86400, kNow), "expires 2026-12-24T09:00Z, 7 days left");
  EXPECT_THAT(DescribeExpiry(kNow + 7 * 86400 - 60, kNow),
              HasSubstr("6 days left\nwarning: fewer than 7 days left"));
  EXPECT_THAT(DescribeExpiry(kNow, kNow), HasSubstr("expired at 2026-12-17T09:00Z"));
}

TEST(SteeringTest, TheLiveFileIsReadEvenExpiredButNeverAltered) {
  const LiveFile live = Live();
  const std::string file = SignedVersionFileText("1.0.0.5", *live.lines, SandboxSeed());
  // ReadLiveFile is given no time, so it has nothing to measure the expiry against.
  const LiveFile read = ReadLiveFile(file, SandboxPublicHex());
  EXPECT_EQ(read.line1, "1.0.0.5");
  EXPECT_EQ(read.lines, live.lines);
  EXPECT_EQ(ReadLiveFile("\xEF\xBB\xBFversion=1.0.0.5\r\n", SandboxPublicHex()).lines,
            std::nullopt);
  std::string altered = file;
  // Raises the percent from 10 to 50 at the same length, so the text still has its form but no
  // longer matches its signature.
  altered.replace(altered.find(" 10 wave-1"), 10, " 50 wave-1");
  EXPECT_THROW(ReadLiveFile(altered, SandboxPublicHex()), PackError);
  // Three numbers are not a version; four are needed.
  EXPECT_THROW(ReadLiveFile("version=1.0.5\r\n", SandboxPublicHex()), PackError);
}

}  // namespace
}  // namespace lumo::pack
