// Bounds arithmetic and little-endian reads for parsers of untrusted bytes
// (ZIP archives, executables). The reads do not check: callers check with
// Within() first.
#pragma once

#include <cstdint>
#include <string_view>

namespace lumo {

inline uint16_t U16(std::string_view s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) |
                               (static_cast<uint8_t>(s[at + 1]) << 8));
}

inline uint32_t U32(std::string_view s, size_t at) {
  return static_cast<uint32_t>(U16(s, at)) | (static_cast<uint32_t>(U16(s, at + 2)) << 16);
}

// True when [at, at + len) lies within [0, limit).
inline bool Within(uint64_t at, uint64_t len, uint64_t limit) {
  return at <= limit && len <= limit - at;
}

}  // namespace lumo
