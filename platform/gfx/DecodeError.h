// The one error every picture decoder (PNG, GIF, JPEG) throws, and the size
// limit they share.
#pragma once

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

// Throws DecodeError("<format>: picture of W x H pixels ...") when a picture of
// that size must be refused (too large, or empty). Safe for any 32-bit sizes.
inline void CheckPictureSize(const char* format, uint64_t width, uint64_t height) {
  auto size = [&] {
    return std::string(format) + ": picture of " + std::to_string(width) + " x " +
           std::to_string(height) + " pixels";
  };
  if (width == 0 || height == 0) throw DecodeError(size() + " is empty");
  if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels) {
    throw DecodeError(size() + " is too large (limit " + std::to_string(kMaxPictureSide) +
                      " pixels a side and " + std::to_string(kMaxPicturePixels) +
                      " pixels in all)");
  }
}

}  // namespace lumo::gfx
