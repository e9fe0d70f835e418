// The one error every picture decoder (PNG, GIF, JPEG) throws, and the size
// limit they share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace lumo::gfx {

// A picture could not be decoded: malformed, truncated, unsupported or too
// large. what() names the format and the reason, e.g. "PNG: bad CRC in chunk
// IDAT". Decoders throw nothing else for bad input (std::bad_alloc aside).
class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Pictures larger than this are refused before any pixel memory is taken:
// either side above kMaxPictureSide, or more than kMaxPicturePixels pixels in
// all (256 MiB of 32-bit pixels).
inline constexpr uint64_t kMaxPictureSide = 32768;
inline constexpr uint64_t kMaxPicturePixels = uint64_t{64} << 20;

// The size limit a decoder applies. Callers that need a tighter bound (a
// fuzzing harness with a small memory budget) pass their own; the defaults
// above stay in force whatever is passed, so a limit can only tighten them.
struct PictureLimits {
  uint64_t maxSide = kMaxPictureSide;
  uint64_t maxPixels = kMaxPicturePixels;
};

// Throws DecodeError("<format>: picture of W x H pixels ...") when a picture of
// that size must be refused (too large, or empty). Safe for any 32-bit sizes.
inline void CheckPictureSize(const char* format, uint64_t width, uint64_t height,
                             const PictureLimits& limits = {}) {
  auto size = [&] {
    return std::string(format) + ": picture of " + std::to_string(width) + " x " +
           std::to_string(height) + " pixels";
  };
  if (width == 0 || height == 0) throw DecodeError(size() + " is empty");
  const uint64_t maxSide = std::min(limits.maxSide, kMaxPictureSide);
  const uint64_t maxPixels = std::min(limits.maxPixels, kMaxPicturePixels);
  if (width > maxSide || height > maxSide || width * height > maxPixels) {
    throw DecodeError(size() + " is too large (limit " + std::to_string(maxSide) +
                      " pixels a side and " + std::to_string(maxPixels) + " pixels in all)");
  }
}

}  // namespace lumo::gfx
