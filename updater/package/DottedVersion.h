// Numbers as the publisher's text formats (the version file's signed lines,
// a delta's index) write them: versions a.b.c.d, four whole numbers, and
// decimal counts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace lumo::package {

// Compares number by number, the first one first.
using DottedVersion = std::array<uint32_t, 4>;

// The four numbers of `text`: exactly four runs of 1 to 9 decimal digits
// separated by single full stops, nothing else (no sign, no blanks); nullopt
// otherwise.
std::optional<DottedVersion> ParseDottedVersion(std::string_view text);

// A decimal count: digits only, no leading zero but in "0", at most `max`;
// nullopt otherwise.
std::optional<uint64_t> ParseDecimal(std::string_view text, uint64_t max);

}  // namespace lumo::package
