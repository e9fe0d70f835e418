// Whole numbers written in decimal, read the one way every format uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace lumo {

// Whether a number may be written with zeros in front ("007").
enum class LeadingZeros { kRefused, kAllowed };

// The number `text` writes: one or more digits 0-9 and nothing else (no
// sign, no blank), at most `max`. With LeadingZeros::kRefused, the only
// spelling that begins with "0" is "0" itself, so each number has one
// spelling. nullopt for anything else, an empty text included.
constexpr std::optional<uint64_t> ParseDecimal(std::string_view text, uint64_t max,
                                               LeadingZeros zeros = LeadingZeros::kRefused) {
  if (text.empty()) return std::nullopt;
  if (zeros == LeadingZeros::kRefused && text.size() > 1 && text.front() == '0') {
    return std::nullopt;
  }
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    // value * 10 + digit > max, without overflowing on the way
    if (digit > max || value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace lumo
