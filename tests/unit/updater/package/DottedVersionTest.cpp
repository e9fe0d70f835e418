/*
 * Checks the strict reading of a four-part version, which gives four numbers or nothing, and the
 * comparison built on it, which answers false when either text is no version.
 */
#include "updater/package/DottedVersion.h"

#include <gtest/gtest.h>

#include <string>

namespace lumo::package {
namespace {

TEST(DottedVersion, ExactlyFourRunsOfDigits) {
  EXPECT_EQ(ParseDottedVersion("4.0.3.17"), (DottedVersion{4, 0, 3, 17}));
  EXPECT_EQ(ParseDottedVersion("1.00.0.5"),
            (DottedVersion{1, 0, 0, 5}));  // as a FileVersion may be
  EXPECT_EQ(ParseDottedVersion("999999999.0.0.0"), (DottedVersion{999999999, 0, 0, 0}));
  // Nine digits are the longest part that is read: 0000000001 has ten and is refused, though its
  // value is 1.
  for (const char* bad :
       {"", "1.0.0", "1.0.0.0.0", "1..0.0", "1.0.0.", ".1.0.0", "1.0.0.x", " 1.0.0.0", "1.0.0.0 ",
        "1.0.0.+1", "1.0.0.-1", "1000000000.0.0.0", "0000000001.0.0.0"}) {
    EXPECT_EQ(ParseDottedVersion(bad), std::nullopt) << bad;
  }
}

TEST(DottedVersion, AboveComparesNumbersAndRefusesWhatIsNoVersion) {
  // As text, "10" would sort below "9".
  EXPECT_TRUE(VersionAbove("1.0.0.10", "1.0.0.9"));
  EXPECT_TRUE(VersionAbove("2.0.0.0", "1.9.9.9"));
  EXPECT_FALSE(VersionAbove("1.0.0.9", "1.0.0.9"));
  EXPECT_FALSE(VersionAbove("1.0.0.9", "1.0.0.10"));
  // The lenient reading would count "x" as 0 and take 1.0.0.1 above it.
  EXPECT_FALSE(VersionAbove("1.0.0.1", "1.0.x.0"));
  EXPECT_FALSE(VersionAbove("1.0.0.1.", "1.0.0.0"));
}

}  // namespace
}  // namespace lumo::package
