/*
 * Runs one table of texts through ParseDecimal twice, with its default zero handling and with
 * LeadingZeros::kAllowed, comparing each result with the expected number or refusal.
 */
#include "base/Decimal.h"

#include <gtest/gtest.h>

#include <string>

namespace lumo {
namespace {

TEST(ParseDecimal, OneSpellingPerNumberUnlessZerosAreAllowed) {
  struct Case {
    std::string text;
    // Inclusive, and a limit on the value rather than on the digit count: "007" passes at 9 once
    // zeros are allowed.
    uint64_t max;
    // Empty where the text is refused; a lone "0" is accepted in both columns, "00" only in the
    // second.
    std::optional<uint64_t> refusingZeros, allowingZeros;
  };
  const Case cases[] = {
      {"0", 9, 0, 0},
      {"7", 9, 7, 7},
      {"65535", 65535, 65535, 65535},
      {"65536", 65535, std::nullopt, std::nullopt},  // over the limit
      {"007", 9, std::nullopt, 7},
      {"00", 9, std::nullopt, 0},
      {"", 9, std::nullopt, std::nullopt},
      {"+1", 9, std::nullopt, std::nullopt},  // no sign
      {"-1", 9, std::nullopt, std::nullopt},
      {" 1", 9, std::nullopt, std::nullopt},  // no blank
      {"1 ", 9, std::nullopt, std::nullopt},
      {"1a", 9, std::nullopt, std::nullopt},
      {"5", 0, std::nullopt, std::nullopt},  // a digit above a limit below 10
      {"18446744073709551615", UINT64_MAX, UINT64_MAX, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, std::nullopt, std::nullopt},  // would wrap
      {"99999999999999999999999", UINT64_MAX, std::nullopt, std::nullopt},
  };
  // A mismatch does not stop the later rows; the streamed text tells which row failed.
  for (const Case& c : cases) {
    EXPECT_EQ(ParseDecimal(c.text, c.max), c.refusingZeros) << c.text;
    EXPECT_EQ(ParseDecimal(c.text, c.max, LeadingZeros::kAllowed), c.allowingZeros) << c.text;
  }
}

}  // namespace
}  // namespace lumo
