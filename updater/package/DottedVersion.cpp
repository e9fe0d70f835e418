#include "updater/package/DottedVersion.h"

namespace lumo::package {

std::optional<DottedVersion> ParseDottedVersion(std::string_view text) {
  DottedVersion version{};
  size_t part = 0;
  size_t digits = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (++digits > 9) return std::nullopt;  // 999999999 is the most that fits in 32 bits
      version[part] = version[part] * 10 + static_cast<uint32_t>(c - '0');
    } else if (c == '.' && digits > 0 && part < 3) {
      ++part;
      digits = 0;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0 || part != 3) return std::nullopt;
  return version;
}

}  // namespace lumo::package
