/*
 * Checks Sha256 and its hex conversion against known digests, then that ParseSha256Hex refuses
 * malformed text.
 */
#include "updater/package/Sha256.h"

#include <gtest/gtest.h>

namespace lumo::package {
namespace {

TEST(Sha256Test, KnownDigestsAndHexRoundTrip) {
  struct Case {
    std::string input;
    const char* hex;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    const Sha256Digest digest = Sha256(c.input);
    EXPECT_EQ(Sha256Hex(digest), c.hex) << c.input.size();
    // Sha256Hex writes lower case, while the parser must also read upper case.
    std::string upper = c.hex;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(ParseSha256Hex(upper), digest);
  }
  // Empty, too short, a non-hex first digit at the right length of 64, and 66 digits: a valid
  // digest with more behind it is refused too.
  for (const char* bad :
       {"", "e3b0", "g3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b85500"}) {
    EXPECT_FALSE(ParseSha256Hex(bad)) << bad;
  }
}

}  // namespace
}  // namespace lumo::package
