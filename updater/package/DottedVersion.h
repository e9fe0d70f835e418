// Versions written as the publisher writes them: a.b.c.d, four whole numbers.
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

}  // namespace lumo::package
