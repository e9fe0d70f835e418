// What every fuzz target shares: the small limits handed to the code under
// test, and the checks that turn a wrong result into a crash the fuzzer keeps.
//
// A target is one file in targets/ that defines LLVMFuzzerTestOneInput. It
// catches exactly the errors its code under test documents for bad input;
// anything else (another exception, a sanitizer report, a failed Require)
// ends the run and is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "gfx/Bitmap.h"
#include "gfx/DecodeError.h"

namespace lumo::fuzz {

// Pictures of at most 4096 pixels a side and 16 MiB of pixels, unpacked data
// of at most 16 MiB: every valid input stays well within libFuzzer's
// -rss_limit_mb=256 and -timeout=1, so exceeding them is a finding.
inline constexpr gfx::PictureLimits kPictureLimits{4096, (uint64_t{16} << 20) / 4};
inline constexpr uint64_t kMaxUnpackedBytes = uint64_t{16} << 20;

// Aborts with `what` when `ok` is false.
inline void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A decoded picture is within the limits, and its pixel buffer is exactly
// width x height (every pixel is read, so a short buffer shows up under ASan).
inline void CheckPicture(const gfx::Bitmap& picture) {
  Require(picture.Width() > 0 && picture.Height() > 0, "decoded an empty picture");
  Require(uint64_t(picture.Width()) <= kPictureLimits.maxSide &&
              uint64_t(picture.Height()) <= kPictureLimits.maxSide &&
              uint64_t(picture.Width()) * uint64_t(picture.Height()) <= kPictureLimits.maxPixels,
          "decoded a picture beyond the limits");
  Require(picture.Pixels().size() == size_t(picture.Width()) * size_t(picture.Height()),
          "pixel buffer does not match the picture size");
  uint32_t mix = 0;
  for (int y = 0; y < picture.Height(); ++y) {
    const uint32_t* row = picture.Row(y);
    for (int x = 0; x < picture.Width(); ++x) mix ^= row[x];
  }
  volatile uint32_t sink = mix;
  (void)sink;
}

}  // namespace lumo::fuzz
