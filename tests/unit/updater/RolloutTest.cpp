/*
 * Checks how a PC's place in a staged rollout is worked out and what follows from it. The adapters
 * give a MAC address, which is hashed with the salt and the PC's name into a bucket from 0 to 99.
 * PlanUpdate compares the bucket with the candidate's percentage and picks the target version, its
 * package line, a delta if one fits, and the line to log. The plan tests pass in a fixed bucket of
 * 40, so they do not depend on the hash.
 */
#include "updater/Rollout.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

using sys::NetworkAdapter;

// Adapters that are down, of another type or without a 6-byte address are left out, and the lowest
// of the rest is taken. The choice thus does not depend on the order in which the system lists
// them.
TEST(RolloutTest, TheMacIsTheLowestWiredOrWirelessAdapterThatIsUp) {
  const std::vector<uint8_t> low{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  const std::vector<uint8_t> high{0xf0, 0x00, 0x00, 0x00, 0x00, 0x01};
  const std::vector<uint8_t> lowest{0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
  struct Case {
    const char* what;
    std::vector<NetworkAdapter> adapters;
    const char* mac;
  };
  const Case cases[] = {
      {"none", {}, ""},
      {"one wired", {{low, sys::kAdapterEthernet, true}}, "001A2B3C4D5E"},
      {"the lower of wired and wireless",
       {{high, sys::kAdapterEthernet, true}, {low, sys::kAdapterWifi, true}},
       "001A2B3C4D5E"},
      {"a lower one that is down",
       {{high, sys::kAdapterEthernet, true}, {lowest, sys::kAdapterEthernet, false}},
       "F00000000001"},
      {"a lower loopback and tunnel",
       {{high, sys::kAdapterWifi, true},
        {lowest, sys::kAdapterLoopback, true},
        {lowest, sys::kAdapterTunnel, true}},
       "F00000000001"},
      {"an address that is not 6 bytes",
       {{{0, 0, 0, 0, 0, 0, 0, 1}, sys::kAdapterEthernet, true},
        {high, sys::kAdapterEthernet, true}},
       "F00000000001"},
  };
  for (const Case& c : cases) EXPECT_EQ(RolloutMac(c.adapters), c.mac) << c.what;
}

// The salt is part of the hash, so the same PC falls in another bucket for each rollout: 50 for
// "wave-1" and 80 for "wave-2". The same PCs are then not always the first to get a candidate.
TEST(RolloutTest, TheBucketIsTheFirstFourBytesOfTheDigestModulo100) {
  // Python: int.from_bytes(hashlib.sha256(s.encode()).digest()[:4], "big") % 100
  EXPECT_EQ(RolloutBucket("wave-1", "001A2B3C4D5E", "PC-07"), 50);
  EXPECT_EQ(RolloutBucket("wave-2", "001A2B3C4D5E", "PC-07"), 80);
  EXPECT_EQ(RolloutBucket("wave-1", "", "PC-07"), 90);  // no adapter: the name alone
}

package::SignedLines WithCandidate(const std::string& version, int percent, bool withPackage) {
  package::SignedLines lines;
  lines.packages.push_back({"1.0.0.5", {100, {}}, {{"1.0.0.4", {10, {}}}}});
  if (withPackage) lines.packages.push_back({version, {101, {}}, {{"1.0.0.5", {11, {}}}}});
  lines.candidate = package::Candidate{version, percent, "wave-1"};
  return lines;
}

TEST(RolloutTest, TheBucketDecidesBetweenTheStableVersionAndTheCandidate) {
  // Stands in for the hash and also checks that the plan asks with the candidate's own salt.
  const auto bucket40 = [](const std::string& salt) {
    EXPECT_EQ(salt, "wave-1");
    return 40;
  };
  struct Case {
    const char* what;
    std::optional<package::SignedLines> lines;
    std::string installed;
    std::string target;
    std::string package;    // the version of the package line used, "" for none
    std::string deltaFrom;  // "" for none
    std::string decision;   // the end of the rollout line, "" for no line
  };
  const Case cases[] = {
      {"no signed lines", std::nullopt, "1.0.0.4", "1.0.0.5", "", "", ""},
      {"lines without a candidate",
       package::SignedLines{{}, {{"1.0.0.5", {100, {}}, {}}}, {}, {}, {}, {}}, "1.0.0.4", "1.0.0.5",
       "1.0.0.5", "", ""},
      {"bucket below the percentage", WithCandidate("1.0.0.6", 41, true), "1.0.0.5", "1.0.0.6",
       "1.0.0.6", "1.0.0.5", "결정=후보 버전 1.0.0.6"},
      {"bucket at the percentage", WithCandidate("1.0.0.6", 40, true), "1.0.0.4", "1.0.0.5",
       "1.0.0.5", "1.0.0.4", "결정=안정 버전 1.0.0.5"},
      {"paused", WithCandidate("1.0.0.6", 0, true), "1.0.0.6", "1.0.0.5", "1.0.0.5", "",
       "결정=안정 버전 1.0.0.5"},
      {"everyone", WithCandidate("1.0.0.6", 100, true), "1.0.0.4", "1.0.0.6", "1.0.0.6", "",
       "결정=후보 버전 1.0.0.6"},
      {"a candidate without its package line", WithCandidate("1.0.0.6", 100, false), "1.0.0.4",
       "1.0.0.5", "1.0.0.5", "1.0.0.4", "결정=후보의 패키지 정보가 없어 안정 버전 1.0.0.5"},
      {"a candidate not above line 1", WithCandidate("1.0.0.5", 100, true), "1.0.0.4", "1.0.0.5",
       "1.0.0.5", "1.0.0.4", "결정=후보가 안정 버전보다 높지 않아 안정 버전 1.0.0.5"},
      {"no launcher: a full package, never a delta", WithCandidate("1.0.0.6", 100, true), "",
       "1.0.0.6", "1.0.0.6", "", "결정=후보 버전 1.0.0.6"},
  };
  for (const Case& c : cases) {
    const UpdatePlan plan = PlanUpdate("1.0.0.5", c.lines, bucket40, c.installed);
    EXPECT_EQ(plan.target, c.target) << c.what;
    EXPECT_EQ(plan.package ? plan.package->version : "", c.package) << c.what;
    EXPECT_EQ(plan.delta ? plan.delta->fromVersion : "", c.deltaFrom) << c.what;
    if (c.decision.empty()) {
      EXPECT_EQ(plan.rolloutLine, "") << c.what;
    } else {
      EXPECT_TRUE(plan.rolloutLine.starts_with("(정보)단계적 배포: 버킷=40 후보=")) << c.what;
      EXPECT_TRUE(plan.rolloutLine.ends_with(c.decision)) << c.what << ": " << plan.rolloutLine;
    }
  }
}

TEST(RolloutTest, OnlyThePCOnTheWithdrawnVersionGoesBackToLine1) {
  const auto bucket40 = [](const std::string&) { return 40; };
  const auto withdrawing = [](const std::string& withdrawn, int candidatePercent) {
    package::SignedLines lines = WithCandidate("1.0.0.6", candidatePercent, true);
    lines.withdrawn = withdrawn;
    return lines;
  };
  struct Case {
    const char* what;
    std::optional<package::SignedLines> lines;
    std::string installed;
    std::string target;
    bool replaces;
  };
  const Case cases[] = {
      {"exactly the withdrawn version", withdrawing("1.0.0.6", 0), "1.0.0.6", "1.0.0.5", true},
      {"another version above line 1 stays", withdrawing("1.0.0.6", 0), "1.0.0.7", "1.0.0.5",
       false},
      {"a version below line 1 updates as always", withdrawing("1.0.0.6", 0), "1.0.0.4", "1.0.0.5",
       false},
      {"never to the candidate", withdrawing("1.0.0.6", 100), "1.0.0.6", "1.0.0.6", false},
      {"no withdrawn line", WithCandidate("1.0.0.6", 0, true), "1.0.0.6", "1.0.0.5", false},
      {"replayed after line 1 passed it", withdrawing("1.0.0.4", 0), "1.0.0.4", "1.0.0.5", false},
      {"withdrawing line 1 itself", withdrawing("1.0.0.5", 0), "1.0.0.5", "1.0.0.5", false},
      {"no launcher", withdrawing("1.0.0.6", 0), "", "1.0.0.5", false},
  };
  for (const Case& c : cases) {
    const UpdatePlan plan = PlanUpdate("1.0.0.5", c.lines, bucket40, c.installed);
    EXPECT_EQ(plan.target, c.target) << c.what;
    EXPECT_EQ(plan.replacesWithdrawn, c.replaces) << c.what;
  }
}

TEST(RolloutTest, VersionedAddresses) {
  EXPECT_EQ(VersionedPackagePath("1.0.0.6"), "/pcbang/v/1.0.0.6/lz_launcher.zip");
  // The new version names the folder and the installed one the file, while the arguments come in
  // the opposite order, from before to after.
  EXPECT_EQ(VersionedDeltaPath("1.0.0.5", "1.0.0.6"), "/pcbang/v/1.0.0.6/from-1.0.0.5.zip");
}

}  // namespace
}  // namespace lumo
