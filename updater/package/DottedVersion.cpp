/*
 * Reads a.b.c.d by cutting one number at a time off the front of the text, and compares two such
 * versions as arrays of numbers.
 */
#include "updater/package/DottedVersion.h"

#include "base/Decimal.h"

namespace lumo::package {

std::optional<DottedVersion> ParseDottedVersion(std::string_view text) {
  // 999999999 is the most that nine digits write, and it fits in 32 bits.
  constexpr size_t kMaxDigits = 9;
  DottedVersion version{};
  for (size_t part = 0; part < version.size(); ++part) {
    // The last part takes all that is left, so "1.2.3.4.5" ends with the piece "4.5", which is no
    // number.
    const size_t dot = part + 1 < version.size() ? text.find('.') : std::string_view::npos;
    const std::string_view piece = text.substr(0, dot);
    const std::optional<uint64_t> number =
        piece.size() <= kMaxDigits ? ParseDecimal(piece, UINT32_MAX, LeadingZeros::kAllowed)
                                   : std::nullopt;
    if (!number || (part + 1 < version.size() && dot == std::string_view::npos)) {
      return std::nullopt;
    }
    version[part] = static_cast<uint32_t>(*number);
    text.remove_prefix(dot == std::string_view::npos ? text.size() : dot + 1);
  }
  return version;
}

bool VersionAbove(std::string_view a, std::string_view b) {
  const std::optional<DottedVersion> x = ParseDottedVersion(a), y = ParseDottedVersion(b);
  // False for equal versions, and also when either text does not parse, so false does not mean
  // that `b` is higher.
  return x && y && *x > *y;
}

}  // namespace lumo::package
