// Versions as the publisher's signed and archived text writes them (the
// version file's signed lines, a delta's index): a.b.c.d, read strictly.
// Line 1 of the version file and a program's FileVersion are read leniently
// instead (LenientVersionNumbers, Common/VersionUtils.h).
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
// otherwise. Zeros in front are allowed ("1.00.0.5"), as a FileVersion may
// carry them; the text is kept as written and matched as text.
std::optional<DottedVersion> ParseDottedVersion(std::string_view text);

// True when `a` and `b` are both versions a.b.c.d and `a` is the higher.
bool VersionAbove(std::string_view a, std::string_view b);

}  // namespace lumo::package
