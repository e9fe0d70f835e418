// JPEG decoder on top of libjpeg-turbo.
#pragma once

#include <cstdint>
#include <span>

#include "gfx/Bitmap.h"
#include "gfx/DecodeError.h"

namespace lumo::gfx {

// True when `bytes` begins with a JPEG start-of-image marker (FF D8 FF).
bool IsJpeg(std::span<const uint8_t> bytes);

// Decodes a complete JPEG file held in memory into opaque 0xFFRRGGBB pixels,
// rows top to bottom. Safe for any byte string: on anything it cannot decode
// it throws DecodeError with a message that starts "JPEG: ".
//
// - libjpeg-turbo's default decoding (accurate integer IDCT, smooth
//   upsampling) writes straight into the bitmap's rows: baseline and
//   progressive, greyscale, YCbCr with any subsampling, RGB.
// - Four-channel pictures (CMYK, YCCK) are read as Adobe's inverted CMYK, the
//   form every common writer uses: R = C * K / 255, G = M * K / 255,
//   B = Y * K / 255, rounded.
// - libjpeg's warnings report damage it would paper over (a truncated or
//   corrupt stream, bytes where a marker belongs); each is an error here, so
//   a damaged file never decodes as a half picture.
// - Pictures beyond `limits` (DecodeError.h) are refused after the header is
//   read, before any pixel memory is allocated.
Bitmap DecodeJpeg(std::span<const uint8_t> bytes, const PictureLimits& limits = {});

}  // namespace lumo::gfx
